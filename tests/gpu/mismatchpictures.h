#pragma once

// What a failed comparison of a GPU picture with its CPU reference leaves behind: the expected
// and the actual picture as PNGs, so that the fault can be seen rather than read from a list
// of pixels. A passing comparison writes nothing.

#include <QByteArray>
#include <QDir>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

// $ZOMO_TEST_PICTURES when set, else the working folder: ctest runs each test binary in its
// build folder, beside the test log.
inline QString mismatchPictureFolder()
{
    const QString folder = qEnvironmentVariable("ZOMO_TEST_PICTURES");
    return folder.isEmpty() ? QDir::currentPath() : folder;
}

// Writes "<suite>.<test>.<case>.expected.png" and ".actual.png" from tightly packed RGBA8
// rows and says where they went. Returns false when either picture could not be written.
inline bool writeMismatchPictures(const std::string &caseName, const QByteArray &expectedRgba,
                                  const QByteArray &actualRgba, int width, int height)
{
    const qsizetype bytes = qsizetype(width) * height * 4;
    if (width <= 0 || height <= 0 || expectedRgba.size() != bytes || actualRgba.size() != bytes)
        return false;
    std::string stem;
    if (const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info())
        stem = std::string(test->test_suite_name()) + "." + test->name() + ".";
    stem += caseName;
    // Names made of letters, digits, '.', '-' and '_' only: parameterised tests and case names
    // bring slashes and spaces.
    for (char &c : stem) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        if (!plain)
            c = '_';
    }
    const QString folder = mismatchPictureFolder();
    QDir().mkpath(folder);
    bool written = true;
    for (const auto &[kind, pixels] : {std::pair{"expected", &expectedRgba},
                                       std::pair{"actual", &actualRgba}}) {
        const QString path =
            QDir(folder).filePath(QString::fromStdString(stem) + "." + kind + ".png");
        const QImage image(reinterpret_cast<const uchar *>(pixels->constData()), width, height,
                           width * 4, QImage::Format_RGBA8888);
        const bool saved = image.save(path, "PNG");
        written = written && saved;
        std::printf("%s picture %s: %s\n", kind, saved ? "written" : "NOT written",
                    qPrintable(path));
    }
    return written;
}

#pragma once

#include "ml/mlruntime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>

// Where the build put what the neural-network tests use (tests/ml/CMakeLists.txt).
inline QString mlTestRuntimeDir()
{
    return QStringLiteral(ZM_TEST_RUNTIME_DIR);
}
inline QString mlTestStubDir(const char *variant)
{
    return QStringLiteral(ZM_TEST_ORTSTUB_DIR "/ortstub-") + QLatin1String(variant);
}
// The tiny models made by tinymodels.py (ml/) and their pictures (data/).
inline QString mlTinyModelDir()
{
    return QStringLiteral(ZM_TEST_TINY_MODELS "/ml");
}
inline QString mlTinyDataDir()
{
    return QStringLiteral(ZM_TEST_TINY_MODELS "/data");
}
inline QString mlTinyModel(const QString &name)
{
    return mlTinyModelDir() + QLatin1Char('/') + name;
}

// True when the real runtime library and the tiny models are there; the tests that need them
// skip with the reason otherwise.
inline bool mlTestRuntimePresent(QString *why)
{
    if (!QFileInfo::exists(mlTestRuntimeDir() + QLatin1String("/libonnxruntime.so.1"))) {
        *why = QStringLiteral("libonnxruntime.so.1 is not in the build folder (run "
                              "scripts/fetch-onnxruntime)");
        return false;
    }
    if (!QFileInfo::exists(mlTinyModel(QStringLiteral("pose_detector.onnx")))) {
        *why = QStringLiteral("the tiny models were not made (python3-onnx missing)");
        return false;
    }
    return true;
}

// Puts the runtime back to the real library and relative model names into the tiny models.
inline void mlUseTinyModels()
{
    MlRuntime::resetForTest(mlTestRuntimeDir());
    MlRuntime::setModelFolderForTest(mlTinyModelDir());
}

#define ZM_REQUIRE_ML_RUNTIME()                                                                    \
    do {                                                                                           \
        QString why_;                                                                              \
        if (!mlTestRuntimePresent(&why_))                                                          \
            GTEST_SKIP() << why_.toStdString();                                                    \
        mlUseTinyModels();                                                                         \
    } while (false)

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

// A picture as 8-bit RGB (3 bytes per pixel); null when it does not load.
inline QImage loadRgbPicture(const QString &path)
{
    QImage image(path);
    return image.isNull() ? image : image.convertToFormat(QImage::Format_RGB888);
}

// A frame of the tiny models' world: a dim background with "person" ellipses (cx, cy, rx, ry)
// in the colour tinymodels.py uses.
struct Ellipse {
    double cx, cy, rx, ry;
};
inline QImage personFrame(int width, int height, std::initializer_list<Ellipse> parts)
{
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(QColor(30, 30, 38));
    for (int y = 0; y < height; ++y) {
        uchar *row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            for (const Ellipse &e : parts) {
                const double dx = (x + 0.5 - e.cx) / e.rx;
                const double dy = (y + 0.5 - e.cy) / e.ry;
                if (dx * dx + dy * dy <= 1.0) {
                    row[3 * x] = 225;
                    row[3 * x + 1] = 196;
                    row[3 * x + 2] = 172;
                    break;
                }
            }
        }
    }
    return image;
}

// A folder with the tiny vision models, where `replacements` (file name in the model folder ->
// variant file in ml/variants) take the place of the standard ones; relative model names then
// resolve into it.
class TinyModelFolder
{
public:
    explicit TinyModelFolder(
        std::initializer_list<std::pair<const char *, const char *>> replacements = {})
    {
        for (const char *name : {"pose_detector.onnx", "pose_landmarks_full.onnx",
                                 "face_detector.onnx", "face_landmarks_detector.onnx"})
            QFile::copy(mlTinyModel(QLatin1String(name)), m_dir.filePath(QLatin1String(name)));
        for (const auto &[name, variant] : replacements) {
            QFile::remove(m_dir.filePath(QLatin1String(name)));
            if (QLatin1String(variant).isEmpty())
                continue; // the model is missing
            QFile::copy(mlTinyModel(QStringLiteral("variants/") + QLatin1String(variant)),
                        m_dir.filePath(QLatin1String(name)));
        }
        MlRuntime::setModelFolderForTest(m_dir.path());
    }
    ~TinyModelFolder() { MlRuntime::setModelFolderForTest(mlTinyModelDir()); }
    QString path(const char *name) const { return m_dir.filePath(QLatin1String(name)); }

private:
    QTemporaryDir m_dir;
};

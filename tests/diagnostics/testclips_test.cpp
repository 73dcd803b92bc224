#include "diagnostics/testclips.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace
{

// A packed RGBA picture of `width` x 3 rows whose middle row carries the given green bytes.
std::vector<unsigned char> middleRowWithGreens(const std::vector<int> &greens)
{
    const int width = int(greens.size());
    std::vector<unsigned char> rgba(size_t(width) * 3 * 4, 0);
    for (int x = 0; x < width; ++x)
        rgba[(size_t(width) + size_t(x)) * 4 + 1] = static_cast<unsigned char>(greens[size_t(x)]);
    return rgba;
}

struct BarCase {
    const char *what;
    std::vector<int> greens;
    int step;
    int frame;
};

TEST(TestClips, BarReadingTakesTheFirstGreatestGreenAboveTheThreshold)
{
    const BarCase cases[] = {
        {"bar at column 17, step 8",
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 200, 200},
         8,
         2},
        {"the first of equal maxima wins", {10, 130, 130, 10}, 1, 1},
        {"green 120 is no bar", {0, 120, 0}, 1, -1},
        {"green 121 is a bar", {0, 121, 0}, 1, 1},
    };
    for (const BarCase &c : cases) {
        const std::vector<unsigned char> rgba = middleRowWithGreens(c.greens);
        EXPECT_EQ(barFrameOfRgba(rgba.data(), int(c.greens.size()), 3, c.step), c.frame) << c.what;
    }
    EXPECT_EQ(barFrameOfRgba(nullptr, 4, 4, 8), -1);
}

TEST(TestClips, BarPicturesReadBackAsTheirFrameNumber)
{
    for (const int frame : {0, 7, 39}) {
        const QImage picture = barPicture(320, 180, 8 * frame, 8);
        EXPECT_EQ(greenBarFrameOfImage(picture, 8), frame);
    }
    EXPECT_EQ(greenBarFrameOfImage(QImage(), 8), -1);
}

TEST(TestClips, EncoderArgumentsNameTheCodecAndTheOutputLast)
{
    const QStringList h264 = clipEncodeArguments(QStringLiteral("/p"), 30, TestClipCodec::H264, 1,
                                                 QStringLiteral("/o.mov"));
    EXPECT_EQ(h264.mid(0, 7), (QStringList{"-hide_banner", "-loglevel", "error", "-framerate", "30",
                                           "-i", "/p/f%04d.png"}));
    EXPECT_TRUE(h264.contains(QStringLiteral("libx264")));
    EXPECT_EQ(h264.at(h264.indexOf(QStringLiteral("-g")) + 1), QStringLiteral("1"));
    EXPECT_EQ(h264.at(h264.indexOf(QStringLiteral("-pix_fmt")) + 1), QStringLiteral("yuv420p"));
    EXPECT_EQ(h264.mid(h264.size() - 2), (QStringList{"-y", "/o.mov"}));

    const QStringList hap = clipEncodeArguments(QStringLiteral("/p"), 25, TestClipCodec::Hap, 0,
                                                QStringLiteral("/h.mov"));
    EXPECT_FALSE(hap.contains(QStringLiteral("-g")));
    EXPECT_EQ(hap.at(hap.indexOf(QStringLiteral("-format")) + 1), QStringLiteral("hap"));
    EXPECT_EQ(hap.at(hap.indexOf(QStringLiteral("-pix_fmt")) + 1), QStringLiteral("rgba"));
}

TEST(TestClips, AFailedEncodeGivesNoClip)
{
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty())
        GTEST_SKIP() << "no ffmpeg program on PATH";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // No pictures in the folder: the program ends with an error and leaves no clip.
    EXPECT_TRUE(encodeNumberedPictures(ffmpeg, dir.filePath(QStringLiteral("none")), 25,
                                       TestClipCodec::H264, 25,
                                       dir.filePath(QStringLiteral("c.mov")))
                    .isEmpty());

    ASSERT_TRUE(writeBarPictures(dir.filePath(QStringLiteral("f")), 3, 64, 32, 8,
                                 [](int i) { return 8 * i; }));
    const QString clip =
        encodeNumberedPictures(ffmpeg, dir.filePath(QStringLiteral("f")), 25, TestClipCodec::Hap, 0,
                               dir.filePath(QStringLiteral("h.mov")));
    ASSERT_FALSE(clip.isEmpty());
    EXPECT_GT(QFileInfo(clip).size(), 0);
}

} // namespace

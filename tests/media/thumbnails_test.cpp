#include "media/mediaprobe.h"
#include "media/thumbnails.h"

#include "probeclips.h"

#include <gtest/gtest.h>

#include <QUrl>

extern "C" {
#include <libavformat/avformat.h>
}

#include <memory>

namespace
{

class ThumbnailTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!ProbeClips::available())
            return;
        s_clips = std::make_unique<ProbeClips>();
        ProbeClips &c = *s_clips;
        const QStringList made = c.makeAll({
            // One colour a frame at 5 fps (red, green, blue, white, yellow), exact (PNG frames).
            {"steps.mov",
             {"-f", "lavfi", "-i",
              "color=c=black:s=32x16:r=5:d=1,format=rgb24,"
              "geq=r='255*(eq(N\\,0)+eq(N\\,3)+eq(N\\,4))':"
              "g='255*(eq(N\\,1)+eq(N\\,3)+eq(N\\,4))':b='255*(eq(N\\,2)+eq(N\\,3))'",
              "-c:v", "png"}},
            // Red for a second, then blue; H.264 with a key frame every frame.
            {"halves.mp4",
             {"-f", "lavfi", "-i",
              "color=c=black:s=64x36:r=25:d=2,format=rgb24,"
              "geq=r='255*lt(T\\,1)':g=0:b='255*gte(T\\,1)'",
              "-c:v", "libx264", "-g", "1", "-pix_fmt", "yuv420p"}},
            // Fully transparent for 0.4 s, then opaque green.
            {"fadein.mov",
             {"-f", "lavfi", "-i",
              "color=c=black:s=32x16:r=10:d=1,format=rgba,"
              "geq=r=0:g=255:b=0:a='255*gte(T\\,0.4)'",
              "-c:v", "png", "-pix_fmt", "rgba"}},
            {"still.png", {"-f", "lavfi", "-i", "color=c=blue:s=80x60", "-frames:v", "1"}},
            {"hap.mov", {"-f", "lavfi", "-i", "testsrc=s=64x32:r=25:d=0.2", "-c:v", "hap"}},
        });
        s_steps = made[0];
        s_halves = made[1];
        s_fade = made[2];
        s_still = made[3];
        s_hap = made[4];
    }
    static void TearDownTestSuite() { s_clips.reset(); }

    void SetUp() override
    {
        if (!s_clips)
            GTEST_SKIP() << "the ffmpeg program is not on PATH";
        replaceConformTable({});
    }
    void TearDown() override { replaceConformTable({}); }

    static QRgb centre(const QImage &image)
    {
        return image.pixel(image.width() / 2, image.height() / 2);
    }
    // The strongest channel: 'r', 'g', 'b', or 'w' when all three are bright.
    static char dominant(QRgb c)
    {
        if (qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) > 200)
            return 'w';
        if (qRed(c) > 200 && qGreen(c) > 200)
            return 'y';
        if (qRed(c) > 150 && qGreen(c) < 100 && qBlue(c) < 100)
            return 'r';
        if (qGreen(c) > 150 && qRed(c) < 100 && qBlue(c) < 100)
            return 'g';
        if (qBlue(c) > 150 && qRed(c) < 100 && qGreen(c) < 100)
            return 'b';
        return '?';
    }

    static inline std::unique_ptr<ProbeClips> s_clips;
    static inline QString s_steps, s_halves, s_fade, s_still, s_hap;
};

TEST_F(ThumbnailTest, RequestIdsPickTimeAndSize)
{
    const QString encoded = QString::fromUtf8(QUrl::toPercentEncoding(s_halves));
    struct Case {
        QString id;
        QSize requested;
        QSize size;
        char colour;
    };
    const Case cases[] = {
        {encoded, QSize(), QSize(160, 90), 'r'},
        {"@t0.00/" + encoded, QSize(40, 20), QSize(40, 20), 'r'},
        {"@t1.50/" + encoded, QSize(40, -1), QSize(40, 90), 'b'},
        {"@tabc/" + encoded, QSize(16, 9), QSize(16, 9), 'r'},
        {"@t1.50/" +
             QString::fromUtf8(QUrl::toPercentEncoding(QUrl::fromLocalFile(s_halves).toString())),
         QSize(16, 9), QSize(16, 9), 'b'},
    };
    for (const Case &c : cases) {
        QSize size;
        const QImage image = thumbnailImage(c.id, &size, c.requested);
        EXPECT_EQ(size, c.size) << qPrintable(c.id);
        EXPECT_EQ(image.size(), c.size) << qPrintable(c.id);
        EXPECT_EQ(image.format(), QImage::Format_RGBA8888);
        EXPECT_EQ(dominant(centre(image)), c.colour) << qPrintable(c.id);
    }
}

TEST_F(ThumbnailTest, UnreadableFileGivesThePlaceholder)
{
    for (const QString &id :
         {QStringLiteral("nothing-here.mov"), QStringLiteral("@t2.00/"),
          QString::fromUtf8(QUrl::toPercentEncoding(s_clips->damaged(s_halves, "cut.mp4", 300)))}) {
        QSize size;
        const QImage image = thumbnailImage(id, &size, QSize());
        EXPECT_EQ(image.size(), QSize(160, 90));
        EXPECT_EQ(centre(image), qRgb(20, 30, 44)) << qPrintable(id);
    }
}

TEST_F(ThumbnailTest, ConformedFileIsSeekedInFileTime)
{
    // 25 fps played at 50: show time 0.8 s is file time 1.6 s, in the blue half.
    MediaProbe probe;
    probe.setConformTable({{s_halves, 50}});
    EXPECT_EQ(dominant(centre(Thumbnails::decodeThumbnail(s_halves, 0.8, 16, 9))), 'b');
    probe.setConformTable({});
    EXPECT_EQ(dominant(centre(Thumbnails::decodeThumbnail(s_halves, 0.8, 16, 9))), 'r');
}

TEST_F(ThumbnailTest, TransparentStartGivesTheMiddle)
{
    const QImage first = Thumbnails::decodeThumbnail(s_fade, 0, 16, 8);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(qAlpha(centre(first)), 255);
    EXPECT_EQ(dominant(centre(first)), 'g');
    // Asked for a later time, the transparent frame there is what the file shows.
    EXPECT_EQ(qAlpha(centre(Thumbnails::decodeThumbnail(s_fade, 0.2, 16, 8))), 0);
}

TEST_F(ThumbnailTest, StillsAreScaled)
{
    const QImage image = Thumbnails::decodeThumbnail(s_still, 0, 20, 10);
    ASSERT_EQ(image.size(), QSize(20, 10));
    EXPECT_EQ(dominant(centre(image)), 'b');
    EXPECT_EQ(Thumbnails::decodeFrameImage(s_still, 0).size(), QSize(80, 60));
    EXPECT_FALSE(Thumbnails::decodeThumbnail(s_hap, 0, 16, 8).isNull());
}

TEST_F(ThumbnailTest, ExactFrameIsTheLastOneShownAtThatTime)
{
    struct Case {
        double seconds;
        char colour;
    };
    // Frames last 0.2 s: red, green, blue, white, yellow.
    const Case cases[] = {{-1, 'r'},  {0, 'r'},    {0.19, 'r'}, {0.3, 'g'},
                          {0.5, 'b'}, {0.61, 'w'}, {0.9, 'y'},  {30, 'y'}};
    for (const Case &c : cases) {
        const QImage image = Thumbnails::decodeFrameImage(s_steps, c.seconds);
        ASSERT_EQ(image.size(), QSize(32, 16)) << c.seconds;
        EXPECT_EQ(image.format(), QImage::Format_RGBA8888);
        EXPECT_EQ(dominant(centre(image)), c.colour) << c.seconds;
    }
    EXPECT_TRUE(Thumbnails::decodeFrameImage(s_clips->path("missing.mov"), 0).isNull());
}

TEST(DecodeSizeTest, LargestSideIsLimited)
{
    struct Case {
        int w, h, outW, outH;
        bool changed;
    };
    const Case cases[] = {
        {20000, 10000, 16384, 8192, true},   {1000, 500, 1000, 500, false},
        {16384, 16384, 16384, 16384, false}, {16385, 16385, 16384, 16384, true},
        {10000, 20001, 8190, 16384, true},   {40000, 3, 16384, 2, true},
    };
    for (const Case &c : cases) {
        int w = 0, h = 0;
        EXPECT_EQ(clampDecodeSize(c.w, c.h, &w, &h), c.changed) << c.w << "x" << c.h;
        EXPECT_EQ(w, c.outW) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.outH) << c.w << "x" << c.h;
    }
}

TEST_F(ThumbnailTest, OneHapFrameDecodes)
{
    AVFormatContext *format = nullptr;
    ASSERT_GE(avformat_open_input(&format, s_hap.toUtf8().constData(), nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(format, nullptr), 0);
    AVPacket *packet = av_packet_alloc();
    ASSERT_GE(av_read_frame(format, packet), 0);
    const QByteArray frame(reinterpret_cast<const char *>(packet->data), packet->size);
    const int w = format->streams[packet->stream_index]->codecpar->width;
    const int h = format->streams[packet->stream_index]->codecpar->height;
    av_packet_free(&packet);
    avformat_close_input(&format);

    EXPECT_TRUE(hapFrameDecodes(frame, w, h));
    EXPECT_FALSE(hapFrameDecodes(frame.left(frame.size() / 2), w, h));
    EXPECT_FALSE(hapFrameDecodes(QByteArray(), w, h));
}

} // namespace

#include "mediatesthelpers.h"
#include "testclips.h"

#include "media/decoderservices.h"
#include "media/mediaprobe.h"
#include "media/sourcepool.h"
#include "media/videodecoder.h"

#include <QFile>
#include <QHash>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Clips shared by the tests of this file, made once.
struct Clips {
    TestClips dir;
    QString numbered;  // 2 s, 50 frames, luma tells the frame number
    QString thirtyFps; // 1 s at 30 fps, numbered the same way
    QString png;
    QString hap;
};

Clips &clips()
{
    static Clips *c = [] {
        auto *made = new Clips;
        if (!made->dir.ok())
            return made;
        made->numbered = made->dir.numbered(QStringLiteral("numbered.mp4"), 2.0, TestClips::losslessH264());
        made->thirtyFps = made->dir.make(
            QStringLiteral("thirty.mp4"),
            QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("nullsrc=s=64x36:r=30:d=1,format=yuv420p,geq=lum='16+4*N':cb=128:cr=128")}
                + TestClips::losslessH264());
        made->png = made->dir.make(QStringLiteral("red.png"),
                                   {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                    QStringLiteral("color=c=red:s=48x20"), QStringLiteral("-frames:v"),
                                    QStringLiteral("1")});
        made->hap = made->dir.make(QStringLiteral("hap.mov"),
                                   {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                    QStringLiteral("testsrc=s=64x36:r=25:d=1"), QStringLiteral("-c:v"),
                                    QStringLiteral("hap")});
        return made;
    }();
    return *c;
}

std::unique_ptr<VideoDecoder> openDecoder(const QString &path, bool paused = false)
{
    auto d = std::make_unique<VideoDecoder>();
    d->setPaused(paused);
    d->setTime(0.0);
    d->open(path);
    return d;
}

// The frame number of a numbered clip from a copied Rgba8 picture (red = 4.656 x number).
int frameNumberOf(const std::vector<uint8_t> &rgba, int w, int h)
{
    const uint8_t *p = rgba.data() + (size_t(h / 2) * size_t(w) + size_t(w / 2)) * 4;
    return int(std::lround(p[0] / 4.656));
}

// Shows time t the way the compositor does every tick, until a frame near t is there; the frame
// number shown, or -1 when none came within the limit.
int shownFrame(VideoDecoder &d, double t, int limitMs = 5000)
{
    int number = -1;
    waitUntil(
        [&] {
            d.setTime(t);
            int w = 0, h = 0, seq = 0;
            if (!d.frameInfoAt(t, w, h, seq) || !d.hasFrameNear(t) || d.pickedPixelFormat() != Rgba8)
                return false;
            std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
            if (!d.copyFrameAt(t, px.data(), w * 4, w, h))
                return false;
            number = frameNumberOf(px, w, h);
            return true;
        },
        limitMs);
    return number;
}

} // namespace

class VideoDecoderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!clips().dir.ok())
            GTEST_SKIP() << "the ffmpeg program is not on PATH";
        ASSERT_FALSE(clips().numbered.isEmpty());
    }
};

TEST(VideoDecoderPaths, PlaybackPathOfAReference)
{
    struct Case {
        const char *reference, *expected;
    } cases[] = {
        {"file:///C:/media/a.mov#g3", "C:/media/a.mov"},
        {"file:///home/show/a.mov", "/home/show/a.mov"},
        {"file://clips/a.mov", "clips/a.mov"},
        {"/media/clip#gX.mov", "/media/clip#gX.mov"},
        {"/media/clip.mov#g12", "/media/clip.mov"},
        {"/media/clip.mov#g", "/media/clip.mov#g"},
        {"/media/a#g1#g2", "/media/a#g1"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VideoDecoder::playbackPathFor(QString::fromUtf8(c.reference)), QString::fromUtf8(c.expected))
            << c.reference;
}

TEST(VideoDecoderPaths, DecodeSizeStaysWithinATexture)
{
    EXPECT_EQ(VideoDecoder::clampDecodeSize(20000, 10000), QSize(16384, 8192));
    EXPECT_EQ(VideoDecoder::clampDecodeSize(10000, 20000), QSize(8192, 16384));
    EXPECT_EQ(VideoDecoder::clampDecodeSize(1920, 1080), QSize(1920, 1080));
    EXPECT_EQ(VideoDecoder::clampDecodeSize(100000, 3), QSize(16384, 2));
}

TEST_F(VideoDecoderTest, PlaysFollowingTheWantedTime)
{
    auto d = openDecoder(clips().numbered);
    for (int n = 0; n <= 30; n += 3)
        EXPECT_EQ(shownFrame(*d, n / 25.0), n);
    EXPECT_NEAR(d->duration(), 2.0, 0.05);
    EXPECT_DOUBLE_EQ(d->frameDuration(), 0.04);
    EXPECT_EQ(d->sourceSize(), QSize(64, 36));
    EXPECT_FALSE(d->isStill());
    EXPECT_FALSE(d->isOffline());
    EXPECT_EQ(d->pixelFormat(), Rgba8);
    EXPECT_GT(d->frameCounter(), 0);
    int w = 0, h = 0;
    d->outputSize(w, h);
    EXPECT_EQ(QSize(w, h), QSize(64, 36));
    d->setDecodeSize(128, -5);
    d->outputSize(w, h);
    EXPECT_EQ(QSize(w, h), QSize(64, 36)); // a zero side keeps the stream size
    d->setDecodeSize(128, 72);
    d->outputSize(w, h);
    EXPECT_EQ(QSize(w, h), QSize(128, 72));
}

TEST_F(VideoDecoderTest, SeeksForwardAndBack)
{
    auto d = openDecoder(clips().numbered);
    EXPECT_EQ(shownFrame(*d, 0.0), 0);
    EXPECT_EQ(shownFrame(*d, 1.6), 40);
    EXPECT_EQ(shownFrame(*d, 0.2), 5);
    EXPECT_EQ(shownFrame(*d, 1.92), 48);
}

TEST_F(VideoDecoderTest, HoldsWhilePausedAndScrubsBackwards)
{
    auto d = openDecoder(clips().numbered, true);
    d->seek(0.8);
    EXPECT_EQ(shownFrame(*d, 0.8), 20);
    // Holding decodes nothing more: the counter stays while time passes.
    const int counted = d->frameCounter();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(d->frameCounter(), counted);
    for (int n = 19; n >= 12; --n)
        EXPECT_EQ(shownFrame(*d, n / 25.0), n);
    EXPECT_EQ(shownFrame(*d, 0.2), 5);
}

TEST_F(VideoDecoderTest, LoopsIntoTheNextPass)
{
    auto d = openDecoder(clips().numbered);
    d->setLoop(true);
    for (int n = 44; n < 50; ++n)
        EXPECT_EQ(shownFrame(*d, n / 25.0), n);
    EXPECT_EQ(shownFrame(*d, 2.0), 0);
    EXPECT_EQ(shownFrame(*d, 2.08), 2);
    EXPECT_FALSE(d->isFinished());
}

TEST_F(VideoDecoderTest, NonLoopingFileFinishesUntilASeek)
{
    auto d = openDecoder(clips().numbered);
    d->setLoop(false);
    EXPECT_EQ(shownFrame(*d, 5.0), 49);
    EXPECT_TRUE(waitUntil([&] { return d->isFinished(); }));
    EXPECT_EQ(shownFrame(*d, 0.4), 10);
    EXPECT_TRUE(waitUntil([&] { return !d->isFinished(); }));
}

TEST_F(VideoDecoderTest, PlaysInReverse)
{
    auto d = openDecoder(clips().numbered);
    d->setReverse(true);
    for (int n = 30; n >= 14; --n)
        EXPECT_EQ(shownFrame(*d, n / 25.0), n);
    EXPECT_TRUE(d->isBackscrubbing());
}

TEST_F(VideoDecoderTest, FreeRunningPlaysWithoutAWantedTime)
{
    auto d = openDecoder(clips().numbered);
    d->setTime(-1.0);
    int w = 0, h = 0, first = 0;
    ASSERT_TRUE(waitUntil([&] { return d->frameInfoAt(-1.0, w, h, first); }));
    int seq = first;
    EXPECT_TRUE(waitUntil([&] { return d->frameInfoAt(-1.0, w, h, seq) && seq > first + 3; }));
}

TEST_F(VideoDecoderTest, AStillShowsItsPictureAtEveryTime)
{
    ASSERT_FALSE(clips().png.isEmpty());
    auto d = openDecoder(clips().png);
    for (double t : {0.0, 3.7, 100.0}) {
        d->setTime(t);
        int w = 0, h = 0, seq = 0;
        ASSERT_TRUE(waitUntil([&] { return d->frameInfoAt(t, w, h, seq); })) << t;
        ASSERT_EQ(QSize(w, h), QSize(48, 20));
        std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
        ASSERT_TRUE(d->copyFrameAt(t, px.data(), w * 4, w, h));
        EXPECT_GT(px[0], 240);
        EXPECT_LT(px[1], 15);
    }
    EXPECT_TRUE(d->isStill());
    EXPECT_DOUBLE_EQ(d->duration(), 0.0);
}

TEST_F(VideoDecoderTest, ImageSequenceWithAGapShowsItsFirstPicture)
{
    const TestClips &dir = clips().dir;
    for (int i : {1, 2, 4}) {
        ASSERT_FALSE(dir.make(QStringLiteral("seq%1.png").arg(i, 3, 10, QLatin1Char('0')),
                              {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                               QStringLiteral("color=c=0x%1%1%1:s=16x16").arg(i * 40, 2, 16, QLatin1Char('0')),
                               QStringLiteral("-frames:v"), QStringLiteral("1")})
                         .isEmpty());
    }
    auto d = openDecoder(dir.path(QStringLiteral("seq%03d.png")));
    int w = 0, h = 0, seq = 0;
    ASSERT_TRUE(waitUntil([&] { return d->frameInfoAt(1.0, w, h, seq); }));
    std::vector<uint8_t> px(16 * 16 * 4);
    ASSERT_TRUE(d->copyFrameAt(1.0, px.data(), 64, 16, 16));
    EXPECT_NEAR(px[0], 40, 2);
    EXPECT_TRUE(d->isStill());
    EXPECT_FALSE(d->isOffline());
}

TEST_F(VideoDecoderTest, HapFramesStayBlockCompressed)
{
    if (clips().hap.isEmpty())
        GTEST_SKIP() << "this ffmpeg cannot write HAP";
    auto d = openDecoder(clips().hap);
    int w = 0, h = 0, seq = 0;
    ASSERT_TRUE(waitUntil([&] { return d->frameInfoAt(0.4, w, h, seq) && d->hasFrameNear(0.4); }));
    EXPECT_EQ(QSize(w, h), QSize(64, 36));
    EXPECT_EQ(d->pickedPixelFormat(), Bc1);
    std::vector<uint8_t> blocks(size_t(sourceRowBytes(Bc1, w)) * size_t(sourceRowCount(Bc1, h)));
    EXPECT_TRUE(d->copyFrameAt(0.4, blocks.data(), sourceRowBytes(Bc1, w), w, h));
    EXPECT_FALSE(d->isOffline());
    EXPECT_DOUBLE_EQ(d->frameDuration(), 0.04);
}

// The end of a HAP file is the end of any other: a looping file decodes its start ahead as the
// next pass, one that does not loop finishes until a seek, and free-running play starts over.
TEST_F(VideoDecoderTest, HapFileEndsAndLoopsLikeAnyOther)
{
    if (clips().hap.isEmpty())
        GTEST_SKIP() << "this ffmpeg cannot write HAP";
    const auto holds = [](VideoDecoder &d, double t) {
        return waitUntil([&] {
            d.setTime(t);
            int w = 0, h = 0, seq = 0;
            return d.frameInfoAt(t, w, h, seq) && d.hasFrameNear(t);
        });
    };
    const auto nextPassStored = [](VideoDecoder &d) {
        for (const QString &pts : d.ringPtsText().split(QLatin1Char(' '), Qt::SkipEmptyParts))
            if (pts.toDouble() >= 0.995)
                return true;
        return false;
    };

    auto looping = openDecoder(clips().hap);
    looping->setLoop(true);
    ASSERT_TRUE(holds(*looping, 0.96));
    EXPECT_TRUE(waitUntil([&] { return nextPassStored(*looping); }))
        << qPrintable(looping->ringPtsText());
    EXPECT_TRUE(holds(*looping, 0.0));
    EXPECT_FALSE(looping->isFinished());
    looping.reset();

    auto once = openDecoder(clips().hap);
    once->setLoop(false);
    EXPECT_TRUE(holds(*once, 5.0));
    EXPECT_TRUE(waitUntil([&] { return once->isFinished(); }));
    EXPECT_TRUE(holds(*once, 0.4));
    EXPECT_FALSE(once->isFinished());
    once.reset();

    // Free-running: more frames than the file has (25) means it started over.
    auto free = openDecoder(clips().hap);
    free->setTime(-1.0);
    int w = 0, h = 0, first = 0;
    ASSERT_TRUE(waitUntil([&] { return free->frameInfoAt(-1.0, w, h, first); }));
    int seq = first;
    EXPECT_TRUE(waitUntil([&] { return free->frameInfoAt(-1.0, w, h, seq) && seq > first + 30; }));
}

TEST_F(VideoDecoderTest, ConformedRateStretchesTheFile)
{
    ASSERT_FALSE(clips().thirtyFps.isEmpty());
    LogCapture log;
    QHash<QString, double> table;
    table.insert(normaliseMediaPath(clips().thirtyFps), 25.0 / 30.0);
    replaceConformTable(table);
    auto d = openDecoder(clips().thirtyFps);
    EXPECT_EQ(shownFrame(*d, 12 / 25.0), 12);
    EXPECT_EQ(shownFrame(*d, 27 / 25.0), 27);
    EXPECT_DOUBLE_EQ(d->frameDuration(), 0.04);
    EXPECT_NEAR(d->duration(), 1.2, 0.01);
    d.reset();
    replaceConformTable({});
    EXPECT_TRUE(log.has(QStringLiteral("[dec] interpret footage: 30.000 fps file plays at 25.000 fps (x1.2000 in "
                                       "time): %1")
                            .arg(clips().thirtyFps)));
}

TEST_F(VideoDecoderTest, BrokenMediaGoesOffline)
{
    const TestClips &dir = clips().dir;
    const QByteArray good = dir.read(clips().numbered);
    ASSERT_TRUE(dir.write(QStringLiteral("empty.mp4"), QByteArray()));
    ASSERT_TRUE(dir.write(QStringLiteral("truncated.mp4"), good.left(300)));
    QByteArray noise(20000, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 2654435761u) >> 13);
    ASSERT_TRUE(dir.write(QStringLiteral("noise.mov"), noise));
    // A codec nobody knows: a Matroska track whose codec name is changed in place.
    const QString mkv = dir.make(QStringLiteral("mpeg4.mkv"),
                                 {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                  QStringLiteral("testsrc=s=32x16:r=5:d=1"), QStringLiteral("-c:v"),
                                  QStringLiteral("mpeg4")});
    QByteArray unknownCodec = dir.read(mkv);
    ASSERT_TRUE(unknownCodec.contains("V_MPEG4/ISO/ASP"));
    unknownCodec.replace("V_MPEG4/ISO/ASP", "V_ZQZQ4/ISO/ASP");
    ASSERT_TRUE(dir.write(QStringLiteral("unknown.mkv"), unknownCodec));
    const QString audioOnly = dir.make(QStringLiteral("tone.wav"),
                                       {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                        QStringLiteral("sine=d=0.2")});

    for (const QString &name : {QStringLiteral("missing.mp4"), QStringLiteral("empty.mp4"),
                                QStringLiteral("truncated.mp4"), QStringLiteral("noise.mov"),
                                QStringLiteral("unknown.mkv"), QStringLiteral("tone.wav")}) {
        auto d = openDecoder(dir.path(name));
        EXPECT_TRUE(waitUntil([&] { return d->isOffline(); })) << qPrintable(name);
        int w = 0, h = 0, seq = 0;
        EXPECT_FALSE(d->frameInfoAt(0.0, w, h, seq)) << qPrintable(name);
        EXPECT_FALSE(d->copyFrameAt(0.0, nullptr, 0, 0, 0));
    }
    Q_UNUSED(audioOnly);
}

TEST_F(VideoDecoderTest, ALayerRecoversWhenTheFileReturns)
{
    const TestClips &dir = clips().dir;
    const QString path = dir.path(QStringLiteral("returns.mp4"));
    QFile::remove(path);
    const QString url = QStringLiteral("file://") + path + QStringLiteral("#g1");
    IFrameSource *gone = acquireSource(QStringLiteral("gate|") + url, url);
    ASSERT_NE(gone, nullptr);
    EXPECT_TRUE(waitUntil([&] { return gone->isOffline(); }));
    releaseSource(gone, QStringLiteral("gate|") + url);

    ASSERT_TRUE(QFile::copy(clips().numbered, path));
    // The interface reloads the layer with a new generation tag.
    const QString again = QStringLiteral("file://") + path + QStringLiteral("#g2");
    IFrameSource *back = acquireSource(QStringLiteral("gate|") + again, again);
    ASSERT_NE(back, nullptr);
    auto *decoder = dynamic_cast<VideoDecoder *>(back);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(shownFrame(*decoder, 0.4), 10);
    EXPECT_FALSE(back->isOffline());
    EXPECT_EQ(decoder->path(), path);
    releaseSource(back, QStringLiteral("gate|") + again);
}

TEST_F(VideoDecoderTest, StopsPromptlyWhilePlaying)
{
    auto d = openDecoder(clips().numbered);
    ASSERT_EQ(shownFrame(*d, 0.4), 10);
    d->setTime(1.0);
    const auto start = std::chrono::steady_clock::now();
    d.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

namespace {

// Switches the decoder's diagnostic lines on for one test.
class DiagnosticsOn
{
public:
    DiagnosticsOn()
    {
        DecoderServices services = decoderServices();
        m_previous = services;
        services.diagLog = &m_flag;
        setDecoderServices(services);
    }
    ~DiagnosticsOn() { setDecoderServices(m_previous); }

private:
    std::atomic<bool> m_flag{true};
    DecoderServices m_previous;
};

} // namespace

TEST_F(VideoDecoderTest, JumpsReseekOnceAndShortStepsDecodeThrough)
{
    const QString clip = clips().dir.make(
        QStringLiteral("ten.mp4"), QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                               QStringLiteral("testsrc=s=64x36:r=25:d=10")}
                                       + TestClips::losslessH264());
    ASSERT_FALSE(clip.isEmpty());
    DiagnosticsOn diagnostics;
    LogCapture log;
    auto d = openDecoder(clip);
    const auto shows = [&](double t) {
        return waitUntil([&] {
            d->setTime(t);
            int w = 0, h = 0, seq = 0;
            return d->frameInfoAt(t, w, h, seq) && d->hasFrameNear(t);
        });
    };
    ASSERT_TRUE(shows(0.5)); // exactly between two frames
    ASSERT_TRUE(shows(1.2)); // 0.7 s ahead: decoded through
    EXPECT_EQ(log.count(QStringLiteral("[ring] reseek")), 0);
    ASSERT_TRUE(shows(6.2)); // 5 s ahead: one seek
    EXPECT_EQ(log.count(QStringLiteral("[ring] reseek")), 1);
    EXPECT_EQ(log.count(QStringLiteral("[ring] reseek #1 fwd tgt=6.200")), 1);

    // Scrubbing back frame by frame while paused: seeks land six frames early, so most steps
    // come from the ring.
    d->setPaused(true);
    for (int n = 155; n >= 135; --n)
        ASSERT_TRUE(shows(n / 25.0)) << n << " ring " << qPrintable(d->ringPtsText());
    const int backSeeks = log.count(QStringLiteral("(backscrub)"));
    EXPECT_GE(backSeeks, 1);
    EXPECT_LE(backSeeks, 5);
}

// The compositor's playhead running backwards through the middles of the frames, where the pick
// shows the later of the two neighbours: each step waits, as a layer does, until the decoder says
// the frame is there, and that frame must be the one the pick shows. A decoder that took the
// earlier neighbour for "there" idled without the frame it was about to show.
TEST_F(VideoDecoderTest, ReversePlayBetweenFramesShowsEveryFrame)
{
    auto d = openDecoder(clips().numbered);
    d->setLoop(false);
    d->setReverse(true);
    std::vector<int> wrong;
    for (int n = 46; n >= 0; --n) {
        const double t = (n + 0.5) / 25.0;
        if (shownFrame(*d, t, 2000) != n + 1)
            wrong.push_back(n + 1);
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " frames not shown, first " << (wrong.empty() ? -1 : wrong[0])
                               << "; ring " << qPrintable(d->ringPtsText());
    EXPECT_TRUE(d->isBackscrubbing());
}

#include "bake/bakeencoder.h"
#include "bake/bakejob.h"
#include "bake/bakerenderloop.h"
#include "engine/decklayerblock.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <thread>

namespace
{

constexpr int frameW = 32;
constexpr int frameH = 16;

// One layer filling the frame: a solid's picture is the frame's size at 100 %.
QList<double> fillLayer(double opacity = 100, int blend = 0)
{
    QList<double> slot(kDeckSlotSize, 0.0);
    slot[SlotSx] = 100;
    slot[SlotSy] = 100;
    slot[SlotOp] = opacity;
    slot[SlotBlend] = blend;
    slot[SlotVis] = 1;
    slot[SlotFxIndex] = -1;
    slot[SlotSpeed] = 1;
    return slot;
}

BakeFrame solidFrame(const char *colour, double opacity = 100)
{
    return BakeFrame{fillLayer(opacity), {QByteArray("solid://") + colour}, {}};
}

void queueFrames(BakeJob &job, const std::vector<BakeFrame> &frames)
{
    QMutexLocker lock(&job.queueMutex);
    for (const BakeFrame &f : frames)
        job.queue.push_back(f);
    job.framesPushed.fetch_add(int(frames.size()));
}

// A HAP bake of `frames` frames through `encoder` into `outPath`.
void makeEncodeJob(BakeJob &job, int frames, const QString &encoder, const QString &outPath)
{
    job.w = frameW;
    job.h = frameH;
    job.totalFrames = frames;
    job.hapFmt = QStringLiteral("hap");
    job.encoderPath = encoder;
    job.outPath = outPath;
}

void makeVerifyJob(BakeJob &job, int frames)
{
    job.w = frameW;
    job.h = frameH;
    job.fps = 25;
    job.verifyOnly = true;
    job.totalFrames = frames;
}

std::array<int, 4> pixelAt(const QByteArray &frame, int x, int y)
{
    const auto *p = reinterpret_cast<const uchar *>(frame.constData()) + (y * frameW + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// Runs the job and cancels it once its first frame is through, while it waits for the next.
void runCancelledAfterFirstFrame(BakeJob &job)
{
    std::thread canceller([&job] {
        while (job.framesDone.load() < 1)
            std::this_thread::yield();
        job.cancel.store(true);
    });
    bakeRenderLoop(job);
    canceller.join();
}

quint64 digestOf(const QByteArray &frame)
{
    quint64 d = 0x14650FB0739D0383ULL;
    for (char c : frame) {
        d ^= uchar(c);
        d *= 0x100000001B3ULL;
    }
    return d;
}

} // namespace

TEST(BakeRenderLoop, VerificationKeepsDigestsAndChosenFramesOnly)
{
    BakeJob job;
    makeVerifyJob(job, 5);
    job.captureFrames = {0, 4};
    queueFrames(job, {solidFrame("#FF0000"), solidFrame("#00FF00"), solidFrame("#0000FF"),
                      solidFrame("#FFFFFF"), solidFrame("#808080")});
    bakeRenderLoop(job);

    ASSERT_TRUE(job.done.load());
    EXPECT_TRUE(job.ok.load());
    EXPECT_TRUE(job.errorText().isEmpty());
    EXPECT_EQ(job.framesDone.load(), 5);
    ASSERT_EQ(job.frameHashes.size(), 5u);
    ASSERT_EQ(job.capturedFrames.size(), 2u);
    const QByteArray &first = job.capturedFrames.at(0);
    ASSERT_EQ(first.size(), frameW * frameH * 4);
    EXPECT_EQ(pixelAt(first, 5, 5), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(pixelAt(job.capturedFrames.at(4), 20, 10), (std::array<int, 4>{128, 128, 128, 255}));
    // The digest covers exactly the frame's rows; different pictures differ.
    EXPECT_EQ(job.frameHashes[0], digestOf(first));
    EXPECT_EQ(job.frameHashes[4], digestOf(job.capturedFrames.at(4)));
    EXPECT_NE(job.frameHashes[0], job.frameHashes[1]);
}

TEST(BakeRenderLoop, BackgroundAndAlphaFollowTheFormat)
{
    struct Case {
        const char *format;
        std::array<int, 4> want;
    };
    // A half-opaque orange over nothing: premultiplied it is 128,64,0,128; straight alpha
    // gives the colour back; the opaque formats put it on black.
    const Case cases[] = {
        {"hap_alpha", {255, 128, 0, 128}},
        {"hap_q", {128, 64, 0, 255}},
        {"h264", {128, 64, 0, 255}},
    };
    for (const Case &c : cases) {
        BakeJob job;
        makeVerifyJob(job, 1);
        job.hapFmt = QLatin1String(c.format);
        job.captureFrames = {0};
        queueFrames(job, {solidFrame("#FF8000", 50.2)});
        bakeRenderLoop(job);
        ASSERT_TRUE(job.ok.load()) << c.format;
        const std::array<int, 4> got = pixelAt(job.capturedFrames.at(0), 8, 8);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(got[size_t(i)], c.want[size_t(i)], 2) << c.format << " channel " << i;
    }
}

TEST(BakeRenderLoop, EmptyAlphaFrameIsTransparentBlack)
{
    BakeJob job;
    makeVerifyJob(job, 1);
    job.hapFmt = QStringLiteral("hap_alpha");
    job.captureFrames = {0};
    queueFrames(job, {BakeFrame{}});
    bakeRenderLoop(job);
    ASSERT_TRUE(job.ok.load());
    EXPECT_EQ(pixelAt(job.capturedFrames.at(0), 3, 3), (std::array<int, 4>{0, 0, 0, 0}));
}

TEST(BakeRenderLoop, WaitsForFramesPushedLater)
{
    BakeJob job;
    makeVerifyJob(job, 3);
    queueFrames(job, {solidFrame("#FF0000")});
    std::thread pusher([&job] {
        // The rest arrive only once the first frame is through: the loop has to wait for them.
        while (job.framesDone.load() < 1 && !job.done.load())
            std::this_thread::yield();
        queueFrames(job, {solidFrame("#00FF00"), solidFrame("#0000FF")});
    });
    bakeRenderLoop(job);
    pusher.join();
    EXPECT_TRUE(job.ok.load());
    EXPECT_EQ(job.frameHashes.size(), 3u);
}

TEST(BakeRenderLoop, CancelWhileWaitingEndsTheVerificationWithoutText)
{
    BakeJob job;
    makeVerifyJob(job, 2);
    queueFrames(job, {solidFrame("#FF0000")});
    runCancelledAfterFirstFrame(job);
    EXPECT_TRUE(job.done.load());
    EXPECT_FALSE(job.ok.load());
    EXPECT_TRUE(job.errorText().isEmpty());
    EXPECT_EQ(job.framesDone.load(), 1);
}

TEST(BakeRenderLoop, DumpFolderGetsNumberedPictures)
{
    QTemporaryDir dir;
    BakeJob job;
    makeVerifyJob(job, 2);
    job.dumpDir = dir.path();
    queueFrames(job, {solidFrame("#FF0000"), solidFrame("#0000FF")});
    bakeRenderLoop(job);
    ASSERT_TRUE(job.ok.load());
    const QImage second(dir.filePath(QStringLiteral("frame_0001.png")));
    ASSERT_FALSE(second.isNull());
    EXPECT_EQ(second.size(), QSize(frameW, frameH));
    EXPECT_EQ(second.pixelColor(4, 4), QColor(0, 0, 255));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("frame_0000.png"))));
}

TEST(BakeRenderLoop, EncodesAHapFileAndCancelRemovesIt)
{
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty())
        GTEST_SKIP() << "no ffmpeg program";
    QTemporaryDir dir;
    {
        BakeJob job;
        makeEncodeJob(job, 3, ffmpeg, dir.filePath(QStringLiteral("out.mov")));
        queueFrames(job, {solidFrame("#FF0000"), solidFrame("#00FF00"), solidFrame("#0000FF")});
        bakeRenderLoop(job);
        EXPECT_TRUE(job.ok.load()) << qPrintable(job.errorText());
        EXPECT_GT(QFileInfo(job.outPath).size(), 0);
    }
    {
        BakeJob job;
        makeEncodeJob(job, 3, ffmpeg, dir.filePath(QStringLiteral("cancelled.mov")));
        queueFrames(job, {solidFrame("#FF0000")});
        runCancelledAfterFirstFrame(job);
        EXPECT_FALSE(job.ok.load());
        EXPECT_EQ(job.errorText(), QStringLiteral("cancelled"));
        EXPECT_FALSE(QFileInfo::exists(job.outPath));
    }
}

TEST(BakeRenderLoop, MissingEncoderFailsWithItsPath)
{
    QTemporaryDir dir;
    BakeJob job;
    makeEncodeJob(job, 1, dir.filePath(QStringLiteral("no-such-encoder")),
                  dir.filePath(QStringLiteral("out.mov")));
    queueFrames(job, {solidFrame("#FF0000")});
    bakeRenderLoop(job);
    EXPECT_TRUE(job.done.load());
    EXPECT_FALSE(job.ok.load());
    EXPECT_EQ(job.errorText(),
              QStringLiteral("bake: ffmpeg did not start (") + job.encoderPath + QLatin1Char(')'));
}

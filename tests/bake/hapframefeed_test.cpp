#include "bake/hapframefeed.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <thread>

namespace
{

class HapFrameFeedTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
        if (m_ffmpeg.isEmpty())
            GTEST_SKIP() << "no ffmpeg program";
    }

    // A lavfi picture encoded with the given codec options; empty when it was not made.
    QString clip(const QString &name, const QStringList &codec)
    {
        const QString out = QDir(m_dir.path()).filePath(name);
        QProcess ffmpeg;
        ffmpeg.start(m_ffmpeg, QStringList{"-hide_banner", "-loglevel", "error", "-f", "lavfi",
                                           "-i", "testsrc2=size=64x32:rate=25:duration=0.4"}
                                   << codec << QStringList{"-y", out});
        return ffmpeg.waitForFinished(30000) && ffmpeg.exitCode() == 0 ? out : QString();
    }

    QString ycgcoClip()
    {
        return clip("ycgco.mkv", {"-pix_fmt", "yuv444p", "-c:v", "ffv1", "-colorspace", "ycgco"});
    }

    QString m_ffmpeg;
    QTemporaryDir m_dir;
};

TEST_F(HapFrameFeedTest, OnlyYCgCoSourcesGetAFeed)
{
    const QString plain =
        clip("plain.mkv", {"-pix_fmt", "yuv444p", "-c:v", "ffv1", "-colorspace", "bt709"});
    ASSERT_FALSE(plain.isEmpty());
    EXPECT_EQ(makeDecodeFeed(plain), nullptr);
    EXPECT_EQ(makeDecodeFeed(QDir(m_dir.path()).filePath("missing.mkv")), nullptr);
}

TEST_F(HapFrameFeedTest, EveryFrameIsHandedOutThenTheStreamEnds)
{
    const QString source = ycgcoClip();
    ASSERT_FALSE(source.isEmpty());
    const std::unique_ptr<HapFrameFeed> feed = makeDecodeFeed(source);
    ASSERT_NE(feed, nullptr);
    EXPECT_EQ(feed->width, 64);
    EXPECT_EQ(feed->height, 32);
    EXPECT_EQ(feed->rate, "25/1");
    int frames = 0;
    HapFrameFeed::FeedStep step = HapFrameFeed::NoFrameYet;
    for (QDeadlineTimer deadline(20000); !deadline.hasExpired();) {
        QByteArray frame;
        step = feed->nextFrame(frame);
        if (step == HapFrameFeed::FrameReady) {
            ++frames;
            EXPECT_EQ(frame.size(), 64 * 32 * 4);
        } else if (step == HapFrameFeed::NoFrameYet) {
            std::this_thread::yield();
        } else {
            break;
        }
    }
    EXPECT_EQ(step, HapFrameFeed::EndOfStream);
    EXPECT_EQ(frames, 10);
    EXPECT_TRUE(feed->errorText().isEmpty());
}

TEST_F(HapFrameFeedTest, AFeedWithAFullQueueIsDestroyedPromptly)
{
    const QString source = ycgcoClip();
    ASSERT_FALSE(source.isEmpty());
    std::unique_ptr<HapFrameFeed> feed = makeDecodeFeed(source);
    ASSERT_NE(feed, nullptr);
    // Once the first frame is out the decode thread fills the queue and waits for room.
    QByteArray frame;
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired() && feed->nextFrame(frame) == HapFrameFeed::NoFrameYet)
        std::this_thread::yield();
    QDeadlineTimer destroyed(5000);
    feed.reset();
    EXPECT_FALSE(destroyed.hasExpired());
}

} // namespace

#include "media/manualliveclock.h"
#include "media/ndisource.h"
#include "media/spoutsource.h"
#include "platform/ndi/fakendi.h"
#include "platform/spout/fakespout.h"
#include "tests/media/livetesthelpers.h"

#include <gtest/gtest.h>

namespace {

class NdiSourceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setNdiApi(net);
        setLiveClock(clock);
    }
    void TearDown() override
    {
        setNdiApi(nullptr);
        setLiveClock(nullptr);
    }
    static NdiVideoFrame frameOf(const QByteArray &pixels, int w, int h, int stride)
    {
        NdiVideoFrame f;
        f.width = w;
        f.height = h;
        f.lineStride = stride;
        f.frameRateN = 60000;
        f.frameRateD = 1001;
        f.data = reinterpret_cast<const uint8_t *>(pixels.constData());
        return f;
    }
    // Lets the receiver thread run through its passes while the clock moves on.
    void run(int ms) { clock->advanceInSteps(ms, 5, 1, 200); }

    std::shared_ptr<FakeNdi> net = std::make_shared<FakeNdi>();
    std::shared_ptr<ManualLiveClock> clock = std::make_shared<ManualLiveClock>();
    LiveLogCapture log;
};

class SpoutSourceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setSpoutApi(reg);
        setLiveClock(clock);
    }
    void TearDown() override
    {
        setSpoutApi(nullptr);
        setLiveClock(nullptr);
    }
    void run(int ms) { clock->advanceInSteps(ms, 3, 1, 200); }

    std::shared_ptr<FakeSpout> reg = std::make_shared<FakeSpout>();
    std::shared_ptr<ManualLiveClock> clock = std::make_shared<ManualLiveClock>();
    LiveLogCapture log;
};

} // namespace

TEST_F(NdiSourceTest, ASenderThatNeverShowsUpGoesOfflineOnce)
{
    NdiSource source(QStringLiteral("HOST (nobody)"));
    ASSERT_TRUE(clock->waitSleepers(1));
    run(1990);
    EXPECT_FALSE(source.isOffline());
    run(100);
    EXPECT_TRUE(source.isOffline());
    run(1000);
    EXPECT_EQ(log.count(QStringLiteral("[ndi] SENDER NOT FOUND \"HOST (nobody)\" - the layer goes MEDIA OFFLINE")), 1);
    int w, h, seq;
    EXPECT_FALSE(source.latestFrameInfo(w, h, seq));
}

TEST_F(NdiSourceTest, EmptyNameTakesTheFirstSenderAndStoresFramesPacked)
{
    auto sender = net->createSender("cam", false, true);
    NdiSource source{QString()};
    ASSERT_TRUE(eventually([&] { return log.count(QStringLiteral("[ndi] connected \"FAKEHOST (cam)\"")) == 1; }));
    EXPECT_EQ(log.count(QStringLiteral("[ndi] receiver RUNNING sender=(first found)")), 1);
    // Rows of 2 pixels sent 12 bytes apart: stored at 8.
    QByteArray pixels(24, '\0');
    for (int i = 0; i < 24; ++i)
        pixels[i] = char(i);
    sender->sendVideo(frameOf(pixels, 2, 2, 12));
    run(20);
    ASSERT_TRUE(eventually([&] { return source.frameCounter() == 1; }));
    uint8_t out[16];
    source.copyLatestFrame(out, 8, 2, 2);
    EXPECT_EQ(out[7], 7);
    EXPECT_EQ(out[8], 12);
    EXPECT_EQ(source.modeText(), QStringLiteral("2x2p59.94"));
    EXPECT_EQ(source.pixelFormat(), Rgba8);
}

TEST_F(NdiSourceTest, ASenderThatStopsIsGoneThenSearchedForAndBack)
{
    auto sender = net->createSender("cam", false, true);
    NdiSource source(QStringLiteral("FAKEHOST (cam)"));
    ASSERT_TRUE(eventually([&] { return net->receiversCreated() == 1; }));
    sender.reset();
    run(1990);
    EXPECT_FALSE(source.isOffline());
    run(100);
    EXPECT_TRUE(source.isOffline());
    EXPECT_EQ(log.count(QStringLiteral("[ndi] SENDER GONE \"FAKEHOST (cam)\" - the layer goes MEDIA OFFLINE")), 1);
    run(3000);
    sender = net->createSender("cam", false, true);
    run(50);
    ASSERT_TRUE(eventually([&] { return net->receiversCreated() == 2; }));
    run(20);
    ASSERT_TRUE(eventually([&] { return !source.isOffline(); }));
    EXPECT_EQ(log.count(QStringLiteral("[ndi] sender is back")), 1);
}

TEST_F(NdiSourceTest, OnlyTheFirstThreeConnectionsAreLogged)
{
    auto sender = net->createSender("cam", false, true);
    NdiSource source(QStringLiteral("FAKEHOST (cam)"));
    for (int i = 1; i <= 5; ++i) {
        ASSERT_TRUE(eventually([&] { return net->receiversCreated() == i; }));
        net->failNextCapture();
        run(20);
    }
    EXPECT_EQ(log.count(QStringLiteral("[ndi] connected")), 3);
}

TEST_F(NdiSourceTest, SwitchedOffClosesTheReceiverAndClearsOffline)
{
    NdiSource source(QStringLiteral("FAKEHOST (late)"));
    run(2100);
    ASSERT_TRUE(source.isOffline());
    auto sender = net->createSender("late", false, true);
    run(20);
    ASSERT_TRUE(eventually([&] { return net->receiversCreated() == 1; }));
    source.setEnabled(false);
    run(10);
    ASSERT_TRUE(eventually([&] { return log.count(QStringLiteral("[ndi] receiver CLOSED by SETUP")) == 1; }));
    EXPECT_FALSE(source.isOffline());
    EXPECT_FALSE(source.isEnabled());
    QByteArray pixels(16, 'x');
    sender->sendVideo(frameOf(pixels, 2, 2, 8));
    clock->advanceInSteps(200, 50, 1, 200); // switched off, the thread looks every 50 ms
    EXPECT_EQ(source.frameCounter(), 0);
}

TEST_F(NdiSourceTest, WithoutARuntimeTheSourceIsOfflineForGood)
{
    setNdiApi(nullptr);
    NdiSource source(QStringLiteral("x"));
    ASSERT_TRUE(eventually([&] { return log.count(QStringLiteral("[ndi] find_create FAILED")) == 1; }));
    EXPECT_TRUE(source.isOffline());
}

TEST_F(SpoutSourceTest, ResizedSenderStoresNothingOnThePassThatReportsIt)
{
    auto tx = reg->create();
    tx->setSenderName("Show");
    QByteArray small(8 * 4 * 4, char(10));
    ASSERT_TRUE(tx->sendImage(reinterpret_cast<const uint8_t *>(small.constData()), 8, 4));
    SpoutSource source(QStringLiteral("Show"));
    run(9);
    ASSERT_TRUE(eventually([&] { return source.frameCounter() == 1; }));
    EXPECT_EQ(source.modeText(), QStringLiteral("8x4"));
    EXPECT_EQ(log.count(QStringLiteral("[spout] connected \"Show\" 8 x 4")), 1);
    QByteArray big(16 * 8 * 4, char(20));
    tx->sendImage(reinterpret_cast<const uint8_t *>(big.constData()), 16, 8);
    run(3);
    int w = 0, h = 0, seq = 0;
    ASSERT_TRUE(source.latestFrameInfo(w, h, seq));
    EXPECT_EQ(w, 8);
    run(6);
    ASSERT_TRUE(eventually([&] { return source.modeText() == QStringLiteral("16x8"); }));
    EXPECT_EQ(source.frameCounter(), 2);
}

TEST_F(SpoutSourceTest, ClosedSenderGoesOfflineAndComesBack)
{
    auto tx = reg->create();
    tx->setSenderName("Show");
    QByteArray image(4 * 2 * 4, char(1));
    tx->sendImage(reinterpret_cast<const uint8_t *>(image.constData()), 4, 2);
    SpoutSource source(QStringLiteral("Show"));
    run(9);
    tx->releaseSender();
    run(1998);
    EXPECT_FALSE(source.isOffline());
    run(9);
    EXPECT_TRUE(source.isOffline());
    EXPECT_EQ(log.count(QStringLiteral("[spout] SENDER CLOSED \"Show\" - the layer goes MEDIA OFFLINE")), 1);
    tx->sendImage(reinterpret_cast<const uint8_t *>(image.constData()), 4, 2);
    run(9);
    ASSERT_TRUE(eventually([&] { return !source.isOffline(); }));
    EXPECT_EQ(log.count(QStringLiteral("[spout] sender is back")), 1);
}

TEST_F(SpoutSourceTest, SwitchedOffReleasesOnceAndTheActiveSenderIsFollowed)
{
    auto tx = reg->create();
    tx->setSenderName("Main");
    QByteArray image(4 * 2 * 4, char(1));
    tx->sendImage(reinterpret_cast<const uint8_t *>(image.constData()), 4, 2);
    SpoutSource source{QString()};
    run(9);
    ASSERT_TRUE(eventually([&] { return source.frameCounter() == 1; }));
    EXPECT_EQ(log.count(QStringLiteral("[spout] receiver RUNNING sender=(active)")), 1);
    source.setEnabled(false);
    run(3);
    clock->advanceInSteps(200, 50, 1, 200);
    EXPECT_EQ(log.count(QStringLiteral("[spout] receiver CLOSED by SETUP")), 1);
    EXPECT_FALSE(source.isOffline());
    source.setEnabled(true);
    clock->advanceInSteps(50, 50, 1, 200);
    tx->sendImage(reinterpret_cast<const uint8_t *>(image.constData()), 4, 2);
    run(9);
    ASSERT_TRUE(eventually([&] { return source.frameCounter() == 2; }));
}

TEST_F(SpoutSourceTest, WithoutDirectXTheSourceIsOfflineForGood)
{
    reg->setOpenFails(true);
    SpoutSource source(QStringLiteral("x"));
    ASSERT_TRUE(eventually([&] { return log.count(QStringLiteral("[spout] OpenDirectX11 FAILED")) == 1; }));
    EXPECT_TRUE(source.isOffline());
}

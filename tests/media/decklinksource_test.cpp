#include "media/decklinksource.h"
#include "media/decklinktables.h"
#include "media/manualliveclock.h"
#include "platform/decklink/fakedecklink.h"
#include "tests/media/livetesthelpers.h"

#include <gtest/gtest.h>

namespace {

class DeckLinkSourceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setDeckLinkApi(deck);
        setLiveClock(clock);
    }
    void TearDown() override
    {
        setDeckLinkApi(nullptr);
        setLiveClock(nullptr);
        for (int i = 0; i < DeckLinkTables::kModeSlots; ++i) {
            DeckLinkTables::setDeinterlace(i, -1);
            DeckLinkTables::setScale(i, 0);
        }
    }
    int addInput(const QString &name = QStringLiteral("DeckLink Duo (1)"))
    {
        FakeDeckLink::Device d;
        d.name = name;
        return deck->addDevice(d);
    }
    bool streaming(int device)
    {
        return eventually([&] { return deck->with(device, [](FakeDeckLink::Device &d) { return d.streaming; }); });
    }
    // A frame whose row y is filled with the byte y.
    bool deliverRows(int device, int w, int h)
    {
        QByteArray bytes(qsizetype(w) * 2 * h, '\0');
        for (int y = 0; y < h; ++y)
            std::fill(bytes.begin() + qsizetype(y) * w * 2, bytes.begin() + qsizetype(y + 1) * w * 2, char(y));
        return deck->deliverFrameBytes(device, w, h, w * 2, bytes);
    }

    std::shared_ptr<FakeDeckLink> deck = std::make_shared<FakeDeckLink>();
    std::shared_ptr<ManualLiveClock> clock = std::make_shared<ManualLiveClock>();
    LiveLogCapture log;
};

} // namespace

TEST_F(DeckLinkSourceTest, WithoutDriversItRetriesEverySecondAndWarnsSparsely)
{
    setDeckLinkApi(nullptr);
    DeckLinkSource source(0);
    ASSERT_TRUE(clock->waitSleepers(1));
    clock->advanceInSteps(120 * 1000, 20, 1);
    const QString text = QStringLiteral("could not be opened (attempt %1: iterator fail (Desktop Video drivers not installed?))");
    for (int attempt : {1, 2, 3, 60, 120})
        EXPECT_EQ(log.count(text.arg(attempt)), 1) << attempt;
    EXPECT_EQ(log.count(QStringLiteral("could not be opened")), 5);
    EXPECT_TRUE(source.isOffline());
    EXPECT_FALSE(source.isEnabled());
    EXPECT_TRUE(DeckLinkTables::inUse(0));
}

TEST_F(DeckLinkSourceTest, AnIndexBeyondTheDevicesIsNotFound)
{
    addInput();
    DeckLinkSource source(3);
    ASSERT_TRUE(clock->waitSleepers(1));
    EXPECT_EQ(log.count(QStringLiteral("(attempt 1: device index not found)")), 1);
}

TEST_F(DeckLinkSourceTest, FormatChangeRestartsTheStreamsOnce)
{
    const int dev = addInput();
    DeckLinkSource source(dev);
    ASSERT_TRUE(eventually([&] { return log.count(QStringLiteral("[decklink] input 0 RUNNING (detection 1)")) == 1; }));
    ASSERT_TRUE(deliverRows(dev, 64, 36));
    EXPECT_EQ(source.modeText(), QStringLiteral("64x36i"));
    ASSERT_TRUE(deck->changeFormat(dev, deckFourcc("t025")));
    EXPECT_EQ(log.count(QStringLiteral("[decklink] mode -> 64 x 36 (restart)")), 1);
    EXPECT_EQ(deck->with(dev, [](FakeDeckLink::Device &d) { return d.enabledMode; }), deckFourcc("t025"));
    EXPECT_FALSE(DeckLinkTables::interlaced(dev));
    ASSERT_TRUE(deliverRows(dev, 64, 36));
    EXPECT_EQ(source.modeText(), QStringLiteral("64x36p25"));
    // The same mode again is no restart.
    ASSERT_TRUE(deck->changeFormat(dev, deckFourcc("t025")));
    EXPECT_EQ(log.count(QStringLiteral("(restart)")), 1);
}

TEST_F(DeckLinkSourceTest, SignalLossIsToldOnceAndItsReturnOnce)
{
    const int dev = addInput();
    DeckLinkSource source(dev);
    ASSERT_TRUE(streaming(dev));
    ASSERT_TRUE(deliverRows(dev, 16, 8));
    EXPECT_FALSE(source.isOffline());
    deck->deliverFrame(dev, 16, 8, 32, 0, kDeckFrameNoSignal);
    deck->deliverFrame(dev, 16, 8, 32, 0, kDeckFrameNoSignal);
    EXPECT_TRUE(source.isOffline());
    EXPECT_EQ(log.count(QStringLiteral("[decklinksrc] input 0: NO INPUT SIGNAL - the layer goes MEDIA OFFLINE")), 1);
    EXPECT_EQ(source.modeText(), QString());
    ASSERT_TRUE(deliverRows(dev, 16, 8));
    EXPECT_FALSE(source.isOffline());
    EXPECT_EQ(log.count(QStringLiteral("[decklinksrc] input 0: signal is back")), 1);
}

TEST_F(DeckLinkSourceTest, AnEmptyConnectorHasAGraceThenGoesOffline)
{
    const int dev = addInput();
    DeckLinkSource source(dev);
    ASSERT_TRUE(streaming(dev));
    source.setActive(false);
    deck->deliverFrame(dev, 16, 8, 32, 0, kDeckFrameNoSignal);
    clock->advance(1999);
    deck->deliverFrame(dev, 16, 8, 32, 0, kDeckFrameNoSignal);
    EXPECT_FALSE(source.isOffline());
    clock->advance(1);
    deck->deliverFrame(dev, 16, 8, 32, 0, kDeckFrameNoSignal);
    EXPECT_TRUE(source.isOffline());
    EXPECT_EQ(log.count(QStringLiteral("NO INPUT SIGNAL (held open, no layer uses it)")), 1);
}

TEST_F(DeckLinkSourceTest, InactiveSourcesDropFramesAndBadFramesAreDropped)
{
    const int dev = addInput();
    DeckLinkSource source(dev);
    ASSERT_TRUE(streaming(dev));
    source.setActive(false);
    ASSERT_TRUE(deliverRows(dev, 16, 8));
    EXPECT_EQ(source.frameCounter(), 0);
    source.setActive(true);
    struct Bad {
        int w, h, rowBytes;
    } bad[] = {{0, 8, 32}, {16, 0, 32}, {16, 8, 31}, {15, 8, 30}};
    for (const Bad &b : bad)
        deck->deliverFrame(dev, b.w, b.h, b.rowBytes, 1);
    deck->deliverUnreadableFrame(dev, 16, 8);
    EXPECT_EQ(source.frameCounter(), 0);
    // Rows wider than the picture keep 2 x width bytes each.
    ASSERT_TRUE(deck->deliverFrame(dev, 4, 2, 12, 7));
    EXPECT_EQ(source.frameCounter(), 1);
    uint8_t out[16];
    source.copyLatestFrame(out, 8, 4, 2);
    EXPECT_EQ(out[15], 7);
}

TEST_F(DeckLinkSourceTest, BobOnUpperFieldFirstCopiesEvenRowsDown)
{
    const int dev = addInput();
    DeckLinkSource source(dev);
    ASSERT_TRUE(streaming(dev));
    ASSERT_TRUE(deck->changeFormat(dev, deckFourcc("t050")));
    DeckLinkTables::setDeinterlace(dev, 2);
    ASSERT_TRUE(deliverRows(dev, 2, 4));
    uint8_t out[16];
    source.copyLatestFrame(out, 4, 2, 4);
    const uint8_t rows[4] = {out[0], out[4], out[8], out[12]};
    EXPECT_EQ(rows[0], 0);
    EXPECT_EQ(rows[1], 0);
    EXPECT_EQ(rows[2], 2);
    EXPECT_EQ(rows[3], 2);
}

TEST_F(DeckLinkSourceTest, UhdScaledTo1080Lines)
{
    const int dev = addInput();
    DeckLinkSource source(dev);
    ASSERT_TRUE(streaming(dev));
    ASSERT_TRUE(deck->changeFormat(dev, deckFourcc("4k25")));
    DeckLinkTables::setScale(dev, 2);
    ASSERT_TRUE(deck->deliverFrame(dev, 3840, 2160, 7680, 0x80));
    int w = 0, h = 0, seq = 0;
    ASSERT_TRUE(source.latestFrameInfo(w, h, seq));
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(h, 1080);
    EXPECT_EQ(source.modeText(), QStringLiteral("3840x2160p25 > 1080p"));
}

TEST_F(DeckLinkSourceTest, ReleaseRequestClosesAndReopensTheInput)
{
    const int dev = addInput();
    DeckLinkSource source(dev);
    ASSERT_TRUE(streaming(dev));
    ASSERT_TRUE(clock->waitSleepers(1));
    EXPECT_EQ(DeckLinkTables::openCount(dev), 1);
    EXPECT_TRUE(source.isEnabled());
    setDeckInputRelease(dev, true);
    clock->advanceInSteps(40, 20, 1);
    ASSERT_TRUE(eventually([&] { return DeckLinkTables::openCount(dev) == 0; }));
    EXPECT_EQ(log.count(QStringLiteral("[decklink] input 0 released (card profile change)")), 1);
    EXPECT_TRUE(source.isOffline());
    EXPECT_FALSE(source.isEnabled());
    setDeckInputRelease(dev, false);
    clock->advanceInSteps(40, 20, 1);
    ASSERT_TRUE(eventually([&] { return DeckLinkTables::openCount(dev) == 1; }));
    source.setEnabled(false);
    clock->advanceInSteps(40, 20, 1);
    ASSERT_TRUE(eventually([&] { return DeckLinkTables::openCount(dev) == 0; }));
    EXPECT_EQ(log.count(QStringLiteral("[decklink] input 0 released (switched off in SETUP)")), 1);
}

TEST_F(DeckLinkSourceTest, ConnectorSwitchedOffByTheProfileIsToldOnce)
{
    FakeDeckLink::Device d;
    d.name = QStringLiteral("DeckLink 8K Pro (2)");
    d.attributes[kDeckDuplexMode] = kDeckDuplexInactive;
    const int dev = deck->addDevice(d);
    DeckLinkSource source(dev);
    ASSERT_TRUE(clock->waitSleepers(1));
    clock->advanceInSteps(9000, 20, 1);
    EXPECT_EQ(log.count(QStringLiteral(
                  "[decklink] input 0 is switched off by the card profile - change it in SETUP > LIVE INPUTS")),
              1);
    EXPECT_EQ(log.count(QStringLiteral("could not be opened")), 0);
}

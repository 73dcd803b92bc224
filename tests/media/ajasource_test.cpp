#include "media/ajasource.h"
#include "media/manualliveclock.h"
#include "platform/aja/fakeaja.h"
#include "tests/media/livetesthelpers.h"

#include <gtest/gtest.h>

namespace {

class AjaSourceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setAjaApi(cards);
        setLiveClock(clock);
    }
    void TearDown() override
    {
        setAjaApi(nullptr);
        setLiveClock(nullptr);
    }
    void setFormat(int card, int format)
    {
        cards->with(card, [format](FakeAja::Card &c) { return c.format = format; });
    }

    std::shared_ptr<FakeAja> cards = std::make_shared<FakeAja>();
    std::shared_ptr<ManualLiveClock> clock = std::make_shared<ManualLiveClock>();
    LiveLogCapture log;
};

} // namespace

TEST_F(AjaSourceTest, AMissingCardIsNamedFromOne)
{
    cards->addCard({});
    AjaSource source(1);
    ASSERT_TRUE(eventually([&] {
        return log.count(QStringLiteral("[ajasrc] AJA #2 is unavailable - no such card, driver not installed, or "
                                        "another program holds it")) == 1;
    }));
    EXPECT_TRUE(source.isOffline());
}

TEST_F(AjaSourceTest, NoSignalAfterThreeMissesAndBack)
{
    const int card = cards->addCard({});
    AjaSource source(card);
    ASSERT_TRUE(clock->waitSleepers(1));
    clock->advanceInSteps(50, 50, 1);
    EXPECT_FALSE(source.isOffline());
    clock->advanceInSteps(50, 50, 1);
    EXPECT_TRUE(source.isOffline());
    EXPECT_EQ(log.count(QStringLiteral("[ajasrc] NO INPUT SIGNAL - the layer goes MEDIA OFFLINE")), 1);
    clock->advanceInSteps(500, 50, 1);
    EXPECT_EQ(log.count(QStringLiteral("NO INPUT SIGNAL")), 1);
    setFormat(card, 3);
    cards->pulse(card, 1);
    ASSERT_TRUE(pumpUntil(*clock, [&] { return source.frameCounter() >= 1; }));
    EXPECT_FALSE(source.isOffline());
    EXPECT_EQ(log.count(QStringLiteral("[ajasrc] signal is back")), 1);
    EXPECT_EQ(log.count(QStringLiteral("[ajasrc] input format is now 8x4")), 1);
}

TEST_F(AjaSourceTest, FormatChangeResizesAndOverlapCopyStaysInside)
{
    const int card = cards->addCard({});
    setFormat(card, 3);
    AjaSource source(card);
    cards->pulse(card, 1);
    ASSERT_TRUE(pumpUntil(*clock, [&] { return source.frameCounter() == 1; }));
    setFormat(card, 4);
    int w = 0, h = 0, seq = 0;
    // The thread may take one more frame in the old format before it reads the new one.
    ASSERT_TRUE(pumpUntil(*clock, [&] {
        if (source.latestFrameInfo(w, h, seq) && w == 16)
            return true;
        cards->pulse(card, 1);
        return false;
    }));
    EXPECT_EQ(h, 8);
    EXPECT_EQ(log.count(QStringLiteral("[ajasrc] input format is now 16x8")), 1);
    // A larger consumer gets the 16x8 part and nothing beyond it.
    std::vector<uint8_t> big(32 * 4 * 16, 0xEE);
    source.copyLatestFrame(big.data(), 32 * 4, 32, 16);
    EXPECT_EQ(big[3], 255);
    EXPECT_EQ(big[15 * 4 + 3], 255);
    EXPECT_EQ(big[16 * 4], 0xEE);
    EXPECT_EQ(big[size_t(8) * 32 * 4], 0xEE);
    // A smaller one gets the top-left corner.
    std::vector<uint8_t> small(4 * 4 * 2, 0xEE);
    source.copyLatestFrame(small.data(), 16, 4, 2);
    EXPECT_EQ(small.back(), 255);
}

TEST_F(AjaSourceTest, TheCardIsLeftAsFound)
{
    FakeAja::Card c;
    c.taskMode = 0;
    const int card = cards->addCard(c);
    {
        AjaSource source(card);
        ASSERT_TRUE(clock->waitSleepers(1));
        EXPECT_EQ(cards->with(card, [](FakeAja::Card &k) { return k.taskMode; }), 2);
        EXPECT_FALSE(cards->with(card, [](FakeAja::Card &k) { return k.sdiTransmit; }));
    }
    EXPECT_EQ(cards->with(card, [](FakeAja::Card &k) { return k.taskMode; }), 0);
    EXPECT_EQ(cards->with(card, [](FakeAja::Card &k) { return k.releases; }), 1);
    EXPECT_EQ(cards->with(card, [](FakeAja::Card &k) { return k.closes; }), 1);
    EXPECT_EQ(log.count(QStringLiteral("[ajasrc] stopped")), 1);
}

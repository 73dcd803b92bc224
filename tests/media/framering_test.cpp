#include "mediatesthelpers.h"

#include "media/framering.h"
#include "media/iframesource.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class RingTest : public ::testing::Test
{
protected:
    RingTest()
        : ring(timing)
    {
        timing.frameDuration = 0.04;
        timing.wantedTime = 0.0;
    }

    // A 1 x 1 frame whose red byte is the storing order, so copies tell frames apart.
    bool store(double pts, bool wrapped = false)
    {
        std::vector<uint8_t> px{uint8_t(++stored), 0, 0, 255};
        return ring.storeFrame(px, 1, 1, Rgba8, pts, wrapped);
    }
    double pickedPts(double t)
    {
        PickedFrame p;
        return ring.pick(t, p) ? p.pts : -99.0;
    }

    RingTiming timing;
    FrameRing ring;
    int stored = 0;
};

} // namespace

TEST_F(RingTest, EmptyRingHasNothing)
{
    PickedFrame p;
    EXPECT_FALSE(ring.pick(0.0, p));
    EXPECT_FALSE(ring.pick(-1.0, p));
    EXPECT_FALSE(ring.isReadyAt(0.0));
    EXPECT_FALSE(ring.hasFrameNear(0.0));
    int w = 0, h = 0, seq = 0;
    EXPECT_FALSE(ring.latestInfo(w, h, seq));
}

TEST_F(RingTest, ClampTime)
{
    struct Case {
        bool still, loop;
        double duration, x, expected;
    } cases[] = {
        {false, true, 10.0, -1.0, 0.0}, {true, true, 10.0, 4.0, 0.0},   {false, true, 10.0, 12.5, 2.5},
        {false, false, 10.0, 12.5, 9.98}, {false, false, 0.0, 12.5, 12.5}, {false, true, 10.0, 9.5, 9.5},
    };
    for (const Case &c : cases) {
        timing.still = c.still;
        timing.loop = c.loop;
        timing.duration = c.duration;
        EXPECT_NEAR(ring.clampTime(c.x), c.expected, 1e-9) << c.x;
    }
}

TEST_F(RingTest, PicksTheLatestFrameNotAfterHalfAFrame)
{
    store(0.00);
    store(0.04);
    store(0.08);
    EXPECT_DOUBLE_EQ(pickedPts(0.05), 0.04);
    EXPECT_DOUBLE_EQ(pickedPts(0.061), 0.08); // within half a frame of 0.08
    EXPECT_DOUBLE_EQ(pickedPts(0.06), 0.08);  // exactly between two frames: the later one, always
    EXPECT_TRUE(ring.hasFrameNear(0.06));
    EXPECT_DOUBLE_EQ(pickedPts(-1.0), 0.08);  // newest
    EXPECT_TRUE(ring.hasFrameNear(0.05));
    EXPECT_FALSE(ring.hasFrameNear(0.2));
    EXPECT_TRUE(ring.isReadyAt(0.09));
    EXPECT_FALSE(ring.isReadyAt(0.2));
    timing.endReached = true;
    EXPECT_TRUE(ring.isReadyAt(0.2));   // the file ended before it
    EXPECT_TRUE(ring.hasFrameNear(0.2));
}

TEST_F(RingTest, EqualTimesPickTheLowerSlot)
{
    store(1.0);
    store(1.0);
    PickedFrame p;
    ASSERT_TRUE(ring.pick(1.0, p));
    EXPECT_EQ(p.index, 0);
    EXPECT_EQ(p.sequence, 1);
}

TEST_F(RingTest, ATargetBeforeEveryFrameShowsTheNewestOnlyWhenClose)
{
    store(1.20);
    store(1.24);
    EXPECT_DOUBLE_EQ(pickedPts(1.00), 1.24); // newest by sequence, 6 frames away
    ring.clear();
    store(1.50);
    EXPECT_DOUBLE_EQ(pickedPts(1.00), -99.0); // 12.5 frames away
}

TEST_F(RingTest, FullRingEvictsTheOldestUnprotectedFrame)
{
    timing.wantedTime = 5.0;
    for (double pts : {4.0, 4.2, 4.4, 4.6, 4.8, 4.9, 5.0, 5.2})
        ASSERT_TRUE(store(pts));
    ASSERT_TRUE(store(5.24));
    EXPECT_EQ(ring.ringPtsText(), QStringLiteral("5.24 4.20 4.40 4.60 4.80 4.90 5.00 5.20 "));
}

TEST_F(RingTest, FullRingOfNeededFramesRefuses)
{
    timing.wantedTime = 5.0;
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(store(5.0 + 0.04 * i));
    EXPECT_FALSE(store(5.32));
    EXPECT_EQ(ring.validCount(), 8);
}

TEST_F(RingTest, BackscrubEvictsTheFarthestFutureFrame)
{
    timing.wantedTime = 2.0;
    timing.backscrub = true;
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(store(1.9 + 0.04 * i));
    ASSERT_TRUE(store(1.86));
    EXPECT_FALSE(ring.ringPtsText().contains(QStringLiteral("2.18")));
    EXPECT_TRUE(ring.ringPtsText().contains(QStringLiteral("1.86")));
}

TEST_F(RingTest, FreeRunningStoresRoundRobin)
{
    timing.wantedTime = -1.0;
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(store(i * 0.04));
    EXPECT_EQ(ring.ringPtsText(), QStringLiteral("0.32 0.36 0.08 0.12 0.16 0.20 0.24 0.28 "));
}

TEST_F(RingTest, NextPassFramesServeTheWrap)
{
    timing.duration = 10.0;
    timing.loop = true;
    store(9.96);
    store(10.00, true); // next pass, stored as 0.00 + duration
    store(10.04, true);
    EXPECT_DOUBLE_EQ(pickedPts(9.99), 10.00); // within half a frame of the end: every frame counts
    EXPECT_DOUBLE_EQ(pickedPts(0.01), 10.00); // unwrapped to 10.01
    EXPECT_DOUBLE_EQ(pickedPts(9.96), 9.96);
    EXPECT_TRUE(ring.hasFrameNear(0.04));

    ring.rewrap(true);
    EXPECT_EQ(ring.ringPtsText(), QStringLiteral("0.00 0.04 "));
    store(0.08);
    store(10.0, true);
    ring.rewrap(false);
    EXPECT_EQ(ring.ringPtsText(), QStringLiteral("0.08 0.00 0.04 "));
}

TEST_F(RingTest, CopiesOnlyIntoLargeEnoughBuffersOfThePickedFormat)
{
    std::vector<uint8_t> px(8 * 2 * 4, 7);
    ASSERT_TRUE(ring.storeFrame(px, 8, 2, Rgba8, 0.0, false));
    std::vector<uint8_t> dst(64 * 2, 0);
    EXPECT_FALSE(ring.copyAt(0.0, Rgba8, dst.data(), 31, 8, 2));
    EXPECT_FALSE(ring.copyAt(0.0, Bc1, dst.data(), 64, 8, 2));
    EXPECT_FALSE(ring.copyAt(0.0, Rgba8, dst.data(), 64, 8, 4));
    EXPECT_TRUE(ring.copyAt(0.0, Rgba8, dst.data(), 64, 8, 2));
    EXPECT_EQ(dst[64 + 31], 7);
    EXPECT_EQ(dst[64 + 32], 0); // padding of the pitch untouched

    std::vector<uint8_t> blocks(2 * 8, 9); // 8 x 4 BC1: one row of two blocks
    ASSERT_TRUE(ring.storeFrame(blocks, 8, 4, Bc1, 0.04, false));
    std::vector<uint8_t> out(16, 0);
    EXPECT_TRUE(ring.copyAt(0.04, Bc1, out.data(), 16, 8, 4));
    EXPECT_EQ(out[15], 9);
}

TEST_F(RingTest, BackwardPicksAreLoggedWithDiagnosticsOn)
{
    LogCapture log;
    timing.duration = 10.0;
    for (double pts : {2.00, 2.04, 9.88, 0.48})
        store(pts);
    PickedFrame p;
    ring.pick(2.04, p, true);
    ring.pick(2.00, p, true);
    ring.pick(9.9, p, true);
    ring.pick(0.5, p, true); // a wrap, not a backward pick
    EXPECT_EQ(log.count(QStringLiteral("[ring] BACKPICK")), 1);
    EXPECT_TRUE(log.has(QStringLiteral("[ring] BACKPICK #1 pts 2.000 after 2.040 (tm=2.000)")));
}

#include "net/syncclocklock.h"

#include <gtest/gtest.h>

namespace
{

// One exchange with a master whose clock runs `offset` ms ahead: the query leaves at `t1` on
// this clock, the answer is stamped half way and arrives `roundTrip` ms later.
SyncClockLock::Answer exchange(SyncClockLock &lock, double t1, double roundTrip, double offset,
                               qint64 elapsed)
{
    return lock.takeAnswer(t1, t1 + roundTrip / 2 + offset, t1 + roundTrip, elapsed);
}

TEST(SyncClockLock, LocksOnTheThirdFastAnswerAtTheMastersOffset)
{
    SyncClockLock lock;
    lock.followMaster("m");
    EXPECT_EQ(exchange(lock, 100, 4, 12345.6, 0), SyncClockLock::Answer::Taken);
    EXPECT_EQ(exchange(lock, 600, 2, 12345.6, 500), SyncClockLock::Answer::Taken);
    EXPECT_FALSE(lock.locked());
    EXPECT_EQ(exchange(lock, 1100, 30, 12345.6, 1000), SyncClockLock::Answer::Locked);
    EXPECT_TRUE(lock.locked());
    EXPECT_NEAR(lock.bestOffsetMs(), 12345.6, 1e-9);
    EXPECT_EQ(lock.bestRoundTripMs(), 2);
    EXPECT_EQ(exchange(lock, 1600, 3, 12345.6, 1500), SyncClockLock::Answer::Taken);
}

TEST(SyncClockLock, TheBestRoundTripGivesTheOffset)
{
    SyncClockLock lock;
    lock.followMaster("m");
    // An asymmetric slow answer skews the offset; the fast one is kept.
    lock.takeAnswer(0, 40 + 250, 100, 0);
    exchange(lock, 200, 6, 250, 1);
    lock.takeAnswer(400, 400 + 5 + 250, 420, 2);
    EXPECT_NEAR(lock.bestOffsetMs(), 250, 1e-9);
    EXPECT_EQ(lock.bestRoundTripMs(), 6);
    // Equal round trips: the earlier sample stays.
    exchange(lock, 600, 6, 999, 3);
    EXPECT_NEAR(lock.bestOffsetMs(), 250, 1e-9);
}

TEST(SyncClockLock, EdgeCases)
{
    struct Case {
        const char *what;
        double roundTrips[3];
        bool locked;
    } cases[] = {
        {"a best round trip of exactly 50 ms", {50, 50, 60}, false},
        {"just under 50 ms", {49.9, 50, 60}, true},
        {"an answer 2.1 s late is not a sample", {2100, 10, 10}, false},
        {"an answer from the future is not a sample", {-1, 10, 10}, false},
    };
    for (const Case &c : cases) {
        SyncClockLock lock;
        lock.followMaster("m");
        for (int i = 0; i < 3; ++i)
            exchange(lock, 1000.0 * i, c.roundTrips[i], 0, i);
        EXPECT_EQ(lock.locked(), c.locked) << c.what;
    }
}

TEST(SyncClockLock, SlowSamplesDropTheLockSilentlyAndAFastOneRaisesIt)
{
    SyncClockLock lock;
    lock.followMaster("m");
    for (int i = 0; i < 3; ++i)
        exchange(lock, 10.0 * i, 5, 0, i);
    ASSERT_TRUE(lock.locked());
    for (int i = 0; i < 16; ++i)
        exchange(lock, 100.0 + i, 80, 0, 10 + i);
    EXPECT_FALSE(lock.locked());
    EXPECT_EQ(lock.sampleCount(), 16);
    EXPECT_EQ(exchange(lock, 500, 10, 0, 50), SyncClockLock::Answer::Locked);
}

TEST(SyncClockLock, LosesTheLockAfterFiveSilentSecondsOnce)
{
    SyncClockLock lock;
    lock.followMaster("m");
    for (int i = 0; i < 3; ++i)
        exchange(lock, 10.0 * i, 5, 77, 1000);
    ASSERT_TRUE(lock.locked());
    EXPECT_FALSE(lock.loseIfSilent(6000));
    EXPECT_TRUE(lock.locked());
    EXPECT_TRUE(lock.loseIfSilent(6001));
    EXPECT_FALSE(lock.locked());
    EXPECT_FALSE(lock.loseIfSilent(9000));
    EXPECT_EQ(lock.sampleCount(), 0);
    EXPECT_EQ(lock.masterId(), "m");
    EXPECT_NEAR(lock.bestOffsetMs(), 77, 1e-9);
}

TEST(SyncClockLock, AnotherMasterStartsAgain)
{
    SyncClockLock lock;
    lock.followMaster("m");
    for (int i = 0; i < 3; ++i)
        exchange(lock, 10.0 * i, 5, 0, i);
    lock.followMaster("m");
    EXPECT_TRUE(lock.locked());
    lock.followMaster("n");
    EXPECT_FALSE(lock.locked());
    EXPECT_EQ(lock.sampleCount(), 0);
    lock.reset();
    EXPECT_TRUE(lock.masterId().isEmpty());
}

} // namespace

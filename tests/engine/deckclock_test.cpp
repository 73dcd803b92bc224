#include "engine/deckclock.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{

// Tick deadlines come from a fake steady clock: the test sets them.
class FakeTicks
{
public:
    static constexpr qint64 kStartNs = 1'000'000'000'000; // an arbitrary steady-clock origin
    static constexpr qint64 kFrameNs = 20'000'000;        // 50 fps

    DeckClockTick next(double globalSpeed = 1.0)
    {
        m_now += kFrameNs;
        return at(m_now, globalSpeed);
    }
    DeckClockTick advance(qint64 ns, double globalSpeed = 1.0)
    {
        m_now += ns;
        return at(m_now, globalSpeed);
    }
    qint64 nowNs() const { return m_now; }
    double nowMs() const { return double(m_now) / 1e6; }

private:
    static DeckClockTick at(qint64 ns, double g)
    {
        DeckClockTick t;
        t.deadlineNs = ns;
        t.frameTime = 0.02;
        t.globalSpeed = g;
        return t;
    }
    qint64 m_now = kStartNs;
};

DeckClockCommand playing(double playhead, int epoch, double deckLen = 0.0, bool loopEnd = false,
                         int endMode = 0)
{
    DeckClockCommand c;
    c.playhead = playhead;
    c.playing = true;
    c.cmdEpoch = epoch;
    c.deckLen = deckLen;
    c.loopEnd = loopEnd;
    c.endMode = DeckEndMode(endMode);
    return c;
}

TEST(DeckClock, StartsUnsetAndAdoptsTheFirstEpoch)
{
    DeckClock clock;
    EXPECT_EQ(clock.epoch, -1);
    EXPECT_FALSE(clock.started);
    FakeTicks ticks;
    EXPECT_DOUBLE_EQ(clock.step(playing(3.0, 1), ticks.next()), 3.0);
    EXPECT_EQ(clock.epoch, 1);
    EXPECT_TRUE(clock.started);
}

TEST(DeckClock, PausedDeckShowsTheCommandedPlayheadOnEveryTick)
{
    DeckClock clock;
    FakeTicks ticks;
    DeckClockCommand cmd = playing(1.0, 4);
    cmd.playing = false;
    for (double ph : {1.0, 2.5, 0.25, 7.0}) {
        cmd.playhead = ph;
        EXPECT_DOUBLE_EQ(clock.step(cmd, ticks.next()), ph);
    }
}

TEST(DeckClock, PlayingDeckWithTheSameEpochRunsOnItsOwnClock)
{
    DeckClock clock;
    FakeTicks ticks;
    DeckClockCommand cmd = playing(2.0, 1);
    clock.step(cmd, ticks.next());
    cmd.playhead = 40.0; // ignored until the epoch changes
    EXPECT_NEAR(clock.step(cmd, ticks.next()), 2.02, 1e-9);
    EXPECT_NEAR(clock.step(cmd, ticks.advance(10'000'000)), 2.03, 1e-9);
    cmd.cmdEpoch = 2;
    EXPECT_DOUBLE_EQ(clock.step(cmd, ticks.next()), 40.0);
}

TEST(DeckClock, EpochPlayheadsWrapIntoALoopingDeck)
{
    struct Case {
        const char *name;
        double playhead, deckLen;
        bool loopEnd;
        double expected;
    };
    const Case cases[] = {
        {"loop of 10 from 25", 25.0, 10.0, true, 5.0},
        {"loop of 10 from exactly 10", 10.0, 10.0, true, 0.0},
        {"no loop keeps 25", 25.0, 10.0, false, 25.0},
        {"deckLen 0.02 never loops", 25.0, 0.02, true, 25.0},
    };
    for (const Case &c : cases) {
        DeckClock clock;
        FakeTicks ticks;
        EXPECT_DOUBLE_EQ(clock.step(playing(c.playhead, 1, c.deckLen, c.loopEnd), ticks.next()),
                         c.expected)
            << c.name;
    }
}

TEST(DeckClock, EndOfDeckLoopsClampsOrRunsOn)
{
    struct Case {
        const char *name;
        double deckLen;
        bool loopEnd;
        int endMode;
        double expected; // after starting at 9.9 and running 0.2 s
    };
    const Case cases[] = {
        {"loop wraps", 10.0, true, 0, 0.1},
        {"hold at end stops at 10", 10.0, false, 1, 10.0},
        {"black at end stops at 10", 10.0, false, 2, 10.0},
        {"endMode 0 without loop runs past", 10.0, false, 0, 10.1},
        {"deckLen 0.02 neither loops nor clamps", 0.02, true, 1, 10.1},
    };
    for (const Case &c : cases) {
        DeckClock clock;
        FakeTicks ticks;
        const DeckClockCommand cmd = playing(9.9, 1, c.deckLen, c.loopEnd, c.endMode);
        clock.step(cmd, ticks.next());
        double pos = 0.0;
        for (int i = 0; i < 10; ++i)
            pos = clock.step(cmd, ticks.next());
        EXPECT_NEAR(pos, c.expected, 1e-9) << c.name;
    }
}

TEST(DeckClock, LongGapOrBackwardDeadlineAdvancesOneFrame)
{
    struct Case {
        const char *name;
        qint64 gapNs;
        double expected;
    };
    const Case cases[] = {
        {"gap of 0.25 s is taken", 250'000'000, 1.25},
        {"gap of 0.3 s counts as one frame", 300'000'000, 1.02},
        {"deadline that went back counts as one frame", -5'000'000, 1.02},
    };
    for (const Case &c : cases) {
        DeckClock clock;
        FakeTicks ticks;
        const DeckClockCommand cmd = playing(1.0, 1);
        clock.step(cmd, ticks.next());
        EXPECT_NEAR(clock.step(cmd, ticks.advance(c.gapNs)), c.expected, 1e-9) << c.name;
    }
}

TEST(DeckClock, GlobalSpeedScalesAndZeroFreezes)
{
    for (double g : {0.0, 0.5, 2.0, 4.0}) {
        DeckClock clock;
        FakeTicks ticks;
        const DeckClockCommand cmd = playing(3.0, 1);
        clock.step(cmd, ticks.next(g));
        for (int i = 0; i < 5; ++i)
            clock.step(cmd, ticks.next(g));
        EXPECT_NEAR(clock.position, 3.0 + 0.1 * g, 1e-9) << g;
    }
}

TEST(DeckClock, FollowingNudgesSmallErrorsAndOnlyReportsLargeOnes)
{
    struct Case {
        const char *name;
        double deckStart; // adopted at the first tick, then one frame runs
        double leaderAtTick;
        double deckLen;
        bool loopEnd;
        double err;
        double position;
    };
    const Case cases[] = {
        {"leader 0.3 s ahead", 5.0, 5.32, 0.0, false, 0.3, 5.021},
        {"leader 0.3 s behind", 5.0, 4.72, 0.0, false, -0.3, 5.019},
        {"leader 0.0004 s ahead", 5.0, 5.0204, 0.0, false, 0.0004, 5.0204},
        {"leader 0.6 s ahead is not corrected", 5.0, 5.62, 0.0, false, 0.6, 5.02},
        {"loop: deck 9.95, leader 0.1", 9.93, 0.1, 10.0, true, 0.15, 9.951},
        {"loop: deck 0.05, leader 9.9", 0.03, 9.9, 10.0, true, -0.15, 0.049},
        {"a nudge below zero stops at zero", -0.0195, -0.2, 0.0, false, -0.2005, 0.0},
    };
    for (const Case &c : cases) {
        DeckClock clock;
        FakeTicks ticks;
        DeckClockCommand cmd = playing(c.deckStart, 1, c.deckLen, c.loopEnd);
        clock.step(cmd, ticks.next());
        const DeckClockTick tick = ticks.next();
        cmd.followOn = true;
        cmd.followPos = c.leaderAtTick;
        cmd.followAtMs = tick.deadlineMs();
        const double pos = clock.step(cmd, tick);
        EXPECT_NEAR(clock.followError, c.err, 1e-9) << c.name;
        EXPECT_NEAR(pos, c.position, 1e-9) << c.name;
    }
}

TEST(DeckClock, FollowTargetRunsWithTheLeaderClock)
{
    DeckClock clock;
    FakeTicks ticks;
    DeckClockCommand cmd = playing(2.0, 1);
    clock.step(cmd, ticks.next());
    cmd.followOn = true;
    cmd.followPos = 2.0; // the leader was at 2.0 at the first tick and runs on
    cmd.followAtMs = ticks.nowMs();
    for (int i = 0; i < 25; ++i)
        clock.step(cmd, ticks.next());
    EXPECT_NEAR(clock.followError, 0.0, 1e-9);
    EXPECT_NEAR(clock.position, 2.5, 1e-9);
    cmd.followOn = false;
    clock.step(cmd, ticks.next());
    EXPECT_DOUBLE_EQ(clock.followError, 0.0);
}

TEST(DeckClock, StartInstantHoldsAtZeroThenRunsFromIt)
{
    for (double g : {1.0, 2.0, 0.0}) {
        DeckClock clock;
        FakeTicks ticks;
        DeckClockCommand cmd = playing(0.0, 1);
        cmd.startAt = ticks.nowMs() + 2000.0;
        for (int i = 0; i < 99; ++i) // up to 1.98 s after the origin
            EXPECT_DOUBLE_EQ(clock.step(cmd, ticks.next(g)), 0.0) << g;
        EXPECT_FALSE(clock.startAtDone);
        // First tick after the instant, 7 ms late.
        EXPECT_NEAR(clock.step(cmd, ticks.advance(27'000'000, g)), 0.007 * g, 1e-9) << g;
        EXPECT_TRUE(clock.startAtDone);
        EXPECT_NEAR(clock.step(cmd, ticks.next(g)), 0.027 * g, 1e-9) << g;
    }
}

TEST(DeckClock, StartInstantIsReachedOnceAndRetakenWhenItChanges)
{
    DeckClock clock;
    FakeTicks ticks;
    DeckClockCommand cmd = playing(0.0, 1);
    cmd.startAt = ticks.nowMs() + 20.0;
    clock.step(cmd, ticks.next()); // exactly at the instant: reached
    EXPECT_TRUE(clock.startAtDone);
    cmd.cmdEpoch = 2;
    cmd.playhead = 4.0;
    EXPECT_DOUBLE_EQ(clock.step(cmd, ticks.next()), 4.0); // a seek after the start wins
    cmd.startAt = ticks.nowMs() + 1000.0;
    EXPECT_DOUBLE_EQ(clock.step(cmd, ticks.next()), 0.0);
    EXPECT_FALSE(clock.startAtDone);
    cmd.startAt = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NEAR(clock.step(cmd, ticks.next()), 0.02, 1e-9); // NaN is no start instant
}

TEST(DeckClock, StartInstantWaitsOnlyWhilePlaying)
{
    DeckClock clock;
    FakeTicks ticks;
    DeckClockCommand cmd = playing(3.0, 1);
    cmd.playing = false;
    cmd.startAt = ticks.nowMs() + 2000.0;
    EXPECT_DOUBLE_EQ(clock.step(cmd, ticks.next()), 3.0);
    EXPECT_FALSE(clock.startAtDone);
}

} // namespace

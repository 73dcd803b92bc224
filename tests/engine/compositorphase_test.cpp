#include "engine/compositionatlas.h"
#include "engine/publishlatency.h"
#include "engine/renderthreadclock.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

constexpr qint64 ms = 1000000;

TEST(CompositorPhaseLock, AppliesOnlyToAFreshReferenceWithinTwoPercent)
{
    struct Case {
        const char *what;
        qint64 tickPeriodUs;
        qint64 refreshNs;
        qint64 ageNs;
        bool applies;
    };
    const Case cases[] = {
        {"59.94 Hz display, 60 fps project", 16666, 16683350, 0, true},
        {"50 Hz display, 60 fps project", 16666, 20 * ms, 0, false},
        {"measurement older than 5 s", 20000, 20 * ms, 5001 * ms, false},
        {"no display known", 20000, 0, 0, false},
    };
    const qint64 now = 100000 * ms;
    for (const Case &c : cases) {
        qint64 correction = 0;
        EXPECT_EQ(phaseLockCorrectionUs(now + 10 * ms, c.tickPeriodUs, now - 3 * ms, c.refreshNs,
                                        now - c.ageNs, now, &correction),
                  c.applies)
            << c.what;
    }
}

TEST(CompositorPhaseLock, MovesDeadlinesToThirtyPercentAfterTheRefresh)
{
    // A display refreshing exactly on the engine's deadlines: each tick removes a quarter of the
    // error, at most 0.5 ms, until the deadlines sit 0.3 of a period after a refresh.
    const qint64 period = 20 * ms;
    const qint64 origin = 7 * ms;
    qint64 deadline = origin + 1000 * period;
    qint64 first = 0;
    for (int tick = 0; tick < 200; ++tick) {
        const qint64 now = deadline - 5 * ms;
        qint64 c = 0;
        double errorUs = 0;
        ASSERT_TRUE(phaseLockCorrectionUs(deadline, 20000, origin, period, now, now, &c, &errorUs));
        EXPECT_LE(std::abs(c), 500);
        if (tick == 0)
            first = c;
        deadline += c * 1000 + period;
    }
    EXPECT_EQ(first, 500) << "the error of -0.3 periods is corrected by +0.5 ms at most";
    const double phase = double((deadline - origin) % period) / double(period);
    EXPECT_NEAR(phase, 0.3, 0.001);
}

TEST(CompositorPhaseLock, PlacesThePublishNotTheDeadline)
{
    // A render that publishes 5 ms after its deadline: the deadlines settle 5 ms before the
    // 0.3 point, so the frame itself lands 0.3 of a period after the refresh.
    const qint64 period = 20 * ms;
    const qint64 origin = 7 * ms;
    qint64 deadline = origin + 1000 * period;
    for (int tick = 0; tick < 200; ++tick) {
        const qint64 now = deadline - 5 * ms;
        qint64 c = 0;
        ASSERT_TRUE(phaseLockCorrectionUs(deadline, 20000, origin, period, now, now, &c, nullptr,
                                          5000));
        deadline += c * 1000 + period;
    }
    const double publishPhase =
        double((deadline + 5 * ms - origin) % period) / double(period);
    EXPECT_NEAR(publishPhase, 0.3, 0.001);
}

TEST(CompositorPhaseLock, TakesBackAnOverrunInOneStep)
{
    // After an overrun the deadline sits on the refresh; a slewing step moves it by 0.5 ms, the
    // step after an overrun by the whole error, in either direction, but never into the past:
    // there it waits for the next locked instant.
    struct Case {
        const char *what;
        double phase; // of the deadline, in periods after the refresh
        PhaseLockStep step;
        qint64 correctionUs;
        qint64 msBeforeDeadline = 10; // time now, before the deadline
    };
    const Case cases[] = {
        {"on the refresh, slewing", 0.0, PhaseLockStep::Slew, 500},
        {"on the refresh, after an overrun", 0.0, PhaseLockStep::Reacquire, 6000},
        {"late in the period, after an overrun", 0.7, PhaseLockStep::Reacquire, -8000},
        {"already locked, after an overrun", 0.3, PhaseLockStep::Reacquire, 0},
        {"late in the period, little time left", 0.7, PhaseLockStep::Reacquire, 12000, 2},
    };
    const qint64 period = 20 * ms;
    const qint64 origin = 3 * ms;
    for (const Case &c : cases) {
        const qint64 deadline = origin + 500 * period + qint64(c.phase * double(period));
        const qint64 now = deadline - c.msBeforeDeadline * ms;
        qint64 correction = 0;
        ASSERT_TRUE(phaseLockCorrectionUs(deadline, 20000, origin, period, now, now, &correction,
                                          nullptr, 0, c.step))
            << c.what;
        EXPECT_NEAR(double(correction), double(c.correctionUs), 1.0) << c.what;
    }
}

TEST(CompositorPhaseLock, PublishLeadIsTheShortestOfTheLastFifteenTicks)
{
    PublishLatency latency;
    EXPECT_EQ(latency.shortestUs(), 0) << "nothing recorded yet";
    latency.record(-40);
    EXPECT_EQ(latency.shortestUs(), 0) << "a publish before its deadline is no latency";
    latency.record(3000);
    for (int i = 0; i < 14; ++i)
        latency.record(4000 + i * 500);
    EXPECT_EQ(latency.shortestUs(), 3000) << "one slow frame does not move the lock";
    latency.record(9000);
    EXPECT_EQ(latency.shortestUs(), 4000) << "the fast tick left the window of fifteen";
    latency.reset();
    EXPECT_EQ(latency.shortestUs(), 0);
}

TEST(CompositorAtlas, PacksRequestedRegions)
{
    struct Case {
        const char *what;
        QList<QRect> requests;
        bool packs;
        int width, height, regions;
    };
    const Case cases[] = {
        {"no requests: an empty 64 x 64 atlas", {}, true, 64, 64, 0},
        {"four 480 x 270 regions",
         {QRect(0, 0, 480, 270), QRect(1440, 0, 480, 270), QRect(0, 810, 480, 270),
          QRect(1440, 810, 480, 270)},
         true,
         960,
         576,
         4},
        {"two halves take the whole composition",
         {QRect(0, 0, 960, 1080), QRect(960, 0, 960, 1080)},
         false,
         0,
         0,
         0},
        {"overlapping neighbours merge",
         {QRect(0, 0, 400, 300), QRect(20, 0, 400, 300)},
         true,
         448,
         320,
         1},
        {"touching regions stay apart",
         {QRect(0, 0, 400, 300), QRect(400, 0, 400, 300)},
         true,
         832,
         320,
         2},
        {"a request outside the composition is dropped",
         {QRect(3000, 0, 100, 100)},
         true,
         64,
         64,
         0},
    };
    for (const Case &c : cases) {
        CompositionAtlas::Packed packed;
        ASSERT_EQ(CompositionAtlas::pack(c.requests, 1920, 1080, &packed), c.packs) << c.what;
        if (!c.packs)
            continue;
        EXPECT_EQ(packed.width, c.width) << c.what;
        EXPECT_EQ(packed.height, c.height) << c.what;
        EXPECT_EQ(packed.layout.regions.size(), c.regions) << c.what;
    }
}

TEST(CompositorAtlas, ChangesOnlyWhenTheDecisionChanges)
{
    CompositionAtlas atlas;
    EXPECT_FALSE(atlas.update(1920, 1080, {}, false, true)) << "switched off from the start";
    EXPECT_TRUE(atlas.update(1920, 1080, {QRect(0, 0, 480, 270)}, false, false));
    const int generation = atlas.generation();
    EXPECT_TRUE(atlas.isOn());
    EXPECT_FALSE(atlas.update(1920, 1080, {QRect(0, 0, 480, 270)}, false, false));
    EXPECT_EQ(atlas.generation(), generation);
    EXPECT_TRUE(atlas.update(1920, 1080, {QRect(0, 0, 480, 270)}, true, false));
    EXPECT_FALSE(atlas.isOn()) << "a reader needs the full frame";
    EXPECT_EQ(atlas.width(), 0);
}

} // namespace

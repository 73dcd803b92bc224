#include "controltestapp.h"
#include "guiheartbeat.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <ctime>

namespace
{

long long threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (long long)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

} // namespace

// The heartbeat leaves out the event loop's wait, never the work the loop dispatches: a handler
// that keeps the interface thread busy for 20 ms of processor time is a stall of at least that,
// and the message says the time was spent on a processor.
TEST(GuiHeartbeatTest, WorkDispatchedByTheEventLoopIsAStall)
{
    ensureControlTestApp();
    GuiHeartbeat heartbeat;
    heartbeat.start();
    bool worked = false;
    QTimer::singleShot(5, [&] {
        const long long from = threadCpuNs();
        while (threadCpuNs() - from < 20'000'000) {
        }
        worked = true;
    });
    const bool done = processEventsUntil([&] { return worked; });
    heartbeat.stop();
    ASSERT_TRUE(done);
    EXPECT_GT(heartbeat.beats(), 1);
    EXPECT_GE(heartbeat.longestStallMs(), 20.0) << heartbeat.describeLongest();
    EXPECT_GE(heartbeat.longestStallOnCpuMs(), 20.0) << heartbeat.describeLongest();
}

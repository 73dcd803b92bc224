#include "controltestapp.h"
#include "guiheartbeat.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <mutex>
#include <thread>

namespace
{

long long threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (long long)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

} // namespace

// The heartbeat leaves out the event loop's wait and time the host took, never what the loop
// dispatches: a handler that keeps the interface thread busy for 20 ms of processor time, or
// blocks it 20 ms on a lock another thread holds, is a stall of at least that, and the message
// says where the time went.
TEST(GuiHeartbeatTest, WorkOrBlockingDispatchedByTheEventLoopIsAStall)
{
    ensureControlTestApp();
    std::mutex held;
    std::atomic<bool> wantsLock{false};
    const struct {
        const char *name;
        std::function<void()> handler;
        bool onCpu;
    } rows[] = {
        {"busy on a processor",
         [] {
             const long long from = threadCpuNs();
             while (threadCpuNs() - from < 20'000'000) {
             }
         },
         true},
        {"blocked on a lock another thread holds",
         [&] {
             wantsLock.store(true);
             std::lock_guard lock(held);
         },
         false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        wantsLock.store(false);
        // The holder keeps the lock 20 ms from the moment the handler asks for it.
        std::atomic<bool> locked{false};
        std::thread holder([&] {
            std::lock_guard holding(held);
            locked.store(true);
            while (!wantsLock.load()) {
                std::this_thread::yield();
            }
            const auto from = std::chrono::steady_clock::now();
            while (std::chrono::steady_clock::now() - from < std::chrono::milliseconds(20)) {
            }
        });
        while (!locked.load()) {
            std::this_thread::yield();
        }
        GuiHeartbeat heartbeat;
        heartbeat.start();
        bool done = false;
        QTimer::singleShot(5, [&] {
            r.handler();
            done = true;
        });
        const bool ran = processEventsUntil([&] { return done; });
        heartbeat.stop();
        wantsLock.store(true);
        holder.join();
        ASSERT_TRUE(ran);
        EXPECT_GT(heartbeat.beats(), 1);
        EXPECT_GE(heartbeat.longestStallMs(), 20.0) << heartbeat.describeLongest();
        if (r.onCpu)
            EXPECT_GE(heartbeat.longestStallOnCpuMs(), 20.0) << heartbeat.describeLongest();
        else
            EXPECT_GE(heartbeat.longestStallBlocks(), 1) << heartbeat.describeLongest();
    }
}

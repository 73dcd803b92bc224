#include "media/liveclock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

class SteadyLiveClock : public LiveClock
{
public:
    int64_t nowMs() override
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void sleepMs(int ms, const std::atomic<bool> &running) override
    {
        std::unique_lock lock(m_mutex);
        m_wake.wait_for(lock, std::chrono::milliseconds(ms), [&running] { return !running.load(); });
    }
    void wake() override
    {
        { std::lock_guard lock(m_mutex); }
        m_wake.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
};

std::mutex g_mutex;
std::shared_ptr<LiveClock> g_clock;

} // namespace

LiveClock::~LiveClock() = default;

std::shared_ptr<LiveClock> liveClock()
{
    std::lock_guard lock(g_mutex);
    if (!g_clock)
        g_clock = std::make_shared<SteadyLiveClock>();
    return g_clock;
}

void setLiveClock(std::shared_ptr<LiveClock> clock)
{
    std::lock_guard lock(g_mutex);
    g_clock = std::move(clock);
}

#include "media/manualliveclock.h"

#include <algorithm>
#include <chrono>

int64_t ManualLiveClock::nowMs()
{
    std::lock_guard lock(m_mutex);
    return m_now;
}

void ManualLiveClock::sleepMs(int ms, const std::atomic<bool> &running)
{
    std::unique_lock lock(m_mutex);
    const int64_t end = m_now + ms;
    ++m_sleepers;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_now >= end || !running.load(); });
    --m_sleepers;
    ++m_generation;
    m_changed.notify_all();
}

void ManualLiveClock::wake()
{
    { std::lock_guard lock(m_mutex); }
    m_changed.notify_all();
}

void ManualLiveClock::advance(int64_t ms)
{
    {
        std::lock_guard lock(m_mutex);
        m_now += ms;
    }
    m_changed.notify_all();
}

int ManualLiveClock::sleepers()
{
    std::lock_guard lock(m_mutex);
    return m_sleepers;
}

void ManualLiveClock::advanceInSteps(int64_t totalMs, int64_t stepMs, int threads, int limitMs)
{
    for (int64_t done = 0; done < totalMs; done += stepMs) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::milliseconds(limitMs), [&] { return m_sleepers >= threads; });
        const uint64_t generation = m_generation;
        m_now += std::min(stepMs, totalMs - done);
        m_changed.notify_all();
        // Let at least one sleeper wake and go back to sleep before the next step.
        m_changed.wait_for(lock, std::chrono::milliseconds(limitMs),
                           [&] { return m_generation != generation && m_sleepers >= threads; });
    }
}

bool ManualLiveClock::waitSleepers(int threads, int limitMs)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(limitMs), [&] { return m_sleepers >= threads; });
}

#pragma once

#include "media/liveclock.h"

#include <condition_variable>
#include <mutex>

// A live clock that only moves when told: sleeps wait until the test has advanced the time past
// their end. Lets tests walk the inputs' 2 s and 5 s rules without waiting for them.
class ManualLiveClock : public LiveClock
{
public:
    int64_t nowMs() override;
    void sleepMs(int ms, const std::atomic<bool> &running) override;
    void wake() override;

    void advance(int64_t ms);
    // Number of threads sleeping right now.
    int sleepers();
    // Waits (real time, at most limitMs) until `threads` threads sleep on the clock.
    bool waitSleepers(int threads, int limitMs = 5000);
    // Advances in steps of `stepMs` up to `totalMs`, letting the sleeping threads run in between:
    // each step waits (in real time, at most limitMs) until `threads` sleepers are back asleep.
    void advanceInSteps(int64_t totalMs, int64_t stepMs, int threads, int limitMs = 2000);

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int64_t m_now = 1'000'000;
    int m_sleepers = 0;
    uint64_t m_generation = 0;
};

#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

// The clock the live inputs' own threads wait and measure by: steady milliseconds and sleeps
// that end early when the thread is asked to stop. Tests install a clock they move by hand.
class LiveClock
{
public:
    virtual ~LiveClock();
    virtual int64_t nowMs() = 0;
    // Sleeps ms, or less once `running` has cleared and wake() was called.
    virtual void sleepMs(int ms, const std::atomic<bool> &running) = 0;
    // Ends the sleeps whose thread is stopping.
    virtual void wake() = 0;
};

// The installed clock (steady clock and real sleeps until a test installs another).
std::shared_ptr<LiveClock> liveClock();
// An empty pointer restores the real clock.
void setLiveClock(std::shared_ptr<LiveClock> clock);

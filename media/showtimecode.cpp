#include "media/showtimecode.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

// Separate relaxed atomics: a reader may see a new time with an old rate for one frame, which
// only shifts the picture for that frame.
std::atomic<double> g_seconds{0.0};
std::atomic<bool> g_on{false};
std::atomic<int> g_rate{25};

} // namespace

void setShowTimecode(double seconds, bool on, int rate)
{
    const int frameRate = rate <= 0 ? 25 : rate;
    g_rate.store(frameRate, std::memory_order_relaxed);
    // Frame numbers are ints; a time that is no number or beyond them would make them undefined.
    const double limit = 2147483647.0 / frameRate;
    g_seconds.store(std::isfinite(seconds) ? std::clamp(seconds, -limit, limit) : 0.0,
                    std::memory_order_relaxed);
    g_on.store(on, std::memory_order_relaxed);
}

ShowTimecode showTimecode()
{
    ShowTimecode tc;
    tc.seconds = g_seconds.load(std::memory_order_relaxed);
    tc.on = g_on.load(std::memory_order_relaxed);
    tc.rate = g_rate.load(std::memory_order_relaxed);
    return tc;
}

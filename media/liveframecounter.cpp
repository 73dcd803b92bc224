#include "media/liveframecounter.h"

#include <atomic>

namespace {
std::atomic<int64_t> g_liveFrames{0};
}

void addLiveFrame()
{
    g_liveFrames.fetch_add(1, std::memory_order_relaxed);
}

int64_t liveFrameCount()
{
    return g_liveFrames.load(std::memory_order_relaxed);
}

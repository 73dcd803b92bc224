#include "devices/ndifinder.h"


#include <chrono>
#include <mutex>

namespace {
std::mutex g_finderMutex;
bool g_finder = false;
qint64 g_createdMs = 0;
} // namespace

void warmNdiFinder()
{
    std::lock_guard<std::mutex> lock(g_finderMutex);
    if (g_finder)
        return;
    g_finder = true;
    g_createdMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
}

bool ndiFinderExists()
{
    std::lock_guard<std::mutex> lock(g_finderMutex);
    return g_finder;
}

qint64 ndiFinderCreatedMs()
{
    std::lock_guard<std::mutex> lock(g_finderMutex);
    return g_createdMs;
}

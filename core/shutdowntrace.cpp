#include "core/shutdowntrace.h"

#include <QtGlobal>

#include <chrono>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace {
std::string g_tracePath;
std::atomic<std::atomic<bool> *> g_audioHushFlag{nullptr};
}

void setShutdownTracePath(const std::string &path)
{
    g_tracePath = path;
}

const std::string &shutdownTracePath()
{
    return g_tracePath;
}

void appendShutdownTrace(const char *line)
{
    if (g_tracePath.empty())
        return;
    FILE *f = std::fopen(g_tracePath.c_str(), "a");
    if (!f)
        return;
    std::fputs(line, f);
    std::fputc('\n', f);
    std::fclose(f);
}

void hushAudioOnQuit()
{
    if (std::atomic<bool> *flag = g_audioHushFlag.load())
        flag->exchange(true);
    qInfo("[shutdown] event loop is leaving (aboutToQuit) - audio hushed");
}

void registerAudioHushFlag(std::atomic<bool> *flag)
{
    g_audioHushFlag.store(flag);
}

void releaseAudioHushFlag(std::atomic<bool> *flag)
{
    g_audioHushFlag.compare_exchange_strong(flag, nullptr);
}

void teardownWatchdog(int limitMs)
{
    // sleep_for on steady_clock; a wall-clock change must not shorten or stretch the limit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_until(deadline);
    appendShutdownTrace("WATCHDOG: teardown did not finish in 8s - the line above names the "
                        "stop() that never came back; the process was forced to exit");
    static const char msg[] = "[shutdown] WATCHDOG: teardown stuck, forcing exit\n";
    (void)!::write(STDERR_FILENO, msg, sizeof msg - 1);
    ::_exit(0);
}

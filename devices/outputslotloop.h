#pragma once

#include "platform/gfx/gfxtypes.h"

#include <QByteArray>

#include <atomic>
#include <functional>
#include <mutex>

// Counts of one device output service over all its workers, for the statistics and the tests.
struct OutputCounters {
    std::atomic<quint64> picturesSeen{0};
    std::atomic<quint64> framesSent{0};
};

// What a device output service shares with its workers. A worker stopped without waiting may
// outlive its service, so workers hold this, never the service.
class OutputServiceState
{
public:
    // Steady-clock milliseconds.
    using Clock = std::function<double()>;

    OutputCounters counters;
    // The pacing clock of workers started from now on; null: the steady clock.
    void setClock(Clock clock);
    Clock clock() const;

private:
    mutable std::mutex m_mutex;
    Clock m_clock;
};

// The loop every device output worker runs between opening its device and sender and closing
// them: it polls the output's slot "out|N", takes each newly published picture at most once,
// paces to the output's rate (a faster program is decimated, a stall of more than two periods
// restarts the schedule) and hands each due picture to the worker's send step. It notices a
// cleared running flag at the top of every pass: within one 2 ms poll, one 5 ms pause or one send.
class OutputSlotLoop
{
public:
    enum class Sent { Dropped, Sent, Stop };
    // The picture as the slot reported it; Sent counts it, Stop ends the loop (a dead card).
    using Send = std::function<Sent(const GfxTexturePtr &picture, int width, int height)>;
    // Steady-clock milliseconds.
    using Clock = std::function<double()>;

    // `statsFormat` is the frames/s line with the index, the frames sent in the last second and
    // the published width and height, e.g. "[ndiout %d] frames/s=%ld %dx%d".
    OutputSlotLoop(int index, int fps, const char *statsFormat, OutputCounters *counters,
                   Clock clock);

    void run(const std::atomic<bool> &running, const GfxDevicePtr &device, GfxContext *context,
             const Send &send);

    // The engine's verbose diagnostic switch, read on every pass; the program sets it at start-up.
    static void setVerboseSwitch(const std::atomic<bool> *flag);

private:
    int m_index;
    int m_fps;
    const char *m_statsFormat;
    OutputCounters *m_counters;
    Clock m_clock;
};

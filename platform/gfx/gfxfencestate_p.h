#pragma once

#include "platform/gfx/gfxgl_p.h"
#include "platform/gfx/gfxtypes.h"

#include <QMutex>

#include <atomic>
#include <map>

// The syncs behind a fence and every opened copy of it: one GL fence sync per signalled value
// that is not known complete yet. Internal to the layer; every GL call needs a context of the
// share group current on the calling thread.
class GfxFenceState
{
public:
    GfxFenceState(const GfxDisplayPtr &display, quint64 initialValue, bool shared);
    ~GfxFenceState();
    GfxFenceState(const GfxFenceState &) = delete;
    GfxFenceState &operator=(const GfxFenceState &) = delete;

    // glFenceSync + glFlush on the current context. GfxErrorInvalidArg when `value` is not above
    // the last signalled value.
    GfxResult signal(quint64 value);
    // Queues a GPU-side wait on the current context for the first signalled value >= `value`;
    // `waitedFor` receives that value (or the completed value when no wait was needed).
    // GfxErrorInvalidArg when nobody signalled such a value yet.
    GfxResult gpuWait(quint64 value, quint64 *waitedFor);
    // Asks the GPU which values are complete (with a group context current), frees their syncs
    // and returns the completed value.
    quint64 poll();
    // Blocks until `value` is complete or the time is over.
    bool cpuWait(quint64 value, int timeoutMs);

    quint64 completed() const { return m_completed.load(); }
    quint64 lastSignaled() const { return m_lastSignaled.load(); }

    const GfxDisplayPtr display;
    const quint64 id;
    const bool shared;

private:
    quint64 pollLocked();

    mutable QMutex m_mutex;
    std::map<quint64, GLsync> m_pending;
    std::atomic<quint64> m_completed;
    std::atomic<quint64> m_lastSignaled;
};

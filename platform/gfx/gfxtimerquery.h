#pragma once

#include "platform/gfx/gfxtypes.h"

#include <memory>

// A GPU timer: the GPU time between GfxContext::beginTimer and endTimer, from two GPU timestamps
// (a time-elapsed query on llvmpipe answers a timestamp instead of a duration). Query objects
// belong to one context, so a timer is used on its device's thread only; released elsewhere, it
// is deleted there at the device's next call.
class GfxTimerQuery
{
public:
    // Made by GfxDevice::createTimerQuery.
    GfxTimerQuery(quint32 startName, quint32 endName, const GfxDevicePtr &device);
    ~GfxTimerQuery();
    GfxTimerQuery(const GfxTimerQuery &) = delete;
    GfxTimerQuery &operator=(const GfxTimerQuery &) = delete;

    // True between beginTimer and endTimer.
    bool isRunning() const { return m_running; }
    // True once endTimer has been called at least once.
    bool hasEnded() const { return m_ended; }

    // The elapsed nanoseconds of the last begin/end pair. GfxErrorWasStillDrawing while the GPU
    // has not finished them and `wait` is off; GfxErrorInvalidCall before the first end.
    GfxResult elapsedNs(bool wait, quint64 *ns);

private:
    friend class GfxContext;

    quint32 m_start = 0;
    quint32 m_end = 0;
    std::weak_ptr<GfxDevice> m_device;
    bool m_running = false;
    bool m_ended = false;
};

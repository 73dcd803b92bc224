#include "platform/gfx/gfxfence.h"

#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxdisplay.h"
#include "platform/gfx/gfxfencestate_p.h"

#include <EGL/egl.h>

namespace
{

// A context current on this thread on the fence's display: one of the layer's own, or one that
// shares with the display's root (Qt Quick's contexts share with Qt's global share context).
bool displayContextCurrent(const GfxDisplayPtr &display)
{
    return display && eglGetCurrentContext() != EGL_NO_CONTEXT &&
           eglGetCurrentDisplay() == static_cast<EGLDisplay>(display->eglDisplay());
}

} // namespace

GfxFence::GfxFence(std::shared_ptr<GfxFenceState> state, quint64 deviceId)
    : m_state(std::move(state)), m_deviceId(deviceId)
{
}

GfxFence::~GfxFence() = default;

quint64 GfxFence::completedValue() const
{
    const quint64 value = m_state->poll();
    if (const GfxDevicePtr device = GfxDevice::currentOnThisThread();
        device && device->display() == m_state->display)
        device->immediateContext()->noteFenceObserved(m_state->id, value);
    return value;
}

quint64 GfxFence::lastSignaledValue() const
{
    return m_state->lastSignaled();
}

bool GfxFence::isShared() const
{
    return m_state->shared;
}

quint64 GfxFence::fenceId() const
{
    return m_state->id;
}

const GfxDisplayPtr &GfxFence::display() const
{
    return m_state->display;
}

bool GfxFence::waitOnCpu(quint64 value, int timeoutMs) const
{
    const bool done = m_state->cpuWait(value, timeoutMs);
    if (done)
        completedValue();
    return done;
}

GfxResult GfxFence::signalOnCurrentContext(quint64 value)
{
    if (!displayContextCurrent(m_state->display))
        return GfxErrorInvalidCall;
    return m_state->signal(value);
}

GfxResult GfxFence::waitOnCurrentContext(quint64 value)
{
    if (!displayContextCurrent(m_state->display))
        return GfxErrorInvalidCall;
    quint64 waitedFor = 0;
    return m_state->gpuWait(value, &waitedFor);
}

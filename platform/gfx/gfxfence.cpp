#include "platform/gfx/gfxfence.h"

#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxfencestate_p.h"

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

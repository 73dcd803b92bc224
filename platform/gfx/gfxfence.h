#pragma once

#include "platform/gfx/gfxtypes.h"

#include <memory>

class GfxFenceState;

// A fence with a 64-bit value that only grows, as Direct3D 11.3's ID3D11Fence. A context's
// signal(fence, v) puts a GL fence sync after everything queued so far and flushes; another
// device of the same share group makes its queue wait for v with wait(fence, v) (glWaitSync). GL
// sync objects are shared in a share group, so a shared fence is one set of syncs that every
// device opening it uses; a device of another display cannot open it.
//
// A fence is signalled from one device at a time; its values complete in the order signalled.
class GfxFence
{
public:
    // Made by GfxDevice::createFence and openSharedFence.
    GfxFence(std::shared_ptr<GfxFenceState> state, quint64 deviceId);
    ~GfxFence();
    GfxFence(const GfxFence &) = delete;
    GfxFence &operator=(const GfxFence &) = delete;

    // The highest value known complete. Asks the GPU when a context of the fence's share group is
    // current on the calling thread (a device's owning thread), else gives the last value seen.
    // The device last made current on the calling thread (GfxDevice::currentOnThisThread) may
    // then read what was written before that value without a queue wait; the validation counts
    // it as waited for that device.
    quint64 completedValue() const;
    quint64 lastSignaledValue() const;
    bool isShared() const;
    // The same for a fence and every opened copy of it.
    quint64 fenceId() const;
    quint64 deviceId() const { return m_deviceId; }
    const GfxDisplayPtr &display() const;

    // Blocks the calling thread until `value` is complete or `timeoutMs` passed (true when
    // complete). Needs a device of the share group current on the thread (its owner). For
    // teardown, tests and one-off readers; frame paths never wait on the CPU.
    bool waitOnCpu(quint64 value, int timeoutMs) const;

    // For a context of the share group that the layer does not own but that is current on the
    // calling thread (Qt Quick's, while it renders): signal() puts the sync after what that
    // context queued and flushes; waitOnCurrentContext() makes its queue wait on the GPU for a
    // value signalled before. Without a group context current both answer GfxErrorInvalidCall.
    GfxResult signalOnCurrentContext(quint64 value);
    GfxResult waitOnCurrentContext(quint64 value);

    const std::shared_ptr<GfxFenceState> &state() const { return m_state; }

private:
    std::shared_ptr<GfxFenceState> m_state;
    quint64 m_deviceId = 0;
};

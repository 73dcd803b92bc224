#pragma once

#include "platform/gfx/gfxtypes.h"

// A device output worker's own device and immediate context on the card chosen in SETUP (no
// flags, default feature levels), current on the worker's thread. Closing it drops the slot
// records the registry holds for the device and releases context and device.
class OutputGpu
{
public:
    OutputGpu() = default;
    ~OutputGpu();
    OutputGpu(const OutputGpu &) = delete;
    OutputGpu &operator=(const OutputGpu &) = delete;

    // False when no device could be made.
    bool open();
    void close();

    const GfxDevicePtr &device() const { return m_device; }
    GfxContext *context() const { return m_context; }

private:
    GfxDevicePtr m_device;
    GfxContext *m_context = nullptr;
};

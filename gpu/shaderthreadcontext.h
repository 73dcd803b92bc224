#pragma once

#include "platform/gfx/gfxtypes.h"

// Compiling a shader needs a GL context current on the calling thread. A render thread has its
// device's; the GUI thread's trial compile and a pool thread's prewarm have none, so for the
// life of this object they get a small headless device of their own on the process display.
// Nothing happens on a thread that already has a context.
class ShaderThreadContext
{
public:
    ShaderThreadContext();
    ~ShaderThreadContext();
    ShaderThreadContext(const ShaderThreadContext &) = delete;
    ShaderThreadContext &operator=(const ShaderThreadContext &) = delete;

    // A context is current now (the thread's own, or the one made here).
    bool ready() const { return m_ready; }

private:
    GfxDevicePtr m_device;
    bool m_ready = false;
};

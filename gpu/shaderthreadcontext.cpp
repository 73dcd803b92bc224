#include "gpu/shaderthreadcontext.h"

#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxdisplay.h"
#include "platform/gfx/shader.h"

ShaderThreadContext::ShaderThreadContext()
{
    if (GfxShader::hasCurrentContext()) {
        m_ready = true;
        return;
    }
    const GfxDisplayPtr display = GfxDisplay::instance();
    if (!display)
        return;
    GfxDevicePtr device;
    if (gfxFailed(GfxDevice::create(display, {}, nullptr, 0, &device)) || !device)
        return;
    m_device = std::move(device);
    m_ready = GfxShader::hasCurrentContext();
}

ShaderThreadContext::~ShaderThreadContext() = default;

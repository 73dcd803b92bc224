#include "devices/outputgpu.h"

#include "gpu/compshare.h"
#include "gpu/devicechoice.h"
#include "platform/gfx/gfxdevice.h"

OutputGpu::~OutputGpu()
{
    close();
}

bool OutputGpu::open()
{
    if (gfxFailed(createDeviceOnChosenAdapter({}, nullptr, 0, &m_device, nullptr, &m_context)) ||
        !m_device || !m_context || !m_device->makeCurrent()) {
        m_device.reset();
        m_context = nullptr;
        return false;
    }
    return true;
}

void OutputGpu::close()
{
    if (!m_device)
        return;
    CompShare::instance().releaseConsumer(m_device);
    m_context = nullptr;
    m_device.reset();
}

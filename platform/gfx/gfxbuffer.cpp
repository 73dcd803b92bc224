#include "platform/gfx/gfxbuffer.h"

#include "platform/gfx/gfxdisplay.h"

GfxBuffer::GfxBuffer(const GfxBufferDesc &desc, quint32 name, const GfxDevicePtr &device,
                     quint32 counterName)
    : GfxResource(Kind::Buffer, device), m_desc(desc), m_name(name), m_counter(counterName)
{
}

GfxBuffer::~GfxBuffer()
{
    if (!display())
        return;
    if (m_pendingCopy)
        display()->releaseGlObject(GfxDisplay::GlObject::Sync,
                                   reinterpret_cast<quintptr>(m_pendingCopy));
    display()->releaseGlObject(GfxDisplay::GlObject::Buffer, m_name);
    if (m_counter)
        display()->releaseGlObject(GfxDisplay::GlObject::Buffer, m_counter);
}

#pragma once

#include "platform/gfx/gfxresource.h"

// A GL buffer with Direct3D's usages: default (GPU, updated with updateSubresource), immutable,
// dynamic (CPU-written with map(WriteDiscard/WriteNoOverwrite), read by the GPU) and staging
// (read back into by copies, mapped for the CPU). Constant buffers bind as uniform blocks,
// structured buffers as shader storage blocks.
class GfxBuffer : public GfxResource
{
public:
    // Made by GfxDevice::createBuffer.
    GfxBuffer(const GfxBufferDesc &desc, quint32 name, const GfxDevicePtr &device,
              quint32 counterName = 0);
    ~GfxBuffer() override;

    const GfxBufferDesc &desc() const { return m_desc; }
    qint64 byteWidth() const { return m_desc.byteWidth; }
    quint32 glName() const override { return m_name; }
    // The hidden append counter (GfxMiscBufferAppendCounter): a 4-byte buffer that shaders see
    // as an atomic counter at the buffer's slot; 0 without one.
    quint32 counterGlName() const { return m_counter; }
    bool hasAppendCounter() const { return m_counter != 0; }

private:
    friend class GfxContext;

    GfxBufferDesc m_desc;
    quint32 m_name = 0;
    quint32 m_counter = 0;
    // The completion of the last copy into a staging buffer (a GLsync), and the CPU mapping.
    void *m_pendingCopy = nullptr;
    int m_mapCount = 0;
    void *m_mappedData = nullptr;
};

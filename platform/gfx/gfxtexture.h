#pragma once

#include "platform/gfx/gfxresource.h"

#include <memory>

class GfxTextureStorage;

// A 2D texture (or 2D array, or multisampled 2D) made by GfxDevice::createTexture2D, or a shared
// texture opened on another device (GfxDevice::openSharedTexture). The GL object lives as long as
// any GfxTexture on it, and any view of one, exists.
//
// Staging textures have no GL texture: they are GL buffers holding every subresource packed
// (subresource order, rows tightly packed), read back into with copies and mapped for the CPU.
// Dynamic textures carry an upload buffer that map(WriteDiscard) hands out and unmap() uploads.
class GfxTexture : public GfxResource
{
public:
    // Made by GfxDevice only (the storage type is internal to the layer).
    GfxTexture(std::shared_ptr<GfxTextureStorage> storage, const GfxDevicePtr &device, bool opened);
    ~GfxTexture() override;

    // The desc as created, with mipLevels resolved (0 became the full chain's count).
    const GfxTextureDesc &desc() const;
    int width() const { return desc().width; }
    int height() const { return desc().height; }
    GfxFormat format() const { return desc().format; }
    int mipLevels() const { return desc().mipLevels; }
    int arraySize() const { return desc().arraySize; }
    GfxUsage usage() const { return desc().usage; }
    bool isStaging() const { return usage() == GfxUsage::Staging; }
    bool isShared() const;
    // True for the object that GfxDevice::openSharedTexture made on a consumer device.
    bool isOpenedShared() const { return m_opened; }

    quint32 glName() const override;
    // GL_TEXTURE_2D, GL_TEXTURE_2D_ARRAY, GL_TEXTURE_2D_MULTISAMPLE(_ARRAY); 0 for staging.
    quint32 glTarget() const;
    quint32 glInternalFormat() const;
    // Identifies the GL storage: equal for a texture and every opened copy of it.
    quint64 storageId() const;
    // True GPU size of all levels and slices (gfxTextureBytes).
    qint64 byteSize() const;

    // Direct3D's subresource numbering: mip + slice x mipLevels.
    int subresourceCount() const { return mipLevels() * arraySize(); }
    int subresourceIndex(int mip, int slice) const { return mip + slice * mipLevels(); }
    int mipOf(int subresource) const { return subresource % mipLevels(); }
    int sliceOf(int subresource) const { return subresource / mipLevels(); }
    int subresourceWidth(int subresource) const;
    int subresourceHeight(int subresource) const;

    const std::shared_ptr<GfxTextureStorage> &storage() const { return m_storage; }

private:
    std::shared_ptr<GfxTextureStorage> m_storage;
    bool m_opened = false;
};

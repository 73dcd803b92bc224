#pragma once

#include "platform/gfx/gfxformat.h"
#include "platform/gfx/gfxgl_p.h"
#include "platform/gfx/gfxtypes.h"

#include <QList>
#include <QMutex>

#include <memory>

class GfxFenceState;

// The GL storage behind a GfxTexture and every opened copy of it. Internal to the layer; all of
// its GL work runs with a context of its share group current.
class GfxTextureStorage
{
public:
    // Validates nothing: the device checked the desc (mipLevels already resolved).
    static GfxResult create(const GfxDisplayPtr &display, const GfxTextureDesc &desc,
                            const GfxSubresourceData *initialData,
                            std::shared_ptr<GfxTextureStorage> *out);
    explicit GfxTextureStorage(const GfxDisplayPtr &display, const GfxTextureDesc &desc);
    ~GfxTextureStorage();
    GfxTextureStorage(const GfxTextureStorage &) = delete;
    GfxTextureStorage &operator=(const GfxTextureStorage &) = delete;

    bool isStaging() const { return desc.usage == GfxUsage::Staging; }
    bool isShared() const { return desc.miscFlags & (GfxMiscShared | GfxMiscSharedNtHandle); }
    int mipOf(int sub) const { return sub % desc.mipLevels; }
    int sliceOf(int sub) const { return sub / desc.mipLevels; }
    int subresourceCount() const { return desc.mipLevels * desc.arraySize; }
    int widthOf(int sub) const { return gfxMipExtent(desc.width, mipOf(sub)); }
    int heightOf(int sub) const { return gfxMipExtent(desc.height, mipOf(sub)); }
    qint64 rowPitchOf(int sub) const { return gfxRowPitch(desc.format, widthOf(sub)); }
    qint64 bytesOf(int sub) const
    {
        return gfxSubresourceBytes(desc.format, widthOf(sub), heightOf(sub));
    }
    // Where a subresource starts in a staging texture's buffer.
    qint64 offsetOf(int sub) const { return sub >= 0 && sub < offsets.size() ? offsets[sub] : 0; }

    // Uploads a box of one subresource of a GL texture from client memory (rowPitch 0: packed).
    GfxResult upload(int sub, const GfxBox &box, const void *data, qint64 rowPitch) const;
    // The same from a bound GL_PIXEL_UNPACK_BUFFER at `offset`, rows `rowLengthPixels` apart.
    void uploadFromBuffer(int sub, const GfxBox &box, qint64 offset, int rowLengthPixels) const;
    // Reads a box of one subresource into the bound GL_PIXEL_PACK_BUFFER at `offset`, rows
    // `rowLengthPixels` apart, or into client memory when `offset` is a pointer and no pack buffer
    // is bound.
    void downloadToBuffer(int sub, const GfxBox &box, qint64 offset, int rowLengthPixels,
                          qint64 bufferSize) const;

    GfxDisplayPtr display;
    GfxTextureDesc desc;
    const GfxFormatInfo *info = nullptr;
    quint64 id = 0;
    GLenum target = 0;
    GLuint name = 0;   // the texture; 0 for staging
    GLuint buffer = 0; // staging: the packed subresources; dynamic: the upload buffer
    QList<qint64> offsets;
    qint64 bufferBytes = 0;

    // Staging and dynamic textures belong to one device; only its thread touches these.
    GLsync pendingCopy = nullptr;
    int mapCount = 0;
    void *mappedData = nullptr;

    // Validation of shared textures: the last writing device and the fence value that covers the
    // write (unfenced until that device signals a fence after writing).
    QMutex validationMutex;
    quint64 writerDevice = 0;
    std::shared_ptr<GfxFenceState> writeFence;
    quint64 writeValue = 0;
    bool writeFenced = true;
};

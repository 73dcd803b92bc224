#pragma once

#include "platform/gfx/gfxtypes.h"

// What the layer knows about each texture format and the byte-size maths built on it. Sizes
// are true GPU sizes: block-compressed formats round each mip level up to whole 4x4 blocks.
// (The video-memory ledger counts with its own, coarser table.)
struct GfxFormatInfo {
    GfxFormat format = GfxFormat::Unknown;
    const char *name = "";
    int blockWidth = 1; // 4 for block-compressed formats
    int blockHeight = 1;
    int bytesPerBlock = 0; // bytes per pixel for plain formats
    bool compressed = false;
    bool srgb = false;
    bool renderTarget = false;    // may be bound as a render target
    bool unorderedAccess = false; // may be bound as an image for compute writes
    quint32 glInternalFormat = 0;
    quint32 glFormat = 0; // transfer format (0 for compressed)
    quint32 glType = 0;   // transfer type (0 for compressed)
};

// Null for GfxFormat::Unknown and for numbers this layer does not know.
const GfxFormatInfo *gfxFormatInfo(GfxFormat format);
inline bool gfxFormatIsKnown(GfxFormat format)
{
    return gfxFormatInfo(format) != nullptr;
}

// The largest width or height of a texture (Direct3D 11's limit; GL drivers may allow less).
inline constexpr int gfxMaxTextureDimension = 16384;
inline constexpr int gfxMaxTextureArraySize = 2048;

// max(1, base >> level).
int gfxMipExtent(int base, int level);
// Levels of a full chain down to 1x1.
int gfxFullMipCount(int width, int height);
// The mip count a desc stands for (0 means the full chain).
int gfxResolvedMipLevels(const GfxTextureDesc &desc);

// Bytes of one row (of blocks, for compressed formats) of a tightly packed subresource; 0 for an
// unknown format or a width below 1.
qint64 gfxRowPitch(GfxFormat format, int width);
// Rows (of blocks) of a subresource of that height.
int gfxRowCount(GfxFormat format, int height);
// Bytes of one tightly packed subresource.
qint64 gfxSubresourceBytes(GfxFormat format, int width, int height);
// Bytes of the whole texture: every mip level of every slice, times the sample count. -1 when the
// desc is not a valid texture (unknown format, sizes out of range).
qint64 gfxTextureBytes(const GfxTextureDesc &desc);

// Why a texture desc cannot be created, empty when it can. Checks sizes (1..16384), array size,
// mip count, sample count, block alignment of compressed formats, and that usage, bind, CPU access
// and misc flags fit together as Direct3D 11 requires.
QString gfxTextureDescProblem(const GfxTextureDesc &desc);
// The same for buffers.
QString gfxBufferDescProblem(const GfxBufferDesc &desc);

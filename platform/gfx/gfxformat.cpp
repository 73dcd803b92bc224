#include "platform/gfx/gfxformat.h"

#include "platform/gfx/gfxgl_p.h"

#include <QString>

#include <array>
#include <limits>

namespace
{

// The sRGB S3TC formats come from EXT_texture_sRGB, which glcorearb.h leaves out.
constexpr quint32 glCompressedSrgbAlphaS3tcDxt1 = 0x8C4D;
constexpr quint32 glCompressedSrgbAlphaS3tcDxt5 = 0x8C4F;

constexpr GfxFormatInfo plain(GfxFormat f, const char *name, int bytes, bool srgb, bool rt,
                              bool uav, quint32 internal, quint32 fmt, quint32 type)
{
    return GfxFormatInfo{f, name, 1, 1, bytes, false, srgb, rt, uav, internal, fmt, type};
}

constexpr GfxFormatInfo block(GfxFormat f, const char *name, int bytesPerBlock, bool srgb,
                              quint32 internal)
{
    return GfxFormatInfo{f, name, 4, 4, bytesPerBlock, true, srgb, false, false, internal, 0, 0};
}

const std::array formatTable = {
    plain(GfxFormat::RGBA32Float, "RGBA32F", 16, false, true, true, GL_RGBA32F, GL_RGBA, GL_FLOAT),
    plain(GfxFormat::RGBA16Float, "RGBA16F", 8, false, true, true, GL_RGBA16F, GL_RGBA,
          GL_HALF_FLOAT),
    plain(GfxFormat::RGBA16Unorm, "RGBA16", 8, false, true, true, GL_RGBA16, GL_RGBA,
          GL_UNSIGNED_SHORT),
    plain(GfxFormat::RG32Float, "RG32F", 8, false, true, true, GL_RG32F, GL_RG, GL_FLOAT),
    plain(GfxFormat::RGB10A2Unorm, "RGB10A2", 4, false, true, true, GL_RGB10_A2, GL_RGBA,
          GL_UNSIGNED_INT_2_10_10_10_REV),
    plain(GfxFormat::RGBA8Unorm, "RGBA8", 4, false, true, true, GL_RGBA8, GL_RGBA,
          GL_UNSIGNED_BYTE),
    plain(GfxFormat::RGBA8UnormSrgb, "RGBA8_SRGB", 4, true, true, false, GL_SRGB8_ALPHA8, GL_RGBA,
          GL_UNSIGNED_BYTE),
    plain(GfxFormat::RG16Float, "RG16F", 4, false, true, true, GL_RG16F, GL_RG, GL_HALF_FLOAT),
    plain(GfxFormat::R32Float, "R32F", 4, false, true, true, GL_R32F, GL_RED, GL_FLOAT),
    plain(GfxFormat::R32Uint, "R32UI", 4, false, true, true, GL_R32UI, GL_RED_INTEGER,
          GL_UNSIGNED_INT),
    plain(GfxFormat::RG8Unorm, "RG8", 2, false, true, true, GL_RG8, GL_RG, GL_UNSIGNED_BYTE),
    plain(GfxFormat::R16Float, "R16F", 2, false, true, true, GL_R16F, GL_RED, GL_HALF_FLOAT),
    plain(GfxFormat::R16Unorm, "R16", 2, false, true, true, GL_R16, GL_RED, GL_UNSIGNED_SHORT),
    plain(GfxFormat::R8Unorm, "R8", 1, false, true, true, GL_R8, GL_RED, GL_UNSIGNED_BYTE),
    block(GfxFormat::BC1Unorm, "BC1", 8, false, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT),
    block(GfxFormat::BC1UnormSrgb, "BC1_SRGB", 8, true, glCompressedSrgbAlphaS3tcDxt1),
    block(GfxFormat::BC3Unorm, "BC3", 16, false, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT),
    block(GfxFormat::BC3UnormSrgb, "BC3_SRGB", 16, true, glCompressedSrgbAlphaS3tcDxt5),
    block(GfxFormat::BC4Unorm, "BC4", 8, false, GL_COMPRESSED_RED_RGTC1),
    block(GfxFormat::BC5Unorm, "BC5", 16, false, GL_COMPRESSED_RG_RGTC2),
    block(GfxFormat::BC7Unorm, "BC7", 16, false, GL_COMPRESSED_RGBA_BPTC_UNORM),
};

} // namespace

const GfxFormatInfo *gfxFormatInfo(GfxFormat format)
{
    for (const GfxFormatInfo &info : formatTable) {
        if (info.format == format)
            return &info;
    }
    return nullptr;
}

int gfxMipExtent(int base, int level)
{
    if (base < 1 || level < 0)
        return 0;
    if (level >= 31)
        return 1;
    return qMax(1, base >> level);
}

int gfxFullMipCount(int width, int height)
{
    int extent = qMax(width, height);
    if (extent < 1)
        return 0;
    int levels = 1;
    while (extent > 1) {
        extent >>= 1;
        ++levels;
    }
    return levels;
}

int gfxResolvedMipLevels(const GfxTextureDesc &desc)
{
    return desc.mipLevels == 0 ? gfxFullMipCount(desc.width, desc.height) : desc.mipLevels;
}

qint64 gfxRowPitch(GfxFormat format, int width)
{
    const GfxFormatInfo *info = gfxFormatInfo(format);
    if (!info || width < 1)
        return 0;
    const qint64 blocks = (qint64(width) + info->blockWidth - 1) / info->blockWidth;
    return blocks * info->bytesPerBlock;
}

int gfxRowCount(GfxFormat format, int height)
{
    const GfxFormatInfo *info = gfxFormatInfo(format);
    if (!info || height < 1)
        return 0;
    return (height + info->blockHeight - 1) / info->blockHeight;
}

qint64 gfxSubresourceBytes(GfxFormat format, int width, int height)
{
    return gfxRowPitch(format, width) * gfxRowCount(format, height);
}

qint64 gfxTextureBytes(const GfxTextureDesc &desc)
{
    if (!gfxTextureDescProblem(desc).isEmpty())
        return -1;
    const int levels = gfxResolvedMipLevels(desc);
    qint64 perSlice = 0;
    for (int level = 0; level < levels; ++level) {
        perSlice += gfxSubresourceBytes(desc.format, gfxMipExtent(desc.width, level),
                                        gfxMipExtent(desc.height, level));
    }
    return perSlice * desc.arraySize * desc.sampleDesc.count * desc.depth;
}

QString gfxTextureDescProblem(const GfxTextureDesc &desc)
{
    const GfxFormatInfo *info = gfxFormatInfo(desc.format);
    if (!info)
        return QStringLiteral("unknown format %1").arg(int(desc.format));
    if (desc.width < 1 || desc.height < 1 || desc.width > gfxMaxTextureDimension ||
        desc.height > gfxMaxTextureDimension)
        return QStringLiteral("size %1x%2 is outside 1..%3")
            .arg(desc.width)
            .arg(desc.height)
            .arg(gfxMaxTextureDimension);
    if (desc.depth < 1 || desc.depth > gfxMaxTextureDimension)
        return QStringLiteral("depth %1 is outside 1..%2")
            .arg(desc.depth)
            .arg(gfxMaxTextureDimension);
    if (desc.arraySize < 1 || desc.arraySize > gfxMaxTextureArraySize)
        return QStringLiteral("array size %1 is outside 1..%2")
            .arg(desc.arraySize)
            .arg(gfxMaxTextureArraySize);
    const int fullChain = gfxFullMipCount(desc.width, desc.height);
    if (desc.mipLevels < 0 || desc.mipLevels > fullChain)
        return QStringLiteral("%1 mip levels for a %2x%3 texture")
            .arg(desc.mipLevels)
            .arg(desc.width)
            .arg(desc.height);
    if (desc.sampleDesc.count < 1 || desc.sampleDesc.count > 32 ||
        (desc.sampleDesc.count & (desc.sampleDesc.count - 1)) != 0)
        return QStringLiteral("sample count %1").arg(desc.sampleDesc.count);
    const bool multisampled = desc.sampleDesc.count > 1;
    if (multisampled &&
        (gfxResolvedMipLevels(desc) != 1 || info->compressed || desc.usage != GfxUsage::Default))
        return QStringLiteral("a multisampled texture needs one mip level, a plain format and "
                              "default usage");
    if (info->compressed && (desc.width % 4 != 0 || desc.height % 4 != 0))
        return QStringLiteral("a block-compressed texture needs a size in whole 4x4 blocks, not "
                              "%1x%2")
            .arg(desc.width)
            .arg(desc.height);

    const GfxBindFlags bind = desc.bindFlags;
    if (bind & (GfxBindVertexBuffer | GfxBindIndexBuffer | GfxBindConstantBuffer))
        return QStringLiteral("buffer bind flags on a texture");
    if ((bind & GfxBindRenderTarget) && !info->renderTarget)
        return QStringLiteral("%1 cannot be a render target").arg(QLatin1String(info->name));
    if ((bind & GfxBindUnorderedAccess) && !info->unorderedAccess)
        return QStringLiteral("%1 cannot be an unordered-access target")
            .arg(QLatin1String(info->name));
    if ((desc.miscFlags & GfxMiscGenerateMips) &&
        (!(bind & GfxBindRenderTarget) || !(bind & GfxBindShaderResource)))
        return QStringLiteral("mip generation needs shader-resource and render-target binding");

    switch (desc.usage) {
    case GfxUsage::Default:
        if (desc.cpuAccessFlags)
            return QStringLiteral("a default-usage texture has no CPU access");
        break;
    case GfxUsage::Immutable:
        if (desc.cpuAccessFlags || (bind & (GfxBindRenderTarget | GfxBindUnorderedAccess)))
            return QStringLiteral("an immutable texture is only read by shaders");
        break;
    case GfxUsage::Dynamic:
        if (desc.cpuAccessFlags != GfxCpuAccessFlags(GfxCpuAccessWrite) ||
            (bind & (GfxBindRenderTarget | GfxBindUnorderedAccess)) || desc.arraySize != 1 ||
            gfxResolvedMipLevels(desc) != 1)
            return QStringLiteral("a dynamic texture is one CPU-written level read by shaders");
        break;
    case GfxUsage::Staging:
        if (bind || !desc.cpuAccessFlags)
            return QStringLiteral("a staging texture has CPU access and no bind flags");
        break;
    default:
        return QStringLiteral("unknown usage %1").arg(int(desc.usage));
    }
    if ((desc.miscFlags & (GfxMiscShared | GfxMiscSharedNtHandle)) &&
        desc.usage != GfxUsage::Default)
        return QStringLiteral("only default-usage textures can be shared");
    if (desc.miscFlags & GfxMiscBufferStructured)
        return QStringLiteral("a texture cannot be a structured buffer");

    // Every level of every slice must stay addressable with 64-bit offsets and the GL's int sizes.
    const qint64 rowBytes = gfxRowPitch(desc.format, desc.width);
    const qint64 levelBytes = rowBytes * gfxRowCount(desc.format, desc.height);
    if (levelBytes > std::numeric_limits<qint32>::max())
        return QStringLiteral("one level of %1 bytes is too large").arg(levelBytes);
    return {};
}

QString gfxBufferDescProblem(const GfxBufferDesc &desc)
{
    if (desc.byteWidth < 1 || desc.byteWidth > std::numeric_limits<qint32>::max())
        return QStringLiteral("byte width %1 is outside 1..2^31-1").arg(desc.byteWidth);
    const GfxBindFlags bind = desc.bindFlags;
    if (bind & GfxBindRenderTarget)
        return QStringLiteral("a buffer cannot be a render target");
    if ((bind & GfxBindConstantBuffer) && (desc.byteWidth % 16 != 0 || desc.byteWidth > 65536))
        return QStringLiteral("a constant buffer is a multiple of 16 bytes up to 64 KB");
    if (desc.miscFlags & GfxMiscBufferStructured) {
        if (desc.structureByteStride < 1 || desc.byteWidth % desc.structureByteStride != 0)
            return QStringLiteral("a structured buffer needs a stride that divides its size");
    }
    switch (desc.usage) {
    case GfxUsage::Default:
        if (desc.cpuAccessFlags)
            return QStringLiteral("a default-usage buffer has no CPU access");
        break;
    case GfxUsage::Immutable:
        if (desc.cpuAccessFlags || (bind & GfxBindUnorderedAccess))
            return QStringLiteral("an immutable buffer is only read");
        break;
    case GfxUsage::Dynamic:
        if (desc.cpuAccessFlags != GfxCpuAccessFlags(GfxCpuAccessWrite) ||
            (bind & GfxBindUnorderedAccess))
            return QStringLiteral("a dynamic buffer is CPU-written and GPU-read");
        break;
    case GfxUsage::Staging:
        if (bind || !desc.cpuAccessFlags)
            return QStringLiteral("a staging buffer has CPU access and no bind flags");
        break;
    default:
        return QStringLiteral("unknown usage %1").arg(int(desc.usage));
    }
    if (desc.miscFlags & (GfxMiscShared | GfxMiscSharedNtHandle | GfxMiscGenerateMips))
        return QStringLiteral("buffers are neither shared nor mipmapped");
    return {};
}

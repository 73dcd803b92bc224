#include "gfxtestsupport.h"
#include "mismatchpictures.h"

#include "platform/gfx/gfxbuffer.h"
#include "platform/gfx/gfxfence.h"
#include "platform/gfx/gfxformat.h"
#include "platform/gfx/shader.h"

#include <QtEndian>
#include <qfloat16.h>

#include <cstring>
#include <functional>
#include <thread>

namespace
{

TEST(GfxFormat, TextureBytesCountEveryLevelInWholeBlocks)
{
    const TextureBytesCase cases[] = {
        {GfxFormat::RGBA8Unorm, 64, 64, 1, 1, 1, 16384},
        {GfxFormat::RGBA8Unorm, 64, 64, 0, 1, 1, 4 * (4096 + 1024 + 256 + 64 + 16 + 4 + 1)},
        {GfxFormat::RGBA16Float, 1920, 1080, 1, 1, 1, 16588800},
        {GfxFormat::RGBA32Float, 2, 2, 1, 1, 1, 64},
        {GfxFormat::R8Unorm, 3, 3, 1, 1, 1, 9},
        {GfxFormat::RGB10A2Unorm, 5, 7, 1, 1, 1, 140},
        {GfxFormat::R32Float, 10, 10, 1, 1, 1, 400},
        {GfxFormat::RG8Unorm, 4, 4, 1, 3, 1, 96},
        {GfxFormat::RGBA8Unorm, 16, 16, 1, 1, 4, 4096},
        {GfxFormat::BC1Unorm, 64, 64, 1, 1, 1, 2048},
        {GfxFormat::BC3Unorm, 64, 64, 1, 1, 1, 4096},
        // 8x8, 4x4, 2x2 and 1x1: the last two still take a whole block each.
        {GfxFormat::BC1Unorm, 8, 8, 0, 1, 1, 32 + 8 + 8 + 8},
        // 12x4 is three blocks; its second level, 6x2, two.
        {GfxFormat::BC3Unorm, 12, 4, 2, 1, 1, 48 + 32},
        {GfxFormat::BC7Unorm, 4, 4, 1, 1, 1, 16},
        {GfxFormat::BC4Unorm, 4, 8, 1, 1, 1, 16},
    };
    for (const TextureBytesCase &c : cases) {
        GfxTextureDesc d;
        d.format = c.format;
        d.width = c.width;
        d.height = c.height;
        d.mipLevels = c.mips;
        d.arraySize = c.array;
        d.sampleDesc.count = c.samples;
        EXPECT_EQ(gfxTextureBytes(d), c.bytes)
            << int(c.format) << " " << c.width << "x" << c.height;
    }
}

TEST(GfxFormat, RowPitchesAndChains)
{
    EXPECT_EQ(gfxRowPitch(GfxFormat::BC1Unorm, 10), 24); // three blocks of 8 bytes
    EXPECT_EQ(gfxRowPitch(GfxFormat::BC3Unorm, 1), 16);
    EXPECT_EQ(gfxRowPitch(GfxFormat::RGBA16Float, 3), 24);
    EXPECT_EQ(gfxRowPitch(GfxFormat::R8Unorm, 0), 0);
    EXPECT_EQ(gfxRowPitch(GfxFormat(87), 16), 0); // BGRA is not a format of this layer
    EXPECT_EQ(gfxRowCount(GfxFormat::BC1Unorm, 6), 2);
    EXPECT_EQ(gfxFullMipCount(64, 64), 7);
    EXPECT_EQ(gfxFullMipCount(1920, 1080), 11);
    EXPECT_EQ(gfxFullMipCount(1, 1), 1);
    EXPECT_EQ(gfxMipExtent(5, 2), 1);
    EXPECT_EQ(gfxMipExtent(1080, 3), 135);
    ASSERT_NE(gfxFormatInfo(GfxFormat::BC1Unorm), nullptr);
    EXPECT_TRUE(gfxFormatInfo(GfxFormat::BC1Unorm)->compressed);
    EXPECT_EQ(gfxFormatInfo(GfxFormat::Unknown), nullptr);
}

TEST_F(GfxDeviceTest, CapabilitiesAreFilledAtCreation)
{
    const GfxCapabilities &caps = device->capabilities();
    EXPECT_TRUE(caps.computeShaders);
    EXPECT_TRUE(caps.s3tc);
    EXPECT_TRUE(caps.copyImage);
    EXPECT_TRUE(caps.tenBitRenderTargets);
    EXPECT_GE(caps.maxTextureSize, 4096);
    EXPECT_FALSE(caps.renderer.isEmpty());
    EXPECT_EQ(device->featureLevel(), GfxFeatureLevel::Level11_0); // the default list's first
    EXPECT_TRUE(device->isOwnedByCurrentThread());
    EXPECT_EQ(device->removedReason(), GfxOk);
}

TEST_F(GfxDeviceTest, FeatureLevelsAboveWhatGlOffersAreRefused)
{
    const GfxFeatureLevel levels[] = {GfxFeatureLevel::Level12_1, GfxFeatureLevel::Level11_1};
    GfxDevicePtr other;
    GfxFeatureLevel reached = GfxFeatureLevel::Level9_1;
    EXPECT_EQ(GfxDevice::create(device->display(), {}, levels, 2, &other, &reached), GfxOk);
    EXPECT_EQ(reached, GfxFeatureLevel::Level11_1);
    EXPECT_EQ(GfxDevice::create(device->display(), {}, levels, 1, &other), GfxErrorUnsupported);
    EXPECT_FALSE(other);
    EXPECT_EQ(GfxDevice::create(nullptr, {}, nullptr, 0, &other), GfxErrorInvalidArg);
}

struct BadDesc {
    const char *why;
    std::function<void(GfxTextureDesc &)> change;
};

TEST_F(GfxDeviceTest, BadTextureDescsAreRefusedWithoutATexture)
{
    const BadDesc cases[] = {
        {"zero width", [](GfxTextureDesc &d) { d.width = 0; }},
        {"negative height", [](GfxTextureDesc &d) { d.height = -64; }},
        {"huge", [](GfxTextureDesc &d) { d.width = 1 << 20; }},
        {"just above the limit", [](GfxTextureDesc &d) { d.height = 16385; }},
        {"unknown format", [](GfxTextureDesc &d) { d.format = GfxFormat(999); }},
        {"BGRA", [](GfxTextureDesc &d) { d.format = GfxFormat(87); }},
        {"no format", [](GfxTextureDesc &d) { d.format = GfxFormat::Unknown; }},
        {"too many mips", [](GfxTextureDesc &d) { d.mipLevels = 8; }},
        {"negative mips", [](GfxTextureDesc &d) { d.mipLevels = -1; }},
        {"no array", [](GfxTextureDesc &d) { d.arraySize = 0; }},
        {"three samples", [](GfxTextureDesc &d) { d.sampleDesc.count = 3; }},
        {"BC1 off the block grid",
         [](GfxTextureDesc &d) {
             d.format = GfxFormat::BC1Unorm;
             d.width = 6;
             d.bindFlags = GfxBindShaderResource;
         }},
        {"BC3 render target", [](GfxTextureDesc &d) { d.format = GfxFormat::BC3Unorm; }},
        {"staging with bind flags",
         [](GfxTextureDesc &d) {
             d.usage = GfxUsage::Staging;
             d.cpuAccessFlags = GfxCpuAccessRead;
         }},
        {"dynamic render target",
         [](GfxTextureDesc &d) {
             d.usage = GfxUsage::Dynamic;
             d.cpuAccessFlags = GfxCpuAccessWrite;
         }},
        {"CPU access on default usage",
         [](GfxTextureDesc &d) { d.cpuAccessFlags = GfxCpuAccessRead; }},
        {"shared staging",
         [](GfxTextureDesc &d) {
             d.usage = GfxUsage::Staging;
             d.bindFlags = {};
             d.cpuAccessFlags = GfxCpuAccessRead;
             d.miscFlags = GfxMiscShared;
         }},
        {"buffer bind flag", [](GfxTextureDesc &d) { d.bindFlags |= GfxBindConstantBuffer; }},
        {"immutable without contents",
         [](GfxTextureDesc &d) {
             d.usage = GfxUsage::Immutable;
             d.bindFlags = GfxBindShaderResource;
         }},
    };
    for (const BadDesc &c : cases) {
        GfxTextureDesc d = rgba8Desc(64, 64, GfxBindShaderResource | GfxBindRenderTarget);
        c.change(d);
        GfxTexturePtr texture = std::make_shared<GfxTexture>(nullptr, nullptr, false);
        const GfxResult r = device->createTexture2D(d, nullptr, &texture);
        EXPECT_TRUE(gfxFailed(r)) << c.why;
        EXPECT_FALSE(texture) << c.why;
    }
    GfxTextureDesc fine = rgba8Desc(64, 64, GfxBindShaderResource);
    EXPECT_EQ(device->createTexture2D(fine, nullptr, nullptr), GfxErrorInvalidArg);
}

// Bytes whose every pattern is a valid texel of the format, or valid floats for float formats.
QByteArray patternFor(GfxFormat format, int width, int height)
{
    const qint64 bytes = gfxSubresourceBytes(format, width, height);
    QByteArray data(bytes, Qt::Uninitialized);
    if (format == GfxFormat::RGBA16Float) {
        for (qint64 i = 0; i < bytes / 2; ++i) {
            const qfloat16 h(float(i % 97) / 8.0f);
            std::memcpy(data.data() + 2 * i, &h, 2);
        }
    } else if (format == GfxFormat::R32Float) {
        for (qint64 i = 0; i < bytes / 4; ++i) {
            const float f = float(i) * 0.25f - 7.0f;
            std::memcpy(data.data() + 4 * i, &f, 4);
        }
    } else {
        for (qint64 i = 0; i < bytes; ++i)
            data[i] = char((i * 7 + 3) & 0xFF);
    }
    return data;
}

TEST_F(GfxDeviceTest, UploadsComeBackByteForByte)
{
    const GfxFormat formats[] = {
        GfxFormat::RGBA8Unorm, GfxFormat::RGBA16Float, GfxFormat::R8Unorm,
        GfxFormat::RG8Unorm,   GfxFormat::R32Float,    GfxFormat::RGB10A2Unorm,
        GfxFormat::BC1Unorm,   GfxFormat::BC3Unorm,    GfxFormat::RGBA8UnormSrgb};
    for (GfxFormat format : formats) {
        GfxTextureDesc d = rgba8Desc(64, 32, GfxBindShaderResource);
        d.format = format;
        const GfxTexturePtr texture = makeTexture(*device, d);
        ASSERT_TRUE(texture) << int(format);
        const QByteArray pattern = patternFor(format, 64, 32);
        const int rowBytes = int(gfxRowPitch(format, 64));
        const int rows = gfxRowCount(format, 32);
        // Rows 16 bytes apart in the caller's memory arrive packed.
        const int pitch = rowBytes + 16;
        QByteArray padded(pitch * rows, char(0xEE));
        for (int r = 0; r < rows; ++r)
            std::memcpy(padded.data() + r * pitch, pattern.constData() + r * rowBytes, rowBytes);
        ASSERT_EQ(ctx->updateSubresource(texture, 0, nullptr, padded.constData(), pitch), GfxOk);
        int rowPitch = 0;
        QByteArray back;
        ASSERT_EQ(ctx->readSubresource(texture, 0, &back, &rowPitch), GfxOk);
        EXPECT_EQ(rowPitch, rowBytes);
        EXPECT_EQ(back, pattern) << "format " << int(format);
    }
}

TEST_F(GfxDeviceTest, StagingReadsBackAndUploadsEveryMip)
{
    GfxTextureDesc d = rgba8Desc(16, 8, GfxBindShaderResource);
    d.mipLevels = 0; // 16x8, 8x4, 4x2, 2x1, 1x1
    QList<QByteArray> levels;
    QList<GfxSubresourceData> initial;
    for (int mip = 0; mip < 5; ++mip) {
        QByteArray level =
            patternFor(GfxFormat::RGBA8Unorm, gfxMipExtent(16, mip), gfxMipExtent(8, mip));
        for (char &c : level)
            c = char(c + mip);
        levels.append(level);
    }
    for (const QByteArray &level : levels)
        initial.append(GfxSubresourceData{level.constData(), 0, 0});
    const GfxTexturePtr texture = makeTexture(*device, d, initial.constData());
    ASSERT_TRUE(texture);
    ASSERT_EQ(texture->mipLevels(), 5);

    GfxTextureDesc sd = d;
    sd.usage = GfxUsage::Staging;
    sd.bindFlags = {};
    sd.cpuAccessFlags = GfxCpuAccessRead | GfxCpuAccessWrite;
    const GfxTexturePtr staging = makeTexture(*device, sd);
    ASSERT_TRUE(staging);
    EXPECT_EQ(staging->glName(), 0u);
    ASSERT_EQ(ctx->copyResource(staging, texture), GfxOk);
    for (int mip = 0; mip < 5; ++mip) {
        GfxMappedSubresource mapped;
        ASSERT_EQ(ctx->map(staging, mip, GfxMapType::Read, {}, &mapped), GfxOk);
        EXPECT_EQ(mapped.rowPitch, gfxMipExtent(16, mip) * 4);
        EXPECT_EQ(QByteArray(static_cast<const char *>(mapped.data), mapped.depthPitch),
                  levels[mip]);
        ctx->unmap(staging, mip);
    }

    // The other way: written through the map, uploaded by a copy.
    GfxMappedSubresource mapped;
    ASSERT_EQ(ctx->map(staging, 0, GfxMapType::Write, {}, &mapped), GfxOk);
    std::memset(mapped.data, 0x5A, size_t(mapped.depthPitch));
    ctx->unmap(staging, 0);
    ASSERT_EQ(ctx->copyResource(texture, staging), GfxOk);
    EXPECT_EQ(read(texture, 0), QByteArray(16 * 8 * 4, char(0x5A)));
    EXPECT_EQ(read(texture, 3), levels[3]);
}

TEST_F(GfxDeviceTest, MapWithoutWaitingTellsWhetherTheCopyFinished)
{
    const GfxTexturePtr texture = makeTexture(*device, rgba8Desc(64, 64, GfxBindRenderTarget));
    GfxTextureDesc sd = rgba8Desc(64, 64, {});
    sd.usage = GfxUsage::Staging;
    sd.cpuAccessFlags = GfxCpuAccessRead;
    const GfxTexturePtr staging = makeTexture(*device, sd);
    ASSERT_EQ(ctx->clearRenderTargetView(makeRenderTarget(*device, texture), {0, 1, 0, 1}), GfxOk);
    ASSERT_EQ(ctx->copyResource(staging, texture), GfxOk);
    GfxMappedSubresource mapped;
    GfxResult r = ctx->map(staging, 0, GfxMapType::Read, GfxMapDoNotWait, &mapped);
    // Either done already, or it says so without blocking and is done after the queue drained.
    if (r == GfxErrorWasStillDrawing) {
        EXPECT_EQ(mapped.data, nullptr);
        ASSERT_EQ(ctx->finish(), GfxOk);
        EXPECT_TRUE(ctx->isCopyFinished(staging));
        r = ctx->map(staging, 0, GfxMapType::Read, GfxMapDoNotWait, &mapped);
    }
    ASSERT_EQ(r, GfxOk);
    EXPECT_TRUE(allPixelsAre(QByteArray(static_cast<const char *>(mapped.data), mapped.depthPitch),
                             {0, 255, 0, 255}));
    ctx->unmap(staging, 0);
    EXPECT_EQ(ctx->map(staging, 0, GfxMapType::WriteDiscard, {}, &mapped), GfxErrorInvalidArg);
}

TEST_F(GfxDeviceTest, CopyRegionMovesExactlyTheBox)
{
    const int size = 64;
    QByteArray source(size * size * 4, Qt::Uninitialized);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            char *p = source.data() + (y * size + x) * 4;
            p[0] = char(x);
            p[1] = char(y);
            p[2] = 7;
            p[3] = char(255);
        }
    }
    const GfxSubresourceData initial{source.constData(), size * 4, 0};
    const GfxTexturePtr src =
        makeTexture(*device, rgba8Desc(size, size, GfxBindShaderResource), &initial);
    const GfxTexturePtr dst = makeTexture(*device, rgba8Desc(size, size, GfxBindRenderTarget));
    ASSERT_EQ(ctx->clearRenderTargetView(makeRenderTarget(*device, dst), {0, 0, 0, 0}), GfxOk);
    const GfxBox box{8, 4, 0, 40, 36, 1};
    ASSERT_EQ(ctx->copySubresourceRegion(dst, 0, 16, 20, src, 0, &box), GfxOk);

    QByteArray expected(size * size * 4, 0);
    for (int y = 0; y < 32; ++y)
        std::memcpy(expected.data() + ((20 + y) * size + 16) * 4,
                    source.constData() + ((4 + y) * size + 8) * 4, 32 * 4);
    const QByteArray copied = read(dst);
    EXPECT_EQ(copied, expected);
    if (copied != expected)
        writeMismatchPictures("copied region", expected, copied, size, size);

    // Boxes that do not fit are refused and change nothing.
    const GfxBox outside{40, 40, 0, 80, 50, 1};
    EXPECT_EQ(ctx->copySubresourceRegion(dst, 0, 0, 0, src, 0, &outside), GfxErrorInvalidArg);
    EXPECT_EQ(ctx->copySubresourceRegion(dst, 0, 50, 50, src, 0, &box), GfxErrorInvalidArg);
    EXPECT_EQ(ctx->copySubresourceRegion(dst, 1, 0, 0, src, 0, nullptr), GfxErrorInvalidArg);
    EXPECT_EQ(read(dst), expected);
}

TEST_F(GfxDeviceTest, CompressedBlocksCopyOnTheBlockGrid)
{
    GfxTextureDesc d = rgba8Desc(32, 32, GfxBindShaderResource);
    d.format = GfxFormat::BC1Unorm;
    const QByteArray blocks = patternFor(GfxFormat::BC1Unorm, 32, 32); // 8x8 blocks of 8 bytes
    const GfxSubresourceData initial{blocks.constData(), 0, 0};
    const GfxTexturePtr src = makeTexture(*device, d, &initial);
    const QByteArray zeros(blocks.size(), 0);
    const GfxSubresourceData empty{zeros.constData(), 0, 0};
    const GfxTexturePtr dst = makeTexture(*device, d, &empty);
    const GfxBox box{8, 4, 0, 24, 12, 1}; // blocks (2,1)..(5,2)
    ASSERT_EQ(ctx->copySubresourceRegion(dst, 0, 16, 0, src, 0, &box), GfxOk);
    QByteArray expected = zeros;
    for (int by = 0; by < 2; ++by)
        std::memcpy(expected.data() + (by * 8 + 4) * 8, blocks.constData() + ((1 + by) * 8 + 2) * 8,
                    4 * 8);
    EXPECT_EQ(read(dst), expected);
    const GfxBox offGrid{2, 0, 0, 10, 4, 1};
    EXPECT_EQ(ctx->copySubresourceRegion(dst, 0, 0, 0, src, 0, &offGrid), GfxErrorInvalidArg);
}

TEST_F(GfxDeviceTest, ClearFillsTheWholeTargetOfItsMipOnly)
{
    GfxTextureDesc d = rgba8Desc(64, 64, GfxBindRenderTarget | GfxBindShaderResource);
    d.mipLevels = 2;
    const GfxTexturePtr texture = makeTexture(*device, d);
    GfxTextureViewPtr mip0;
    GfxTextureViewPtr mip1;
    ASSERT_EQ(device->createRenderTargetView(texture, &mip0, 0), GfxOk);
    ASSERT_EQ(device->createRenderTargetView(texture, &mip1, 1), GfxOk);
    ctx->setScissorRect(QRect(0, 0, 4, 4)); // a clear ignores the scissor
    ASSERT_EQ(ctx->clearRenderTargetView(mip0, {0.25f, 0.5f, 0.75f, 1.0f}), GfxOk);
    ASSERT_EQ(ctx->clearRenderTargetView(mip1, {1, 0, 0, 1}), GfxOk);
    EXPECT_TRUE(allPixelsAre(read(texture, 0), {64, 128, 191, 255}));
    EXPECT_TRUE(allPixelsAre(read(texture, 1), {255, 0, 0, 255}));
    GfxTextureViewPtr none;
    EXPECT_EQ(device->createRenderTargetView(texture, &none, 2), GfxErrorInvalidArg);
    const GfxTexturePtr sampled = makeTexture(*device, rgba8Desc(8, 8, GfxBindShaderResource));
    EXPECT_EQ(device->createRenderTargetView(sampled, &none), GfxErrorInvalidArg);
    EXPECT_FALSE(none);
}

const char *quadShader = R"(#version 450 core
#ifdef ZM_VERTEX
out gl_PerVertex { vec4 gl_Position; };
void vsmain()
{
    // The upper half of clip space: y from 0 to +1.
    const vec2 corners[4] = vec2[](vec2(-1, 0), vec2(1, 0), vec2(-1, 1), vec2(1, 1));
    gl_Position = vec4(corners[gl_VertexID], 0.0, 1.0);
}
#endif
#ifdef ZM_PIXEL
layout(binding = 0) uniform sampler2D source;
layout(location = 0) out vec4 color;
void psmain()
{
    color = texelFetch(source, ivec2(0, 0), 0);
}
#endif
#ifdef ZM_COMPUTE
layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = 0, rgba8) uniform writeonly image2D target;
void csmain()
{
    imageStore(target, ivec2(gl_GlobalInvocationID.xy), vec4(0.0, 0.0, 1.0, 1.0));
}
#endif
)";

std::unique_ptr<GfxShader> compileStage(const char *entry, GfxShaderStage stage)
{
    const GfxShader::CompileResult compiled = GfxShader::compile(quadShader, entry, stage);
    EXPECT_FALSE(compiled.code.isEmpty()) << compiled.log.constData();
    return GfxShader::create(compiled.code, stage);
}

TEST_F(GfxDeviceTest, DrawsWithDirect3DsRowOrder)
{
    const GfxTexturePtr target = makeTexture(*device, rgba8Desc(16, 16, GfxBindRenderTarget));
    const QByteArray green = QByteArray::fromHex("00ff00ff");
    const GfxSubresourceData one{green.constData(), 4, 0};
    const GfxTexturePtr source = makeTexture(*device, rgba8Desc(1, 1, GfxBindShaderResource), &one);
    GfxTextureViewPtr sourceView;
    ASSERT_EQ(device->createShaderResourceView(source, &sourceView), GfxOk);
    const auto vs = compileStage("vsmain", GfxShaderStage::Vertex);
    const auto ps = compileStage("psmain", GfxShaderStage::Pixel);
    ASSERT_TRUE(vs && ps);
    const GfxTextureViewPtr rtv = makeRenderTarget(*device, target);
    ASSERT_EQ(ctx->clearRenderTargetView(rtv, {0, 0, 0, 1}), GfxOk);
    ctx->setRenderTarget(rtv);
    ctx->setVertexShader(vs->program());
    ctx->setPixelShader(ps->program());
    ctx->setShaderResource(0, sourceView);
    ctx->setPrimitiveTopology(GfxTopology::TriangleStrip);
    ASSERT_EQ(ctx->draw(4, 0), GfxOk);
    const QByteArray pixels = read(target);
    // Clip-space y = +1 is memory row 0: the upper half of the rows is green.
    EXPECT_TRUE(allPixelsAre(pixels.left(16 * 8 * 4), {0, 255, 0, 255}));
    EXPECT_TRUE(allPixelsAre(pixels.mid(16 * 8 * 4), {0, 0, 0, 255}));
    ctx->clearState();
}

TEST_F(GfxDeviceTest, DispatchWritesThroughAnUnorderedAccessView)
{
    const GfxTexturePtr target =
        makeTexture(*device, rgba8Desc(16, 16, GfxBindUnorderedAccess | GfxBindShaderResource));
    GfxTextureViewPtr uav;
    ASSERT_EQ(device->createUnorderedAccessView(target, &uav), GfxOk);
    const auto cs = compileStage("csmain", GfxShaderStage::Compute);
    ASSERT_TRUE(cs);
    EXPECT_EQ(ctx->dispatch(2, 2, 1), GfxErrorInvalidArg); // no compute shader yet
    ctx->setComputeShader(cs->program());
    ctx->setUnorderedAccessView(0, uav);
    ASSERT_EQ(ctx->dispatch(2, 2, 1), GfxOk);
    EXPECT_TRUE(allPixelsAre(read(target), {0, 0, 255, 255}));
    ctx->clearState();
}

TEST_F(GfxDeviceTest, DynamicTexturesAndBuffersAreWrittenThroughMaps)
{
    GfxTextureDesc d = rgba8Desc(8, 8, GfxBindShaderResource);
    d.usage = GfxUsage::Dynamic;
    d.cpuAccessFlags = GfxCpuAccessWrite;
    const GfxTexturePtr texture = makeTexture(*device, d);
    for (char fill : {char(0x11), char(0x77)}) {
        GfxMappedSubresource mapped;
        ASSERT_EQ(ctx->map(texture, 0, GfxMapType::WriteDiscard, {}, &mapped), GfxOk);
        EXPECT_EQ(mapped.rowPitch, 32);
        std::memset(mapped.data, fill, 8 * 32);
        ctx->unmap(texture, 0);
        EXPECT_EQ(read(texture), QByteArray(256, fill));
    }

    GfxBufferDesc bd;
    bd.byteWidth = 256;
    bd.usage = GfxUsage::Dynamic;
    bd.bindFlags = GfxBindConstantBuffer;
    bd.cpuAccessFlags = GfxCpuAccessWrite;
    GfxBufferPtr constants;
    ASSERT_EQ(device->createBuffer(bd, nullptr, &constants), GfxOk);
    GfxBufferDesc rd;
    rd.byteWidth = 256;
    rd.usage = GfxUsage::Staging;
    rd.cpuAccessFlags = GfxCpuAccessRead;
    GfxBufferPtr readback;
    ASSERT_EQ(device->createBuffer(rd, nullptr, &readback), GfxOk);
    GfxMappedSubresource mapped;
    ASSERT_EQ(ctx->map(constants, 0, GfxMapType::WriteDiscard, {}, &mapped), GfxOk);
    std::memset(mapped.data, 0x42, 256);
    ctx->unmap(constants, 0);
    ASSERT_EQ(ctx->copyResource(readback, constants), GfxOk);
    ASSERT_EQ(ctx->map(readback, 0, GfxMapType::Read, {}, &mapped), GfxOk);
    EXPECT_EQ(QByteArray(static_cast<const char *>(mapped.data), 256), QByteArray(256, 0x42));
    ctx->unmap(readback, 0);

    bd.byteWidth = 100; // constant buffers come in 16-byte steps
    GfxBufferPtr bad;
    EXPECT_EQ(device->createBuffer(bd, nullptr, &bad), GfxErrorInvalidArg);
    bd.byteWidth = 0;
    EXPECT_EQ(device->createBuffer(bd, nullptr, &bad), GfxErrorInvalidArg);
    EXPECT_FALSE(bad);
}

TEST_F(GfxDeviceTest, AViewKeepsItsTextureAlive)
{
    GfxTexturePtr texture = makeTexture(*device, rgba8Desc(8, 8, GfxBindShaderResource));
    GfxTextureViewPtr view;
    ASSERT_EQ(device->createShaderResourceView(texture, &view), GfxOk);
    const std::weak_ptr<GfxTexture> watch = texture;
    texture.reset();
    EXPECT_FALSE(watch.expired());
    view.reset();
    EXPECT_TRUE(watch.expired());
}

TEST_F(GfxDeviceTest, ObjectsReleasedOffTheirThreadAreDeletedByTheNextFlush)
{
    GfxTexturePtr texture = makeTexture(*device, rgba8Desc(8, 8, GfxBindShaderResource));
    const GfxDisplayPtr display = device->display();
    const int before = display->pendingGarbage();
    std::thread([t = std::move(texture)]() mutable { t.reset(); }).join();
    EXPECT_EQ(display->pendingGarbage(), before + 1);
    ASSERT_EQ(ctx->flush(), GfxOk);
    EXPECT_EQ(display->pendingGarbage(), 0);
}

TEST_F(GfxDeviceTest, ACallFromAnotherThreadIsRefusedLoudly)
{
    const int failures = GfxValidation::failureCount();
    GfxResult fromOtherThread = GfxOk;
    std::thread([&] {
        GfxTexturePtr texture;
        fromOtherThread =
            device->createTexture2D(rgba8Desc(8, 8, GfxBindShaderResource), nullptr, &texture);
    }).join();
    EXPECT_EQ(fromOtherThread, GfxErrorInvalidCall);
    EXPECT_EQ(GfxValidation::failureCount(), failures + 1);
    EXPECT_TRUE(GfxValidation::lastFailure().contains("does not own it"));

    // Handed over properly, the other thread may use it.
    device->detachFromThread();
    std::thread([&] {
        fromOtherThread = device->attachToCurrentThread() ? GfxOk : GfxErrorFail;
        GfxTexturePtr texture;
        if (fromOtherThread == GfxOk)
            fromOtherThread =
                device->createTexture2D(rgba8Desc(8, 8, GfxBindShaderResource), nullptr, &texture);
        texture.reset();
        device->detachFromThread();
    }).join();
    EXPECT_EQ(fromOtherThread, GfxOk);
    ASSERT_TRUE(device->attachToCurrentThread());
    EXPECT_EQ(GfxValidation::failureCount(), failures + 1);
}

TEST_F(GfxDeviceTest, ALostDeviceRefusesEverything)
{
    const GfxTexturePtr texture = makeTexture(*device, rgba8Desc(8, 8, GfxBindRenderTarget));
    const GfxTextureViewPtr rtv = makeRenderTarget(*device, texture);
    GfxLogCapture log;
    device->markLostForTest();
    EXPECT_TRUE(device->isLost());
    EXPECT_EQ(device->removedReason(), GfxErrorDeviceRemoved);
    GfxTexturePtr another;
    EXPECT_EQ(device->createTexture2D(rgba8Desc(8, 8, GfxBindShaderResource), nullptr, &another),
              GfxErrorDeviceRemoved);
    EXPECT_FALSE(another);
    EXPECT_EQ(ctx->clearRenderTargetView(rtv, {1, 1, 1, 1}), GfxErrorDeviceRemoved);
    EXPECT_EQ(ctx->flush(), GfxErrorDeviceRemoved);
    EXPECT_EQ(log.matching(QStringLiteral("was lost")).size(), 1);
}

TEST_F(GfxDeviceTest, FenceValuesOnlyGrowAndCompleteInOrder)
{
    GfxFencePtr fence;
    ASSERT_EQ(device->createFence(5, GfxDevice::FenceSharing::Private, &fence), GfxOk);
    EXPECT_EQ(fence->completedValue(), 5u);
    EXPECT_EQ(ctx->signal(fence, 5), GfxErrorInvalidArg);
    ASSERT_EQ(ctx->signal(fence, 6), GfxOk);
    ASSERT_EQ(ctx->signal(fence, 9), GfxOk);
    EXPECT_EQ(fence->lastSignaledValue(), 9u);
    EXPECT_EQ(ctx->wait(fence, 10), GfxErrorInvalidArg); // nobody signalled 10
    EXPECT_EQ(ctx->wait(fence, 7), GfxOk);
    EXPECT_TRUE(fence->waitOnCpu(9, 5000));
    EXPECT_EQ(fence->completedValue(), 9u);
    GfxFencePtr opened;
    EXPECT_EQ(device->openSharedFence(fence, &opened), GfxErrorInvalidArg); // not shared
}

TEST(GfxValidationTest, CatchesAMissingWaitAndStaysQuietWithIt)
{
    const GfxDevicePtr producer = makeTestDevice();
    const GfxDevicePtr consumer = makeTestDevice();
    GfxContext *p = producer->immediateContext();
    GfxContext *c = consumer->immediateContext();
    const GfxTexturePtr frame = makeTexture(
        *producer, rgba8Desc(16, 16, GfxBindRenderTarget | GfxBindShaderResource, GfxMiscShared));
    const GfxTextureViewPtr rtv = makeRenderTarget(*producer, frame);
    GfxFencePtr written;
    ASSERT_EQ(producer->createFence(0, GfxDevice::FenceSharing::Shared, &written), GfxOk);

    GfxTexturePtr opened;
    GfxFencePtr openedFence;
    ASSERT_EQ(consumer->openSharedTexture(frame, &opened), GfxOk);
    ASSERT_EQ(consumer->openSharedFence(written, &openedFence), GfxOk);
    EXPECT_EQ(opened->storageId(), frame->storageId());
    EXPECT_TRUE(opened->isOpenedShared());
    const GfxTexturePtr copy = makeTexture(*consumer, rgba8Desc(16, 16, GfxBindShaderResource));

    int failures = GfxValidation::failureCount();
    ASSERT_EQ(p->clearRenderTargetView(rtv, {1, 0, 0, 1}), GfxOk);
    ASSERT_EQ(p->signal(written, 1), GfxOk);

    // The deliberate mistake: a copy without a wait.
    ASSERT_EQ(c->copyResource(copy, opened), GfxOk);
    EXPECT_EQ(GfxValidation::failureCount(), ++failures);
    EXPECT_TRUE(GfxValidation::lastFailure().contains("without waiting for fence"));

    ASSERT_EQ(c->wait(openedFence, 1), GfxOk);
    ASSERT_EQ(c->copyResource(copy, opened), GfxOk);
    EXPECT_EQ(GfxValidation::failureCount(), failures);
    QByteArray pixels;
    ASSERT_EQ(c->readSubresource(copy, 0, &pixels), GfxOk);
    EXPECT_TRUE(allPixelsAre(pixels, {255, 0, 0, 255}));

    // A new write that was not fenced yet, then fenced with a value the consumer did not wait for.
    ASSERT_EQ(p->clearRenderTargetView(rtv, {0, 1, 0, 1}), GfxOk);
    ASSERT_EQ(c->copyResource(copy, opened), GfxOk);
    EXPECT_EQ(GfxValidation::failureCount(), ++failures);
    EXPECT_TRUE(GfxValidation::lastFailure().contains("has not signalled a fence"));
    ASSERT_EQ(p->signal(written, 2), GfxOk);
    ASSERT_EQ(c->copyResource(copy, opened), GfxOk);
    EXPECT_EQ(GfxValidation::failureCount(), ++failures);

    // Seeing the value complete on the CPU counts as a wait.
    ASSERT_EQ(c->flush(), GfxOk); // the consumer is this thread's current device
    EXPECT_TRUE(openedFence->waitOnCpu(2, 5000));
    ASSERT_EQ(c->copyResource(copy, opened), GfxOk);
    EXPECT_EQ(GfxValidation::failureCount(), failures);

    // The producer's own object is not the consumer's to use, and neither is its fence.
    ASSERT_EQ(c->copyResource(copy, frame), GfxOk);
    EXPECT_EQ(GfxValidation::failureCount(), ++failures);
    EXPECT_TRUE(GfxValidation::lastFailure().contains("did not open"));
    ASSERT_EQ(c->wait(written, 2), GfxOk);
    EXPECT_EQ(GfxValidation::failureCount(), ++failures);

    // Sampling counts as reading.
    const auto vs = compileStage("vsmain", GfxShaderStage::Vertex);
    const auto ps = compileStage("psmain", GfxShaderStage::Pixel);
    ASSERT_TRUE(vs && ps);
    GfxTextureViewPtr sampled;
    ASSERT_EQ(consumer->createShaderResourceView(opened, &sampled), GfxOk);
    const GfxTexturePtr target = makeTexture(*consumer, rgba8Desc(16, 16, GfxBindRenderTarget));
    c->setRenderTarget(makeRenderTarget(*consumer, target));
    c->setVertexShader(vs->program());
    c->setPixelShader(ps->program());
    c->setShaderResource(0, sampled);
    c->setPrimitiveTopology(GfxTopology::TriangleStrip);
    ASSERT_EQ(p->clearRenderTargetView(rtv, {0, 0, 1, 1}), GfxOk);
    ASSERT_EQ(p->signal(written, 3), GfxOk);
    ASSERT_EQ(c->draw(4, 0), GfxOk);
    EXPECT_EQ(GfxValidation::failureCount(), ++failures);
    EXPECT_TRUE(GfxValidation::lastFailure().contains("samples shared texture"));
    ASSERT_EQ(c->wait(openedFence, 3), GfxOk);
    ASSERT_EQ(c->draw(4, 0), GfxOk);
    EXPECT_EQ(GfxValidation::failureCount(), failures);
    c->clearState();

    // A texture created without the shared flag cannot be opened at all.
    const GfxTexturePtr privateTexture =
        makeTexture(*producer, rgba8Desc(4, 4, GfxBindShaderResource));
    GfxTexturePtr notOpened;
    EXPECT_EQ(consumer->openSharedTexture(privateTexture, &notOpened), GfxErrorInvalidArg);
    EXPECT_FALSE(notOpened);
}

TEST(GfxFenceThreads, AProducerAndTwoConsumersOnTheirOwnThreadsKeepEveryFrameIntact)
{
    constexpr int frames = 48;
    constexpr int ring = 4;
    constexpr int consumers = 2;
    GfxValidation::setEnabled(true);
    const int failuresBefore = GfxValidation::failureCount();

    std::mutex mutex;
    std::condition_variable changed;
    std::array<GfxTexturePtr, ring> ringTextures;
    GfxFencePtr produced;
    std::array<GfxFencePtr, consumers> copyFences;
    int readyConsumers = 0;
    int published = 0;
    std::array<int, consumers> copied{};
    std::array<int, consumers> wrongFrames{};
    std::array<int, consumers> readFrames{};

    auto colourOf = [](int n) {
        return std::array<quint8, 4>{quint8(n), quint8(255 - n), quint8(n * 3), 255};
    };

    std::thread producerThread([&] {
        const GfxDevicePtr device = makeTestDevice();
        GfxContext *ctx = device->immediateContext();
        std::array<GfxTextureViewPtr, ring> targets;
        {
            std::lock_guard lock(mutex);
            for (int i = 0; i < ring; ++i) {
                ringTextures[size_t(i)] = makeTexture(
                    *device,
                    rgba8Desc(16, 16, GfxBindRenderTarget | GfxBindShaderResource, GfxMiscShared));
                targets[size_t(i)] = makeRenderTarget(*device, ringTextures[size_t(i)]);
            }
            device->createFence(0, GfxDevice::FenceSharing::Shared, &produced);
        }
        changed.notify_all();
        std::array<GfxFencePtr, consumers> openedCopyFences;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return readyConsumers == consumers; });
            for (int c = 0; c < consumers; ++c)
                device->openSharedFence(copyFences[size_t(c)], &openedCopyFences[size_t(c)]);
        }
        for (int n = 1; n <= frames; ++n) {
            if (n > ring) {
                // The ring slot is free once both consumers copied the frame that was in it;
                // the CPU only learns that they queued the copy, the GPU waits for it.
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] {
                    return std::all_of(copied.begin(), copied.end(),
                                       [&](int done) { return done >= n - ring; });
                });
                lock.unlock();
                for (const GfxFencePtr &f : openedCopyFences)
                    ctx->wait(f, quint64(n - ring));
            }
            const std::array<quint8, 4> c = colourOf(n);
            ctx->clearRenderTargetView(targets[size_t(n % ring)],
                                       {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, 1.0f});
            ctx->signal(produced, quint64(n));
            {
                std::lock_guard lock(mutex);
                published = n;
            }
            changed.notify_all();
        }
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] {
            return std::all_of(copied.begin(), copied.end(),
                               [&](int done) { return done == frames; });
        });
    });

    auto consumerBody = [&](int index) {
        const GfxDevicePtr device = makeTestDevice();
        GfxContext *ctx = device->immediateContext();
        std::array<GfxTexturePtr, ring> opened;
        GfxFencePtr producedHere;
        GfxFencePtr copyFence;
        device->createFence(0, GfxDevice::FenceSharing::Shared, &copyFence);
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return produced != nullptr; });
            for (int i = 0; i < ring; ++i)
                device->openSharedTexture(ringTextures[size_t(i)], &opened[size_t(i)]);
            device->openSharedFence(produced, &producedHere);
            copyFences[size_t(index)] = copyFence;
            ++readyConsumers;
        }
        changed.notify_all();
        const GfxTexturePtr own = makeTexture(*device, rgba8Desc(16, 16, GfxBindShaderResource));
        GfxTextureDesc sd = rgba8Desc(16, 16, {});
        sd.usage = GfxUsage::Staging;
        sd.cpuAccessFlags = GfxCpuAccessRead;
        const GfxTexturePtr staging = makeTexture(*device, sd);
        for (int n = 1; n <= frames; ++n) {
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return published >= n; });
            }
            ctx->wait(producedHere, quint64(n));
            ctx->copyResource(own, opened[size_t(n % ring)]);
            ctx->signal(copyFence, quint64(n));
            {
                std::lock_guard lock(mutex);
                copied[size_t(index)] = n;
            }
            changed.notify_all();
            ctx->copyResource(staging, own);
            GfxMappedSubresource mapped;
            if (ctx->map(staging, 0, GfxMapType::Read, {}, &mapped) == GfxOk) {
                ++readFrames[size_t(index)];
                if (!allPixelsAre(QByteArray(static_cast<const char *>(mapped.data), 16 * 16 * 4),
                                  colourOf(n)))
                    ++wrongFrames[size_t(index)];
                ctx->unmap(staging, 0);
            }
        }
    };
    std::thread first(consumerBody, 0);
    std::thread second(consumerBody, 1);
    first.join();
    second.join();
    producerThread.join();

    for (int c = 0; c < consumers; ++c) {
        EXPECT_EQ(readFrames[size_t(c)], frames) << "consumer " << c;
        EXPECT_EQ(wrongFrames[size_t(c)], 0) << "consumer " << c;
    }
    EXPECT_EQ(GfxValidation::failureCount(), failuresBefore)
        << GfxValidation::lastFailure().toStdString();
}

TEST(GfxOtherDisplay, ASeparateShareGroupCannotUseTheNamesOfTheProcessDisplay)
{
    const GfxDisplayPtr process = GfxDisplay::instance();
    ASSERT_TRUE(process);
    QString error;
    const GfxDisplayPtr other = GfxDisplay::openSeparate(nullptr, &error);
    ASSERT_TRUE(other) << error.toStdString();
    EXPECT_EQ(other->kind(), GfxDisplay::Kind::EglDevice);
    EXPECT_EQ(other->eglDevice(), process->eglDevice()); // one card, two share groups
    EXPECT_GE(other->ordinal(), 1);
    if (process->luid() != 0) {
        EXPECT_NE(other->luid(), process->luid());
        EXPECT_EQ(other->luid() & 0x00FFFFFFFFFFFFFFull, process->luid());
    }

    const GfxDevicePtr here = makeTestDevice(process);
    const GfxDevicePtr there = makeTestDevice(other);
    ASSERT_TRUE(here && there);
    EXPECT_NE(here->adapterLuid() == 0 ? 1 : here->adapterLuid(), there->adapterLuid());
    const GfxTexturePtr frame = makeTexture(
        *here, rgba8Desc(8, 8, GfxBindRenderTarget | GfxBindShaderResource, GfxMiscShared));
    GfxFencePtr fence;
    ASSERT_EQ(here->createFence(0, GfxDevice::FenceSharing::Shared, &fence), GfxOk);

    GfxTexturePtr opened;
    EXPECT_EQ(there->openSharedTexture(frame, &opened), GfxErrorUnsupported);
    EXPECT_FALSE(opened);
    GfxFencePtr openedFence;
    EXPECT_EQ(there->openSharedFence(fence, &openedFence), GfxErrorUnsupported);
    const GfxTexturePtr own = makeTexture(*there, rgba8Desc(8, 8, GfxBindShaderResource));
    EXPECT_EQ(there->immediateContext()->copyResource(own, frame), GfxErrorInvalidArg);
    GfxTextureViewPtr view;
    EXPECT_EQ(there->createShaderResourceView(frame, &view), GfxErrorInvalidArg);
}

} // namespace

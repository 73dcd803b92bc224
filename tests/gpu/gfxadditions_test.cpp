// 3D textures, instanced draws, append counters, buffer clears, timer queries and tiled textures.
#include "gfxtestsupport.h"

#include "gpu/shadercompiler.h"
#include "platform/gfx/gfxbuffer.h"
#include "platform/gfx/gfxsampler.h"
#include "platform/gfx/gfxtimerquery.h"
#include "platform/gfx/shader.h"

#include <QList>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{

const char *const kShaders = R"(#version 450 core
layout(std430, binding = 0) buffer Out { vec4 values[]; };

#if defined(csSample3D)
layout(local_size_x = 1) in;
layout(binding = 0) uniform sampler3D lut;
layout(std140, binding = 0) uniform Coords { vec4 coords[4]; };
void csSample3D()
{
    // Exact texels first, then filtered samples at the given coordinates.
    values[0] = texelFetch(lut, ivec3(0, 0, 0), 0);
    values[1] = texelFetch(lut, ivec3(3, 2, 1), 0);
    values[2] = texelFetch(lut, ivec3(1, 2, 0), 0);
    for (int i = 0; i < 4; ++i)
        values[3 + i] = textureLod(lut, coords[i].xyz, 0.0);
}
#endif

#if defined(csAppend)
layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = 0, offset = 0) uniform atomic_uint appended;
void csAppend()
{
    // Cells whose x and y are both even append their position.
    const uvec2 p = gl_GlobalInvocationID.xy;
    if ((p.x & 1u) != 0u || (p.y & 1u) != 0u)
        return;
    const uint slot = atomicCounterIncrement(appended);
    if (slot < uint(values.length()))
        values[slot] = vec4(p, 0.0, 1.0);
}
#endif

#ifdef ZM_VERTEX
out gl_PerVertex { vec4 gl_Position; };
void vsInstances()
{
    // Instance i is the quad of column i of a 4-column target; vertices 0..3 make a strip.
    const int v = gl_VertexID;
    const float x0 = -1.0 + 0.5 * float(gl_InstanceID);
    const float x = (v == 1 || v == 3) ? x0 + 0.5 : x0;
    const float y = (v == 2 || v == 3) ? -1.0 : 1.0;
    gl_Position = vec4(x, y, 0.0, 1.0);
}
#endif

#ifdef ZM_PIXEL
layout(location = 0) out vec4 outColour;
void psWhite()
{
    outColour = vec4(1.0);
}
#endif
)";

class GfxAdditionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        device = makeTestDevice();
        ASSERT_TRUE(device);
        ctx = device->immediateContext();
    }
    void TearDown() override
    {
        ctx->clearState();
        ctx = nullptr;
        device.reset();
    }

    GfxBufferPtr storage(int bytes, int stride, GfxMiscFlags extra = {})
    {
        GfxBufferDesc d;
        d.byteWidth = bytes;
        d.usage = GfxUsage::Default;
        d.bindFlags = GfxBindShaderResource | GfxBindUnorderedAccess;
        d.miscFlags = GfxMiscBufferStructured | extra;
        d.structureByteStride = stride;
        GfxBufferPtr b;
        EXPECT_EQ(device->createBuffer(d, nullptr, &b), GfxOk);
        return b;
    }

    QByteArray readBuffer(const GfxBufferPtr &buffer)
    {
        GfxBufferDesc d;
        d.byteWidth = buffer->byteWidth();
        d.usage = GfxUsage::Staging;
        d.cpuAccessFlags = GfxCpuAccessRead;
        GfxBufferPtr staging;
        EXPECT_EQ(device->createBuffer(d, nullptr, &staging), GfxOk);
        EXPECT_EQ(ctx->copyResource(staging, buffer), GfxOk);
        GfxMappedSubresource m;
        EXPECT_EQ(ctx->map(staging, 0, GfxMapType::Read, {}, &m), GfxOk);
        const QByteArray bytes(static_cast<const char *>(m.data), qsizetype(d.byteWidth));
        ctx->unmap(staging, 0);
        return bytes;
    }

    GfxDevicePtr device;
    GfxContext *ctx = nullptr;
};

// Texel (x, y, z) of the 4 x 3 x 2 test volume.
std::array<float, 4> texel(int x, int y, int z)
{
    return {float(x) / 3.0f, float(y) / 2.0f, float(z), 0.25f * float(x + y + z)};
}

} // namespace

TEST_F(GfxAdditionsTest, ThreeDTexturesKeepRowAndSlicePitchesAndFilterOnEveryAxis)
{
    // Padded rows (6 texels) and slices (4 rows) show that both pitches are honoured.
    const int w = 4, h = 3, d = 2, rowTexels = 6, sliceRows = 4;
    std::vector<float> data(size_t(rowTexels * sliceRows * d * 4), -7.0f);
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const auto t = texel(x, y, z);
                std::memcpy(&data[size_t(((z * sliceRows + y) * rowTexels + x) * 4)], t.data(), 16);
            }
    GfxTextureDesc desc;
    desc.width = w;
    desc.height = h;
    desc.depth = d;
    desc.format = GfxFormat::RGBA32Float;
    desc.usage = GfxUsage::Immutable;
    desc.bindFlags = GfxBindShaderResource;
    const GfxSubresourceData init{data.data(), rowTexels * 16, rowTexels * 16 * sliceRows};
    GfxTexturePtr volume;
    ASSERT_EQ(device->createTexture3D(desc, &init, &volume), GfxOk);
    EXPECT_EQ(volume->byteSize(), qint64(w * h * d * 16));
    GfxTextureViewPtr view;
    ASSERT_EQ(device->createShaderResourceView(volume, &view), GfxOk);
    GfxSamplerDesc sd;
    sd.addressU = sd.addressV = sd.addressW = GfxAddressMode::Clamp;
    GfxSamplerPtr sampler;
    ASSERT_EQ(device->createSampler(sd, &sampler), GfxOk);

    // Texel centres are exact; (0.5, 0.5, 0.5) lies between all of them on z and between
    // columns 1 and 2 and on row 1; beyond the edge clamps.
    const float coords[16] = {0.625f, 0.5f,  0.25f, 0, 0.5f,   0.5f,       0.5f,  0,
                              2.0f,   -1.0f, 9.0f,  0, 0.125f, 0.8333333f, 0.75f, 0};
    const float expected[4][4] = {
        {texel(2, 1, 0)[0], texel(2, 1, 0)[1], texel(2, 1, 0)[2], texel(2, 1, 0)[3]},
        {0.5f, 0.5f, 0.5f, 0.75f},
        {1.0f, 0.0f, 1.0f, 0.25f * 4.0f},
        {0.0f, 1.0f, 1.0f, 0.25f * 3.0f}};
    GfxBufferDesc cd;
    cd.byteWidth = sizeof coords;
    cd.usage = GfxUsage::Immutable;
    cd.bindFlags = GfxBindConstantBuffer;
    const GfxSubresourceData cinit{coords, 0, 0};
    GfxBufferPtr constants;
    ASSERT_EQ(device->createBuffer(cd, &cinit, &constants), GfxOk);
    const GfxBufferPtr out = storage(7 * 16, 16);
    const auto cs = createComputeShader(device.get(), kShaders, "csSample3D");
    ASSERT_TRUE(cs);
    ctx->setComputeShader(cs->program());
    ctx->setShaderResource(0, view);
    ctx->setSampler(0, sampler);
    ctx->setConstantBuffer(0, constants);
    ctx->setStorageBuffer(0, out);
    ASSERT_EQ(ctx->dispatch(1, 1, 1), GfxOk);
    const QByteArray bytes = readBuffer(out);
    const float *v = reinterpret_cast<const float *>(bytes.constData());
    for (int c = 0; c < 4; ++c) {
        EXPECT_FLOAT_EQ(v[0 * 4 + c], texel(0, 0, 0)[size_t(c)]);
        EXPECT_FLOAT_EQ(v[1 * 4 + c], texel(3, 2, 1)[size_t(c)]);
        EXPECT_FLOAT_EQ(v[2 * 4 + c], texel(1, 2, 0)[size_t(c)]);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(v[(3 + i) * 4 + c], expected[i][c], 1e-3) << i << " " << c;
    }
}

TEST_F(GfxAdditionsTest, ThreeDDescsThatCannotWorkAreRefused)
{
    GfxTextureDesc desc;
    desc.width = desc.height = desc.depth = 4;
    desc.format = GfxFormat::RGBA32Float;
    desc.bindFlags = GfxBindShaderResource;
    GfxTexturePtr t;
    EXPECT_EQ(device->createTexture2D(desc, nullptr, &t), GfxErrorInvalidArg);
    GfxTextureDesc mips = desc;
    mips.mipLevels = 2;
    EXPECT_EQ(device->createTexture3D(mips, nullptr, &t), GfxErrorInvalidArg);
    GfxTextureDesc target = desc;
    target.bindFlags |= GfxBindRenderTarget;
    EXPECT_EQ(device->createTexture3D(target, nullptr, &t), GfxErrorInvalidArg);
    GfxTextureDesc immutable = desc;
    immutable.usage = GfxUsage::Immutable;
    EXPECT_EQ(device->createTexture3D(immutable, nullptr, &t), GfxErrorInvalidArg);
    GfxTextureDesc huge = desc;
    huge.depth = device->capabilities().max3DTextureSize + 1;
    EXPECT_NE(device->createTexture3D(huge, nullptr, &t), GfxOk);
    EXPECT_FALSE(t);
    EXPECT_EQ(device->createTexture3D(desc, nullptr, &t), GfxOk);
    EXPECT_EQ(t->byteSize(), 4 * 4 * 4 * 16);
}

TEST_F(GfxAdditionsTest, InstancedDrawRepeatsTheVerticesPerInstance)
{
    const GfxTexturePtr target = makeTexture(*device, rgba8Desc(8, 2, GfxBindRenderTarget));
    const GfxTextureViewPtr rtv = makeRenderTarget(*device, target);
    const auto vs = createVertexShader(device.get(), kShaders, "vsInstances");
    const auto ps = createPixelShader(device.get(), kShaders, "psWhite");
    ASSERT_TRUE(vs && ps);
    // Three of four columns: pixels 0..5 white, 6..7 black, on both rows.
    for (const auto &[instances, start, whiteColumns] :
         {std::tuple{3, 0, 6}, std::tuple{0, 0, 0}, std::tuple{2, 1, 4}}) {
        ASSERT_EQ(ctx->clearRenderTargetView(rtv, {0, 0, 0, 1}), GfxOk);
        ctx->setRenderTarget(rtv);
        ctx->setVertexShader(vs->program());
        ctx->setPixelShader(ps->program());
        ctx->setPrimitiveTopology(GfxTopology::TriangleStrip);
        ASSERT_EQ(ctx->drawInstanced(4, instances, 0, start), GfxOk);
        QByteArray pixels;
        ASSERT_EQ(ctx->readSubresource(target, 0, &pixels), GfxOk);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(quint8(pixels[(y * 8 + x) * 4]), x < whiteColumns ? 255 : 0)
                    << instances << " " << x;
    }
    EXPECT_EQ(ctx->drawInstanced(4, -1, 0, 0), GfxErrorInvalidArg);
}

TEST_F(GfxAdditionsTest, AppendCounterCountsResetsAndCopiesIntoABuffer)
{
    const GfxBufferPtr points = storage(256 * 16, 16, GfxMiscBufferAppendCounter);
    ASSERT_TRUE(points->hasAppendCounter());
    GfxBufferDesc cd;
    cd.byteWidth = 16;
    cd.usage = GfxUsage::Default;
    cd.bindFlags = GfxBindShaderResource;
    GfxBufferPtr counts;
    ASSERT_EQ(device->createBuffer(cd, nullptr, &counts), GfxOk);
    ASSERT_EQ(ctx->clearBuffer(counts, 0xdeadbeefu), GfxOk);
    const auto cs = createComputeShader(device.get(), kShaders, "csAppend");
    ASSERT_TRUE(cs);
    ctx->setComputeShader(cs->program());

    // 16 x 16 threads: 64 even cells. A second run without a reset adds to the count; with a
    // reset to 5 it starts there.
    for (const auto &[reset, expected] :
         {std::pair{0, 64u}, std::pair{-1, 128u}, std::pair{5, 69u}}) {
        ctx->setAppendBuffer(0, points, reset);
        ASSERT_EQ(ctx->dispatch(2, 2, 1), GfxOk);
        ASSERT_EQ(ctx->copyStructureCount(counts, 4, points), GfxOk);
        const QByteArray bytes = readBuffer(counts);
        quint32 words[4];
        std::memcpy(words, bytes.constData(), sizeof words);
        EXPECT_EQ(words[1], expected) << reset;
        EXPECT_EQ(words[0], 0xdeadbeefu);
        EXPECT_EQ(words[2], 0xdeadbeefu);
    }
    // Every appended point is an even cell.
    const QByteArray stored = readBuffer(points);
    const float *v = reinterpret_cast<const float *>(stored.constData());
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(int(v[i * 4]) % 2, 0);
        EXPECT_EQ(int(v[i * 4 + 1]) % 2, 0);
        EXPECT_EQ(v[i * 4 + 3], 1.0f);
    }

    const GfxBufferPtr plain = storage(64, 16);
    EXPECT_FALSE(plain->hasAppendCounter());
    EXPECT_EQ(ctx->copyStructureCount(counts, 0, plain), GfxErrorInvalidArg);
    EXPECT_EQ(ctx->copyStructureCount(counts, 14, points), GfxErrorInvalidArg);
    GfxBufferDesc bad;
    bad.byteWidth = 64;
    bad.usage = GfxUsage::Default;
    bad.bindFlags = GfxBindShaderResource;
    bad.miscFlags = GfxMiscBufferAppendCounter;
    GfxBufferPtr refused;
    EXPECT_EQ(device->createBuffer(bad, nullptr, &refused), GfxErrorInvalidArg);
}

TEST_F(GfxAdditionsTest, BufferClearFillsEveryWord)
{
    const GfxBufferPtr b = storage(64, 16);
    ASSERT_EQ(ctx->clearBuffer(b, 0x01020304u), GfxOk);
    const QByteArray bytes = readBuffer(b);
    for (int i = 0; i < 16; ++i) {
        quint32 word = 0;
        std::memcpy(&word, bytes.constData() + i * 4, 4);
        EXPECT_EQ(word, 0x01020304u);
    }
    GfxBufferDesc dyn;
    dyn.byteWidth = 16;
    dyn.usage = GfxUsage::Dynamic;
    dyn.bindFlags = GfxBindConstantBuffer;
    dyn.cpuAccessFlags = GfxCpuAccessWrite;
    GfxBufferPtr dynamic;
    ASSERT_EQ(device->createBuffer(dyn, nullptr, &dynamic), GfxOk);
    EXPECT_EQ(ctx->clearBuffer(dynamic, 0), GfxErrorInvalidArg);
    EXPECT_EQ(ctx->clearBuffer(nullptr, 0), GfxErrorInvalidArg);
}

TEST_F(GfxAdditionsTest, TimerMeasuresTheWorkBetweenItsEnds)
{
    ASSERT_TRUE(device->capabilities().timerQueries);
    GfxTimerQueryPtr timer;
    ASSERT_EQ(device->createTimerQuery(&timer), GfxOk);
    quint64 ns = 1;
    EXPECT_EQ(timer->elapsedNs(true, &ns), GfxErrorInvalidCall); // never ended
    EXPECT_EQ(ns, 0u);
    const GfxTexturePtr target = makeTexture(*device, rgba8Desc(256, 256, GfxBindRenderTarget));
    const GfxTextureViewPtr rtv = makeRenderTarget(*device, target);
    ASSERT_EQ(ctx->beginTimer(timer), GfxOk);
    GfxTimerQueryPtr second;
    ASSERT_EQ(device->createTimerQuery(&second), GfxOk);
    ASSERT_EQ(ctx->beginTimer(second), GfxOk);              // timers may overlap
    EXPECT_EQ(ctx->beginTimer(second), GfxErrorInvalidArg); // but each runs once at a time
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(ctx->clearRenderTargetView(rtv, {float(i) / 20.0f, 0, 0, 1}), GfxOk);
    ASSERT_EQ(ctx->endTimer(timer), GfxOk);
    EXPECT_EQ(ctx->endTimer(timer), GfxErrorInvalidArg);
    ASSERT_EQ(ctx->endTimer(second), GfxOk);
    ASSERT_EQ(timer->elapsedNs(true, &ns), GfxOk);
    EXPECT_GT(ns, 0u);
    EXPECT_LT(ns, 60ull * 1000 * 1000 * 1000);
    quint64 inner = 0;
    ASSERT_EQ(second->elapsedNs(true, &inner), GfxOk);
    EXPECT_LT(inner, 60ull * 1000 * 1000 * 1000);
    const GfxResult noWait = timer->elapsedNs(false, &ns);
    EXPECT_EQ(noWait, GfxOk); // already waited for once
}

TEST_F(GfxAdditionsTest, TiledTexturesFollowTheSparseCapability)
{
    GfxTextureDesc desc =
        rgba8Desc(512, 512, GfxBindRenderTarget | GfxBindShaderResource, GfxMiscTiled);
    GfxTexturePtr tiled;
    int pageW = -1, pageH = -1;
    const bool sparse = device->capabilities().sparseTextures;
    EXPECT_EQ(device->sparsePageSize(GfxFormat::RGBA8Unorm, &pageW, &pageH), sparse);
    if (!sparse) {
        // llvmpipe: no pages, no tiled textures.
        EXPECT_EQ(pageW, 0);
        EXPECT_EQ(pageH, 0);
        EXPECT_EQ(device->createTexture2D(desc, nullptr, &tiled), GfxErrorUnsupported);
        EXPECT_FALSE(tiled);
        const GfxTexturePtr plain = makeTexture(*device, rgba8Desc(64, 64, GfxBindRenderTarget));
        EXPECT_EQ(ctx->commitTiles(plain, 0, QRect(0, 0, 64, 64), true), GfxErrorInvalidArg);
        return;
    }
    ASSERT_GT(pageW, 0);
    ASSERT_EQ(device->createTexture2D(desc, nullptr, &tiled), GfxOk);
    EXPECT_EQ(ctx->commitTiles(tiled, 0, QRect(1, 1, 10, 10), true), GfxOk);
    const GfxTextureViewPtr rtv = makeRenderTarget(*device, tiled);
    ASSERT_EQ(ctx->clearRenderTargetView(rtv, {0, 1, 0, 1}), GfxOk);
    QByteArray pixels;
    ASSERT_EQ(ctx->readSubresource(tiled, 0, &pixels), GfxOk);
    EXPECT_EQ(quint8(pixels[1]), 255); // the committed first page holds the clear
    EXPECT_EQ(ctx->commitTiles(tiled, 0, QRect(0, 0, 512, 512), false), GfxOk);
    EXPECT_EQ(ctx->commitTiles(tiled, 3, QRect(0, 0, 1, 1), true), GfxErrorInvalidArg);
}

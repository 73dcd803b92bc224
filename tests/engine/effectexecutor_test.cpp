#include "engine/effectbuffers.h"
#include "engine/effectexecutor.h"
#include "gpu/fxhistory.h"
#include "gpu/shadercompiler.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxdisplay.h"
#include "platform/gfx/gfxsampler.h"
#include "platform/gfx/gfxtexture.h"
#include "platform/gfx/gfxtextureview.h"
#include "platform/gfx/gfxvalidation.h"
#include "platform/gfx/shader.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace
{

using Rgba = std::array<int, 4>;

// A pixel shader that shows what arrived: mode 1 writes constants, 2 samples histTex (slot 3),
// 4 ringTex (slot 4), anything else the source picture.
const char *const probeShader = R"(#version 450 core
layout(std140, binding = 1) uniform FxBlock {
    vec4 fxA; vec4 fxB; vec4 fxC; vec4 fxD; vec4 fxE; vec4 fxF; vec4 fxG; vec4 fxH; vec4 fxI;
    vec4 fxJ; vec4 fxK[17];
};
layout(binding = 0) uniform sampler2D tex;
layout(binding = 2) uniform sampler2D audTex;
layout(binding = 3) uniform sampler2D histTex;
layout(binding = 4) uniform sampler2D ringTex;
layout(location = 0) in vec2 vUv;
layout(location = 0) out vec4 outColor;
// Stand-ins for psFx and psBlur that make the executor's plumbing visible: every mode writes
// what it was given in a way a test can read back from one pixel.
void psOps()
{
    const int mode = int(floor(fxA.x + 0.5));
    const vec4 s = texture(tex, vUv);
    if (mode == 90)
        outColor = vec4(s.rgb + fxA.y, s.a);
    else if (mode == 91)
        outColor = vec4(s.rgb * fxA.y, s.a);
    else if (mode == 3)
        outColor = s;
    else if (mode == 17)
        outColor = vec4(fxD.z, fxE.x, fxF.y, fxG.x);
    else if (mode == 31)
        outColor = vec4(fxD.x, fxE.x, fxF.y, fxH.x);
    else if (mode == 54)
        outColor = vec4(fxE.z, fxF.z, fxG.y, fxF.w * 0.5);
    else if (mode == 68)
        outColor = fxK[16];
    else if (mode == 55)
        outColor = vec4(fxA.w, texture(histTex, vUv).r, s.b, 1.0);
    else if (mode == 58)
        outColor = fxA.w < 0.5 ? vec4(s.r * fxA.y, s.g, 0.0, 1.0)
                               : vec4(s.r, s.g + texture(histTex, vUv).g * fxC.z,
                                      s.b + 4.0 / 255.0, 1.0);
    else if (mode == 60)
        outColor = texture(histTex, vUv);
    else if (mode == 56 || mode == 59 || mode == 63)
        outColor = vec4(fxA.x / 255.0, fxA.y, texture(histTex, vUv).r, 1.0);
    else if (mode == 64)
        outColor = vec4(fxA.y * 0.1, texture(ringTex, vUv).r, texture(histTex, vUv).g, 1.0);
    else if (mode == 201)
        outColor = vec4(fxA.y, fxA.z, 0.0, 1.0);
    else if (mode == 41)
        outColor = vec4(texelFetch(audTex, ivec2(0, 0), 0).r, texelFetch(audTex, ivec2(0, 1), 0).r,
                        texelFetch(audTex, ivec2(511, 1), 0).r, 1.0);
    else
        outColor = vec4(fxA.x / 255.0, fxA.y, fxB.z, fxC.x);
}

void psBlurOps()
{
    const vec4 s = texture(tex, vUv);
    outColor = s + vec4(fxA.x * 0.1, fxA.y * 0.2, fxA.z * 0.01 + fxB.z + fxC.x, 0.0);
}

void psProbe()
{
    const int mode = int(floor(fxA.x + 0.5));
    if (mode == 1)
        outColor = vec4(fxA.y, fxB.x * 16.0, fxC.z, fxK[16].w);
    else if (mode == 2)
        outColor = texture(histTex, vUv);
    else if (mode == 4)
        outColor = texture(ringTex, vUv);
    else
        outColor = texture(tex, vUv);
}
)";

class EffectExecutorTest : public ::testing::Test
{
protected:
    static constexpr int kSize = 16;

    void SetUp() override
    {
        GfxValidation::setEnabled(true);
        ASSERT_EQ(GfxDevice::create(GfxDisplay::instance(), {}, nullptr, 0, &m_device), GfxOk);
        m_context = m_device->immediateContext();
        ASSERT_TRUE(m_executor.load(m_device.get()));
        m_pair = makePair();
        GfxSamplerPtr sampler;
        ASSERT_EQ(m_device->createSampler(GfxSamplerDesc{}, &sampler), GfxOk);
        m_context->setSampler(0, sampler);
    }

    void TearDown() override
    {
        m_executor.release();
        m_pair.reset();
    }

    EffectPair makePair()
    {
        EffectPair pair;
        for (int i = 0; i < 2; ++i) {
            GfxTextureDesc desc;
            desc.width = kSize;
            desc.height = kSize;
            desc.format = GfxFormat::RGBA8Unorm;
            desc.bindFlags = GfxBindRenderTarget | GfxBindShaderResource;
            EXPECT_EQ(m_device->createTexture2D(desc, nullptr, &pair.textures[i]), GfxOk);
            EXPECT_EQ(m_device->createRenderTargetView(pair.textures[i], &pair.targets[i]), GfxOk);
            EXPECT_EQ(m_device->createShaderResourceView(pair.textures[i], &pair.views[i]), GfxOk);
        }
        return pair;
    }

    void fill(int buffer, const Rgba &c)
    {
        m_context->clearRenderTargetView(
            m_pair.targets[buffer], {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, c[3] / 255.0f});
    }

    Rgba pixel(const GfxTexturePtr &texture, int x = 3, int y = 5)
    {
        QByteArray bytes;
        EXPECT_EQ(m_context->readSubresource(texture, 0, &bytes), GfxOk);
        const int at = (y * texture->width() + x) * 4;
        if (bytes.size() < at + 4)
            return {-1, -1, -1, -1};
        return {quint8(bytes[at]), quint8(bytes[at + 1]), quint8(bytes[at + 2]),
                quint8(bytes[at + 3])};
    }

    static bool near(const Rgba &a, const Rgba &b, int tolerance = 2)
    {
        for (size_t i = 0; i < 4; ++i) {
            if (std::abs(a[i] - b[i]) > tolerance)
                return false;
        }
        return true;
    }

    std::unique_ptr<GfxShader> probe()
    {
        return createPixelShader(m_device.get(), probeShader, "psProbe");
    }

    GfxDevicePtr m_device;
    GfxContext *m_context = nullptr;
    EffectExecutor m_executor;
    EffectPair m_pair;
};

TEST_F(EffectExecutorTest, LoadsBothEffectShaders)
{
    EXPECT_NE(m_executor.psFx(), nullptr);
    EXPECT_NE(m_executor.psBlur(), nullptr);
}

TEST_F(EffectExecutorTest, PassWritesTheOtherBufferAndFlipsTheIndex)
{
    fill(0, {40, 120, 200, 255});
    fill(1, {0, 0, 0, 0});
    // Invert by 0 is an identity copy whatever else the modes do.
    const float fxA[4] = {3, 0, 0, 0};
    float fxB[4];
    EffectExecutor::fxBFor(kSize, kSize, 0.0, fxB);
    const float fxC[4] = {0.5f, 0.5f, 0, 0};
    int index = 0;
    m_executor.runFxPass(m_executor.psFx(), fxA, fxB, fxC, m_pair.targets, m_pair.views, &index);
    EXPECT_EQ(index, 1);
    EXPECT_TRUE(near(pixel(m_pair.textures[1]), {40, 120, 200, 255}));
    EXPECT_TRUE(near(pixel(m_pair.textures[0]), {40, 120, 200, 255}));

    // And back again.
    fill(1, {10, 20, 30, 255});
    m_executor.runFxPass(m_executor.psFx(), fxA, fxB, fxC, m_pair.targets, m_pair.views, &index);
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(near(pixel(m_pair.textures[0]), {10, 20, 30, 255}));
}

TEST_F(EffectExecutorTest, NullShaderDoesNothing)
{
    fill(1, {0, 0, 0, 0});
    const float v[4] = {3, 0, 0, 0};
    int index = 0;
    m_executor.runFxPass(nullptr, v, v, v, m_pair.targets, m_pair.views, &index);
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(near(pixel(m_pair.textures[1]), {0, 0, 0, 0}));
}

TEST_F(EffectExecutorTest, ConstantsAndExtraTexturesArrive)
{
    const auto shader = probe();
    ASSERT_TRUE(shader);
    float fxB[4];
    EffectExecutor::fxBFor(kSize, kSize, 2.5, fxB);
    EXPECT_FLOAT_EQ(fxB[0], 1.0f / kSize);
    EXPECT_FLOAT_EQ(fxB[2], 2.5f);
    EXPECT_FLOAT_EQ(fxB[3], 1.0f);

    const float fxA[4] = {1, 0.25f, 0, 0};
    const float fxC[4] = {0.5f, 0.5f, 0.75f, 0};
    float cols[96] = {};
    cols[95] = 0.5f; // fxK[16].w
    int index = 0;
    m_executor.runFxPass(shader.get(), fxA, fxB, fxC, m_pair.targets, m_pair.views, &index, cols);
    EXPECT_TRUE(near(pixel(m_pair.textures[1]), {64, 255, 191, 128}));

    // A third texture bound at slot 3 (and at slot 4) for one pass only.
    EffectPair side = makePair();
    m_context->clearRenderTargetView(side.targets[0], {1.0f, 0.0f, 0.0f, 1.0f});
    FxPassTextures extra;
    extra.hist = side.views[0];
    const float hist[4] = {2, 0, 0, 0};
    m_executor.runFxPass(shader.get(), hist, fxB, fxC, m_pair.targets, m_pair.views, &index,
                         nullptr, &extra);
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(near(pixel(m_pair.textures[0]), {255, 0, 0, 255}));
    extra = {};
    extra.ring = side.views[0];
    const float ring[4] = {4, 0, 0, 0};
    m_executor.runFxPass(shader.get(), ring, fxB, fxC, m_pair.targets, m_pair.views, &index,
                         nullptr, &extra);
    EXPECT_TRUE(near(pixel(m_pair.textures[1]), {255, 0, 0, 255}));
}

TEST_F(EffectExecutorTest, EmptyOpListLeavesIndexAndPicture)
{
    fill(0, {1, 2, 3, 255});
    int index = 0;
    m_executor.runEffectOps({}, m_pair.targets, m_pair.views, &index, kSize, kSize, nullptr);
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(near(pixel(m_pair.textures[0]), {1, 2, 3, 255}));
}

// The executor with stand-in shaders, a history and a glow pair.
class EffectOpsTest : public EffectExecutorTest
{
protected:
    void SetUp() override
    {
        EffectExecutorTest::SetUp();
        m_ops = createPixelShader(m_device.get(), probeShader, "psOps");
        m_blurOps = createPixelShader(m_device.get(), probeShader, "psBlurOps");
        ASSERT_TRUE(m_ops && m_blurOps);
        m_executor.useShadersForTest(m_ops.get(), m_blurOps.get());
        m_glow = makePair();
        EffectOpInputs &in = m_executor.inputs();
        in.history = &m_history;
        in.glow = &m_glow;
        in.deckWord = 0x5a;
        in.time = 0.25;
    }

    void TearDown() override
    {
        effectRuntimeHooks() = EffectRuntimeHooks();
        m_history.clear();
        m_glow.reset();
        EffectExecutorTest::TearDown();
    }

    static EffectOpRecord op(int code, float a1 = 0, float a2 = 0, float a3 = 0,
                             std::initializer_list<float> cols = {}, quint32 key = 64)
    {
        EffectOpRecord r;
        r.code = EffectOpCode(code);
        r.a1 = a1;
        r.a2 = a2;
        r.a3 = a3;
        int i = 0;
        for (float c : cols)
            r.cols[i++] = c;
        r.key = key;
        return r;
    }

    // Runs `ops` on the pair with buffer 0 holding `start`; the index afterwards.
    int run(const QList<EffectOpRecord> &ops, const Rgba &start, const LayerRect *rect = nullptr)
    {
        fill(0, start);
        fill(1, {0, 0, 0, 0});
        int index = 0;
        m_executor.runEffectOps(ops, m_pair.targets, m_pair.views, &index, kSize, kSize, rect);
        return index;
    }

    Rgba result(int index) { return pixel(m_pair.textures[index]); }

    // The next tick of the effect time: the history's frame ends.
    void nextTick(double time)
    {
        m_history.endFrame();
        m_executor.inputs().time = time;
    }

    std::unique_ptr<GfxShader> m_ops;
    std::unique_ptr<GfxShader> m_blurOps;
    FxHistory m_history;
    EffectPair m_glow;
};

TEST_F(EffectOpsTest, OpsRunInListOrderOnThePingPongPair)
{
    const struct {
        QList<EffectOpRecord> ops;
        Rgba expected;
        int index;
    } cases[] = {
        {{op(90, 0.2f), op(91, 0.5f)}, {51, 51, 51, 255}, 0}, // (0.2 + 0.2) x 0.5
        {{op(91, 0.5f), op(90, 0.2f)}, {77, 77, 77, 255}, 0}, // 0.2 x 0.5 + 0.2
        {{op(90, 0.2f)}, {102, 102, 102, 255}, 1},
        {{op(90, 0.1f), op(90, 0.1f), op(90, 0.1f)}, {128, 128, 128, 255}, 1},
        {{op(66), op(67)}, {51, 51, 51, 255}, 0}, // handled by the layer pass
    };
    for (const auto &c : cases) {
        const int index = run(c.ops, {51, 51, 51, 255});
        EXPECT_EQ(index, c.index);
        EXPECT_TRUE(near(result(index), c.expected, 3))
            << result(index)[0] << " for " << c.ops.size() << " ops";
    }
}

TEST_F(EffectOpsTest, PlainModeGetsModeParametersTimeAndCentre)
{
    const int index = run({op(7, 0.5f, 0.1f, 0.2f)}, {0, 0, 0, 255});
    ASSERT_EQ(index, 1);
    EXPECT_TRUE(near(result(1), {7, 128, 64, 128}));
}

TEST_F(EffectOpsTest, PackedValuesOfTritoneCropMaskAndSliceEcho)
{
    LayerRect rect;
    rect.valid = true;
    rect.x0 = 0.25f;
    rect.y0 = 0.5f;
    rect.x1 = 0.75f;
    rect.y1 = 1.0f;
    rect.pivotX = 0.5f;
    rect.pivotY = 0.75f;
    rect.rotation = 90.0f;
    rect.aspect = 1.6f;
    const std::initializer_list<float> tritone = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f,
                                                  0.6f, 0.7f, 0.8f, 0.9f};
    const Rgba start = {9, 9, 9, 255};
    const struct {
        const char *name;
        EffectOpRecord op;
        const LayerRect *rect;
        Rgba expected;
        int index;
    } cases[] = {
        {"tritone", op(17, 0, 0, 0, tritone), nullptr, {77, 102, 204, 0}, 1},
        {"crop", op(31, 0, 0, 0, {45, 0, 0, 0, 0.1f}), &rect, {26, 200, 255, 128}, 1},
        {"crop without rect", op(31, 0, 0, 0, {45}), nullptr, start, 0},
        {"mask", op(54, 0, 0, 0.6f), &rect, {153, 0, 128, 204}, 1},
        {"mask without rect", op(54, 0, 0, 0.6f), nullptr, start, 0},
        {"sliceecho", op(68), &rect, {64, 128, 191, 255}, 1},
        {"sliceecho without rect", op(68), nullptr, {0, 0, 255, 255}, 1},
    };
    for (const auto &c : cases) {
        const int index = run({c.op}, start, c.rect);
        EXPECT_EQ(index, c.index) << c.name;
        const Rgba got = result(index);
        EXPECT_TRUE(near(got, c.expected))
            << c.name << ": " << got[0] << "," << got[1] << "," << got[2] << "," << got[3];
    }
}

TEST_F(EffectOpsTest, BlurRunsTwoDirectionsAboveTheThreshold)
{
    EXPECT_EQ(run({op(100, 0.05f)}, {0, 0, 0, 255}), 0);
    EXPECT_TRUE(near(result(0), {0, 0, 0, 255}));
    // Horizontal (1, 0, r) then vertical (0, 1, r), time and centre 0.
    EXPECT_EQ(run({op(100, 10.0f)}, {0, 0, 0, 255}), 0);
    EXPECT_TRUE(near(result(0), {26, 51, 51, 255}));
}

TEST_F(EffectOpsTest, GlowAddsTheBlurredBrightPassInPlace)
{
    EXPECT_EQ(run({op(200, 0.2f, 10.0f, 0.001f)}, {26, 26, 26, 255}), 0);
    EXPECT_TRUE(near(result(0), {26, 26, 26, 255}));

    // Bright pass (a1, a3) into glow buffer 1, blurred both ways, added onto buffer 0.
    EXPECT_EQ(run({op(200, 0.2f, 10.0f, 0.3f)}, {26, 26, 26, 255}), 0);
    EXPECT_TRUE(near(result(0), {102, 153, 77, 255}, 3));
    EXPECT_EQ(m_glow.index, 1);

    // Without a glow pair the op does nothing.
    m_executor.inputs().glow = nullptr;
    EXPECT_EQ(run({op(200, 0.2f, 10.0f, 0.3f)}, {26, 26, 26, 255}), 0);
    EXPECT_TRUE(near(result(0), {26, 26, 26, 255}));
}

TEST_F(EffectOpsTest, EchoCountIsClampedToOneToThirty)
{
    // Spacing 0 finds the frame just recorded for every echo: blue counts the echo passes.
    const struct {
        float count;
        int echoes;
    } cases[] = {{0, 1}, {3, 3}, {50, 30}};
    quint32 key = 64;
    for (const auto &c : cases) {
        const int index = run({op(58, 0.0f, c.count, 0, {1, 1}, key += 1000)}, {100, 0, 0, 255});
        EXPECT_EQ(index, (1 + c.echoes) % 2) << c.count;
        EXPECT_NEAR(result(index)[2], 4 * c.echoes, 2) << c.count;
    }
}

TEST_F(EffectOpsTest, EchoWeighsEarlierFramesByDecay)
{
    const QList<EffectOpRecord> ops = {op(58, -1.0f / 60.0f, 1, 0, {1.0f, 0.5f})};
    m_executor.inputs().time = 1.0;
    int index = run(ops, {102, 230, 0, 255});
    EXPECT_TRUE(near(result(index), {102, 230, 0, 255})); // nothing recorded before
    nextTick(1.0 + 1.0 / 60.0);
    index = run(ops, {102, 0, 0, 255});
    // The frame of 1/60 s ago with weight 0.5 / (1 + 0.5).
    EXPECT_TRUE(near(result(index), {102, 77, 4, 255}, 3));
}

TEST_F(EffectOpsTest, TrailsFeedTheLastResultBack)
{
    const QList<EffectOpRecord> ops = {op(55, 0.9f)};
    int index = run(ops, {0, 0, 0, 255});
    EXPECT_EQ(result(index)[0], 255); // no previous frame yet
    nextTick(0.25 + 1.0 / 60.0);
    index = run(ops, {0, 0, 0, 255});
    const Rgba got = result(index);
    EXPECT_EQ(got[0], 0);   // continues
    EXPECT_EQ(got[1], 255); // the stored result of the last tick
    nextTick(0.25 + 3.0 / 60.0);
    m_history.endFrame(); // a tick without the op
    index = run(ops, {0, 0, 0, 255});
    EXPECT_EQ(result(index)[0], 255);
}

TEST_F(EffectOpsTest, PosterizeTimeShowsTheHeldFrameWhileHolding)
{
    const QList<EffectOpRecord> ops = {op(60, 2.0f)};
    m_executor.inputs().time = 0.0;
    EXPECT_EQ(run(ops, {100, 0, 0, 255}), 0); // a new step: the frame itself
    nextTick(1.0 / 60.0);
    const int index = run(ops, {50, 0, 0, 255});
    EXPECT_EQ(index, 1);
    EXPECT_TRUE(near(result(index), {100, 0, 0, 255}));
}

TEST_F(EffectOpsTest, TimeDisplaceLooksBackByRate)
{
    EffectPair side = makePair();
    m_context->clearRenderTargetView(side.targets[0], {0.0f, 200 / 255.0f, 0.0f, 1.0f});
    m_executor.inputs().referenced = side.views[0];
    const QList<EffectOpRecord> ops = {op(64, 0.05f, 0, 1, {60})};
    int index = 0;
    for (int i = 0; i <= 3; ++i) {
        if (i > 0)
            nextTick(double(i) / 60.0);
        else
            m_executor.inputs().time = 0.0;
        index = run(ops, {10 * (i + 1), 0, 0, 255});
    }
    // Three looks back (rate 60 x 0.05 s), the last one at the first frame.
    EXPECT_EQ(index, 1);
    EXPECT_TRUE(near(result(index), {77, 10, 200, 255}));

    // Rate 0 only records.
    const EffectOpRecord still = op(64, 0.05f, 0, 1, {0}, 128);
    EXPECT_EQ(run({still}, {10, 0, 0, 255}), 0);
    EXPECT_EQ(m_history.ringFrames((quint64(0x5a) << 32) ^ 128), 1);
}

TEST_F(EffectOpsTest, GeneratorsKeepOrReplaceThePicture)
{
    const struct {
        EffectOpRecord op;
        Rgba expected;
    } cases[] = {
        {op(300, 0, 0, 0, {}), {0, 0, 0, 0}},
        {[] {
             EffectOpRecord r = op(300);
             r.cols[31] = 1;
             return r;
         }(),
         {40, 80, 120, 255}},
        {op(301, 0, 0, 0), {0, 0, 0, 0}},
        {op(301, 0, 0, NAN), {40, 80, 120, 255}},
        {op(302, 0, 0, 1), {40, 80, 120, 255}},
    };
    for (const auto &c : cases) {
        const int index = run({c.op}, {40, 80, 120, 255});
        EXPECT_EQ(index, 1) << int(c.op.code);
        EXPECT_TRUE(near(result(index), c.expected)) << int(c.op.code);
    }
}

TEST_F(EffectOpsTest, ParticleRecordAndBuffersGoToTheRuntime)
{
    struct Call {
        int code = 0;
        bool sourceIsPicture = false;
        bool targetIsCurrent = false;
        std::vector<quint32> record;
    };
    std::vector<Call> calls;
    effectRuntimeHooks().particleDraw =
        [&](EffectOpCode code, GfxDevice *, GfxContext *, quint64, const GfxTextureViewPtr &source,
            const GfxTextureViewPtr &target, int, int, double, double, const void *record) {
            Call call;
            call.code = int(code);
            call.sourceIsPicture = source == m_pair.views[0];
            call.targetIsCurrent = target == m_pair.targets[1];
            const quint32 *values = static_cast<const quint32 *>(record);
            call.record.assign(values, values + 35);
            calls.push_back(call);
            return true;
        };
    EffectOpRecord particles = op(300);
    particles.cols[26] = 7.9f;
    particles.cols[30] = 100; // below 1024: the default pool
    EffectOpRecord lightning = op(301, 0.5f, 3.7f, 1);
    lightning.cols[9] = 0;  // below 1: 1
    lightning.cols[23] = 5; // below 8: 48
    EffectOpRecord lattice = op(302, 0.25f, 2, 0);
    lattice.cols[4] = 10; // below 64: 900
    for (const EffectOpRecord &o : {particles, lightning, lattice})
        run({o}, {40, 80, 120, 255});
    ASSERT_EQ(calls.size(), 3u);
    for (const Call &call : calls) {
        EXPECT_TRUE(call.sourceIsPicture) << call.code;
        EXPECT_TRUE(call.targetIsCurrent) << call.code;
    }
    EXPECT_EQ(qint32(calls[0].record[26]), 7);
    EXPECT_EQ(qint32(calls[0].record[30]), 60000);
    EXPECT_EQ(qint32(calls[1].record[9]), 1);
    EXPECT_EQ(qint32(calls[1].record[23]), 48);
    float a1 = 0;
    std::memcpy(&a1, &calls[1].record[32], sizeof a1);
    EXPECT_FLOAT_EQ(a1, 0.5f);
    EXPECT_EQ(qint32(calls[1].record[33]), 3);
    EXPECT_EQ(qint32(calls[1].record[34]), 1);
    EXPECT_EQ(qint32(calls[2].record[4]), 900);
    EXPECT_EQ(qint32(calls[2].record[19]), 2);
    EXPECT_EQ(qint32(calls[2].record[20]), 0);
}

TEST_F(EffectOpsTest, RuntimeOpsWithoutRuntimeChangeNothing)
{
    for (int code : {30, 41, 56, 59, 63, 65, 400}) {
        EXPECT_EQ(run({op(code, 1, 1, 1)}, {5, 6, 7, 255}), 0) << code;
        EXPECT_TRUE(near(result(0), {5, 6, 7, 255})) << code;
    }
    // A LUT that is missing or of size 1 changes nothing either.
    effectRuntimeHooks().lutTexture = [](GfxDevice *, int, int *size) {
        *size = 1;
        return GfxTextureViewPtr();
    };
    EXPECT_EQ(run({op(30, 1, 0, 3)}, {5, 6, 7, 255}), 0);
}

TEST_F(EffectOpsTest, IsfFlipsOnlyWhenItDrew)
{
    bool answer = false;
    int shaderId = -1;
    effectRuntimeHooks().isfDraw =
        [&](GfxDevice *, GfxContext *, quint64, int id, const GfxTextureViewPtr &,
            const GfxTextureViewPtr &, const GfxShader *, const GfxBufferPtr &,
            const GfxSamplerPtr &, int, int, double, double, const float *, int) {
            shaderId = id;
            return answer;
        };
    EXPECT_EQ(run({op(400, 12.7f, 3)}, {5, 6, 7, 255}), 0);
    EXPECT_EQ(shaderId, 12);
    answer = true;
    EXPECT_EQ(run({op(400, 12.7f, 3)}, {5, 6, 7, 255}), 1);
}

TEST_F(EffectOpsTest, AudioMeterReadsBandsAndTheWaveOldestFirst)
{
    bool askedInput = false;
    effectRuntimeHooks().audioAnalysis = [&](bool input, float bands[64], float ring[512],
                                             int *writeIndex) {
        askedInput = input;
        bands[0] = 0.25f;
        ring[100] = 0.8f; // the oldest sample: the ring writes at 100 next
        ring[99] = 0.6f;  // the newest
        *writeIndex = 100;
        return true;
    };
    EffectOpRecord meter = op(41);
    meter.cols[12] = 1; // the audio input
    EXPECT_EQ(run({meter}, {0, 0, 0, 255}), 1);
    EXPECT_TRUE(askedInput);
    EXPECT_TRUE(near(result(1), {64, 204, 153, 255}));
}

TEST_F(EffectOpsTest, MatteAndReferencedLayerOpsRunWithThePreparedView)
{
    EffectPair side = makePair();
    m_context->clearRenderTargetView(side.targets[0], {0.5f, 0.0f, 0.0f, 1.0f});
    m_executor.inputs().matte = side.views[0];
    m_executor.inputs().referenced = side.views[0];
    // With the layer pass's view each runs one pass reading it at slot 3.
    for (int code : {56, 59, 63}) {
        EXPECT_EQ(run({op(code, 0.5f)}, {0, 0, 0, 255}), 1) << code;
        EXPECT_TRUE(near(result(1), {code, 128, 128, 255})) << code;
    }
}

} // namespace

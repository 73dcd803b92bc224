#include "effects/isflibrary.h"
#include "effects/isfruntime.h"
#include "engine/effectexecutor.h"
#include "engine/isfbudget.h"
#include "engine/shadertext.h"
#include "gpu/shadercompiler.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxdisplay.h"
#include "platform/gfx/gfxtexture.h"
#include "platform/gfx/shader.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace
{

constexpr int kSide = 16;

// A device, an input and an output texture and what the effect chain hands an ISF effect.
class IsfRuntimeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(GfxDevice::create(GfxDisplay::instance(), {}, nullptr, 0, &device), GfxOk);
        GfxTextureDesc d;
        d.width = d.height = kSide;
        d.format = GfxFormat::RGBA8Unorm;
        d.bindFlags = GfxBindShaderResource | GfxBindRenderTarget;
        ASSERT_EQ(device->createTexture2D(d, nullptr, &input), GfxOk);
        ASSERT_EQ(device->createTexture2D(d, nullptr, &output), GfxOk);
        ASSERT_EQ(device->createShaderResourceView(input, &inputView), GfxOk);
        ASSERT_EQ(device->createRenderTargetView(output, &outputTarget), GfxOk);
        GfxBufferDesc b;
        b.byteWidth = 160;
        b.usage = GfxUsage::Dynamic;
        b.bindFlags = GfxBindConstantBuffer;
        b.cpuAccessFlags = GfxCpuAccessWrite;
        ASSERT_EQ(device->createBuffer(b, nullptr, &constants), GfxOk);
        ASSERT_EQ(device->createSampler(GfxSamplerDesc{}, &sampler), GfxOk);
        const QByteArray base = baseShaderText();
        vs = createVertexShader(device.get(), base.constData(), "vsmain");
        ASSERT_TRUE(vs);
    }
    void TearDown() override
    {
        runtime.releaseAll();
        vs.reset();
    }

    void addShader(const char *name, const QByteArray &text)
    {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    bool draw(quint64 key, const char *shader)
    {
        return runtime.draw(device.get(), device->immediateContext(), key,
                            library.indexOfName(QLatin1String(shader)), inputView, outputTarget,
                            vs.get(), constants, sampler, kSide, kSide, 0.0, 1.0 / 60, nullptr, 0);
    }
    QByteArray readOutput()
    {
        QByteArray px;
        EXPECT_EQ(device->immediateContext()->readSubresource(output, 0, &px), GfxOk);
        return px;
    }

    QTemporaryDir dir;
    IsfLibrary library;
    IsfRuntime runtime;
    GfxDevicePtr device;
    GfxTexturePtr input, output;
    GfxTextureViewPtr inputView, outputTarget;
    GfxBufferPtr constants;
    GfxSamplerPtr sampler;
    std::unique_ptr<GfxShader> vs;
};

} // namespace

// The frame is premultiplied into a 16-bit buffer and back: a pass-through shader gives the
// straight-alpha input back within rounding, whatever the alpha; a keyed-out pixel is black.
TEST_F(IsfRuntimeTest, PassThroughKeepsStraightAlpha)
{
    addShader("pass.fs", "/*{}*/\nvoid main() { gl_FragColor = IMG_THIS_PIXEL(inputImage); }\n");
    addShader(
        "rgb.fs",
        "/*{}*/\nvoid main() { gl_FragColor = vec4(IMG_THIS_PIXEL(inputImage).rgb, 1.0); }\n");
    library.scan(dir.path());
    QByteArray img(kSide * kSide * 4, '\0');
    for (int i = 0; i < kSide * kSide; ++i) {
        const int alpha = (i * 17) % 256;
        img[i * 4 + 0] = char(200);
        img[i * 4 + 1] = char((i * 7) % 256);
        img[i * 4 + 2] = char(30);
        img[i * 4 + 3] = char(alpha);
    }
    device->immediateContext()->updateSubresource(input, 0, nullptr, img.constData(), kSide * 4);
    ASSERT_TRUE(draw(1, "pass"));
    const QByteArray out = readOutput();
    ASSERT_EQ(out.size(), img.size());
    for (int i = 0; i < kSide * kSide; ++i) {
        const int a = quint8(img[i * 4 + 3]);
        SCOPED_TRACE(i);
        EXPECT_NEAR(quint8(out[i * 4 + 3]), a, 1);
        if (a == 0) {
            EXPECT_EQ(quint8(out[i * 4 + 0]), 0);
            continue;
        }
        // Premultiplying in half floats loses little; dividing again by a small alpha grows it.
        const int tolerance = a >= 32 ? 2 : 6;
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(quint8(out[i * 4 + c]), quint8(img[i * 4 + c]), tolerance)
                << "channel " << c;
    }
    ASSERT_TRUE(draw(2, "rgb"));
    const QByteArray rgb = readOutput();
    for (int i = 0; i < kSide * kSide; ++i) {
        const double a = quint8(img[i * 4 + 3]) / 255.0;
        EXPECT_NEAR(quint8(rgb[i * 4 + 0]), std::floor(200 * a + 0.5), 2) << i;
        EXPECT_EQ(quint8(rgb[i * 4 + 3]), 255) << i;
    }
}

TEST_F(IsfRuntimeTest, BadShadersAreRefusedAndTheTargetKept)
{
    addShader("broken.fs", "/*{}*/\nvoid main() { gl_FragColor = nope(); }\n");
    QByteArray greedy = "/*{\"PASSES\": [";
    for (const char *t : {"a", "b", "c", "d"})
        greedy += "{\"TARGET\": \"" + QByteArray(t) +
                  "\", \"WIDTH\": \"$WIDTH*128\", \"HEIGHT\": \"$HEIGHT*128\", \"FLOAT\": true},";
    greedy += "{}]}*/\nvoid main() { gl_FragColor = vec4(1.0); }\n";
    addShader("greedy.fs", greedy);
    addShader("fits.fs", "/*{}*/\nvoid main() { gl_FragColor = vec4(1.0); }\n");
    library.scan(dir.path());
    device->immediateContext()->clearRenderTargetView(outputTarget, {0, 0, 1, 1});
    EXPECT_FALSE(draw(1, "broken"));
    EXPECT_FALSE(draw(1, "broken")); // remembered, not compiled again
    EXPECT_FALSE(draw(2, "nosuchshader"));
    const int greedyId = library.indexOfName("greedy");
    const int gen0 = isfBudgetGeneration();
    EXPECT_FALSE(draw(3, "greedy"));
    const QVariantMap entry = isfBudgetReport().value(QString::number(greedyId)).toMap();
    EXPECT_EQ(entry.value("needMb").toInt(), 256);
    EXPECT_EQ(entry.value("capMb").toInt(), 192);
    EXPECT_NE(isfBudgetGeneration(), gen0);
    const int gen1 = isfBudgetGeneration();
    EXPECT_FALSE(draw(3, "greedy"));
    EXPECT_EQ(isfBudgetGeneration(), gen1);
    const QByteArray px = readOutput();
    EXPECT_EQ(quint8(px[2]), 255);
    EXPECT_EQ(quint8(px[0]), 0);
    EXPECT_TRUE(draw(4, "fits"));
    EXPECT_FALSE(isfBudgetReport().contains(QString::number(library.indexOfName("fits"))));
    // A rescan renumbers the shaders: every refusal and instance goes.
    library.scan(dir.path());
    EXPECT_TRUE(draw(4, "fits"));
    EXPECT_FALSE(isfBudgetReport().contains(QString::number(greedyId)));
    runtime.evict(4);
    EXPECT_EQ(runtime.passBufferCount(), 0);
}

// The hooks the engine's effect executor calls keep one runtime per device.
TEST_F(IsfRuntimeTest, HooksDrawThroughARuntimeOfTheDevice)
{
    addShader("solid.fs", "/*{}*/\nvoid main() { gl_FragColor = vec4(0.8, 0.0, 0.0, 1.0); }\n");
    library.scan(dir.path());
    EffectRuntimeHooks hooks;
    installIsfRuntimeHooks(hooks);
    ASSERT_TRUE(hooks.isfDraw && hooks.isfCollectIdle && hooks.isfReleaseAll);
    EXPECT_TRUE(hooks.isfDraw(device.get(), device->immediateContext(), 7,
                              library.indexOfName("solid"), inputView, outputTarget, vs.get(),
                              constants, sampler, kSide, kSide, 0.0, 0.0, nullptr, 0));
    EXPECT_NEAR(quint8(readOutput()[0]), 204, 1);
    hooks.isfCollectIdle();
    hooks.isfReleaseAll();
    EXPECT_FALSE(hooks.isfDraw(nullptr, nullptr, 7, 0, inputView, outputTarget, vs.get(), constants,
                               sampler, kSide, kSide, 0.0, 0.0, nullptr, 0));
}

namespace
{
qint64 g_budgetNowMs = 0;
qint64 budgetNow()
{
    return g_budgetNowMs;
}
} // namespace

TEST(IsfBudget, RefusalsAgeBeforeTheyClear)
{
    setIsfBudgetClockForTest(&budgetNow);
    g_budgetNowMs = 1000000;
    pruneIsfBudgetRefusals(IsfBudgetPrune::All);
    const int g0 = isfBudgetGeneration();
    recordIsfBudgetRefusal(77, 300ull << 20, kIsfBufferCapBytes);
    EXPECT_EQ(isfBudgetGeneration(), g0 + 1);
    g_budgetNowMs += 300;
    recordIsfBudgetRefusal(77, 300ull << 20, kIsfBufferCapBytes); // renews the stamp only
    EXPECT_EQ(isfBudgetGeneration(), g0 + 1);
    g_budgetNowMs += 499;
    clearIsfBudgetRefusal(77); // 499 ms after the renewal: stays
    EXPECT_TRUE(isfBudgetReport().contains("77"));
    g_budgetNowMs += 1;
    clearIsfBudgetRefusal(77);
    EXPECT_FALSE(isfBudgetReport().contains("77"));
    EXPECT_EQ(isfBudgetGeneration(), g0 + 2);

    recordIsfBudgetRefusal(78, 300ull << 20, kIsfBufferCapBytes);
    recordIsfBudgetRefusal(78, 400ull << 20, kIsfBufferCapBytes);
    EXPECT_EQ(isfBudgetGeneration(), g0 + 4);
    EXPECT_EQ(isfBudgetReport().value("78").toMap().value("needMb").toInt(), 400);
    g_budgetNowMs += 2000;
    pruneIsfBudgetRefusals(IsfBudgetPrune::Stale); // exactly 2000 ms: stays
    EXPECT_TRUE(isfBudgetReport().contains("78"));
    g_budgetNowMs += 1;
    pruneIsfBudgetRefusals(IsfBudgetPrune::Stale);
    EXPECT_FALSE(isfBudgetReport().contains("78"));
    EXPECT_EQ(isfBudgetGeneration(), g0 + 5);
    recordIsfBudgetRefusal(79, 0, kIsfBufferCapBytes); // a need of 0 records nothing
    EXPECT_FALSE(isfBudgetReport().contains("79"));
    setIsfBudgetClockForTest(nullptr);
}

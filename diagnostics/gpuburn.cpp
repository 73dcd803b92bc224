#include "diagnostics/gpuburn.h"

#include "diagnostics/selftest.h"
#include "gpu/shadercompiler.h"
#include "gpu/zmvramtracker.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxdisplay.h"
#include "platform/gfx/gfxfence.h"
#include "platform/gfx/gfxtexture.h"
#include "platform/gfx/gfxtextureview.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace
{

constexpr int targetSize = 2048;
constexpr qint64 nsPerMs = 1000000;

// Three vertices make one triangle that covers the whole target.
const char *vertexSource = R"(#version 450 core
out gl_PerVertex { vec4 gl_Position; };
void main()
{
    vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
    gl_Position = vec4(p * vec2(2, -2) + vec2(-1, 1), 0, 1);
}
)";

// W, the weight, is defined in front of this text.
const char *pixelBody = R"(
layout(location = 0) out vec4 color;
void main()
{
    float a = gl_FragCoord.x * 0.001, b = gl_FragCoord.y * 0.001;
    for (int i = 0; i < W; i++) {
        a = sin(a * 1.0001 + b);
        b = cos(b * 0.9999 + a);
    }
    color = vec4(a, b, a * b, 1);
}
)";

qint64 steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

GpuBurnOptions gpuBurnOptions(const QStringList &args)
{
    GpuBurnOptions o;
    int *const fields[] = {&o.seconds, &o.dutyPercent, &o.weight};
    const qsizetype at = args.indexOf(QStringLiteral("--gpuburn"));
    if (at >= 0) {
        for (qsizetype i = 0; i < 3 && at + 1 + i < args.size(); ++i)
            *fields[i] = args[at + 1 + i].toInt(nullptr, 10); // a word reads as 0
    }
    o.seconds = std::clamp(o.seconds, 1, 120);
    o.dutyPercent = std::clamp(o.dutyPercent, 1, 100);
    o.weight = std::clamp(o.weight, 100, 20000);
    return o;
}

void runGpuBurnPeriods(const GpuBurnOptions &options, const GpuBurnHooks &hooks)
{
    const qint64 start = hooks.nowNs();
    qint64 reportStart = start;
    long passes = 0;
    while (hooks.nowNs() - start < qint64(options.seconds) * 1000 * nsPerMs) {
        const qint64 periodStart = hooks.nowNs();
        while (hooks.nowNs() - periodStart < qint64(options.dutyPercent) * nsPerMs) {
            hooks.pass();
            ++passes;
        }
        if (options.dutyPercent < 100)
            hooks.sleepMs(100 - options.dutyPercent);
        const qint64 now = hooks.nowNs();
        if (now - reportStart >= 1000 * nsPerMs) {
            hooks.report((now - start) / (1000 * nsPerMs), passes);
            reportStart = now;
            passes = 0;
        }
    }
}

// A load generator, not a test: it prints what it did and no verdict; 1 only when the device, a
// shader or the render target cannot be made.
int zmRunGpuBurnTest(const QStringList &args)
{
    const GpuBurnOptions options = gpuBurnOptions(args);

    const GfxFeatureLevel level = GfxFeatureLevel::Level11_0;
    GfxDevicePtr device;
    if (gfxFailed(GfxDevice::create(GfxDisplay::instance(), {}, &level, 1, &device)) || !device)
        return 1;
    GfxContext *ctx = device->immediateContext();
    const QByteArray pixelSource =
        "#version 450 core\n#define W " + QByteArray::number(options.weight) + pixelBody;
    const std::unique_ptr<GfxShader> vs = createVertexShader(device.get(), vertexSource, "main");
    const std::unique_ptr<GfxShader> ps =
        createPixelShader(device.get(), pixelSource.constData(), "main");
    if (!vs || !ps)
        return 1;
    GfxTextureDesc desc;
    desc.width = targetSize;
    desc.height = targetSize;
    desc.format = GfxFormat::RGBA16Float;
    desc.bindFlags = GfxBindRenderTarget;
    GfxTexturePtr target;
    GfxTextureViewPtr targetView;
    if (gfxFailed(createTrackedTexture("diagnostics/gpuburn.cpp", __LINE__, device.get(), &desc,
                                       nullptr, &target)) ||
        gfxFailed(device->createRenderTargetView(target, &targetView)) || !targetView)
        return 1;

    ctx->setRenderTarget(targetView);
    ctx->setViewport({0, 0, float(targetSize), float(targetSize), 0, 1});
    ctx->setPrimitiveTopology(GfxTopology::TriangleList);
    ctx->setVertexShader(vs->program());
    ctx->setPixelShader(ps->program());
    // The event query: a fence value after each draw, polled until the GPU reached it.
    GfxFencePtr query;
    if (gfxFailed(device->createFence(0, GfxDevice::FenceSharing::Private, &query)))
        return 1;
    qInfo("[gpuburn] start: %d s at %d%% duty, weight %d (2048x2048 heavy shader)", options.seconds,
          options.dutyPercent, options.weight);

    quint64 issued = 0;
    GpuBurnHooks hooks;
    hooks.nowNs = steadyNowNs;
    hooks.sleepMs = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    hooks.pass = [&] {
        ctx->draw(3, 0);
        // A lost device never reaches the value: the pass ends there instead of spinning on.
        if (gfxFailed(ctx->signal(query, ++issued)))
            return;
        while (query->completedValue() < issued && !device->isLost()) {
        }
    };
    hooks.report = [](qint64 seconds, long passes) {
        qInfo("[gpuburn] %lld s: %ld passes", static_cast<long long>(seconds), passes);
    };
    runGpuBurnPeriods(options, hooks);

    qInfo("[gpuburn] done");
    ctx->clearState();
    return 0;
}

ZM_SELF_TEST(zmRunGpuBurnTest);

#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"
#include "gpu/compshare.h"
#include "gpu/zmvramtracker.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxdisplay.h"
#include "platform/gfx/gfxfence.h"
#include "platform/gfx/gfxtexture.h"
#include "platform/gfx/gfxtextureview.h"
#include "platform/gfx/shader.h"

#include <array>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace
{

constexpr const char *selfTestSource = "diagnostics/selftest.cpp";
constexpr int frameSize = 64;

const std::array<std::array<float, 4>, 6> frameColours = {{
    {1, 0, 0, 1}, // red
    {0, 1, 0, 1}, // green
    {0, 0, 1, 1}, // blue
    {1, 1, 0, 1}, // yellow
    {0, 1, 1, 1}, // cyan
    {1, 0, 1, 1}, // magenta
}};

// The blocker's job: a long pixel loop. GL cannot make a queue wait for a fence value nobody
// signalled yet (and a copy from a texture another context rendered waits for the whole GPU on
// the CPU), so the consumer's queue is held back by real work queued right after its copy of
// the frame: its copy fence completes only after the job, as behind a blocking wait.
const char *blockerShader = R"(#version 450 core
#ifdef ZM_VERTEX
out gl_PerVertex { vec4 gl_Position; };
void vsmain()
{
    const vec2 corners[3] = vec2[](vec2(-1, -1), vec2(3, -1), vec2(-1, 3));
    gl_Position = vec4(corners[gl_VertexID], 0.0, 1.0);
}
#endif
#ifdef ZM_PIXEL
layout(location = 0) out vec4 color;
void psmain()
{
    vec2 v = gl_FragCoord.xy * 0.001;
    for (int i = 0; i < 6000; ++i)
        v = fract(v * 1.618 + vec2(0.1, 0.7));
    color = vec4(v, 0.0, 1.0);
}
#endif
)";

struct Rig {
    GfxDevicePtr producer;
    GfxDevicePtr consumer;
    GfxTexturePtr ownCopy;
    GfxTexturePtr staging;
    std::unique_ptr<GfxShader> blockerVs;
    std::unique_ptr<GfxShader> blockerPs;
    GfxTexturePtr blockerTarget;
    GfxTextureViewPtr blockerView;
};

std::unique_ptr<GfxShader> compileBlocker(const char *entry, GfxShaderStage stage)
{
    const GfxShader::CompileResult compiled = GfxShader::compile(blockerShader, entry, stage);
    if (compiled.code.isEmpty())
        return {};
    return GfxShader::create(compiled.code, stage);
}

bool drawSharedFrame(Rig &rig, const QByteArray &slot, int frame)
{
    GfxContext *ctx = rig.producer->immediateContext();
    const GfxTexturePtr target =
        CompShare::instance().beginWrite(slot, rig.producer, ctx, frameSize, frameSize, false);
    if (!target)
        return false;
    GfxTextureViewPtr view;
    if (gfxFailed(rig.producer->createRenderTargetView(target, &view)) || !view)
        return false;
    ctx->clearRenderTargetView(view, frameColours[size_t(frame)]);
    view.reset();
    CompShare::instance().publish(slot, rig.producer);
    return true;
}

Rig *activeRig = nullptr;
bool blockerQueued = false;

// Queues the blocker's job on the consumer's queue, between its copy and the copy's fence.
void holdConsumerQueue(GfxDevice *consumer)
{
    Rig &rig = *activeRig;
    blockerQueued = false;
    if (consumer != rig.consumer.get() || !rig.blockerVs || !rig.blockerPs || !rig.blockerView)
        return;
    GfxContext *ctx = consumer->immediateContext();
    ctx->setRenderTarget(rig.blockerView);
    ctx->setVertexShader(rig.blockerVs->program());
    ctx->setPixelShader(rig.blockerPs->program());
    ctx->setPrimitiveTopology(GfxTopology::TriangleList);
    blockerQueued = gfxSucceeded(ctx->draw(3, 0));
    ctx->clearState();
}

bool takeSharedFrame(Rig &rig, const QByteArray &slot, bool lagging, int *outFrame)
{
    *outFrame = -1;
    GfxContext *producerCtx = rig.producer->immediateContext();
    GfxContext *consumerCtx = rig.consumer->immediateContext();
    if (!drawSharedFrame(rig, slot, 0))
        return false;
    producerCtx->flush();

    if (lagging) {
        activeRig = &rig;
        CompShare::setCopyHookForTest(&holdConsumerQueue);
    }
    int w = 0;
    int h = 0;
    {
        const GfxTextureViewPtr view =
            CompShare::instance().openShared(slot, rig.consumer, consumerCtx, &w, &h);
        CompShare::setCopyHookForTest(nullptr);
        if (!view || (lagging && !blockerQueued))
            return false;
        consumerCtx->copyResource(rig.ownCopy, view->texture());
    }
    consumerCtx->flush();

    if (!lagging) {
        // The copy really ran on the GPU before the producer goes on.
        GfxFencePtr done;
        if (gfxSucceeded(rig.consumer->createFence(0, GfxDevice::FenceSharing::Private, &done)) &&
            gfxSucceeded(consumerCtx->signal(done, 1))) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
            while (done->completedValue() < 1 && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
        }
    }

    for (int frame = 1; frame <= 5; ++frame)
        drawSharedFrame(rig, slot, frame);
    producerCtx->flush();

    consumerCtx->copyResource(rig.staging, rig.ownCopy);
    GfxMappedSubresource mapped;
    if (gfxFailed(consumerCtx->map(rig.staging, 0, GfxMapType::Read, {}, &mapped)) || !mapped.data)
        return false;
    const auto *pixel = static_cast<const uchar *>(mapped.data) + 32 * mapped.rowPitch + 32 * 4;
    const int r = pixel[0];
    const int g = pixel[1];
    const int b = pixel[2];
    for (int i = 0; i < int(frameColours.size()); ++i) {
        const auto &c = frameColours[size_t(i)];
        if (std::abs(r - int(c[0] * 255)) < 8 && std::abs(g - int(c[1] * 255)) < 8 &&
            std::abs(b - int(c[2] * 255)) < 8) {
            *outFrame = i;
            break;
        }
    }
    qInfo("[sharetear]   %s: the consumer took frame 0 and got pixel %d,%d,%d = frame %d",
          lagging ? "consumer lagging (GPU queue blocked)" : "consumer on time (control)", r, g, b,
          *outFrame);
    consumerCtx->unmap(rig.staging, 0);
    producerCtx->flush();
    CompShare::instance().releaseConsumer(rig.consumer);
    CompShare::instance().remove(slot);
    return true;
}

} // namespace

// Proves that a consumer always gets exactly the frame it took, even when its queue is so far
// behind that the producer has meanwhile drawn five more frames into the ring of four; that the
// producer's queue then waits for that consumer (a held frame); and that an on-time consumer
// costs the producer no wait.
int zmRunShareTearTest()
{
    int failures = 0;
    const ClaimPrinter claim(QStringLiteral("sharetear"), failures);

    const GfxFeatureLevel levels[] = {GfxFeatureLevel::Level11_1, GfxFeatureLevel::Level11_0};
    const GfxDisplayPtr display = GfxDisplay::instance();
    Rig rig;
    if (!display || gfxFailed(GfxDevice::create(display, {}, levels, 2, &rig.producer)) ||
        gfxFailed(GfxDevice::create(display, {}, levels, 2, &rig.consumer)) || !rig.producer ||
        !rig.consumer) {
        qInfo("[sharetear] SHARETEAR: no D3D11 device -> RED");
        return 1;
    }

    GfxTextureDesc own;
    own.width = frameSize;
    own.height = frameSize;
    own.format = GfxFormat::RGBA8Unorm;
    own.bindFlags = GfxBindShaderResource;
    GfxTextureDesc staging = own;
    staging.usage = GfxUsage::Staging;
    staging.bindFlags = {};
    staging.cpuAccessFlags = GfxCpuAccessRead;
    GfxTextureDesc blocker = own;
    blocker.width = 256;
    blocker.height = 256;
    blocker.bindFlags = GfxBindRenderTarget;
    rig.consumer->makeCurrent();
    rig.blockerVs = compileBlocker("vsmain", GfxShaderStage::Vertex);
    rig.blockerPs = compileBlocker("psmain", GfxShaderStage::Pixel);
    if (gfxFailed(createTrackedTexture(selfTestSource, __LINE__, rig.consumer.get(), &own, nullptr,
                                       &rig.ownCopy)) ||
        gfxFailed(createTrackedTexture(selfTestSource, __LINE__, rig.consumer.get(), &staging,
                                       nullptr, &rig.staging)) ||
        gfxFailed(createTrackedTexture(selfTestSource, __LINE__, rig.consumer.get(), &blocker,
                                       nullptr, &rig.blockerTarget)) ||
        gfxFailed(rig.consumer->createRenderTargetView(rig.blockerTarget, &rig.blockerView)) ||
        !rig.blockerVs || !rig.blockerPs) {
        qInfo("[sharetear] SHARETEAR: no D3D11.4 fences -> RED");
        return 1;
    }

    const quint64 h0 = CompShare::heldFrames();
    int frameC = -1;
    const bool okC = takeSharedFrame(rig, "sharetear-ctl", false, &frameC);
    const quint64 h1 = CompShare::heldFrames();
    int frameL = -1;
    const bool okL = takeSharedFrame(rig, "sharetear-lag", true, &frameL);
    const quint64 h2 = CompShare::heldFrames();

    claim(okC && frameC == 0,
          QStringLiteral("control: a consumer on time gets exactly the frame it took"));
    claim(okL && frameL == 0,
          QStringLiteral("a LAGGING consumer still gets exactly the frame it took - never one the "
                         "producer is redrawing"));
    claim(h1 == h0,
          QStringLiteral("a consumer on time costs the producer nothing - no write was held"));
    claim(h1 < h2, QStringLiteral("the lagging case is counted as a held frame (the signal for the "
                                  "operator's frame-drop warning)"));

    qInfo("[sharetear] SHARETEAR: on time -> frame %d (held %llu), lagging -> frame %d (held "
          "%llu) -> %s",
          frameC, static_cast<unsigned long long>(h1 - h0), frameL,
          static_cast<unsigned long long>(h2 - h1), verdictWord(failures));

    // Shaders go while their context is current.
    rig.consumer->makeCurrent();
    rig.blockerVs.reset();
    rig.blockerPs.reset();
    return verdictExitCode(failures);
}

ZM_SELF_TEST(zmRunShareTearTest);

// A 1920x1080 layer through the engine's effect executor: an ISF generator draws the picture,
// then colour (hue/saturation), blur, glow and a LUT look, against the same nine passes as bare
// full-screen shader draws in a plain loop (bench/effectsbaseline.cpp, none of the program's
// code). Both finish the GPU every frame; the figures are medians over the same number of
// frames, printed side by side with their ratio (goal: at most 1.3).
#include "bench/effectsbaseline.h"
#include "bench/effectsgenerator.h"

#include "effects/effectruntimes.h"
#include "effects/isflibrary.h"
#include "engine/effectbuffers.h"
#include "engine/effectexecutor.h"
#include "engine/lutlibrary.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxdisplay.h"
#include "platform/gfx/gfxsampler.h"
#include "platform/gfx/gfxtexture.h"
#include "platform/gfx/gfxtextureview.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace
{

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool makePair(GfxDevice &device, EffectPair &pair)
{
    for (int i = 0; i < 2; ++i) {
        GfxTextureDesc desc;
        desc.width = kWidth;
        desc.height = kHeight;
        desc.format = GfxFormat::RGBA8Unorm;
        desc.bindFlags = GfxBindRenderTarget | GfxBindShaderResource;
        if (device.createTexture2D(desc, nullptr, &pair.textures[i]) != GfxOk ||
            device.createRenderTargetView(pair.textures[i], &pair.targets[i]) != GfxOk ||
            device.createShaderResourceView(pair.textures[i], &pair.views[i]) != GfxOk)
            return false;
    }
    return true;
}

EffectOpRecord op(EffectOpCode code, float a1, float a2, float a3)
{
    EffectOpRecord r;
    r.code = code;
    r.a1 = a1;
    r.a2 = a2;
    r.a3 = a3;
    r.key = 1;
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(5, atoi(argv[1])) : 40;

    QTemporaryDir lutDir;
    LutLibrary library;
    library.scan(lutDir.path());
    const int look = library.indexOfName(QStringLiteral("ZOMO · Teal & Orange"));
    QTemporaryDir isfDir;
    {
        QFile f(isfDir.filePath(QStringLiteral("bench-generator.fs")));
        if (!f.open(QIODevice::WriteOnly) || f.write(benchIsfGeneratorText()) < 0) {
            std::printf("effects bench: the generator could not be written\n");
            return 1;
        }
    }
    IsfLibrary isf;
    isf.scan(isfDir.path());
    const int generator = isf.indexOfName(QStringLiteral("bench-generator"));
    if (generator < 0) {
        std::printf("effects bench: the ISF library did not list the generator\n");
        return 1;
    }
    installEffectRuntimes();

    GfxDevicePtr device;
    if (GfxDevice::create(GfxDisplay::instance(), {}, nullptr, 0, &device) != GfxOk) {
        std::printf("effects bench: no device\n");
        return 1;
    }
    GfxContext *context = device->immediateContext();
    EffectExecutor executor;
    EffectPair pair;
    EffectPair glow;
    if (!executor.load(device.get()) || !makePair(*device, pair) || !makePair(*device, glow)) {
        std::printf("effects bench: the executor or its buffers could not be made\n");
        return 1;
    }
    GfxSamplerPtr sampler;
    device->createSampler(GfxSamplerDesc{}, &sampler);
    context->setSampler(0, sampler);
    GfxViewport viewport;
    viewport.width = kWidth;
    viewport.height = kHeight;
    context->setViewport(viewport);
    executor.inputs().glow = &glow;

    // A refused or failing ISF shader is skipped without a word: the figures would then leave
    // the generator out of the engine's side only.
    {
        int index = 0;
        executor.runEffectOps({op(EffectOpCode::Isf, float(generator), 0, 0)}, pair.targets,
                              pair.views, &index, kWidth, kHeight, nullptr);
        if (index == 0) {
            std::printf("effects bench: the ISF generator did not draw\n");
            return 1;
        }
    }
    const QList<EffectOpRecord> ops = {
        op(EffectOpCode::Isf, float(generator), 0, 0), // the layer's picture
        op(EffectOpCode::HueSat, 0.1f, 0.2f, 0),       // colour
        op(EffectOpCode::Blur, 8.0f, 0, 0),            // blur: two 13-tap passes
        op(EffectOpCode::Glow, 0.6f, 8.0f, 1.5f),      // glow: bright pass, two blur passes, add
        op(EffectOpCode::Lut, 1.0f, 0, float(look)),
    };
    // Rounds alternate between the two, so a change in the machine's load reaches both.
    std::vector<double> engine;
    std::vector<double> baseline;
    const int rounds = 3;
    const int perRound = std::max(2, frames / rounds);
    for (int round = 0; round < rounds; ++round) {
        for (int frame = 0; frame < perRound + 2; ++frame) {
            context->clearRenderTargetView(pair.targets[0], {0.59f, 0.47f, 0.35f, 1.0f});
            context->finish();
            const auto start = std::chrono::steady_clock::now();
            int index = 0;
            executor.inputs().time = frame / 60.0;
            executor.inputs().dt = 1 / 60.0;
            executor.runEffectOps(ops, pair.targets, pair.views, &index, kWidth, kHeight, nullptr);
            context->finish();
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
            if (frame >= 2) // the first frames compile programs and bake the look
                engine.push_back(ms);
        }
        std::vector<double> bare = measureEffectsBaseline(perRound + 2, kWidth, kHeight);
        if (bare.size() > 2)
            baseline.insert(baseline.end(), bare.begin() + 2, bare.end());
    }

    const double e = median(engine);
    const double b = median(baseline);
    std::printf("effects 1080p layer (ISF generator, colour, blur, glow, LUT; 9 passes), median of "
                "%d frames "
                "each, in %d alternating rounds\n",
                int(engine.size()), rounds);
    std::printf("  engine (effect executor + runtimes): %8.2f ms\n", e);
    std::printf("  bare full-screen draws (raw GL):     %8.2f ms\n", b);
    std::printf("  ratio engine / bare: %.2fx (goal <= 1.30x)\n", b > 0 ? e / b : 0.0);

    executor.release();
    EffectExecutor::releaseRuntimes();
    uninstallEffectRuntimes();
    return 0;
}

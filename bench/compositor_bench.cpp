// The compositor's frame cost at 1920x1080 against the physical limit of the same device kind.
//
// Engine: two decks of 8 full-frame layers (6 solid colours and 2 clocks each, 16 distinct
// sources), blend modes normal / add / screen / multiply in turn, both decks in the mix. The
// render thread runs unthrottled (a frame rate above what it can reach, so it never sleeps) and
// the figure is the median interval between successive ticks, read from the engine's public tick
// counter. The engine does not wait for the GPU per frame (publishing signals a fence and
// flushes), so that interval is the steady-state period in which both the CPU side and the
// rasteriser's work of a frame fit - the cost a show actually pays per frame. The clocks' time
// advances 20 ms per tick (see makeTickedSource); their own drawing is timed separately.
//
// Limit: the same work with nothing around it - 8 textured quads into each of two 1080p targets
// from 16 distinct 1080p textures, then the 2 quads of the mix into a third target, all with
// straight-alpha blending and a linear sampler like the engine's, one bare GfxShader pair, one
// flush per frame and no finish: the same pipelining as the engine, so the two medians compare
// like for like. The same loop with a finish per frame is printed beside it for reference.
//
// "prog|pv": the engine has no switch that turns the preview off; by default it is one full-frame
// copy quad into the registry's "prog|pv" slot and a publish. Its cost is measured directly as the
// difference the same copy-and-publish makes to the limit loop, and set against the engine's frame
// without it. The small-preview mode (ZOMO_SMALL_PV, the preview drawn again from its own decks)
// is measured on the engine as well and printed for reference.
//
// Render thread CPU per tick outside drawing: the render thread's own CPU time per tick
// (CLOCK_THREAD_CPUTIME_ID) without its drawing stage (decks, uploads, mix), as the engine
// publishes it, at 320x180 with 2 decks of 8 layers that each carry an effect entry of two
// operations and 4 cull regions; the interface hands the decks over once per tick. The render
// thread used to read the effect, cull and slot lists out of the interface's maps every tick;
// that reading now happens once, at the call, and a tick copies records. Both command paths run
// side by side in one run, in alternating rounds on the same engine: "maps" hands the decks and
// regions over as maps every tick, so their reading is paid once per tick as before, now on the
// calling thread, where it is timed and added (it builds full-precision records first, so it
// reads a little more than the old render thread did); "typed" hands over the records, as
// tickDeck does after composing. Each figure is the best of three rounds; "tick-cpu" as the only
// argument measures this part alone.
#include "core/processswitches.h"
#include "engine/compositorengine.h"
#include "engine/deckcommand.h"
#include "engine/decklayerblock.h"
#include "engine/effectopcode.h"
#include "engine/layerdraw.h"
#include "engine/renderthreadclock.h"
#include "engine/renderthreadstate.h"
#include "gpu/compshare.h"
#include "gpu/devicechoice.h"
#include "gpu/shadercompiler.h"
#include "media/clocksource.h"
#include "media/drawtarget.h"
#include "media/sourcepool.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxsampler.h"
#include "platform/gfx/gfxtexture.h"
#include "platform/gfx/gfxtextureview.h"
#include "platform/gfx/shader.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unordered_map>
#include <vector>

namespace
{

constexpr int width = 1920;
constexpr int height = 1080;
constexpr int layersPerDeck = 8;
constexpr int warmUpFrames = 15;
constexpr int frames = 60;

using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

QString solidOf(int deck, int layer)
{
    const int n = deck * layersPerDeck + layer;
    return QStringLiteral("solid://#%1%2%3")
        .arg(0x20 + 13 * n, 2, 16, QLatin1Char('0'))
        .arg(0xf0 - 11 * n, 2, 16, QLatin1Char('0'))
        .arg(0x40 + 7 * n, 2, 16, QLatin1Char('0'));
}

QString sourceOf(int deck, int layer)
{
    // Layers 2 and 5 of each deck are clocks (a digital and an analogue one, redrawn once a
    // second), the others solid colours; every URL differs, so every layer has its own texture.
    if (layer == 2)
        return deck == 0 ? QStringLiteral("clock://digital")
                         : QStringLiteral("clock://digital?c=ffcc00");
    if (layer == 5)
        return deck == 0 ? QStringLiteral("clock://analog")
                         : QStringLiteral("clock://analog?c=00ccff");
    return solidOf(deck, layer);
}

DeckLayerBlock deckBlock(int deck)
{
    DeckLayerBlock block;
    for (int i = 0; i < layersPerDeck; ++i) {
        DeckSlot slot;
        slot.px = 0;
        slot.py = 0;
        slot.blend = i % 4; // normal, add, screen, multiply
        slot.op = i % 3 == 0 ? 100 : 85;
        block.appendSlot(slot, sourceOf(deck, i));
    }
    return block;
}

// The clocks' time runs with the render thread's ticks at 50 per second, so a clock draws its
// new second once in 50 frames, as in a show at 50 fps. On the system clock they would redraw once
// per wall second, which at the few frames per second a software rasteriser reaches at 1080p is
// most frames, and the median would measure the clocks' CPU drawing instead of the compositor.
// That drawing is timed on its own below.
std::atomic<const std::atomic<qint64> *> tickCounterForClocks{nullptr};
constexpr int64_t clockBaseMs = 1800000000000LL;

std::unique_ptr<IFrameSource> makeTickedSource(const QString &url)
{
    if (!url.startsWith(QLatin1String("clock://")))
        return makeFrameSource(url);
    auto clock = std::make_unique<ClockSource>(url.mid(8));
    clock->setWallClock([] {
        const std::atomic<qint64> *ticks = tickCounterForClocks.load();
        return clockBaseMs + (ticks ? ticks->load() : 0) * 20;
    });
    return clock;
}

// ms a clock of the URL takes to draw a new second into its canvas and copy it out: the work
// the render thread does once per second per clock when it uploads the clock's frame.
double clockRedrawMs(const QString &text)
{
    int64_t now = clockBaseMs;
    ClockSource clock(text);
    clock.setWallClock([&now] { return now; });
    std::vector<uint8_t> frame(size_t(kGeneratedWidth) * kGeneratedHeight * 4);
    std::vector<double> times;
    for (int i = 0; i < 10; ++i) {
        now += 1000;
        const Clock::time_point t = Clock::now();
        clock.copyLatestFrame(frame.data(), kGeneratedWidth * 4, kGeneratedWidth, kGeneratedHeight);
        times.push_back(msBetween(t, Clock::now()));
    }
    return median(times);
}

struct EngineFigures {
    double medianMs = -1;
    int measuredFps = 0;
    int samples = 0;
};

EngineFigures measureEngine(bool smallPreview)
{
    smallPreviewEnabled.store(smallPreview);
    CompositorEngine engine;
    // Far above what a 1080p frame reaches: the thread never sleeps between ticks.
    engine.start(1000, width, height);
    EngineFigures figures;
    EngineState *state = engine.state();
    if (!state) {
        engine.stop();
        return figures;
    }
    tickCounterForClocks.store(&state->published.tickCounter);
    for (int deck = 0; deck < 2; ++deck) {
        const DeckLayerBlock block = deckBlock(deck);
        engine.setDeck(deck == 0 ? QStringLiteral("progA") : QStringLiteral("progB"), block.packed,
                       block.srcs, {}, 0, true, 600, true, 1, 0);
    }
    engine.setMix(1, 0.5, true, 0, 0, 0.08);

    // Sources open and upload during the first ticks.
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(60);
    while (state->published.tickCounter.load() < warmUpFrames && Clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    std::vector<double> intervals;
    qint64 last = state->published.tickCounter.load();
    Clock::time_point lastAt = Clock::now();
    bool aligned = false; // the first change seen may be late by up to one poll
    while (int(intervals.size()) < frames && Clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        const qint64 now = state->published.tickCounter.load();
        if (now == last)
            continue;
        const Clock::time_point at = Clock::now();
        if (aligned && now == last + 1)
            intervals.push_back(msBetween(lastAt, at));
        aligned = true;
        last = now;
        lastAt = at;
    }
    figures.measuredFps = engine.measuredFps();
    figures.medianMs = median(intervals);
    figures.samples = int(intervals.size());
    engine.setDeck("progA", {}, {}, {}, 0, false);
    engine.setDeck("progB", {}, {}, {}, 0, false);
    engine.stop();
    tickCounterForClocks.store(nullptr);
    smallPreviewEnabled.store(false);
    return figures;
}

// The render thread's CPU time outside drawing, per command path.

constexpr int cpuWidth = 320;
constexpr int cpuHeight = 180;
constexpr int cpuTicks = 400;

// One effect entry per layer: a colour correction with its sixteen numbers and an invert, so
// the layer runs the effect pass and its deck never counts as still.
QVariantMap effectEntryMap(int deck, int layer)
{
    QVariantList cols;
    for (int k = 0; k < 16; ++k)
        cols << (k % 5 == 0 ? 1.0 : 0.01 * (deck * layersPerDeck + layer + k));
    const QVariantMap cc{{"t", qint32(EffectOpCode::LayerCc)},
                         {"a1", 0.0},
                         {"a2", 0.0},
                         {"a3", 0.0},
                         {"cols", cols}};
    const QVariantMap invert{
        {"t", qint32(EffectOpCode::Invert)}, {"a1", 0.0}, {"a2", 0.0}, {"a3", 0.0}};
    return {{"fxops", QVariantList{cc, invert}}, {"texts", QVariantList{}}};
}

// A deck as the interface hands it over: the block numbers, the sources and the fx maps.
struct DeckMaps {
    QList<double> packed;
    QStringList srcs;
    QVariantList fx;
};

DeckMaps effectDeck(int deck)
{
    DeckMaps d;
    for (int i = 0; i < layersPerDeck; ++i) {
        DeckSlot slot;
        slot.px = 0;
        slot.py = 0;
        slot.sx = slot.sy = 100.0 * cpuWidth / 1920.0;
        slot.blend = i % 4;
        slot.op = i % 3 == 0 ? 100 : 85;
        slot.fxIndex = i;
        slot.appendTo(d.packed);
        d.srcs << solidOf(deck, i);
        d.fx << effectEntryMap(deck, i);
    }
    return d;
}

QVariantList cullRegionMaps()
{
    QVariantList regions;
    for (int i = 0; i < 4; ++i)
        regions << QVariantMap{{"x", 80 * i}, {"y", 0}, {"w", 80}, {"h", cpuHeight}};
    return regions;
}

struct CpuFigures {
    double renderUs = -1; // render thread, per tick, outside drawing
    double callerUs = -1; // the hand-over of one tick's commands on the calling thread
    int ticks = 0;
    double totalUs() const { return renderUs + callerUs; }
};

CpuFigures measureTickCpu(bool maps)
{
    CompositorEngine engine;
    engine.start(1000, cpuWidth, cpuHeight);
    CpuFigures figures;
    EngineState *state = engine.state();
    if (!state) {
        engine.stop();
        return figures;
    }
    engine.setMix(1, 0.5, true, 0, 0, 0.08);
    const DeckMaps decks[2] = {effectDeck(0), effectDeck(1)};
    const QVariantList regions = cullRegionMaps();
    static const QString keys[2] = {QStringLiteral("progA"), QStringLiteral("progB")};
    // The typed hand-over: the records tickDeck makes from its composition.
    DeckCommand commands[2];
    for (int i = 0; i < 2; ++i) {
        QList<QByteArray> urls;
        for (const QString &src : decks[i].srcs)
            urls << src.toUtf8();
        commands[i].setBlock(
            decks[i].packed, urls,
            DeckFxRecord::fromEntries(CompositorEngine::deckFxEntriesFromMaps(decks[i].fx)));
        commands[i].playing = true;
        commands[i].deckLen = 600;
        commands[i].loopEnd = true;
        commands[i].cmdEpoch = 1;
    }
    if (!maps)
        engine.setCullRegions(regions);
    auto handOver = [&] {
        for (int i = 0; i < 2; ++i) {
            if (maps)
                engine.setDeck(keys[i], decks[i].packed, decks[i].srcs, decks[i].fx, 0, true, 600,
                               true, 1, 0);
            else
                engine.setDeckCommand(keys[i], commands[i]);
        }
        if (maps)
            engine.setCullRegions(regions);
    };

    const EngineStatistics &published = state->published;
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(30);
    qint64 seen = published.tickCounter.load();
    auto waitForTick = [&] {
        while (Clock::now() < limit) {
            const qint64 now = published.tickCounter.load();
            if (now != seen) {
                seen = now;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        return false;
    };
    // Sources open, effect buffers and shaders come up during the first ticks.
    for (int i = 0; i < 40 && waitForTick(); ++i)
        handOver();

    const qint64 cpu0 = published.tickCpuNs.load();
    const qint64 ticks0 = published.tickCpuTicks.load();
    qint64 callerNs = 0;
    int handOvers = 0;
    while (handOvers < cpuTicks && waitForTick()) {
        const qint64 t0 = threadCpuNowNs();
        handOver();
        callerNs += threadCpuNowNs() - t0;
        ++handOvers;
    }
    const qint64 ticks = published.tickCpuTicks.load() - ticks0;
    if (ticks > 0 && handOvers > 0) {
        figures.renderUs = double(published.tickCpuNs.load() - cpu0) / double(ticks) / 1000.0;
        figures.callerUs = double(callerNs) / double(handOvers) / 1000.0;
        figures.ticks = int(ticks);
    }
    engine.setDeck("progA", {}, {}, {}, 0, false);
    engine.setDeck("progB", {}, {}, {}, 0, false);
    engine.stop();
    return figures;
}

// Both command paths in alternating rounds, the best of three each, side by side.
void printTickCpu()
{
    // The still hold is part of a real tick; the decks here never hold (their effects move).
    const QByteArray noStillHold = qgetenv("ZOMO_NO_STILL_HOLD");
    qunsetenv("ZOMO_NO_STILL_HOLD");
    CpuFigures cpuMaps, cpuTyped;
    for (int round = 0; round < 3; ++round) {
        for (const bool maps : {true, false}) {
            const CpuFigures f = measureTickCpu(maps);
            CpuFigures &best = maps ? cpuMaps : cpuTyped;
            if (f.renderUs > 0 && (best.renderUs < 0 || f.totalUs() < best.totalUs()))
                best = f;
        }
    }
    qputenv("ZOMO_NO_STILL_HOLD", noStillHold);
    if (cpuMaps.renderUs <= 0 || cpuTyped.renderUs <= 0) {
        std::printf("render thread CPU per tick: no ticks measured\n");
        return;
    }
    std::printf("render thread CPU per tick outside drawing (%dx%d, 2 decks x %d layers with 2 "
                "effect operations each, 4 cull regions, one hand-over per tick):\n",
                cpuWidth, cpuHeight, layersPerDeck);
    std::printf("  before - maps read every tick: render thread %.1f us + reading the maps %.1f us "
                "= %.1f us per tick (%d ticks)\n",
                cpuMaps.renderUs, cpuMaps.callerUs, cpuMaps.totalUs(), cpuMaps.ticks);
    std::printf("  after - typed commands: render thread %.1f us + hand-over %.1f us = %.1f us per "
                "tick (%d ticks)\n",
                cpuTyped.renderUs, cpuTyped.callerUs, cpuTyped.totalUs(), cpuTyped.ticks);
    const double ratio = cpuTyped.totalUs() / cpuMaps.totalUs();
    std::printf("ratio typed / maps: %.2fx (goal <= 1.00x) %s\n", ratio,
                ratio <= 1.0 ? "ok" : "MISSED");
}

const char *quadShader = R"(#version 450 core
#ifdef ZM_VERTEX
out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec2 vUv;
void vsquad()
{
    const int id = gl_VertexID;
    vUv = vec2((id & 1) != 0 ? 1.0 : 0.0, (id & 2) != 0 ? 1.0 : 0.0);
    gl_Position = vec4(vUv.x * 2.0 - 1.0, 1.0 - vUv.y * 2.0, 0.0, 1.0);
}
#endif
#ifdef ZM_PIXEL
layout(binding = 0) uniform sampler2D tex0;
layout(location = 0) in vec2 vUv;
layout(location = 0) out vec4 outColor;
void psquad()
{
    outColor = texture(tex0, vUv);
}
#endif
)";

struct Target {
    GfxTexturePtr texture;
    GfxTextureViewPtr renderView;
    GfxTextureViewPtr shaderView;
};

Target makeTarget(GfxDevice *device, const GfxTexturePtr &existing = {})
{
    Target t;
    t.texture = existing;
    if (!t.texture) {
        GfxTextureDesc d;
        d.width = width;
        d.height = height;
        d.format = GfxFormat::RGBA8Unorm;
        d.bindFlags = GfxBindShaderResource | GfxBindRenderTarget;
        device->createTexture2D(d, nullptr, &t.texture);
    }
    if (t.texture) {
        device->createRenderTargetView(t.texture, &t.renderView);
        device->createShaderResourceView(t.texture, &t.shaderView);
    }
    return t;
}

class QuadLoop
{
public:
    bool init()
    {
        const GfxFeatureLevel levels[2] = {GfxFeatureLevel::Level11_1, GfxFeatureLevel::Level11_0};
        if (gfxFailed(createDeviceOnChosenAdapter(GfxDeviceBgraSupport, levels, 2, &m_device,
                                                  nullptr, &m_context)) ||
            !m_device || !m_context)
            return false;
        m_vs = createVertexShader(m_device.get(), quadShader, "vsquad");
        m_ps = createPixelShader(m_device.get(), quadShader, "psquad");
        m_device->createSampler(GfxSamplerDesc(), &m_sampler);
        for (int i = 0; i < 2 * layersPerDeck; ++i) {
            GfxTextureDesc d;
            d.width = width;
            d.height = height;
            d.format = GfxFormat::RGBA8Unorm;
            d.bindFlags = GfxBindShaderResource;
            std::vector<unsigned char> pixels(size_t(width) * height * 4);
            for (size_t p = 0; p < pixels.size(); p += 4) {
                pixels[p] = uint8_t(20 * i);
                pixels[p + 1] = uint8_t(255 - 9 * i);
                pixels[p + 2] = uint8_t(p / 4 % 251);
                pixels[p + 3] = 217;
            }
            const GfxSubresourceData initial{pixels.data(), width * 4, 0};
            GfxTexturePtr t;
            GfxTextureViewPtr view;
            if (gfxFailed(m_device->createTexture2D(d, &initial, &t)) ||
                gfxFailed(m_device->createShaderResourceView(t, &view)))
                return false;
            m_sources.push_back(view);
        }
        for (Target &t : m_decks)
            t = makeTarget(m_device.get());
        m_program = makeTarget(m_device.get());
        return m_vs && m_ps && m_sampler && m_decks[0].renderView && m_decks[1].renderView &&
               m_program.renderView;
    }

    ~QuadLoop()
    {
        if (!m_device)
            return;
        m_context->clearState();
        m_context->finish();
        CompShare::instance().remove(m_previewSlot);
        CompShare::instance().releaseProducer(m_device);
        m_vs.reset();
        m_ps.reset();
        m_draw.release();
    }

    // Median ms per frame: 16 layer quads and 2 mix quads, optionally the preview's copy and
    // publish; a flush per frame, or a finish.
    double run(bool preview, bool finishEachFrame, bool engineShaders = false)
    {
        if (engineShaders && !m_draw.isLoaded() && !m_draw.load(m_device.get()))
            return -1;
        std::vector<double> times;
        Clock::time_point last = Clock::now();
        for (int i = 0; i < warmUpFrames + frames; ++i) {
            if (engineShaders)
                engineShaderFrame();
            else
                frame(preview);
            if (finishEachFrame)
                m_context->finish();
            else
                m_context->flush();
            const Clock::time_point now = Clock::now();
            if (i >= warmUpFrames)
                times.push_back(msBetween(last, now));
            last = now;
        }
        m_context->finish();
        return median(times);
    }

private:
    // The same quads through the engine's own shaders and pipeline objects (LayerDraw: the base
    // block written per draw, the layer's blend state and pixel variant), without the rest of
    // the engine: what separates the engine from the limit splits into these two parts.
    void engineShaderFrame()
    {
        for (int deck = 0; deck < 2; ++deck) {
            const Target &t = m_decks[deck];
            m_context->clearRenderTargetView(t.renderView, {0, 0, 0, 1});
            m_context->setRenderTarget(t.renderView);
            m_draw.bindPipeline(m_context, LayerDraw::Pixel::Main, LayerDraw::Blend::Normal);
            for (int i = 0; i < layersPerDeck; ++i) {
                const LayerDraw::Blend blend = LayerDraw::blendForMode(i % 4, false);
                const bool premultiplied = blend != LayerDraw::Blend::Normal;
                if (premultiplied) {
                    m_draw.setBlend(m_context, blend);
                    m_draw.setPixel(m_context, LayerDraw::Pixel::MainPM);
                }
                BaseConstants c = fullFrameConstants(false);
                c.opacity = i % 3 == 0 ? 1.0f : 0.85f;
                m_draw.drawQuad(m_context, c, m_sources[size_t(deck * layersPerDeck + i)]);
                if (premultiplied) {
                    m_draw.setBlend(m_context, LayerDraw::Blend::Normal);
                    m_draw.setPixel(m_context, LayerDraw::Pixel::Main);
                }
            }
        }
        m_context->clearRenderTargetView(m_program.renderView, {0, 0, 0, 1});
        m_context->setRenderTarget(m_program.renderView);
        m_draw.bindPipeline(m_context, LayerDraw::Pixel::Main, LayerDraw::Blend::Normal);
        for (const Target &t : m_decks)
            m_draw.drawQuad(m_context, fullFrameConstants(true), t.shaderView);
        m_context->setShaderResource(0, {});
    }

    void bind(GfxBlendDesc blend)
    {
        m_context->setPrimitiveTopology(GfxTopology::TriangleStrip);
        m_context->setInputLayout({});
        m_context->setVertexShader(m_vs->program());
        m_context->setPixelShader(m_ps->program());
        m_context->setSampler(0, m_sampler);
        m_context->setBlendState(blend);
    }

    void frame(bool preview)
    {
        GfxBlendDesc normal;
        normal.enabled = true;
        normal.srcColor = GfxBlendFactor::SrcAlpha;
        normal.destColor = GfxBlendFactor::InvSrcAlpha;
        normal.srcAlpha = GfxBlendFactor::One;
        normal.destAlpha = GfxBlendFactor::InvSrcAlpha;
        bind(normal);
        for (int deck = 0; deck < 2; ++deck) {
            const Target &t = m_decks[deck];
            m_context->clearRenderTargetView(t.renderView, {0, 0, 0, 1});
            m_context->setRenderTarget(t.renderView);
            for (int i = 0; i < layersPerDeck; ++i) {
                m_context->setShaderResource(0, m_sources[size_t(deck * layersPerDeck + i)]);
                m_context->draw(4, 0);
            }
        }
        m_context->clearRenderTargetView(m_program.renderView, {0, 0, 0, 1});
        m_context->setRenderTarget(m_program.renderView);
        for (const Target &t : m_decks) {
            m_context->setShaderResource(0, t.shaderView);
            m_context->draw(4, 0);
        }
        m_context->setShaderResource(0, {});
        if (!preview)
            return;
        // The engine's preview: the program copied into the registry's ring and published.
        const GfxTexturePtr out = CompShare::instance().beginWrite(m_previewSlot, m_device,
                                                                   m_context, width, height, false);
        if (!out)
            return;
        auto it = m_ring.find(out.get());
        if (it == m_ring.end())
            it = m_ring.emplace(out.get(), makeTarget(m_device.get(), out)).first;
        m_context->setRenderTarget(it->second.renderView);
        bind(GfxBlendDesc());
        m_context->setShaderResource(0, m_program.shaderView);
        m_context->draw(4, 0);
        m_context->setShaderResource(0, {});
        CompShare::instance().publish(m_previewSlot);
    }

    GfxDevicePtr m_device;
    GfxContext *m_context = nullptr;
    LayerDraw m_draw;
    std::unique_ptr<GfxShader> m_vs;
    std::unique_ptr<GfxShader> m_ps;
    GfxSamplerPtr m_sampler;
    std::vector<GfxTextureViewPtr> m_sources;
    Target m_decks[2];
    Target m_program;
    std::unordered_map<const GfxTexture *, Target> m_ring;
    const QByteArray m_previewSlot = "bench|pv";
};

} // namespace

int main(int argc, char **argv)
{
    // Solid decks would otherwise be held after three ticks and not drawn at all; an output
    // reading the whole frame is what a show has, so the program is never packed into an atlas.
    qputenv("ZOMO_NO_STILL_HOLD", "1");
    qputenv("ZOMO_NO_PHASE_LOCK", "1");
    atlasEnabled.store(false);
    QCoreApplication app(argc, argv);
    setFrameSourceMaker(makeTickedSource);
    // "tick-cpu": only the render thread's CPU per tick, the quick figure of the command paths.
    if (argc > 1 && QByteArrayView(argv[1]) == "tick-cpu") {
        printTickCpu();
        setFrameSourceMaker({});
        return 0;
    }

    double limitMs = -1, limitFinishMs = -1, limitPreviewMs = -1, engineShadersMs = -1;
    {
        QuadLoop loop;
        if (!loop.init()) {
            std::printf("no device or shaders - nothing measured\n");
            return 1;
        }
        // Other work on the machine shows up as slow rounds: each figure is the best of two.
        auto best = [](double &slot, double ms) {
            if (ms > 0 && (slot < 0 || ms < slot))
                slot = ms;
        };
        for (int round = 0; round < 2; ++round) {
            best(limitMs, loop.run(false, false));
            best(limitPreviewMs, loop.run(true, false));
            best(limitFinishMs, loop.run(false, true));
            best(engineShadersMs, loop.run(false, false, true));
        }
    }

    EngineFigures engine;
    for (int round = 0; round < 2; ++round) {
        const EngineFigures f = measureEngine(false);
        if (f.medianMs > 0 && (engine.medianMs < 0 || f.medianMs < engine.medianMs))
            engine = f;
    }
    const EngineFigures small = measureEngine(true);

    if (engine.medianMs <= 0 || limitMs <= 0) {
        std::printf("the engine produced no frames - nothing measured\n");
        return 1;
    }

    std::printf(
        "1920x1080, 2 decks x %d layers (solid + clock, normal/add/screen/multiply), mix of "
        "both decks\n",
        layersPerDeck);
    std::printf("limit: %d textured quads + 2 mix quads, flush per frame: %.2f ms per frame "
                "(with a finish per frame: %.2f ms)\n",
                2 * layersPerDeck, limitMs, limitFinishMs);
    std::printf("engine render thread, unthrottled: median %.2f ms per frame over %d ticks "
                "(engine's own count: %d fps in the last second)\n",
                engine.medianMs, engine.samples, engine.measuredFps);
    std::printf("the same quads through the engine's LayerDraw shaders and states, flush per "
                "frame: %.2f ms per frame (%.2fx the limit)\n",
                engineShadersMs, engineShadersMs / limitMs);
    const double ratio = engine.medianMs / limitMs;
    std::printf("ratio engine / limit: %.2fx (goal <= 1.50x) %s\n", ratio,
                ratio <= 1.5 ? "ok" : "MISSED");

    const double previewMs = std::max(0.0, limitPreviewMs - limitMs);
    const double withoutPreview = engine.medianMs - previewMs;
    const double previewShare = withoutPreview > 0 ? previewMs / withoutPreview : 0;
    std::printf("\"prog|pv\" copy + publish: %.2f ms per frame (limit loop with it: %.2f ms)\n",
                previewMs, limitPreviewMs);
    std::printf("\"prog|pv\" adds %.1f %% to the engine's frame (goal <= 15 %%) %s\n",
                previewShare * 100, previewShare <= 0.15 ? "ok" : "MISSED");
    std::printf("a clock drawing its new second and copying it out (render thread, once a second "
                "per clock): digital %.2f ms, analogue %.2f ms\n",
                clockRedrawMs(QStringLiteral("digital")), clockRedrawMs(QStringLiteral("analog")));
    if (small.medianMs > 0)
        std::printf("small-preview mode (ZOMO_SMALL_PV, preview decks drawn again): median %.2f "
                    "ms per frame, %.0f %% above the default\n",
                    small.medianMs, (small.medianMs / engine.medianMs - 1) * 100);
    printTickCpu();
    setFrameSourceMaker({});
    return 0;
}

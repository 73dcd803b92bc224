#include "engine/deckrender.h"

#include "engine/deckrendermix.h"
#include "engine/effectopcode.h"

#include "engine/layerdraw.h"
#include "engine/layereffectpass.h"
#include "engine/renderthreadclock.h"
#include "engine/renderthreadstate.h"
#include "engine/sourcebinding.h"
#include "gpu/compsharetypes.h"
#include "media/iframesource.h"
#include "platform/gfx/gfxcontext.h"

#include <QHash>

#include <atomic>
#include <climits>
#include <cmath>

namespace
{

std::atomic<qint64> lastTargetSize{0}; // width << 32 | height
std::atomic<qint64> lastDrawnArea{0};

// Draws once per atlas region. The whole canvas is placed so that the region's corner falls on
// its atlas corner and the scissor keeps the draw inside the region: the layers' own placement
// stays that of the full composition, so the region's pixels are the full render's.
template <typename Draw>
void drawInRegions(GfxContext *ctx, const CompShareMeta &regions, int width, int height,
                   const GfxViewport &full, const Draw &draw)
{
    for (const CompShareRegionItem &r : regions.regions) {
        GfxViewport placed;
        placed.topLeftX = float(r.sx - r.x);
        placed.topLeftY = float(r.sy - r.y);
        placed.width = float(width);
        placed.height = float(height);
        ctx->setViewport(placed);
        ctx->setScissorRect(QRect(r.sx, r.sy, r.w, r.h));
        draw();
    }
    ctx->setScissorRect(QRect());
    ctx->setViewport(full);
}

void decoderHealth(RenderSession &session, EngineStatistics &published, const QByteArray &key,
                   DeckRuntime &deck, const QList<IFrameSource *> &health)
{
    const qint64 now = monotonicNowNs();
    int stale = 0, warming = 0;
    qint64 worst = 0;
    for (IFrameSource *source : health) {
        const SourceTextureEntry *e = session.uploads.entry(source);
        if (!e || e->lastUploadTimeNs == 0) {
            ++warming;
            continue;
        }
        const qint64 gap = (now - e->lastUploadTimeNs) / 1000000;
        if (gap > 300) {
            ++stale;
            worst = std::max(worst, gap);
        }
    }
    if ((stale > 0 || warming > 0) && now - deck.lastStallLineNs > 500000000LL) {
        deck.lastStallLineNs = now;
        if (diagLog.load())
            qInfo("[stall] %s decoders: stale=%d warming=%d of %d (worst %lld ms)", key.constData(),
                  stale, warming, int(health.size()), worst);
    }
    if (now - deck.healthWindowStartNs <= 1000000000LL)
        return;
    deck.healthWindowStartNs = now;
    int measured = 0, excluded = 0, lowest = INT_MAX, highest = 0;
    qint64 worstGap = 0;
    double healthPct = 1e9;
    for (IFrameSource *source : health) {
        SourceTextureEntry *e = session.uploads.entry(source);
        if (!e)
            continue;
        const bool live = source->isLive();
        const double fd = source->frameDuration();
        if (!live && (fd <= 0 || 1.5 * fd >= source->duration() || source->isFinished())) {
            ++excluded;
            e->windowNewFrames = 0;
            e->worstGapMs = 0;
            continue;
        }
        if (!live && fd > 0)
            healthPct = std::min(healthPct, e->windowNewFrames * fd * 100.0);
        ++measured;
        lowest = std::min(lowest, e->windowNewFrames);
        highest = std::max(highest, e->windowNewFrames);
        worstGap = std::max(worstGap, e->worstGapMs);
        e->windowNewFrames = 0;
        e->worstGapMs = 0;
    }
    if (measured > 0) {
        if (diagLog.load())
            qInfo("[smooth] %s decoders=%d newframes/s %d..%d worstGap %lld ms", key.constData(),
                  int(health.size()), lowest, highest, worstGap);
        published.layersMinFps.store(lowest);
        published.layersMaxFps.store(highest);
        published.layersHealthPct.store(healthPct >= 1e8 ? -1
                                                         : int(std::min(healthPct, 100.0) + 0.5));
        published.worstGapMs.store(int(worstGap));
    } else if (excluded > 0) {
        published.layersMinFps.store(-2);
        published.layersMaxFps.store(-2);
        published.layersHealthPct.store(100);
    }
}

} // namespace

std::vector<int> DeckRender::drawOrder(const QList<LayerState> &layers)
{
    std::vector<int> order;
    order.reserve(size_t(layers.size()));
    for (int i = 0; i < layers.size(); ++i) {
        if (layers[i].parent >= 0)
            continue;
        order.push_back(i);
        for (int j = 0; j < layers.size(); ++j) {
            if (layers[j].parent == i)
                order.push_back(j);
        }
    }
    return order;
}

std::vector<char> DeckRender::inputOnlyMarks(const QList<LayerState> &layers)
{
    std::vector<char> marks(size_t(layers.size()), 0);
    auto mark = [&](int target, int self) {
        if (target >= 0 && target < layers.size() && target != self)
            marks[size_t(target)] = 1;
    };
    auto byNumber = [&](float n) {
        return SourceBinding::layerFromEnd(layers, int(std::lround(n)));
    };
    for (int i = 0; i < layers.size(); ++i) {
        for (const EffectOpRecord &op : layers[i].ops) {
            if (op.code == EffectOpCode::TrackMatte && op.a2 > 0.5f) {
                mark(i + 1, i);
            } else if ((op.code == EffectOpCode::SetMatte || op.code == EffectOpCode::DispMap ||
                        op.code == EffectOpCode::TimeDisplace) &&
                       (int(std::lround(op.a2)) & 0x10)) {
                mark(byNumber(op.a3), i);
            } else if (op.code == EffectOpCode::MultyScreen && (int(std::lround(op.a3)) & 0x100)) {
                const int count = std::clamp(int(std::lround(op.cols[4])), 0, 16);
                for (int k = 0; k < count; ++k)
                    mark(byNumber(op.cols[5 + k]), i);
            }
        }
    }
    return marks;
}

void DeckRender::layerSize(RenderSession &session, const LayerState &layer, int *width, int *height)
{
    int w = 0, h = 0;
    if (layer.source)
        layer.source->outputSize(w, h);
    if (w > 0 && h > 0) {
        *width = w;
        *height = h;
        return;
    }
    const SourceTextureEntry *e = layer.source ? session.uploads.entry(layer.source) : nullptr;
    *width = e && e->width >= 1 ? e->width : 1920;
    *height = e && e->height >= 1 ? e->height : 1080;
}

std::array<float, 4> DeckRender::layerRect(RenderSession &session, const LayerState &layer,
                                           float canvasWidth, float canvasHeight)
{
    int w = 0, h = 0;
    layerSize(session, layer, &w, &h);
    return layerNdcRect(layer, w, h, canvasWidth, canvasHeight);
}

quint32 DeckRender::identityWord(const QList<LayerState> &layers)
{
    // The list object of a deck lives as long as the engine state; another deck or a bake has
    // another one.
    const quint64 address = quint64(reinterpret_cast<quintptr>(&layers));
    return quint32(address) ^ quint32(address >> 32);
}

void DeckRender::drawLayerQuad(RenderSession &session, const LayerState &layer, float canvasWidth,
                               float canvasHeight, bool allowLayerCc)
{
    drawLayerQuad(session, layer, layerRect(session, layer, canvasWidth, canvasHeight),
                  float(layer.op / 100.0), float(layer.rot), float(layer.ax), float(layer.ay),
                  canvasWidth, canvasHeight, allowLayerCc);
}

void DeckRender::drawLayerQuad(RenderSession &session, const LayerState &layer,
                               const std::array<float, 4> &rect, float opacity, float rotationDeg,
                               float anchorXPct, float anchorYPct, float canvasWidth,
                               float canvasHeight, bool allowLayerCc)
{
    IFrameSource *source = layer.source;
    if (!source || (source->isLive() && !source->isEnabled()))
        return;
    const SourceTextureEntry *e = session.uploads.entry(source);
    const GfxTextureViewPtr view = e ? e->currentView() : GfxTextureViewPtr();
    if (!view)
        return;
    LayerAlphaKind alpha = LayerAlphaKind::Opaque;
    if (e->format == Bc3YCoCg)
        alpha = LayerAlphaKind::YCoCg;
    else if (isLayerAlphaOnly(e->format, source) || source->hasAlpha())
        alpha = LayerAlphaKind::Alpha;
    BaseConstants constants;
    if (!layerQuadConstants(layer, rect, opacity, rotationDeg, anchorXPct, anchorYPct, canvasWidth,
                            canvasHeight, alpha, &constants))
        return;
    if (allowLayerCc && layer.ccInline)
        session.draw.drawQuadWithCc(session.context, constants, view, layer.cc);
    else
        session.draw.drawQuad(session.context, constants, view);
}

namespace
{

bool hasOp(const LayerState &layer, EffectOpCode code, const EffectOpRecord **first = nullptr)
{
    for (const EffectOpRecord &op : layer.ops) {
        if (op.code == code) {
            if (first)
                *first = &op;
            return true;
        }
    }
    return false;
}

// The layer has its picture for the effect pass: no source, a file or generated source, or an
// enabled live input that delivered a frame. An absent input runs no effects over nothing.
bool effectSourceReady(RenderSession &session, const LayerState &layer)
{
    IFrameSource *source = layer.source;
    if (!source || !source->isLive())
        return true;
    if (!source->isEnabled())
        return false;
    const SourceTextureEntry *e = session.uploads.entry(source);
    return e && e->currentView();
}

// A layer's titles go onto the deck's main effect buffer, above the layer's own picture.
void drawMainTitles(RenderSession &session, const LayerState &layer, int width, int height)
{
    if (layer.texts.isEmpty())
        return;
    const EffectPair &main = session.effectBuffers.main();
    const bool laidOut = session.titleLayoutWidth > 0 && session.titleLayoutHeight > 0;
    DeckRender::drawLayerTexts(session, layer.texts, main.targets[main.index & 1],
                               laidOut ? session.titleLayoutWidth : width,
                               laidOut ? session.titleLayoutHeight : height);
}

} // namespace

void DeckRender::drawLayerTexts(RenderSession &session, const QList<TextStyle> &titles,
                                const GfxTextureViewPtr &target, int width, int height)
{
    session.titles.drawLayerTexts(session.device.get(), session.context, session.draw, titles,
                                  target, width, height);
}

void DeckRender::renderDeckLayers(RenderSession &session, const QList<LayerState> &layers,
                                  DeckTarget &target, int width, int height, bool transparent,
                                  int fxWidth, int fxHeight, const CompShareMeta *regions)
{
    GfxContext *ctx = session.context;
    if (!ctx || !target.renderView)
        return;
    const bool resized = fxWidth >= 1 && fxHeight >= 1 && (fxWidth != width || fxHeight != height);
    session.deckWord = identityWord(layers);
    session.fxComposited = false;
    session.fxSwapped = false;
    const std::array<float, 4> clearColour{0, 0, 0, transparent ? 0.0f : 1.0f};
    ctx->clearRenderTargetView(target.renderView, clearColour);
    ctx->setRenderTarget(target.renderView);
    GfxViewport vp;
    vp.width = float(resized ? fxWidth : width);
    vp.height = float(resized ? fxHeight : height);
    ctx->setViewport(vp);
    session.draw.bindPipeline(ctx, LayerDraw::Pixel::Main, LayerDraw::Blend::Normal);

    bool fxPath = false;
    for (const LayerState &layer : layers)
        fxPath = fxPath || layer.fxPending || !layer.texts.isEmpty();
    EffectTiles &tiles = session.effectBuffers.tiles();
    if (fxPath && resized) {
        // A reduced render borrows the parked set while the active one is tiled, and gets its
        // own history keys; without tiles it draws no layers.
        if (!tiles.on()) {
            ctx->setShaderResource(0, {});
            return;
        }
        session.effectBuffers.swapEffectBufferSets();
        session.fxSwapped = true;
        session.deckWord ^= 0x5A5A5A5Au;
    }
    if (regions && (transparent || resized))
        regions = nullptr;
    if (fxPath) {
        bool made = false;
        if (session.fxSwapped) {
            made = session.effectBuffers.ensureEffectBuffers(session.device.get(), fxWidth,
                                                             fxHeight, false);
        } else {
            made = session.effectBuffers.ensureEffectBuffers(session.device.get(), width, height,
                                                             tiles.on());
            if (!made && tiles.on()) {
                qWarning("[fxtiles] tiled effect buffers %dx%d could not be set up - full-size "
                         "buffers from now on",
                         width, height);
                tiles.markFailed();
                made = session.effectBuffers.ensureEffectBuffers(session.device.get(), width,
                                                                 height, false);
            }
        }
        if (made) {
            session.offscreenFailLogged = false;
        } else {
            fxPath = false;
            if (!session.offscreenFailLogged) {
                qWarning("[compositor] offscreen %dx%d was not created - EFFECTS AND TEXT of this "
                         "deck are not drawn (most likely out of video memory)",
                         width, height);
                session.offscreenFailLogged = true;
            }
        }
    }
    if (fxPath) {
        EffectPair &main = session.effectBuffers.main();
        main.index = 0;
        ctx->clearRenderTargetView(main.targets[0], clearColour);
        LayerEffectPass::bindMainEffectTarget(session);
    }

    const std::vector<char> inputOnly = inputOnlyMarks(layers);
    for (int i : drawOrder(layers)) {
        const LayerState *layer = &layers[i];
        LayerState tracked;
        const EffectOpRecord *bodyTrack = nullptr;
        if (hasOp(*layer, EffectOpCode::BodyTrack, &bodyTrack) && !layer->adj) {
            if (!fxPath || !layer->vis || layer->culled)
                continue;
            tracked = *layer;
            const bool shown = LayerEffectPass::applyBodyTrack(session, layers, i, *bodyTrack,
                                                               &tracked, width, height);
            tracked.vis = tracked.vis && shown;
            layer = &tracked;
        }
        if (!layer->vis)
            continue;
        if (layer->adj) {
            if (!layer->inWindow || !fxPath)
                continue;
            if (layer->fxPending)
                LayerEffectPass::runAdjustment(session, *layer, width, height);
            LayerEffectPass::bindMainEffectTarget(session);
            drawMainTitles(session, *layer, width, height);
            continue;
        }
        if (layer->culled || inputOnly[size_t(i)])
            continue;
        const std::array<float, 4> rect = layerRect(session, *layer, float(width), float(height));
        if (fxPath && layer->fxPending && effectSourceReady(session, *layer)) {
            LayerEffectPass::layerEffectPass(session, layers, i, *layer, rect, width, height,
                                             transparent);
            drawMainTitles(session, *layer, width, height);
            continue;
        }
        const LayerDraw::Blend blend = LayerDraw::blendForMode(layer->blend, transparent);
        const bool premultiplied = blend != LayerDraw::Blend::Normal;
        if (premultiplied) {
            session.draw.setBlend(ctx, blend);
            session.draw.setPixel(ctx, LayerDraw::Pixel::MainPM);
        }
        auto draw = [&] {
            drawLayerQuad(session, *layer, rect, float(layer->op / 100.0), float(layer->rot),
                          float(layer->ax), float(layer->ay), float(width), float(height), true);
        };
        if (regions && !fxPath) {
            drawInRegions(ctx, *regions, width, height, vp, draw);
        } else {
            draw();
        }
        if (premultiplied) {
            session.draw.setBlend(ctx, LayerDraw::Blend::Normal);
            session.draw.setPixel(ctx, LayerDraw::Pixel::Main);
        }
        if (fxPath)
            drawMainTitles(session, *layer, width, height);
    }

    if (fxPath) {
        // The collected deck goes into the target: once, or once per atlas region at its place.
        const EffectPair &main = session.effectBuffers.main();
        ctx->setRenderTarget(target.renderView);
        ctx->setViewport(vp);
        session.draw.bindPipeline(ctx, LayerDraw::Pixel::Main, LayerDraw::Blend::None);
        const BaseConstants copy = fullFrameConstants(true);
        if (regions) {
            drawInRegions(ctx, *regions, width, height, vp,
                          [&] { session.draw.drawQuad(ctx, copy, main.views[main.index & 1]); });
        } else {
            session.draw.drawQuad(ctx, copy, main.views[main.index & 1]);
        }
        session.draw.setBlend(ctx, LayerDraw::Blend::Normal);
        session.fxComposited = true;
    }
    if (session.fxSwapped)
        session.effectBuffers.swapEffectBufferSets();
    ctx->setShaderResource(0, {});
}

void DeckRender::lastDeckTargetSize(int *width, int *height)
{
    const qint64 packed = lastTargetSize.load();
    *width = int(packed >> 32);
    *height = int(packed & 0xffffffff);
}

qint64 DeckRender::lastDeckDrawnArea()
{
    return lastDrawnArea.load();
}

namespace
{

// With the atlas on the deck's texture holds only the screen regions while the main effect
// buffer holds the whole composition: the program preview is taken from the latter.
void reducedCopy(RenderSession &session, int index, int width, int height)
{
    int w = width, h = height;
    DeckRenderMix::fitLongSide2560(&w, &h);
    DeckTarget *reduced = DeckRenderMix::previewTarget(session, index, w, h);
    const EffectPair &main = session.effectBuffers.main();
    if (!reduced || !main.exists())
        return;
    GfxContext *ctx = session.context;
    ctx->clearRenderTargetView(reduced->renderView, {0, 0, 0, 1});
    ctx->setRenderTarget(reduced->renderView);
    GfxViewport vp;
    vp.width = float(w);
    vp.height = float(h);
    ctx->setViewport(vp);
    session.draw.bindPipeline(ctx, LayerDraw::Pixel::Main, LayerDraw::Blend::None);
    session.draw.drawQuad(ctx, fullFrameConstants(false), main.views[main.index & 1]);
    ctx->setShaderResource(0, {});
    session.draw.setBlend(ctx, LayerDraw::Blend::Normal);
    session.reducedCopyDone[index] = true;
}

} // namespace

DeckTarget *DeckRender::renderDeck(EngineState &state, const QByteArray &key, DeckRuntime &deck,
                                   int width, int height)
{
    RenderSession &session = state.session;
    QHash<IFrameSource *, double> times;
    QList<IFrameSource *> order;
    QList<IFrameSource *> health;
    for (const LayerState &layer : deck.layers) {
        if (!layer.source || layer.culled)
            continue;
        if (!times.contains(layer.source)) {
            times.insert(layer.source, layer.sourceTime);
            order.append(layer.source);
        }
        if (layer.inWindow && !health.contains(layer.source))
            health.append(layer.source);
    }
    for (IFrameSource *source : order)
        session.uploads.upload(session.device.get(), session.context, &session.draw, source,
                               times.value(source));
    if (deck.playing && !health.isEmpty())
        decoderHealth(session, state.published, key, deck, health);
    const bool atlas = session.atlas.isOn();
    DeckTarget *target =
        DeckRenderMix::deckTarget(session, deckIndexFor(key), atlas ? session.atlas.width() : width,
                                  atlas ? session.atlas.height() : height);
    if (!target)
        return nullptr;
    const CompShareMeta *regions = atlas ? &session.atlas.layout() : nullptr;
    renderDeckLayers(session, deck.layers, *target, width, height, false, 0, 0, regions);
    qint64 area = qint64(target->width) * target->height;
    if (regions) {
        area = 0;
        for (const CompShareRegionItem &r : regions->regions)
            area += qint64(r.w) * r.h;
    }
    lastTargetSize.store(qint64(target->width) << 32 | target->height);
    lastDrawnArea.store(area);
    const int index = deckIndexFor(key);
    session.reducedCopyDone[index] = false;
    if (atlas && session.fxComposited && !session.effectBuffers.active().tiled)
        reducedCopy(session, index, width, height);
    ++state.published.deckRenders[index];
    return target;
}

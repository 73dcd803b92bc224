#include "engine/deckrendermix.h"

#include "engine/compositorengine.h"
#include "engine/deckrender.h"
#include "engine/renderthreadclock.h"
#include "engine/renderthreadstate.h"
#include "gpu/compshare.h"
#include "gpu/zmvramtracker.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxtexture.h"

#include <cmath>

namespace
{

constexpr const char *ledgerFile = "compositorengine.cpp";

bool makeTarget(RenderSession &session, DeckTarget &t, int width, int height)
{
    t.reset();
    GfxTextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.format = GfxFormat::RGBA8Unorm;
    desc.bindFlags = GfxBindShaderResource | GfxBindRenderTarget;
    GfxDevice *device = session.device.get();
    if (gfxFailed(createTrackedTexture(ledgerFile, __LINE__, device, &desc, nullptr, &t.texture)) ||
        gfxFailed(device->createRenderTargetView(t.texture, &t.renderView)) ||
        gfxFailed(device->createShaderResourceView(t.texture, &t.shaderView))) {
        t.reset();
        return false;
    }
    t.width = width;
    t.height = height;
    return true;
}

const RenderSession::CachedViews *viewsOf(RenderSession &session, const GfxTexturePtr &texture)
{
    if (!texture)
        return nullptr;
    auto it = session.viewCache.find(texture.get());
    if (it != session.viewCache.end() && it->second.texture == texture)
        return &it->second;
    RenderSession::CachedViews views;
    views.texture = texture;
    GfxDevice *device = session.device.get();
    if (gfxFailed(device->createRenderTargetView(texture, &views.renderView)))
        return nullptr;
    device->createShaderResourceView(texture, &views.shaderView);
    return &(session.viewCache[texture.get()] = views);
}

bool deckIsPlain(const DeckRuntime &deck)
{
    for (const LayerState &l : deck.layers) {
        if (!l.ops.isEmpty() || !l.texts.isEmpty())
            return false;
    }
    return true;
}

// One deck of the mix: a full-frame quad, or with a wipe the part 0..v of the frame with a
// soft right edge. With an atlas layout the deck holds the same packed regions as the output:
// each region is drawn at its atlas place with the wipe still measured on the composition.
void drawMixLayer(RenderSession &session, const DeckTarget *deck, float alpha, bool wipe, float v,
                  float softness, const CompShareMeta *layout, int outW, int outH)
{
    if (!deck || !deck->shaderView || alpha <= 0.0001f || (wipe && v <= 0.0001f))
        return;
    BaseConstants c = fullFrameConstants(true);
    c.opacity = alpha;
    GfxContext *ctx = session.context;
    if (!layout) {
        if (wipe) {
            c.rect[2] = 2 * v - 1;
            c.uv[2] = v;
            c.feather[2] = softness;
        }
        session.draw.drawQuad(ctx, c, deck->shaderView);
        return;
    }
    if (deck->width != outW || deck->height != outH)
        return;
    const float cw = float(layout->contentWidth), ch = float(layout->contentHeight);
    const float right = wipe ? v * cw : cw;
    for (const CompShareRegionItem &r : layout->regions) {
        if (r.w < 1 || r.h < 1)
            continue;
        GfxViewport vp;
        vp.topLeftX = float(r.sx);
        vp.topLeftY = float(r.sy);
        vp.width = float(r.w);
        vp.height = float(r.h);
        ctx->setViewport(vp);
        // The composition's rectangle 0..right x 0..ch in the region's device coordinates, and
        // the same rectangle in the atlas texture.
        const float ox = float(r.sx - r.x), oy = float(r.sy - r.y);
        c.rect[0] = 2 * (0 - float(r.x)) / float(r.w) - 1;
        c.rect[1] = 1 - 2 * (0 - float(r.y)) / float(r.h);
        c.rect[2] = 2 * (right - float(r.x)) / float(r.w) - 1;
        c.rect[3] = 1 - 2 * (ch - float(r.y)) / float(r.h);
        c.uv[0] = ox / float(outW);
        c.uv[1] = oy / float(outH);
        c.uv[2] = (ox + right) / float(outW);
        c.uv[3] = (oy + ch) / float(outH);
        c.feather[2] = wipe ? softness * cw / float(outW) : 0;
        session.draw.drawQuad(ctx, c, deck->shaderView);
    }
    GfxViewport full;
    full.width = float(outW);
    full.height = float(outH);
    ctx->setViewport(full);
}

void drawMix(RenderSession &session, const GfxTextureViewPtr &target, int outW, int outH,
             const DeckTarget *deckA, const DeckTarget *deckB, const MixValues &mix, int w, int h,
             const CompShareMeta *layout)
{
    GfxContext *ctx = session.context;
    ctx->clearRenderTargetView(target, {0, 0, 0, 1});
    ctx->setRenderTarget(target);
    GfxViewport vp;
    vp.width = float(outW);
    vp.height = float(outH);
    ctx->setViewport(vp);
    session.draw.bindPipeline(ctx, LayerDraw::Pixel::Main, LayerDraw::Blend::Normal);
    float v = 0, t = 0;
    DeckRenderMix::wipeGeometry(mix, w, h, &v, &t);
    const bool wipe = mix.mode == 1;
    if (mix.topB) {
        drawMixLayer(session, deckA, mix.alphaA, false, 0, 0, layout, outW, outH);
        drawMixLayer(session, deckB, mix.alphaB, wipe, v, t, layout, outW, outH);
    } else {
        drawMixLayer(session, deckB, mix.alphaB, false, 0, 0, layout, outW, outH);
        drawMixLayer(session, deckA, mix.alphaA, wipe, v, t, layout, outW, outH);
    }
    if (mix.master < 0.9999f) {
        const float f = std::max(mix.master, 0.0f);
        const DeckTarget *any = deckA && deckA->shaderView ? deckA : deckB;
        if (any && any->shaderView) {
            // The dim state keeps dest x (1 - source alpha): a quad of alpha 1 - f scales the
            // whole program by f and leaves its alpha.
            session.draw.setBlend(ctx, LayerDraw::Blend::Dim);
            BaseConstants c = fullFrameConstants(false);
            c.opacity = 1.0f - f;
            session.draw.drawQuad(ctx, c, any->shaderView);
            session.draw.setBlend(ctx, LayerDraw::Blend::Normal);
        } else if (f <= 0.0001f) {
            ctx->clearRenderTargetView(target, {0, 0, 0, 1});
        }
    }
    ctx->setShaderResource(0, {});
}

void publishPreviewCopy(RenderSession &session, const GfxTexturePtr &texture,
                        const QByteArray &name, int w, int h)
{
    DeckRenderMix::fitLongSide2560(&w, &h);
    const QByteArray slot = DeckRenderMix::previewSlotKey(name);
    const GfxTexturePtr out =
        CompShare::instance().beginWrite(slot, session.device, session.context, w, h, false);
    const auto *src = viewsOf(session, texture);
    const auto *dst = viewsOf(session, out);
    if (!out || !src || !dst || !src->shaderView)
        return;
    GfxContext *ctx = session.context;
    ctx->setRenderTarget(dst->renderView);
    session.draw.bindPipeline(ctx, LayerDraw::Pixel::Main, LayerDraw::Blend::None);
    session.draw.drawQuad(ctx, fullFrameConstants(true), src->shaderView);
    ctx->setShaderResource(0, {});
    session.draw.setBlend(ctx, LayerDraw::Blend::Normal);
    CompShare::instance().publish(slot);
}

} // namespace

void DeckRenderMix::fitLongSide2560(int *width, int *height)
{
    const int w = *width, h = *height;
    const int longer = std::max(w, h);
    if (w <= 0 || h <= 0 || longer <= 2560)
        return;
    const double k = 2560.0 / longer;
    *width = std::max(1, int(std::lround(w * k)));
    *height = std::max(1, int(std::lround(h * k)));
}

void DeckRenderMix::wipeGeometry(const MixValues &mix, int width, int height, float *edge,
                                 float *softness)
{
    const float t = mix.soft > 0.0001f && width > 0 ? mix.soft * float(height) / float(width) : 0;
    *softness = t;
    *edge = mix.mode == 1 ? (1 + t) * mix.prog : 0;
}

DeckTarget *DeckRenderMix::deckTarget(RenderSession &session, int index, int width, int height)
{
    if (width < 1 || height < 1 || !session.device)
        return nullptr;
    DeckTarget &t = session.deckTargets[index];
    if (t.texture && (t.width != width || t.height != height)) {
        for (DeckTarget &d : session.deckTargets)
            d.reset();
        for (DeckTarget &d : session.previewTargets)
            d.reset();
    }
    if (!t.texture && !makeTarget(session, t, width, height))
        return nullptr;
    return &t;
}

DeckTarget *DeckRenderMix::previewTarget(RenderSession &session, int index, int width, int height)
{
    if (width < 1 || height < 1 || !session.device)
        return nullptr;
    DeckTarget &t = session.previewTargets[index];
    if (t.texture && (t.width != width || t.height != height)) {
        for (DeckTarget &d : session.previewTargets)
            d.reset();
    }
    if (!t.texture && !makeTarget(session, t, width, height))
        return nullptr;
    return &t;
}

DeckTarget *DeckRenderMix::renderEndedDeck(RenderSession &session, int index, int width, int height)
{
    session.reducedCopyDone[index] = false;
    const bool atlas = session.atlas.isOn();
    DeckTarget *t = deckTarget(session, index, atlas ? session.atlas.width() : width,
                               atlas ? session.atlas.height() : height);
    if (t)
        session.context->clearRenderTargetView(t->renderView, {0, 0, 0, 1});
    return t;
}

void DeckRenderMix::mixProgram(RenderSession &session, DeckTarget *deckA, DeckTarget *deckB,
                               const MixValues &mix, int width, int height, bool derivePreview)
{
    const bool atlas = session.atlas.isOn();
    const int outW = atlas ? session.atlas.width() : width;
    const int outH = atlas ? session.atlas.height() : height;
    CompShare &share = CompShare::instance();
    const GfxTexturePtr texture =
        share.beginWrite("prog", session.device, session.context, outW, outH, false);
    const auto *views = viewsOf(session, texture);
    if (!views)
        return;
    drawMix(session, views->renderView, outW, outH, deckA, deckB, mix, width, height,
            atlas ? &session.atlas.layout() : nullptr);
    if (atlas)
        share.setPendingMeta("prog", session.atlas.layout());
    share.publish("prog");
    session.progPublishedNs = monotonicNowNs();
    if (derivePreview && !atlas)
        publishPreviewCopy(session, texture, "prog", width, height);
}

void DeckRenderMix::mixAndPublish(RenderSession &session, DeckTarget *deckA, DeckTarget *deckB,
                                  const MixValues &mix, int width, int height, bool endedA,
                                  bool endedB, bool smallPreview)
{
    if (session.viewCache.size() > 24)
        session.viewCache.clear();
    const bool derive =
        !(session.atlas.isOn() ||
          (smallPreview && deckIsPlain(session.runtime[0]) && deckIsPlain(session.runtime[1])));
    mixProgram(session, deckA, deckB, mix, width, height, derive);
    if (derive)
        return;
    int pw = width, ph = height;
    fitLongSide2560(&pw, &ph);
    DeckTarget *previews[2] = {nullptr, nullptr};
    const bool ended[2] = {endedA, endedB};
    for (int i = 0; i < 2; ++i) {
        DeckTarget *t = previewTarget(session, i, pw, ph);
        if (!t)
            continue;
        if (ended[i])
            session.context->clearRenderTargetView(t->renderView, {0, 0, 0, 1});
        else if (!session.reducedCopyDone[i])
            DeckRender::renderDeckLayers(session, session.runtime[i].layers, *t, width, height,
                                         false, pw, ph);
        previews[i] = t;
    }
    const GfxTexturePtr out =
        CompShare::instance().beginWrite("prog|pv", session.device, session.context, pw, ph, false);
    const auto *views = viewsOf(session, out);
    if (!views)
        return;
    drawMix(session, views->renderView, pw, ph, previews[0], previews[1], mix, width, height,
            nullptr);
    CompShare::instance().publish("prog|pv");
    ++smallPreviewRenders;
}

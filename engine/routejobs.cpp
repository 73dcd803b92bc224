#include "engine/routejobs.h"

#include "engine/deckrender.h"
#include "engine/layerclock.h"
#include "engine/layerdraw.h"
#include "engine/renderthreadclock.h"
#include "engine/renderthreadstate.h"
#include "engine/sourcebinding.h"
#include "gpu/compshare.h"
#include "gpu/zmvramtracker.h"
#include "media/iframesource.h"
#include "media/sourcepool.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace
{

QString holderFor(const QString &url)
{
    return QStringLiteral("route|") + url;
}

QByteArray sourceSlot(const QString &url)
{
    return "route|" + url.toUtf8();
}

QByteArray jobSlot(const QString &key)
{
    return "route|job|" + key.toUtf8();
}

bool isDeviceInput(const QString &url)
{
    return url.startsWith(QLatin1String("capture://")) ||
           url.startsWith(QLatin1String("decklink://")) || url.startsWith(QLatin1String("aja://"));
}

// A render-target view of a slot's ring texture, kept with the session's other views.
GfxTextureViewPtr renderViewOf(RenderSession &session, const GfxTexturePtr &texture)
{
    auto it = session.viewCache.find(texture.get());
    if (it != session.viewCache.end() && it->second.texture == texture)
        return it->second.renderView;
    RenderSession::CachedViews views;
    views.texture = texture;
    if (gfxFailed(session.device->createRenderTargetView(texture, &views.renderView)))
        return {};
    return (session.viewCache[texture.get()] = views).renderView;
}

void bindTarget(RenderSession &session, const GfxTextureViewPtr &target, int width, int height)
{
    GfxContext *ctx = session.context;
    ctx->setRenderTarget(target);
    GfxViewport vp;
    vp.width = float(width);
    vp.height = float(height);
    ctx->setViewport(vp);
    session.draw.bindPipeline(ctx, LayerDraw::Pixel::Main, LayerDraw::Blend::None);
}

// The "[rjob]" line is limited to one a second for the whole process.
std::atomic<qint64> lastJobLineNs{0};

double finiteOr(double v, double fallback)
{
    return std::isfinite(v) ? v : fallback;
}

} // namespace

quint32 RouteJobs::jobId(const QString &key)
{
    quint64 h = 0xcbf29ce484222325ULL;
    for (const char c : key.toUtf8()) {
        h ^= quint8(c);
        h *= 0x100000001b3ULL;
    }
    return quint32(h) | 0x80000000u;
}

int RouteJobs::clampTargetSide(int side)
{
    return std::clamp(side, 1, 8192);
}

std::array<double, 4> RouteJobs::jobLayerFractions(const RouteJob &job, int sourceWidth,
                                                   int sourceHeight, int width, int height)
{
    const double w = std::max(width, 1), h = std::max(height, 1);
    const double sx = finiteOr(job.sx, 100.0), sy = finiteOr(job.sy, 100.0);
    const double layerW = sourceWidth * sx / 100.0, layerH = sourceHeight * sy / 100.0;
    const double left = (finiteOr(job.px, 0.0) - finiteOr(job.ax, 0.0) / 100.0 * layerW) / w;
    const double top = (finiteOr(job.py, 0.0) - finiteOr(job.ay, 0.0) / 100.0 * layerH) / h;
    return {left, top, left + layerW / w, top + layerH / h};
}

LayerState RouteJobs::jobLayer(const RouteJob &job)
{
    LayerState l;
    l.url = job.src;
    l.px = finiteOr(job.px, 0.0);
    l.py = finiteOr(job.py, 0.0);
    l.sx = finiteOr(job.sx, 100.0);
    l.sy = finiteOr(job.sy, 100.0);
    l.rot = finiteOr(job.rot, 0.0);
    l.ax = finiteOr(job.ax, 0.0);
    l.ay = finiteOr(job.ay, 0.0);
    l.op = 100.0;
    l.cropL = float(job.crop[0]);
    l.cropT = float(job.crop[1]);
    l.cropR = float(job.crop[2]);
    l.cropB = float(job.crop[3]);
    l.feaL = float(job.feather[0]);
    l.feaT = float(job.feather[1]);
    l.feaR = float(job.feather[2]);
    l.feaB = float(job.feather[3]);
    float *pins[8] = {&l.cp0x, &l.cp0y, &l.cp1x, &l.cp1y, &l.cp2x, &l.cp2y, &l.cp3x, &l.cp3y};
    bool anyPin = false;
    for (int i = 0; i < 8; ++i) {
        *pins[i] = float(job.cornerPin[i]);
        anyPin = anyPin || job.cornerPin[i] != 0.0;
    }
    l.cpOn = job.cpOn && anyPin;
    const quint32 id = jobId(job.key);
    for (qsizetype k = 0; k < job.ops.size(); ++k)
        l.ops.append(job.ops[k].record(id ^ quint32(quint64(k) * 0x9E3779B1u)));
    l.fxPending = !l.ops.isEmpty();
    l.texts = SourceBinding::parsedTitles(job.texts);
    return l;
}

QSet<IFrameSource *> RouteJobs::sources() const
{
    QSet<IFrameSource *> set;
    for (IFrameSource *s : m_sources) {
        if (s)
            set.insert(s);
    }
    return set;
}

void RouteJobs::updateRouteSources(EngineState &state, const QStringList &routes)
{
    QSet<QString> wanted;
    for (const QString &url : routes) {
        if (!url.isEmpty())
            wanted.insert(url);
    }
    for (auto it = m_sources.begin(); it != m_sources.end();) {
        if (wanted.contains(it.key())) {
            ++it;
            continue;
        }
        // Handed back under the holder name it was taken under, so the pool's holder list
        // stays true.
        SourceBinding::queueSourceRelease(state, it.value(), false, holderFor(it.key()));
        CompShare::instance().remove(sourceSlot(it.key()));
        it = m_sources.erase(it);
    }
    for (const QString &url : wanted) {
        auto it = m_sources.find(url);
        if (it != m_sources.end() && it.value())
            continue;
        m_sources.insert(url, acquireSource(holderFor(url), url));
    }
}

void RouteJobs::dropDeviceInputRoutes(EngineState &state)
{
    for (auto it = m_sources.begin(); it != m_sources.end();) {
        if (!isDeviceInput(it.key())) {
            ++it;
            continue;
        }
        SourceBinding::queueSourceRelease(state, it.value(), false, holderFor(it.key()));
        CompShare::instance().remove(sourceSlot(it.key()));
        it = m_sources.erase(it);
    }
}

void RouteJobs::publishSourceTexture(RenderSession &session, const QString &url,
                                     IFrameSource *source)
{
    const SourceTextureEntry *e = session.uploads.entry(source);
    const GfxTextureViewPtr view = e ? e->currentView() : GfxTextureViewPtr();
    if (!view)
        return;
    CompShare &share = CompShare::instance();
    const QByteArray slot = sourceSlot(url);
    const GfxTexturePtr texture =
        share.beginWrite(slot, session.device, session.context, e->width, e->height);
    if (!texture)
        return;
    const GfxTextureViewPtr target = renderViewOf(session, texture);
    if (!target)
        return;
    copyTextureToTarget(session, view, target, e->width, e->height, e->format == Bc3YCoCg,
                        isLayerAlphaOnly(e->format, source));
    share.publish(slot, session.device);
}

void RouteJobs::renderRouteJobs(EngineState &state, const QList<RouteJob> &jobs, double globalSpeed)
{
    RenderSession &session = state.session;
    m_titles.clear();
    m_clipTimes.clear();

    QHash<QString, const RouteClip *> clipTable;
    for (const RouteJob &job : jobs) {
        if (job.hasClip && !clipTable.contains(job.src))
            clipTable.insert(job.src, &job.clip);
    }
    for (auto it = m_clips.begin(); it != m_clips.end();) {
        if (clipTable.contains(it.key()) && m_sources.contains(it.key()))
            ++it;
        else
            it = m_clips.erase(it);
    }

    const qint64 now = monotonicNowNs();
    for (auto it = m_sources.cbegin(); it != m_sources.cend(); ++it) {
        IFrameSource *source = it.value();
        if (!source)
            continue;
        const QString &url = it.key();
        const RouteClip *clip = clipTable.value(url, nullptr);
        if (!clip || source->isLive()) {
            session.uploads.upload(session.device.get(), session.context, &session.draw, source,
                                   -1.0);
        } else {
            RouteClipState &cs = m_clips[url];
            const RouteClipStep step = RouteClipClock::step(cs, *clip, source, now, globalSpeed);
            cs.layer.source = source;
            driveLayerClock(cs.layer, step.t, true, step.seek);
            session.uploads.upload(session.device.get(), session.context, &session.draw, source,
                                   cs.layer.sourceTime);
            m_clipTimes.insert(url, {step.mediaTime, step.ended});
        }
        publishSourceTexture(session, url, source);
    }

    QSet<QString> seen;
    bool anyOps = false;
    for (const RouteJob &job : jobs) {
        if (!job.key.isEmpty())
            seen.insert(job.key);
        anyOps = anyOps || !job.ops.isEmpty();
    }
    if (anyOps)
        session.effectBuffers.ensureEffectBuffers(session.device.get(), int(session.compWidth),
                                                  int(session.compHeight), false);
    const float canvasW = session.compWidth, canvasH = session.compHeight;
    for (const RouteJob &job : jobs) {
        if (job.key.isEmpty() || job.src.isEmpty())
            continue;
        IFrameSource *source = m_sources.value(job.src, nullptr);
        if (source)
            renderJob(state, job, source);
    }
    session.compWidth = canvasW;
    session.compHeight = canvasH;

    {
        QMutexLocker lock(&state.published.routeClipMutex);
        state.published.routeClipTimes = m_clipTimes;
    }
    for (auto it = m_publishedJobs.begin(); it != m_publishedJobs.end();) {
        if (seen.contains(*it)) {
            ++it;
            continue;
        }
        CompShare::instance().remove(jobSlot(*it));
        it = m_publishedJobs.erase(it);
    }
}

void RouteJobs::renderJob(EngineState &state, const RouteJob &job, IFrameSource *source)
{
    RenderSession &session = state.session;
    GfxContext *ctx = session.context;
    const int w = clampTargetSide(job.w), h = clampTargetSide(job.h);
    LayerState layer = jobLayer(job);
    layer.source = source;

    int sw = 0, sh = 0;
    source->outputSize(sw, sh);
    if (sw <= 0 || sh <= 0) {
        const SourceTextureEntry *e = session.uploads.entry(source);
        sw = e && e->width >= 1 ? e->width : 1920;
        sh = e && e->height >= 1 ? e->height : 1080;
    }
    const std::array<double, 4> f = jobLayerFractions(job, sw, sh, w, h);
    const std::array<float, 4> rect{float(2 * f[0] - 1), float(1 - 2 * f[1]), float(2 * f[2] - 1),
                                    float(1 - 2 * f[3])};
    LayerRect layerRect;
    const bool withRect = std::any_of(layer.ops.begin(), layer.ops.end(), [](const auto &op) {
        return op.code == EffectOpCode::Crop || op.code == EffectOpCode::Mask ||
               op.code == EffectOpCode::PersonMatte || op.code == EffectOpCode::SliceEcho;
    });
    if (withRect) {
        layerRect.valid = true;
        layerRect.x0 = float(f[0]);
        layerRect.y0 = float(f[1]);
        layerRect.x1 = float(f[2]);
        layerRect.y1 = float(f[3]);
        layerRect.pivotX = float(f[0] + (f[2] - f[0]) * layer.ax / 100.0);
        layerRect.pivotY = float(f[1] + (f[3] - f[1]) * layer.ay / 100.0);
        layerRect.rotation = float(layer.rot);
        layerRect.aspect = float(w) / float(h);
    }
    session.compWidth = float(w);
    session.compHeight = float(h);
    const auto clip = m_clips.constFind(job.src);
    const float opacity = clip != m_clips.constEnd() ? clip->fadeAlpha : 1.0f;
    auto drawLayer = [&] {
        DeckRender::drawLayerQuad(session, layer, rect, opacity, float(layer.rot), float(layer.ax),
                                  float(layer.ay), float(w), float(h), false);
    };

    CompShare &share = CompShare::instance();
    const QByteArray slot = jobSlot(job.key);
    if (layer.ops.isEmpty() && layer.texts.isEmpty()) {
        const GfxTexturePtr texture = share.beginWrite(slot, session.device, ctx, w, h);
        const GfxTextureViewPtr target = texture ? renderViewOf(session, texture) : nullptr;
        if (!target)
            return;
        ctx->clearRenderTargetView(target, {0, 0, 0, 0});
        bindTarget(session, target, w, h);
        drawLayer();
        ctx->setShaderResource(0, {});
    } else {
        if (!takeJobTargets(w, h) && !makeJobTargets(session.device.get(), w, h)) {
            releaseJobTargets();
            return;
        }
        m_titles.append(layer.texts);
        EffectPair &pair = m_pair;
        pair.index = 0;
        ctx->clearRenderTargetView(pair.targets[0], {0, 0, 0, 0});
        bindTarget(session, pair.targets[0], w, h);
        drawLayer();
        ctx->setShaderResource(0, {});
        EffectOpInputs &in = session.effects.inputs();
        in.deckWord = jobId(job.key);
        in.scissorOn = false;
        in.matte = {};
        in.referenced = {};
        session.effects.runEffectOps(layer.ops, pair.targets, pair.views, &pair.index, w, h,
                                     withRect ? &layerRect : nullptr);
        DeckRender::drawLayerTexts(session, layer.texts, pair.targets[pair.index & 1], w, h);
        for (const TextStyle &title : layer.texts)
            session.titles.routeJobTitleKeys.append(title.key);
        const GfxTexturePtr texture = share.beginWrite(slot, session.device, ctx, w, h);
        const GfxTextureViewPtr target = texture ? renderViewOf(session, texture) : nullptr;
        if (!target)
            return;
        copyTextureToTarget(session, pair.views[pair.index & 1], target, w, h, false, false);
    }
    share.publish(slot, session.device);
    m_publishedJobs.insert(job.key);
    if (diagLog.load()) {
        const qint64 now = monotonicNowNs();
        qint64 last = lastJobLineNs.load();
        if (now - last >= 1000000000LL && lastJobLineNs.compare_exchange_strong(last, now))
            qInfo("[rjob] %s pubs=%llu src=%s", slot.constData(),
                  static_cast<unsigned long long>(share.publishCount(slot)),
                  qUtf8Printable(job.src));
    }
}

void RouteJobs::copyTextureToTarget(RenderSession &session, const GfxTextureViewPtr &source,
                                    const GfxTextureViewPtr &target, int width, int height,
                                    bool ycocg, bool alpha)
{
    if (!source || !target)
        return;
    GfxContext *ctx = session.context;
    ctx->clearRenderTargetView(target, {0, 0, 0, 1});
    bindTarget(session, target, width, height);
    BaseConstants c = fullFrameConstants(alpha);
    c.ycocg = ycocg ? 1.0f : 0.0f;
    session.draw.drawQuad(ctx, c, source);
    ctx->setShaderResource(0, {});
}

bool RouteJobs::takeJobTargets(int width, int height)
{
    if (m_pair.exists() && m_pairWidth > 0 && m_pairHeight > 0) {
        m_parked.append({m_pair, m_pairWidth, m_pairHeight});
        while (m_parked.size() > 4)
            m_parked.removeFirst();
    }
    m_pair.reset();
    m_pairWidth = m_pairHeight = 0;
    for (qsizetype i = 0; i < m_parked.size(); ++i) {
        if (m_parked[i].width == width && m_parked[i].height == height) {
            m_pair = m_parked.takeAt(i).pair;
            m_pair.index = 0;
            m_pairWidth = width;
            m_pairHeight = height;
            return true;
        }
    }
    return false;
}

bool RouteJobs::makeJobTargets(GfxDevice *device, int width, int height)
{
    if (!device)
        return false;
    GfxTextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.format = GfxFormat::RGBA8Unorm;
    desc.bindFlags = GfxBindRenderTarget | GfxBindShaderResource;
    EffectPair pair;
    for (int i = 0; i < 2; ++i) {
        if (gfxFailed(createTrackedTexture("compositorengine", __LINE__, device, &desc, nullptr,
                                           &pair.textures[i])) ||
            !pair.textures[i] ||
            gfxFailed(device->createRenderTargetView(pair.textures[i], &pair.targets[i])) ||
            gfxFailed(device->createShaderResourceView(pair.textures[i], &pair.views[i])) ||
            !pair.targets[i] || !pair.views[i])
            return false;
    }
    m_pair = pair;
    m_pairWidth = width;
    m_pairHeight = height;
    return true;
}

void RouteJobs::releaseJobTargets()
{
    m_pair.reset();
    m_pairWidth = m_pairHeight = 0;
    m_parked.clear();
}

void RouteJobs::releaseAll(bool unpublish)
{
    CompShare &share = CompShare::instance();
    for (auto it = m_sources.cbegin(); it != m_sources.cend(); ++it) {
        releaseSource(it.value(), holderFor(it.key()));
        if (unpublish)
            share.remove(sourceSlot(it.key()));
    }
    if (unpublish) {
        for (const QString &key : std::as_const(m_publishedJobs))
            share.remove(jobSlot(key));
    }
    m_sources.clear();
    m_clips.clear();
    m_clipTimes.clear();
    m_publishedJobs.clear();
    m_titles.clear();
    releaseJobTargets();
}

#include "engine/view/enginerenderer.h"

#include "engine/deckrender.h"
#include "engine/effectexecutor.h"
#include "engine/enginerenderercount.h"
#include "engine/renderthreadclock.h"
#include "engine/renderthreadstate.h"
#include "engine/viewgeometry.h"
#include "gpu/compshare.h"
#include "gpu/zmvramtracker.h"
#include "media/iframesource.h"
#include "platform/gfx/eglcurrentguard.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxdisplay.h"
#include "platform/gfx/gfxfence.h"
#include "platform/gfx/gfxtexture.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>

#include <cmath>

namespace
{

// Textures of the views are booked under the view's tag.
constexpr const char *ledgerFile = "engineview.cpp";

} // namespace

EngineRenderer::EngineRenderer()
{
    EngineRendererCount::add();
    m_session.uploads.reducePreviews = true;
    m_session.uploads.uploader = "preview";
    m_session.uploads.ledgerFile = ledgerFile;
    m_deck.dropTextures = [this](IFrameSource *source) { m_session.uploads.drop(source); };
}

EngineRenderer::~EngineRenderer()
{
    EglCurrentGuard guard;
    if (m_deck.deck() == QLatin1String("edit"))
        qInfo("[edit] EDIT view unloaded: %d decoder(s) back to the pool, %d text texture(s), "
              "offscreen and shaders freed (edit| left in pool after this: see [pool])",
              m_deck.boundSourceCount(), m_session.titles.cachedCount());
    m_pickStaging.reset();
    const bool current = m_session.device && m_session.device->makeCurrent();
    if (current) {
        CompShare::instance().releaseConsumer(m_session.device);
        // A producing view's ring goes with its device; the slot stays for the next producer.
        CompShare::instance().releaseProducer(m_session.device);
    }
    m_deck.releaseAll();
    m_session.uploads.clear();
    m_session.titles.clear();
    m_drawLayers.clear();
    // The effect runtimes of this view's device (LUT textures, particle pools) go with it.
    if (current)
        EffectExecutor::releaseRuntimes();
    m_session.effects.release();
    m_session.effectBuffers.release();
    m_session.draw.release();
    m_session.history.clear();
    m_target.reset();
    m_frameDone.reset();
    m_sampled.reset();
    if (current)
        m_session.context->flush();
    m_session.context = nullptr;
    m_session.device.reset();
    EngineRendererCount::remove();
}

bool EngineRenderer::ensureDevice()
{
    if (m_session.device)
        return m_session.device->makeCurrent();
    // Only a device in Qt's own share group makes textures that Qt Quick can sample.
    const GfxDisplayPtr display = GfxDisplay::instance();
    if (!display || display->kind() != GfxDisplay::Kind::Adopted) {
        if (!m_deviceWarned)
            qWarning("[engineview] the interface does not share its GPU context with the engine "
                     "(deck=%s) - the view stays empty",
                     qUtf8Printable(m_deck.deck()));
        m_deviceWarned = true;
        return false;
    }
    GfxDevicePtr device;
    if (gfxFailed(GfxDevice::create(display, {}, nullptr, 0, &device)) || !device) {
        if (!m_deviceWarned)
            qWarning("[engineview] no GPU device for the view (deck=%s) - the view stays empty",
                     qUtf8Printable(m_deck.deck()));
        m_deviceWarned = true;
        return false;
    }
    m_session.device = device;
    m_session.context = device->immediateContext();
    if (gfxFailed(device->createFence(0, GfxDevice::FenceSharing::Private, &m_frameDone)) ||
        gfxFailed(device->createFence(0, GfxDevice::FenceSharing::Private, &m_sampled))) {
        m_frameDone.reset();
        m_sampled.reset();
    }
    return true;
}

bool EngineRenderer::ensureTarget(const QSize &size)
{
    if (size.width() < 1 || size.height() < 1)
        return false;
    if (m_target.texture && m_target.width == size.width() && m_target.height == size.height())
        return true;
    m_target.reset();
    GfxTextureDesc desc;
    desc.width = size.width();
    desc.height = size.height();
    desc.format = GfxFormat::RGBA8Unorm;
    desc.bindFlags = GfxBindShaderResource | GfxBindRenderTarget;
    GfxDevice *device = m_session.device.get();
    if (gfxFailed(createTrackedTexture(ledgerFile, __LINE__, device, &desc, nullptr,
                                       &m_target.texture)) ||
        gfxFailed(device->createRenderTargetView(m_target.texture, &m_target.renderView)) ||
        gfxFailed(device->createShaderResourceView(m_target.texture, &m_target.shaderView))) {
        m_target.reset();
        return false;
    }
    m_target.width = size.width();
    m_target.height = size.height();
    ++m_textureGeneration;
    // A new texture holds nothing yet: show the empty colour until the first frame.
    m_session.context->clearRenderTargetView(m_target.renderView,
                                             {8 / 255.0f, 10 / 255.0f, 14 / 255.0f, 1.0f});
    if (m_frameDone)
        m_session.context->signal(m_frameDone, ++m_frameValue);
    return true;
}

void EngineRenderer::synchronize(const Sync &sync)
{
    const bool keepPixel = m_sync.pixelRequest && !sync.pixelRequest;
    const double u = m_sync.pixelU, v = m_sync.pixelV;
    m_sync = sync;
    if (keepPixel) {
        m_sync.pixelRequest = true;
        m_sync.pixelU = u;
        m_sync.pixelV = v;
    }
    EglCurrentGuard guard;
    // The device is current before the deck lets sources (and their textures) go.
    const bool device = sync.openGlWindow && ensureDevice();
    m_deck.synchronize(sync.deck);
    if (device)
        ensureTarget(sync.targetSize);
}

quint32 EngineRenderer::textureName() const
{
    return m_target.texture ? m_target.texture->glName() : 0;
}

QSize EngineRenderer::textureSize() const
{
    return {m_target.width, m_target.height};
}

void EngineRenderer::waitForFrameOnCurrentContext()
{
    if (m_frameDone && m_frameValue > 0)
        m_frameDone->waitOnCurrentContext(m_frameValue);
}

void EngineRenderer::markSampledOnCurrentContext()
{
    if (m_sampled && gfxSucceeded(m_sampled->signalOnCurrentContext(m_sampledValue + 1)))
        ++m_sampledValue;
}

bool EngineRenderer::ensureResources()
{
    if (m_resourcesReady)
        return true;
    QElapsedTimer timer;
    timer.start();
    GfxDevice *device = m_session.device.get();
    m_resourcesReady = m_session.draw.load(device);
    if (!m_resourcesReady) {
        if (!m_resourcesWarned)
            qWarning("[engineview] base shaders were not created (deck=%s) - the view stays empty",
                     qUtf8Printable(m_deck.deck()));
        m_resourcesWarned = true;
        return false;
    }
    m_session.effects.load(device);
    const qint64 ms = timer.elapsed();
    if (ms >= 6)
        qInfo("[engineview] initResources %lld ms (deck=%s sample=%s)", ms,
              qUtf8Printable(m_deck.deck()), m_sync.sampleName.constData());
    return true;
}

void EngineRenderer::uploadSources()
{
    m_deck.bindSources();
    QList<IFrameSource *> order;
    QHash<IFrameSource *, double> times;
    auto collect = [&](const LayerState &layer) {
        if (layer.source && !times.contains(layer.source)) {
            times.insert(layer.source, layer.sourceTime);
            order.append(layer.source);
        }
    };
    if (!m_deck.layers().isEmpty()) {
        for (const LayerState &layer : m_deck.layers())
            collect(layer);
    } else {
        collect(m_deck.oneSource());
    }
    for (IFrameSource *source : order)
        m_session.uploads.upload(m_session.device.get(), m_session.context, &m_session.draw, source,
                                 times.value(source));
    m_session.uploads.collectUnused(QSet<IFrameSource *>(order.begin(), order.end()));
}

void EngineRenderer::drawSampled()
{
    GfxContext *ctx = m_session.context;
    CompShare &share = CompShare::instance();
    if (diagLog.load()) {
        const qint64 now = monotonicNowNs();
        ++m_smpDraws;
        const quint64 count = share.publishCount(m_sync.sampleName);
        if (count != m_smpLastCount) {
            ++m_smpPublishes;
            m_smpLastCount = count;
        }
        if (m_smpLineNs == 0) {
            m_smpLineNs = now;
        } else if (now - m_smpLineNs > 999999999LL) {
            qInfo("[smp] %s draws/s=%ld srcPubs/s=%ld", m_sync.sampleName.constData(),
                  long(m_smpDraws), long(m_smpPublishes));
            m_smpDraws = m_smpPublishes = 0;
            m_smpLineNs = now;
        }
    }
    int w = 0, h = 0;
    const GfxTextureViewPtr view =
        share.openShared(m_sync.sampleName, m_session.device, ctx, &w, &h, true);
    if (!view)
        return;
    ctx->setRenderTarget(m_target.renderView);
    m_session.draw.bindPipeline(ctx, LayerDraw::Pixel::Main, LayerDraw::Blend::None);
    m_session.draw.drawQuad(ctx, fullFrameConstants(true), view);
    ctx->setShaderResource(0, {});
    m_session.draw.setBlend(ctx, LayerDraw::Blend::Normal);
}

void EngineRenderer::drawLayers()
{
    // Layers are placed in composition pixels; the target only sets the resolution, so each
    // record is placed in target pixels for the compositor's layer pass.
    const float kx = float(m_target.width) / m_sync.compWidth;
    const float ky = float(m_target.height) / m_sync.compHeight;
    m_drawLayers = m_deck.layers();
    for (LayerState &layer : m_drawLayers) {
        layer.px *= kx;
        layer.py *= ky;
        layer.sx *= kx;
        layer.sy *= ky;
    }
    EffectExecutor::collectIdleRuntimes();
    // The view's person mattes and trackers show as the editor's; they live until the view goes.
    m_session.effects.inputs().visionRole = 3;
    // Title sizes are composition pixels: laid out at the target's size, a view smaller than
    // the composition would draw them too large.
    m_session.titleLayoutWidth = int(m_sync.compWidth);
    m_session.titleLayoutHeight = int(m_sync.compHeight);
    DeckRender::renderDeckLayers(m_session, m_drawLayers, m_target, m_target.width, m_target.height,
                                 false);
    QList<QString> titleKeys;
    TitleTextures::appendStyleKeys(m_drawLayers, titleKeys);
    m_session.titles.collectUnused(titleKeys);
    // The copies hold no source references of their own.
    for (LayerState &layer : m_drawLayers)
        layer.source = nullptr;
}

void EngineRenderer::drawOneSource()
{
    const LayerState &one = m_deck.oneSource();
    if (!one.source)
        return;
    const SourceTextureEntry *e = m_session.uploads.entry(one.source);
    const std::array<float, 4> rect =
        ViewGeometry::routeFitRect(m_sync.routeFit, e ? e->sourceWidth : 0, e ? e->sourceHeight : 0,
                                   m_target.width, m_target.height);
    GfxContext *ctx = m_session.context;
    ctx->setRenderTarget(m_target.renderView);
    m_session.draw.bindPipeline(ctx, LayerDraw::Pixel::Main, LayerDraw::Blend::Normal);
    DeckRender::drawLayerQuad(m_session, one, rect, 1.0f, 0.0f, 0.0f, 0.0f, float(m_target.width),
                              float(m_target.height), false);
    ctx->setShaderResource(0, {});
}

void EngineRenderer::produce()
{
    CompShare &share = CompShare::instance();
    const GfxTexturePtr ring =
        share.beginWrite(m_sync.produceName, m_session.device, m_session.context, m_target.width,
                         m_target.height, false);
    if (!ring)
        return;
    m_session.context->copyResource(ring, m_target.texture);
    share.publish(m_sync.produceName, m_session.device);
}

QString EngineRenderer::pickPixel()
{
    GfxContext *ctx = m_session.context;
    const int w = m_target.width, h = m_target.height;
    if (!m_target.texture || w < 1 || h < 1)
        return {};
    if (!m_pickStaging) {
        GfxTextureDesc desc;
        desc.width = 4;
        desc.height = 4;
        desc.format = GfxFormat::RGBA8Unorm;
        desc.usage = GfxUsage::Staging;
        desc.cpuAccessFlags = GfxCpuAccessRead;
        if (gfxFailed(createTrackedTexture(ledgerFile, __LINE__, m_session.device.get(), &desc,
                                           nullptr, &m_pickStaging)))
            return {};
    }
    // NaN coordinates pick the first texel rather than an undefined one.
    const double u = std::isfinite(m_sync.pixelU) ? m_sync.pixelU : 0.0;
    const double v = std::isfinite(m_sync.pixelV) ? m_sync.pixelV : 0.0;
    const int x = std::clamp(int(std::clamp(u, 0.0, 1.0) * w), 0, w - 1);
    const int y = std::clamp(int(std::clamp(v, 0.0, 1.0) * h), 0, h - 1);
    GfxBox box;
    box.left = std::max(0, x - 1);
    box.top = std::max(0, y - 1);
    box.right = std::min(w, x + 2);
    box.bottom = std::min(h, y + 2);
    // Whole-row copies only: the staging texture is packed, 4 texels wide.
    if (gfxFailed(ctx->copySubresourceRegion(m_pickStaging, 0, 0, 0, m_target.texture, 0, &box)))
        return {};
    GfxMappedSubresource mapped;
    if (gfxFailed(ctx->map(m_pickStaging, 0, GfxMapType::Read, {}, &mapped)))
        return {};
    const int cw = box.right - box.left, ch = box.bottom - box.top;
    int r = 0, g = 0, b = 0;
    for (int row = 0; row < ch; ++row) {
        const auto *p = static_cast<const unsigned char *>(mapped.data) + row * mapped.rowPitch;
        for (int col = 0; col < cw; ++col) {
            r += p[col * 4];
            g += p[col * 4 + 1];
            b += p[col * 4 + 2];
        }
    }
    ctx->unmap(m_pickStaging, 0);
    const int n = cw * ch;
    return QStringLiteral("#%1%2%3")
        .arg(r / n, 2, 16, QLatin1Char('0'))
        .arg(g / n, 2, 16, QLatin1Char('0'))
        .arg(b / n, 2, 16, QLatin1Char('0'));
}

void EngineRenderer::recordFrameStats()
{
    const qint64 now = monotonicNowNs();
    if (m_statStartNs == 0)
        m_statStartNs = now;
    ++m_statFrames;
    const qint64 elapsed = now - m_statStartNs;
    if (elapsed < 1000000000LL)
        return;
    const int fps = int(std::lround(double(m_statFrames) / (double(elapsed) / 1e9)));
    if (fpsMeasured)
        fpsMeasured(fps);
    m_statFrames = 0;
    m_statStartNs = now;
}

bool EngineRenderer::render()
{
    EglCurrentGuard guard;
    if (!m_session.device || !m_session.device->makeCurrent() || !m_target.texture) {
        // A request on a view that cannot draw still gets its (empty) answer.
        if (m_sync.pixelRequest && pixelPicked)
            pixelPicked(QString());
        m_sync.pixelRequest = false;
        return false;
    }
    GfxContext *ctx = m_session.context;
    const qint64 now = monotonicNowNs();
    m_session.history.endFrame();
    m_dt = m_previousRenderNs == 0
               ? 0.016f
               : std::clamp(float(double(now - m_previousRenderNs) / 1e9), 0.0f, 0.25f);
    m_previousRenderNs = now;
    m_total += m_dt;
    m_session.prevFxTime = m_session.fxTime;
    m_session.fxTime = std::isfinite(m_sync.phase) ? double(m_sync.phase) : m_session.fxTime;
    m_session.compWidth = m_sync.compWidth;
    m_session.compHeight = m_sync.compHeight;

    // Qt's draws of the previous frame read the target; this frame's writes come after them.
    if (m_sampled && m_sampledValue > m_sampledWaited) {
        ctx->wait(m_sampled, m_sampledValue);
        m_sampledWaited = m_sampledValue;
    }
    ctx->clearRenderTargetView(m_target.renderView, {8 / 255.0f, 10 / 255.0f, 14 / 255.0f, 1.0f});
    if (ensureResources()) {
        uploadSources();
        if (!m_sync.sampleName.isEmpty()) {
            drawSampled();
        } else {
            if (!m_deck.layers().isEmpty())
                drawLayers();
            else
                drawOneSource();
            if (!m_sync.produceName.isEmpty())
                produce();
        }
        ctx->setShaderResource(0, {});
        ctx->setRenderTarget({});
    }
    if (m_sync.pixelRequest) {
        m_sync.pixelRequest = false;
        const QString hex = pickPixel();
        if (pixelPicked)
            pixelPicked(hex);
    }
    if (m_frameDone)
        ctx->signal(m_frameDone, ++m_frameValue);
    else
        ctx->flush();
    recordFrameStats();
    return true;
}

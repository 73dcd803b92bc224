#include "engine/titletextures.h"

#include "engine/frameupload.h"
#include "engine/layerdraw.h"
#include "engine/layerstate.h"
#include "engine/titledraw.h"
#include "gpu/zmvramtracker.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "text/titleimage.h"
#include "text/titlekeys.h"
#include "text/titlerenderjobs.h"

#include <QDateTime>

namespace
{

constexpr const char *ledgerFile = "compositorengine.cpp";

} // namespace

GfxTexturePtr createTitleTexture(GfxDevice *device, const QImage &image, bool withPixels)
{
    if (!device || image.isNull())
        return {};
    const QImage rgba = image.format() == QImage::Format_RGBA8888
                            ? image
                            : image.convertToFormat(QImage::Format_RGBA8888);
    GfxTextureDesc desc;
    desc.width = rgba.width();
    desc.height = rgba.height();
    desc.format = GfxFormat::RGBA8Unorm;
    desc.bindFlags = GfxBindShaderResource;
    GfxSubresourceData data;
    data.data = rgba.constBits();
    data.rowPitch = int(rgba.bytesPerLine());
    GfxTexturePtr texture;
    if (gfxFailed(createTrackedTexture(ledgerFile, __LINE__, device, &desc,
                                       withPixels ? &data : nullptr, &texture)))
        return {};
    return texture;
}

TitleTextures::TitleTextures() : TitleTextures(Setup()) {}

TitleTextures::TitleTextures(Setup setup) : m_setup(std::move(setup))
{
    if (!m_setup.clock)
        m_setup.clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

TitleTextures::~TitleTextures() = default;

TitleRenderJobs &TitleTextures::jobs() const
{
    return m_setup.jobs ? *m_setup.jobs : TitleRenderJobs::instance();
}

void TitleTextures::ensureTitleTexture(GfxDevice *device, GfxContext *context,
                                       const TextStyle &title, int width, int height)
{
    ensure(device, context, title, width, height, false);
}

void TitleTextures::ensureAnimatedTitleTexture(GfxDevice *device, GfxContext *context,
                                               const TextStyle &title, int width, int height)
{
    ensure(device, context, title, width, height, true);
}

void TitleTextures::ensure(GfxDevice *device, GfxContext *context, const TextStyle &title,
                           int width, int height, bool sheet)
{
    if (!device || width <= 0 || height <= 0)
        return;
    const QByteArray key =
        sheet ? titleRasterKey(title, width, height) : titleImageKey(title, width, height);
    if (m_cache.contains(key))
        return;
    if (m_staged.contains(key) && FrameUpload::finishStagedTitle(device, context, *this, key))
        return;
    if (titleFailedRecently(m_failures, key, m_setup.clock()))
        return;

    TitleTextureEntry entry;
    entry.isSheet = sheet;
    TitleImage image;
    auto take = [&] {
        return sheet ? jobs().takeAtlas(key, entry.sheet) : jobs().takeImage(key, image);
    };
    if (!take()) {
        // Only the draw that queues the job waits: a title stuck behind a long job must not
        // slow every tick down.
        if (!jobs().isQueued(key)) {
            jobs().queue(title, width, height);
            jobs().waitUntilDone(key, m_setup.firstDrawWaitMs);
        }
        // Read before taking: a job that ends in between has then left its picture.
        const bool pending = jobs().isQueued(key);
        if (!take()) {
            if (!pending)
                noteFailure(key, title);
            return;
        }
    }
    const QImage pixels = sheet ? entry.sheet.raster : image.image;
    entry.rect = image.rect;
    if (pixels.isNull()) {
        noteFailure(key, title);
        return;
    }
    entry.texture = createTitleTexture(device, pixels, true);
    if (!entry.texture || gfxFailed(device->createShaderResourceView(entry.texture, &entry.view)) ||
        !entry.view) {
        noteFailure(key, title);
        return;
    }
    if (sheet)
        entry.sheet.raster = QImage(pixels.width(), pixels.height(), QImage::Format_Alpha8);
    m_failures.lastFailureMs.remove(key);
    m_cache.insert(key, std::move(entry));
}

void TitleTextures::store(const QByteArray &key, TitleTextureEntry entry)
{
    m_failures.lastFailureMs.remove(key);
    m_cache.insert(key, std::move(entry));
}

void TitleTextures::noteFailure(const QByteArray &key, const TextStyle &title)
{
    noteTitleFailure(m_failures, key, title, "engine", m_setup.clock());
}

const TitleTextureEntry *TitleTextures::entry(const QByteArray &key) const
{
    const auto it = m_cache.constFind(key);
    return it == m_cache.constEnd() ? nullptr : &it.value();
}

void TitleTextures::drawLayerTexts(GfxDevice *device, GfxContext *context, LayerDraw &draw,
                                   const QList<TextStyle> &titles, const GfxTextureViewPtr &target,
                                   int width, int height)
{
    if (titles.isEmpty() || !context || !target)
        return;
    context->setRenderTarget(target);
    draw.bindPipeline(context, LayerDraw::Pixel::Main, LayerDraw::Blend::Normal);
    const float aspect = height < 1 ? 1.0f : float(width) / float(height);
    for (const TextStyle &title : titles) {
        if (!title.usesGlyphAtlas()) {
            ensureTitleTexture(device, context, title, width, height);
            drawWholeImage(context, draw, title, width, height, aspect);
            continue;
        }
        // The glyph sheet carries no box: a box-only copy goes under the glyphs, always as a
        // whole image (with every title forced onto sheets it would otherwise lose its box).
        if (title.boxopacity > 0.0) {
            const TextStyle box = boxOnlyCopy(title);
            ensureTitleTexture(device, context, box, width, height);
            drawWholeImage(context, draw, box, width, height, aspect);
        }
        ensureAnimatedTitleTexture(device, context, title, width, height);
        drawSheet(context, draw, title, width, height, aspect);
    }
    context->setShaderResource(0, {});
}

void TitleTextures::drawSheet(GfxContext *context, LayerDraw &draw, const TextStyle &title,
                              int width, int height, float aspect)
{
    const TitleTextureEntry *e = entry(titleRasterKey(title, width, height));
    if (!e || !e->view)
        return;
    TitleGlyphQuadLists lists;
    emitTitleGlyphQuads(title, e->sheet, titleImageFor(title, e->sheet), width, height, lists);
    drawTextQuads(context, draw, e->view, lists, float(title.op / 100.0), aspect);
}

void TitleTextures::drawWholeImage(GfxContext *context, LayerDraw &draw, const TextStyle &title,
                                   int width, int height, float aspect)
{
    const TitleTextureEntry *e = entry(titleImageKey(title, width, height));
    if (!e || !e->view)
        return;
    const TitleQuad q = titleQuadNdc(title, width, height, e->rect);
    BaseConstants c;
    c.rect[0] = q.left;
    c.rect[1] = q.top;
    c.rect[2] = q.right;
    c.rect[3] = q.bottom;
    c.opacity = float(title.op / 100.0);
    c.texAlpha = 1.0f;
    c.aspect = aspect;
    c.rot[0] = q.cosine;
    c.rot[1] = q.minusSine;
    c.rot[2] = q.pivotX;
    c.rot[3] = q.pivotY;
    draw.drawQuad(context, c, e->view);
}

void TitleTextures::prefetchDeckTitles(GfxDevice *device, const QList<LayerState> &layers,
                                       int width, int height)
{
    for (const LayerState &layer : layers) {
        for (const TextStyle &title : layer.prefetch) {
            const bool sheet = title.usesGlyphAtlas();
            const QByteArray key =
                sheet ? titleRasterKey(title, width, height) : titleImageKey(title, width, height);
            if (m_cache.contains(key) || m_staged.contains(key))
                continue;
            TitleAtlas atlas;
            TitleImage image;
            const bool taken = sheet ? jobs().takeAtlas(key, atlas) : jobs().takeImage(key, image);
            if (taken)
                stageTitleTexture(device, key, sheet, atlas, image);
            else
                jobs().queue(title, width, height); // nothing while a job for the key runs
        }
    }
}

void TitleTextures::stageTitleTexture(GfxDevice *device, const QByteArray &key, bool isSheet,
                                      const TitleAtlas &sheet, const TitleImage &image)
{
    const QImage &pixels = isSheet ? sheet.raster : image.image;
    if (pixels.isNull() || m_staged.contains(key))
        return;
    StagedTitle staged;
    staged.texture = createTitleTexture(device, pixels, false);
    if (!staged.texture)
        return;
    staged.image = pixels.format() == QImage::Format_RGBA8888
                       ? pixels
                       : pixels.convertToFormat(QImage::Format_RGBA8888);
    staged.isSheet = isSheet;
    if (isSheet) {
        staged.sheet = sheet;
        staged.sheet.raster = QImage();
    } else {
        staged.rect = image.rect;
    }
    m_staged.insert(key, std::move(staged));
}

void TitleTextures::appendStyleKeys(const QList<LayerState> &layers, QList<QString> &keys)
{
    for (const LayerState &layer : layers) {
        for (const TextStyle &title : layer.texts)
            keys.append(title.key);
        for (const TextStyle &title : layer.prefetch)
            keys.append(title.key);
    }
}

void TitleTextures::collectUnused(const QList<QString> &styleKeys)
{
    QList<QString> keys = styleKeys;
    keys += routeJobTitleKeys;
    routeJobTitleKeys.clear();
    if (m_cache.isEmpty())
        return;
    QList<QByteArray> prefixes;
    prefixes.reserve(keys.size());
    for (const QString &k : keys)
        prefixes.append(k.toUtf8() + '|');
    for (auto it = m_cache.begin(); it != m_cache.end();) {
        bool used = false;
        for (const QByteArray &p : prefixes) {
            if (it.key().size() > p.size() && it.key().startsWith(p)) {
                used = true;
                break;
            }
        }
        if (used)
            ++it;
        else
            it = m_cache.erase(it);
    }
}

void TitleTextures::clear()
{
    m_cache.clear();
    m_staged.clear();
    m_failures.lastFailureMs.clear();
    routeJobTitleKeys.clear();
}

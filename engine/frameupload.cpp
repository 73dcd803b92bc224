#include "engine/frameupload.h"

#include "engine/layerdraw.h"
#include "engine/renderthreadclock.h"
#include "engine/renderthreadstate.h"
#include "engine/titletextures.h"
#include "engine/viewgeometry.h"
#include "gpu/zmvramtracker.h"
#include "media/iframesource.h"
#include "media/liveinputs.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxtexture.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cstring>

namespace
{

constexpr size_t keepBufferBytes = 64u << 20;

GfxFormat textureFormatFor(int format)
{
    switch (format) {
    case Bc1:
        return GfxFormat::BC1Unorm;
    case Bc3:
    case Bc3YCoCg:
        return GfxFormat::BC3Unorm;
    default:
        return GfxFormat::RGBA8Unorm;
    }
}

// One full-target conversion pass from `source` into `target`; `cc` null: no correction.
void conversionPass(GfxContext *context, LayerDraw &draw, LayerDraw::Pixel pixel,
                    const GfxTextureViewPtr &source, const GfxTextureViewPtr &target,
                    const InputCc *cc)
{
    if (!source || !target || !draw.hasPixel(pixel))
        return;
    context->setRenderTarget(target);
    draw.bindPipeline(context, pixel, LayerDraw::Blend::None);
    const BaseConstants constants = fullFrameConstants(false);
    if (cc) {
        // The pass reads gR gG gB lR, lG lB gam tmp, tnt hue sat 0, inB inW outB outW.
        float values[16] = {};
        for (int i = 0; i < 11; ++i)
            values[i] = cc->values[size_t(i)];
        for (int i = 11; i < InputCc::kCount; ++i)
            values[i + 1] = cc->values[size_t(i)];
        draw.drawWithFxValues(context, constants, source, values);
    } else {
        draw.drawQuad(context, constants, source);
    }
    context->setShaderResource(0, {});
    context->setRenderTarget({});
}

} // namespace

void initPreviewState(SourceTextureEntry &e)
{
    e = SourceTextureEntry();
}

void resetPreviewTarget(SourceTextureEntry &e, const IFrameSource *source)
{
    if (!source || e.sourceId == source->sourceId)
        return;
    e.releaseGpu();
    initPreviewState(e);
    e.sourceId = source->sourceId;
}

void SourceTextureEntry::releaseGpu()
{
    shown = {};
    shownViews = {};
    staging = {};
    stagingViews = {};
    shownRenderViews = {};
    intermediate.reset();
    intermediateView.reset();
    intermediateRenderView.reset();
    depth = 0;
    uploaded = false;
}

GfxTextureViewPtr SourceTextureEntry::currentView() const
{
    if (depth <= 0 || !uploaded)
        return {};
    return shownViews[size_t(current)];
}

bool uploadSourceFrame(GfxContext *context, const GfxTexturePtr &texture, IFrameSource *source,
                       double time, int width, int height, int pixelFormat)
{
    if (!context || !texture || !source)
        return false;
    thread_local std::vector<unsigned char> scratch;
    const int pitch = sourceRowBytes(pixelFormat, width);
    const int rows = sourceRowCount(pixelFormat, height);
    if (pitch <= 0 || rows <= 0)
        return false;
    scratch.resize(size_t(pitch) * size_t(rows));
    bool written =
        source->copyFrameAt(time, scratch.data(), pitch, width, height) &&
        gfxSucceeded(context->updateSubresource(texture, 0, nullptr, scratch.data(), pitch));
    // One huge frame must not pin its memory on the thread.
    if (scratch.capacity() > keepBufferBytes)
        scratch = {};
    return written;
}

void releaseGpuSet(SourceTextureEntry &set)
{
    set.releaseGpu();
    set.current = 0;
}

bool isStillSource(IFrameSource *source)
{
    if (!source || source->isLive())
        return false;
    const double fd = source->frameDuration();
    return !(fd > 0) || source->duration() <= 1.5 * fd;
}

bool isLayerAlphaOnly(int pixelFormat, IFrameSource *source)
{
    if (pixelFormat == Bc3)
        return true;
    return pixelFormat == Rgba8 && source && source->hasAlpha();
}

const SourceTextureEntry *FrameUpload::entry(IFrameSource *source) const
{
    const auto it = m_entries.find(source);
    return it == m_entries.end() ? nullptr : &it->second;
}

SourceTextureEntry *FrameUpload::entry(IFrameSource *source)
{
    const auto it = m_entries.find(source);
    return it == m_entries.end() ? nullptr : &it->second;
}

void FrameUpload::collectUnused(const QSet<IFrameSource *> &used)
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (!used.contains(it->first))
            it = m_entries.erase(it);
        else
            ++it;
    }
}

void FrameUpload::drop(IFrameSource *source)
{
    const auto it = m_entries.find(source);
    if (it == m_entries.end())
        return;
    releaseGpuSet(it->second);
    m_entries.erase(it);
}

void FrameUpload::clear()
{
    m_entries.clear();
}

bool FrameUpload::makeTextures(GfxDevice *device, SourceTextureEntry &e, IFrameSource *source,
                               int w, int h, int format)
{
    e.releaseGpu();
    e.still = false;
    GfxTextureDesc desc;
    desc.width = w;
    desc.height = h;
    desc.format = textureFormatFor(format);
    desc.bindFlags = GfxBindShaderResource;
    const bool still = isStillSource(source) && !e.reduced;
    const int count = still ? 1 : 3;
    if (!still) {
        desc.usage = GfxUsage::Dynamic;
        desc.cpuAccessFlags = GfxCpuAccessWrite;
    }
    for (int i = 0; i < count; ++i) {
        if (gfxFailed(createTrackedTexture(ledgerFile, __LINE__, device, &desc, nullptr,
                                           &e.shown[size_t(i)])) ||
            gfxFailed(
                device->createShaderResourceView(e.shown[size_t(i)], &e.shownViews[size_t(i)]))) {
            e.shown = {};
            e.shownViews = {};
            e.depth = 0;
            return false;
        }
    }
    if (still)
        qInfo("[still] %dx%d picture -> one video-memory texture (no CPU-write ring)", w, h);
    e.still = still;
    e.width = w;
    e.height = h;
    e.format = format;
    e.depth = count;
    e.current = 0;
    return true;
}

bool FrameUpload::makeConversionTextures(GfxDevice *device, SourceTextureEntry &e, int w, int h,
                                         int format)
{
    e.releaseGpu();
    e.still = false;
    GfxTextureDesc raw;
    raw.width = format == Uyvy ? (w + 1) / 2 : w;
    raw.height = h;
    raw.format = GfxFormat::RGBA8Unorm;
    raw.usage = GfxUsage::Dynamic;
    raw.cpuAccessFlags = GfxCpuAccessWrite;
    raw.bindFlags = GfxBindShaderResource;
    GfxTextureDesc shown;
    shown.width = w;
    shown.height = h;
    shown.format = GfxFormat::RGBA8Unorm;
    shown.bindFlags = GfxBindShaderResource | GfxBindRenderTarget;
    bool ok = true;
    for (size_t i = 0; i < 3 && ok; ++i) {
        ok = gfxSucceeded(createTrackedTexture(ledgerFile, __LINE__, device, &raw, nullptr,
                                               &e.staging[i])) &&
             gfxSucceeded(device->createShaderResourceView(e.staging[i], &e.stagingViews[i])) &&
             gfxSucceeded(createTrackedTexture(ledgerFile, __LINE__, device, &shown, nullptr,
                                               &e.shown[i])) &&
             gfxSucceeded(device->createShaderResourceView(e.shown[i], &e.shownViews[i])) &&
             gfxSucceeded(device->createRenderTargetView(e.shown[i], &e.shownRenderViews[i]));
    }
    if (ok && format == Uyvy && e.corrected)
        ok =
            gfxSucceeded(createTrackedTexture(ledgerFile, __LINE__, device, &shown, nullptr,
                                              &e.intermediate)) &&
            gfxSucceeded(device->createShaderResourceView(e.intermediate, &e.intermediateView)) &&
            gfxSucceeded(device->createRenderTargetView(e.intermediate, &e.intermediateRenderView));
    if (!ok) {
        e.releaseGpu();
        return false;
    }
    e.width = w;
    e.height = h;
    e.format = format;
    e.depth = 3;
    e.current = 0;
    return true;
}

void FrameUpload::upload(GfxDevice *device, GfxContext *context, LayerDraw *draw,
                         IFrameSource *source, double t)
{
    if (!source || !device || !context)
        return;
    int w = 0, h = 0, seq = 0;
    if (!source->frameInfoAt(t, w, h, seq) || w <= 0 || h <= 0)
        return;
    SourceTextureEntry &e = m_entries[source];
    resetPreviewTarget(e, source);
    const int format = source->pickedPixelFormat();
    const int revision = inputCcRevision();
    if (revision != e.ccRevision) {
        e.ccRevision = revision;
        InputCc cc;
        const bool corrected = (format == Rgba8 || format == Uyvy) && inputCcFor(source, cc);
        if (corrected)
            e.cc = cc;
        logInputCcBinding(source, format, corrected, uploader);
        if (corrected != e.corrected) {
            e.releaseGpu();
            e.corrected = corrected;
        }
    }
    if (reducePreviews) {
        const int revision = previewRevision();
        if (revision != e.previewRevision) {
            e.previewRevision = revision;
            e.reduced = (format == Rgba8 || format == Uyvy) && wantsReducedPreview(source);
        }
    }
    const QSize texture = ViewGeometry::previewTextureSize(w, h, e.reduced);
    if (e.depth > 0 && seq == e.lastSeq && texture == QSize(e.width, e.height))
        return;
    const bool conversion = format == Uyvy || e.corrected;
    if (e.depth == 0 || w != e.sourceWidth || h != e.sourceHeight ||
        texture != QSize(e.width, e.height) || format != e.format) {
        const bool wasReduced =
            e.depth > 0 && (e.width != e.sourceWidth || e.height != e.sourceHeight);
        if (conversion
                ? !makeConversionTextures(device, e, texture.width(), texture.height(), format)
                : !makeTextures(device, e, source, texture.width(), texture.height(), format))
            return;
        e.sourceWidth = w;
        e.sourceHeight = h;
        if (e.reduced || wasReduced)
            qInfo("[pv] preview texture %dx%d (source %dx%d)", texture.width(), texture.height(), w,
                  h);
    }
    const bool scaled = texture != QSize(w, h);
    const int pitch = sourceRowBytes(format, e.width);
    const int rows = sourceRowCount(format, e.height);
    if (pitch <= 0 || rows <= 0)
        return;
    const qint64 now = monotonicNowNs();
    if (e.still) {
        if (uploadSourceFrame(context, e.shown[0], source, t, w, h, format)) {
            e.current = 0;
            e.lastSeq = seq;
            e.uploaded = true;
            ++e.uploads;
            ++e.windowNewFrames;
            e.lastUploadTimeNs = now;
        }
        return;
    }
    const int next = (e.current + 1) % e.depth;
    if (!e.shown[size_t(next)])
        return;
    const GfxTexturePtr &target = conversion ? e.staging[size_t(next)] : e.shown[size_t(next)];
    GfxMappedSubresource mapped;
    bool copied = false;
    if (gfxSucceeded(context->map(target, 0, GfxMapType::WriteDiscard, {}, &mapped))) {
        copied = scaled ? source->readFrameScaled(t, mapped.data, mapped.rowPitch, w, h, format,
                                                  e.width, e.height)
                        : source->copyFrameAt(t, mapped.data, mapped.rowPitch, w, h);
        context->unmap(target, 0);
    }
    if (copied && conversion) {
        if (!draw) {
            copied = false;
        } else if (format == Uyvy && e.corrected) {
            conversionPass(context, *draw, LayerDraw::Pixel::Uyvy, e.stagingViews[size_t(next)],
                           e.intermediateRenderView, nullptr);
            conversionPass(context, *draw, LayerDraw::Pixel::InCc, e.intermediateView,
                           e.shownRenderViews[size_t(next)], &e.cc);
        } else if (format == Uyvy) {
            conversionPass(context, *draw, LayerDraw::Pixel::Uyvy, e.stagingViews[size_t(next)],
                           e.shownRenderViews[size_t(next)], nullptr);
        } else {
            conversionPass(context, *draw, LayerDraw::Pixel::InCc, e.stagingViews[size_t(next)],
                           e.shownRenderViews[size_t(next)], &e.cc);
        }
    }
    const qint64 after = monotonicNowNs();
    if (copied) {
        const qint64 arrival = source->lastArrivalTime();
        if (arrival != 0) {
            const double lat = double(after - arrival) / 1e6;
            if (lat >= 0 && lat < 5000) {
                ++e.latencyCount;
                e.latencyTotal += lat;
                e.latencyMax = std::max(e.latencyMax, lat);
                e.latencyMin = e.latencyMin < 0 ? lat : std::min(e.latencyMin, lat);
            }
            if (e.latencyWindowStartNs == 0) {
                e.latencyWindowStartNs = after;
            } else if (after - e.latencyWindowStartNs > 4999999999LL && e.latencyCount > 0) {
                if (diagLog.load())
                    qInfo("[latency] live input: card -> gpu  min %.1f  avg %.1f  max %.1f ms  "
                          "(%d frames)",
                          e.latencyMin, e.latencyTotal / e.latencyCount, e.latencyMax,
                          e.latencyCount);
                e.latencyWindowStartNs = after;
                e.latencyMin = -1;
                e.latencyCount = 0;
                e.latencyTotal = 0;
                e.latencyMax = 0;
            }
        }
        e.current = next;
        e.lastSeq = seq;
        e.uploaded = true;
        if (e.lastUploadTimeNs != 0)
            e.worstGapMs = std::max(e.worstGapMs, (after - e.lastUploadTimeNs) / 1000000);
        ++e.uploads;
        ++e.windowNewFrames;
        e.lastUploadTimeNs = after;
    }
    tickUploadUs += (after - now) / 1000;
    ++tickUploads;
}

int FrameUpload::stagedTitleRowsPerTick(qsizetype bytesPerLine)
{
    const qint64 rows = 16777216 / std::max<qint64>(bytesPerLine, 1);
    return int(std::clamp<qint64>(rows, 16, 16777216));
}

void FrameUpload::uploadStagedTitles(GfxDevice *device, GfxContext *context, TitleTextures &titles)
{
    QHash<QByteArray, StagedTitle> &staged = titles.staged();
    for (auto it = staged.begin(); it != staged.end();) {
        const int rows = stagedTitleRowsPerTick(it.value().image.bytesPerLine());
        if (advanceStagedTitle(device, context, titles, it.key(), it.value(), rows))
            it = staged.erase(it);
        else
            ++it;
    }
}

bool FrameUpload::advanceStagedTitle(GfxDevice *device, GfxContext *context, TitleTextures &titles,
                                     const QByteArray &key, StagedTitle &entry, int rows)
{
    const int height = entry.image.height();
    const int end = int(std::min<qint64>(qint64(entry.rowsDone) + std::max(rows, 1), height));
    if (entry.rowsDone < end) {
        if (context && entry.texture) {
            const GfxBox band{0, entry.rowsDone, 0, entry.image.width(), end, 1};
            context->updateSubresource(entry.texture, 0, &band, entry.image.constScanLine(entry.rowsDone),
                                       int(entry.image.bytesPerLine()));
        }
        entry.rowsDone = end;
    }
    if (entry.rowsDone < height)
        return false;
    TitleTextureEntry done;
    if (device && entry.texture &&
        gfxSucceeded(device->createShaderResourceView(entry.texture, &done.view)) && done.view) {
        done.texture = std::move(entry.texture);
        done.isSheet = entry.isSheet;
        done.rect = entry.rect;
        if (entry.isSheet) {
            done.sheet = std::move(entry.sheet);
            done.sheet.raster = QImage(entry.image.width(), height, QImage::Format_Alpha8);
        }
        titles.store(key, std::move(done));
    } else {
        entry.texture.reset();
        titles.noteFailure(key, TextStyle());
    }
    entry.texture.reset();
    entry.image = QImage();
    return true;
}

bool FrameUpload::finishStagedTitle(GfxDevice *device, GfxContext *context, TitleTextures &titles,
                                    const QByteArray &key)
{
    QHash<QByteArray, StagedTitle> &staged = titles.staged();
    const auto it = staged.find(key);
    if (it == staged.end())
        return titles.entry(key) != nullptr;
    advanceStagedTitle(device, context, titles, key, it.value(), it.value().image.height());
    staged.remove(key);
    return titles.entry(key) != nullptr;
}

#include "outputs/outputcomposer.h"

#include "gpu/compshare.h"
#include "gpu/zmvramtracker.h"
#include "outputs/mapperpipeline.h"
#include "outputs/outputconfig.h"
#include "outputs/outputstate.h"
#include "outputs/slicedraw.h"
#include "outputs/slicegeometry.h"
#include "outputs/testpatterns.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxtexture.h"
#include "platform/gfx/gfxtextureview.h"
#include "text/housefonts.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace
{

using Clock = std::chrono::steady_clock;

OutputQuad fullOutputQuad()
{
    OutputQuad q;
    q[0].pos = {-1, 1, 0, 1};
    q[1].pos = {1, 1, 0, 1};
    q[2].pos = {-1, -1, 0, 1};
    q[3].pos = {1, -1, 0, 1};
    q[0].uv = {0, 0};
    q[1].uv = {1, 0};
    q[2].uv = {0, 1};
    q[3].uv = {1, 1};
    return q;
}

void drawFull(OutputState &r, const GfxTextureViewPtr &view, const DrawParams &p)
{
    r.pipeline->drawQuad(r.context, fullOutputQuad(), view, p);
}

float masterLevel(const OutputState &r)
{
    return r.masterVideoRef ? r.masterVideoRef->load() : 1.0f;
}

float clamp01(float v)
{
    return v > 0 ? (v < 1 ? v : 1) : 0; // a NaN reads as 0
}

// The routed-source blend modes: add, screen and multiply want premultiplied colour.
void applyRouteBlend(OutputState &r, int mode)
{
    GfxBlendDesc state;
    switch (mode) {
    case 1:
        state = MapperPipeline::addBlendState();
        break;
    case 2:
        state = MapperPipeline::screenBlendState();
        break;
    case 3:
        state = MapperPipeline::multiplyBlendState();
        break;
    default:
        return;
    }
    r.context->setBlendState(state);
    r.pipeline->setPremultipliedOutput(true);
}

void restoreAlphaBlend(OutputState &r)
{
    r.context->setBlendState(MapperPipeline::alphaBlendState());
    r.pipeline->setPremultipliedOutput(false);
}

void drawCalibration(OutputState &r, int code, int W, int H)
{
    if (code != r.calPatternCode) {
        r.calPatternView.reset();
        if (code >= 100)
            uploadImageTexture(r, calPatternImage(code, W, H), &r.calPatternView);
        r.calPatternCode = code;
    }
    if (code == 1)
        drawFull(r, nullptr, DrawParams::solidColour(1, 1, 1, 1));
    else if (code >= 100 && r.calPatternView)
        drawFull(r, r.calPatternView, DrawParams::neutral());
}

void drawActionScreen(OutputState &r, const OutputConfig &cfg)
{
    const auto now = Clock::now();
    const bool busy = r.busyRef && r.busyRef->load();
    if (cfg.actionSerial != r.lastActionSerial || busy) {
        r.lastActionSerial = cfg.actionSerial;
        r.lastActionTime = now;
    }
    const double age = r.lastActionTime == Clock::time_point{}
                           ? 0.0
                           : std::chrono::duration<double>(now - r.lastActionTime).count();
    const bool stale = !r.headless && age > 5.0;
    if (uploadActionImage(r, cfg) && r.actionView) {
        DrawParams p = DrawParams::neutral();
        if (stale)
            p.gain = {0.4f, 0.4f, 0.4f};
        drawFull(r, r.actionView, p);
    }
    if (stale && !cfg.staleOverlay.isNull()) {
        const qint64 key = cfg.staleOverlay.cacheKey();
        if (r.staleOverlayView && key != r.staleOverlayKey)
            r.staleOverlayView.reset();
        if (!r.staleOverlayView && uploadImageTexture(r, cfg.staleOverlay, &r.staleOverlayView))
            r.staleOverlayKey = key;
        if (r.staleOverlayView)
            drawFull(r, r.staleOverlayView, DrawParams::neutral());
    }
    if (cfg.test && r.testImageView)
        drawFull(r, r.testImageView, DrawParams::neutral());
}

GfxTextureViewPtr openSlot(OutputState &r, const QByteArray &name, int *w, int *h,
                           CompShareRegion *region = nullptr)
{
    *w = *h = 0;
    return CompShare::instance().openShared(name, r.device, r.context, w, h, false, region);
}

QByteArray routeSlot(const QString &route)
{
    return "route|" + route.toUtf8();
}

void drawDisplayRoute(OutputState &r, const OutputConfig &cfg, int W, int H)
{
    int w = 0, h = 0;
    const GfxTextureViewPtr view = openSlot(r, routeSlot(cfg.route), &w, &h);
    if (!view || w < 1 || h < 1)
        return;
    float x0 = 0, x1 = 1, y0 = 0, y1 = 1;
    UvRect uv;
    if (cfg.fit == 1) {
        const double ratio = (double(W) * h) / (double(w) * H);
        if (ratio <= 1) {
            y0 = float(0.5 - ratio / 2);
            y1 = float(0.5 + ratio / 2);
        } else {
            const double d = (1 / ratio) / 2;
            uv.vT = float(0.5 - d);
            uv.vB = float(0.5 + d);
        }
    } else if (cfg.fit == 2) {
        const double ratio = (double(H) * w) / (double(h) * W);
        if (ratio <= 1) {
            x0 = float(0.5 - ratio / 2);
            x1 = float(0.5 + ratio / 2);
        } else {
            const double d = (1 / ratio) / 2;
            uv.uL = float(0.5 - d);
            uv.uR = float(0.5 + d);
        }
    }
    SliceConfig whole;
    whole.ow = cfg.dispW;
    whole.oh = cfg.dispH;
    whole.sw = whole.sh = 1;
    const float scale = cfg.dispW > 0 ? float(W) / cfg.dispW : 1.0f;
    const OutputQuad quad = sliceCornerPinQuad(whole, scale, float(W), float(H), {x0, x1, x0, x1},
                                               {y0, y0, y1, y1}, uv);
    const float l = clamp01(masterLevel(r));
    DrawParams p = DrawParams::neutral();
    p.gain = {l, l, l};
    r.pipeline->drawQuad(r.context, quad, view, p);
}

struct Picture {
    GfxTextureViewPtr view;
    float px = 0, py = 0, pw = 0, ph = 0;
    bool ok() const { return view && pw >= 1 && ph >= 1; }
};

UvRect programUv(const SliceConfig &s, const Picture &pic)
{
    return {(s.sx - pic.px) / pic.pw, (s.sy - pic.py) / pic.ph, (s.sx + s.sw - pic.px) / pic.pw,
            (s.sy + s.sh - pic.py) / pic.ph};
}

void drawSliceFrom(OutputState &r, const SliceConfig &s, float m, int W, int H,
                   const GfxTextureViewPtr &view, const UvRect &uv, const DrawParams &p)
{
    drawSlice(*r.pipeline, r.context, s, m, float(W), float(H), SliceRect{}, uv, view, p);
}

void drawRoutedSlice(OutputState &r, const SliceConfig &s, size_t index, size_t count,
                     const Picture &pic, float m, int W, int H)
{
    bool underlay = false;
    if (pic.ok()) {
        setCurrentSourceSize(pic.pw, pic.ph);
        DrawParams p = sliceDrawParams(s);
        p.opacity = 1;
        drawSliceFrom(r, s, m, W, H, pic.view, programUv(s, pic), p);
        underlay = true;
    }
    double in = 1, out = 0;
    if (!s.routeFrom.isEmpty() || s.fadeInMs > 0) {
        if (r.fadeStates.size() != count)
            r.fadeStates.assign(count, OutputState::FadeState{});
        OutputState::FadeState &f = r.fadeStates[index];
        if (!f.started || f.from != s.routeFrom || f.to != s.route) {
            f.from = s.routeFrom;
            f.to = s.route;
            f.start = Clock::now();
            f.started = true;
        }
        const double elapsed =
            std::chrono::duration<double, std::milli>(Clock::now() - f.start).count();
        in = s.fadeInMs > 0 ? std::min(elapsed / s.fadeInMs, 1.0) : 1.0;
        out = s.fadeOutMs > 0 ? std::max(1 - elapsed / s.fadeOutMs, 0.0) : 0.0;
    }
    const float l = clamp01(masterLevel(r));
    auto drawRoute = [&](const QString &route, int blend, float opacity) {
        int w = 0, h = 0;
        const GfxTextureViewPtr view = openSlot(r, routeSlot(route), &w, &h);
        if (!view || w < 1 || h < 1)
            return false;
        setCurrentSourceSize(float(w), float(h));
        applyRouteBlend(r, blend);
        DrawParams p = sliceDrawParams(s);
        p.gain = {l * s.gR, l * s.gG, l * s.gB};
        p.opacity = opacity;
        drawSliceFrom(r, s, m, W, H, view, UvRect{}, p);
        restoreAlphaBlend(r);
        return true;
    };
    if (!s.routeFrom.isEmpty() && out > 0.001)
        drawRoute(s.routeFrom, s.rfBlend, float(out) * s.rfOp);
    bool routeShown = false;
    if (!s.route.isEmpty())
        routeShown = drawRoute(s.route, s.rblend, float(in) * s.op * s.rop);
    if (!underlay && !s.route.isEmpty() && !routeShown)
        drawSliceFrom(r, s, m, W, H, nullptr, UvRect{}, DrawParams::solidColour(0, 0, 0, s.op));
}

void drawSlices(OutputState &r, const OutputConfig &cfg, int W, int H)
{
    int frameW = 0, frameH = 0;
    CompShare::instance().publishedSize("prog", &frameW, &frameH);
    CompShareRegion region;
    const bool hasRegion = sliceSourceBounds(cfg.slices, frameW, frameH, &region);
    int w = 0, h = 0;
    Picture pic;
    pic.view = openSlot(r, "prog", &w, &h, hasRegion ? &region : nullptr);
    if (hasRegion && region.x1 > region.x0 && region.y1 > region.y0) {
        pic.px = float(region.x0);
        pic.py = float(region.y0);
        pic.pw = float(region.x1 - region.x0);
        pic.ph = float(region.y1 - region.y0);
    } else {
        pic.pw = float(w);
        pic.ph = float(h);
    }
    const float m = cfg.dispW > 0 ? float(W) / cfg.dispW : 1.0f;
    const size_t count = cfg.slices.size();
    for (size_t i = 0; i < count; ++i) {
        const SliceConfig &s = cfg.slices[i];
        setCurrentSourceSize(pic.ok() ? pic.pw : 0, pic.ok() ? pic.ph : 0);
        const GfxTextureViewPtr mask =
            i < r.sliceMaskViews.size() ? r.sliceMaskViews[i] : GfxTextureViewPtr();
        r.pipeline->bindMask(r.context, mask);
        prepareSliceBlend(*r.pipeline, r.context, s);
        const GfxTextureViewPtr ownTest =
            i < r.sliceTestViews.size() ? r.sliceTestViews[i] : GfxTextureViewPtr();
        const GfxTextureViewPtr test = ownTest ? ownTest : r.testImageView;
        if (s.test && test) {
            UvRect uv;
            if (ownTest && s.hasTestImage && s.ow > 0 && s.oh > 0 && W > 0 && H > 0) {
                const double a = double(W) / H, sa = double(s.ow) / s.oh;
                if (sa > a) {
                    uv.vT = float((1 - a / sa) / 2);
                    uv.vB = 1 - uv.vT;
                } else {
                    uv.uL = float((1 - sa / a) / 2);
                    uv.uR = 1 - uv.uL;
                }
            }
            setCurrentSourceSize(float(W), float(H));
            if (s.testSweep > 0)
                r.pipeline->setSweep(float(s.testSweep), float(sweepPhaseNow(s.testSweepSec)),
                                     sweepWidth);
            drawSliceFrom(r, s, m, W, H, test, uv, DrawParams::neutral());
            r.pipeline->clearSweep();
        } else if (s.route == QLatin1String("black")) {
            drawSliceFrom(r, s, m, W, H, nullptr, UvRect{}, DrawParams::solidColour(0, 0, 0, s.op));
        } else if (s.route.isEmpty() && s.routeFrom.isEmpty()) {
            if (pic.ok())
                drawSliceFrom(r, s, m, W, H, pic.view, programUv(s, pic), sliceDrawParams(s));
        } else {
            drawRoutedSlice(r, s, i, count, pic, m, W, H);
        }
        r.pipeline->bindMask(r.context, nullptr);
        r.pipeline->setBlendEnabled(false);
        if (s.meshEdit)
            drawMeshOverlay(*r.pipeline, r.context, s, m, float(W), float(H));
        if (cfg.guides)
            drawSliceGuides(*r.pipeline, r.context, s, m, float(W), float(H));
    }
}

void drawProgramWhole(OutputState &r, const OutputConfig &cfg)
{
    int w = 0, h = 0;
    const GfxTextureViewPtr view = openSlot(r, "prog", &w, &h);
    if (cfg.blank || !view || w < 1 || h < 1)
        return;
    drawFull(r, view, DrawParams::neutral());
}

void drawFpsLabelQuad(OutputState &r, int W, int H)
{
    const float w = float(std::max(W, 1)), h = float(std::max(H, 1));
    const float x0 = 8 / w * 2 - 1, x1 = (float(r.fpsLabelW) + 8) / w * 2 - 1;
    const float y0 = 1 - 8 / h * 2, y1 = 1 - (float(r.fpsLabelH) + 8) / h * 2;
    OutputQuad q = fullOutputQuad();
    q[0].pos = {x0, y0, 0, 1};
    q[1].pos = {x1, y0, 0, 1};
    q[2].pos = {x0, y1, 0, 1};
    q[3].pos = {x1, y1, 0, 1};
    r.pipeline->drawQuad(r.context, q, r.fpsLabelView, DrawParams::neutral());
}

GfxResult createImmutableRgba(OutputState &r, const QImage &rgba, GfxTexturePtr *out)
{
    GfxTextureDesc d;
    d.width = rgba.width();
    d.height = rgba.height();
    d.format = GfxFormat::RGBA8Unorm;
    d.usage = GfxUsage::Immutable;
    d.bindFlags = GfxBindShaderResource;
    GfxSubresourceData init;
    init.data = rgba.constBits();
    init.rowPitch = int(rgba.bytesPerLine());
    return createTrackedTexture("outputpresenter", __LINE__, r.device.get(), &d, &init, out);
}

} // namespace

bool uploadImageTexture(OutputState &r, const QImage &image, GfxTextureViewPtr *view)
{
    view->reset();
    if (image.isNull() || !r.device)
        return false;
    const QImage rgba = image.format() == QImage::Format_RGBA8888
                            ? image
                            : image.convertToFormat(QImage::Format_RGBA8888);
    GfxTexturePtr tex;
    if (gfxFailed(createImmutableRgba(r, rgba, &tex)))
        return false;
    r.device->createShaderResourceView(tex, view);
    return bool(*view);
}

void uploadConfigImages(OutputState &r, const OutputConfig &cfg)
{
    r.testImageView.reset();
    r.gridView.reset();
    r.sliceTestViews.assign(cfg.slices.size(), nullptr);
    r.sliceMaskViews.assign(cfg.slices.size(), nullptr);
    if (!cfg.testImage.isNull())
        uploadImageTexture(r, cfg.testImage, &r.testImageView);
    if (!cfg.gridImage.isNull())
        uploadImageTexture(r, cfg.gridImage, &r.gridView);
    for (size_t i = 0; i < cfg.slices.size(); ++i) {
        if (!cfg.slices[i].testImage.isNull())
            uploadImageTexture(r, cfg.slices[i].testImage, &r.sliceTestViews[i]);
        if (!cfg.slices[i].maskImage.isNull())
            uploadImageTexture(r, cfg.slices[i].maskImage, &r.sliceMaskViews[i]);
    }
}

bool uploadActionImage(OutputState &r, const OutputConfig &cfg)
{
    if (cfg.actionImage.isNull() || !r.device)
        return false;
    const int w = cfg.actionImage.width(), h = cfg.actionImage.height();
    if (r.actionTexture && (r.actionW != w || r.actionH != h)) {
        r.actionView.reset();
        r.actionTexture.reset();
        r.actionUploadedSerial = -1;
    }
    if (!r.actionTexture) {
        GfxTextureDesc d;
        d.width = w;
        d.height = h;
        d.format = GfxFormat::RGBA8Unorm;
        d.usage = GfxUsage::Dynamic;
        d.cpuAccessFlags = GfxCpuAccessWrite;
        d.bindFlags = GfxBindShaderResource;
        if (gfxFailed(createTrackedTexture("outputpresenter", __LINE__, r.device.get(), &d, nullptr,
                                           &r.actionTexture)))
            return false;
        if (gfxFailed(r.device->createShaderResourceView(r.actionTexture, &r.actionView))) {
            r.actionTexture.reset();
            return false;
        }
        r.actionW = w;
        r.actionH = h;
    }
    if (cfg.actionSerial == r.actionUploadedSerial)
        return true;
    GfxMappedSubresource mapped;
    if (gfxFailed(r.context->map(r.actionTexture, 0, GfxMapType::WriteDiscard, {}, &mapped)))
        return true; // tried again next frame: the serial was not stored
    const QImage rgba = cfg.actionImage.format() == QImage::Format_RGBA8888
                            ? cfg.actionImage
                            : cfg.actionImage.convertToFormat(QImage::Format_RGBA8888);
    for (int y = 0; y < h; ++y)
        std::memcpy(static_cast<uchar *>(mapped.data) + qsizetype(y) * mapped.rowPitch,
                    rgba.constScanLine(y), size_t(w) * 4);
    r.context->unmap(r.actionTexture, 0);
    r.actionUploadedSerial = cfg.actionSerial;
    return true;
}

QImage drawFpsLabel(const QString &name, int value, int projectFps)
{
    const QFont font = houseMonoFont(15, 700);
    const QString text =
        name + QStringLiteral("  ") + QString::number(value) + QStringLiteral(" fps");
    const QFontMetrics fm(font);
    QImage image(fm.horizontalAdvance(text) + 16, fm.height() + 8, QImage::Format_RGBA8888);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 168));
    p.drawRoundedRect(QRectF(image.rect()), 4, 4);
    QColor colour(39, 194, 100);
    if (value < projectFps / 2)
        colour = QColor(224, 80, 80);
    else if (value < projectFps - 1)
        colour = QColor(224, 176, 32);
    p.setPen(colour);
    p.setFont(font);
    p.drawText(image.rect(), Qt::AlignCenter, text);
    return image;
}

void buildFpsOverlay(OutputState &r, const OutputConfig &cfg, int value, int projectFps)
{
    r.fpsLabelView.reset();
    r.fpsLabelW = r.fpsLabelH = 0;
    r.fpsLabelValue = value;
    if (!cfg.showFps)
        return;
    const QImage label = drawFpsLabel(cfg.name, value, projectFps);
    if (uploadImageTexture(r, label, &r.fpsLabelView)) {
        r.fpsLabelW = label.width();
        r.fpsLabelH = label.height();
    }
}

QImage calPatternImage(int code, int width, int height)
{
    const int kind = code / 100;
    const int bit = std::min(code % 100, 31);
    const bool alongX = kind == 1 || kind == 3;
    const int length = std::max(alongX ? width : height, 1);
    const int inverted = kind > 2 ? 1 : 0;
    QImage image(alongX ? length : 1, alongX ? 1 : length, QImage::Format_RGBA8888);
    for (int i = 0; i < length; ++i) {
        const quint32 g = quint32(i) ^ (quint32(i) >> 1);
        const bool black = int((g >> bit) & 1u) == inverted;
        const QRgb c = black ? qRgba(0, 0, 0, 255) : qRgba(255, 255, 255, 255);
        image.setPixel(alongX ? i : 0, alongX ? 0 : i, c);
    }
    return image;
}

std::pair<float, float> masterOverlay(float master, float layerOpacity)
{
    return {clamp01(master), layerOpacity};
}

bool sliceSourceBounds(const std::vector<SliceConfig> &slices, int W, int H,
                       CompShareRegion *region)
{
    if (W <= 0 || H <= 0 || slices.empty())
        return false;
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    bool any = false;
    for (const SliceConfig &s : slices) {
        if (s.route == QLatin1String("black"))
            continue;
        double x0 = std::min(s.sx, s.sx + s.sw), x1 = std::max(s.sx, s.sx + s.sw);
        double y0 = std::min(s.sy, s.sy + s.sh), y1 = std::max(s.sy, s.sy + s.sh);
        if (s.polyOn && s.polyIn.size() >= 2) {
            for (size_t k = 0; k + 1 < s.polyIn.size(); k += 2) {
                const double px = s.polyIn[k] * s.sw + s.sx, py = s.polyIn[k + 1] * s.sh + s.sy;
                x0 = std::min(x0, px);
                x1 = std::max(x1, px);
                y0 = std::min(y0, py);
                y1 = std::max(y1, py);
            }
        }
        const double q = s.inRot / 90.0;
        if (std::fabs(q - std::round(q)) > 0.001) {
            const double t = s.inRot * 3.141592653589793 / 180.0;
            const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
            const double hw = (x1 - x0) / 2, hh = (y1 - y0) / 2;
            const double c = std::fabs(std::cos(t)), sn = std::fabs(std::sin(t));
            const double nw = hh * sn + hw * c, nh = hw * sn + hh * c;
            x0 = cx - nw;
            x1 = cx + nw;
            y0 = cy - nh;
            y1 = cy + nh;
        }
        if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1))
            continue;
        minX = std::min(minX, x0);
        maxX = std::max(maxX, x1);
        minY = std::min(minY, y0);
        maxY = std::max(maxY, y1);
        any = true;
    }
    if (!any)
        return false;
    auto snapDown = [](double v, int limit) {
        return std::clamp(int(std::floor(v / 64.0)) * 64, 0, limit);
    };
    auto snapUp = [](double v, int limit) {
        const double c = std::ceil(v / 64.0) * 64.0;
        return c >= limit ? limit : std::clamp(int(c), 0, limit);
    };
    CompShareRegion out;
    out.x0 = snapDown(minX - 2, W);
    out.x1 = snapUp(maxX + 2, W);
    out.y0 = snapDown(minY - 2, H);
    out.y1 = snapUp(maxY + 2, H);
    out.frameWidth = W;
    out.frameHeight = H;
    *region = out;
    return out.x1 > out.x0 && out.y1 > out.y0;
}

void composeOutputFrame(OutputState &r, const OutputConfig &cfg, int code, int W, int H)
{
    if (code >= 0) {
        drawCalibration(r, code, W, H);
        return;
    }
    if (r.calPatternCode != -2 && r.calPatternView) {
        r.calPatternView.reset();
        r.calPatternCode = -2;
    }
    if (cfg.actionOn)
        drawActionScreen(r, cfg);
    else if (cfg.route == QLatin1String("black"))
        ;
    else if (!cfg.route.isEmpty())
        drawDisplayRoute(r, cfg, W, H);
    else if (cfg.slices.empty())
        drawProgramWhole(r, cfg);
    else
        drawSlices(r, cfg, W, H);
    if (cfg.grid && r.gridView)
        drawFull(r, r.gridView, DrawParams::neutral());
    if (cfg.test && r.testImageView)
        drawFull(r, r.testImageView, DrawParams::neutral());
    if (cfg.showFps && r.fpsLabelView && r.fpsLabelW > 0)
        drawFpsLabelQuad(r, W, H);
}

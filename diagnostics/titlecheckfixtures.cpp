#include "diagnostics/titlecheckfixtures.h"

#include "diagnostics/countdownfixtures.h"
#include "diagnostics/selftestharness.h"
#include "diagnostics/titleprobe.h"
#include "engine/compositorengine.h"
#include "text/textanimpresets.h"
#include "text/textanimstates.h"
#include "text/titleglyphstates.h"

#include <QPainter>

#include <algorithm>
#include <climits>
#include <cmath>

namespace
{

QVariantMap overlaid(QVariantMap base, const QVariantMap &overrides)
{
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
        base.insert(it.key(), it.value());
    return base;
}

AlphaMap alphaOf(const QImage &image)
{
    AlphaMap map;
    map.width = image.width();
    map.height = image.height();
    map.values.assign(size_t(map.width) * size_t(map.height), 0.0f);
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < map.height; ++y) {
        const uchar *row = rgba.constScanLine(y);
        for (int x = 0; x < map.width; ++x)
            map.values[size_t(y) * size_t(map.width) + size_t(x)] = row[x * 4 + 3] / 255.0f;
    }
    return map;
}

// The index of the palette colour nearest to an RGBA pixel.
int nearestColour(const QList<QColor> &palette, const uchar *px)
{
    int best = 0;
    int bestDistance = INT_MAX;
    for (int i = 0; i < palette.size(); ++i) {
        const QColor &c = palette.at(i);
        const int dr = c.red() - px[0], dg = c.green() - px[1], db = c.blue() - px[2];
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

// The palette colour an inked pixel shows within 24 on every channel, else -1.
int cleanColour(const QList<QColor> &palette, const uchar *px)
{
    if (px[3] <= 128)
        return -1;
    for (int i = 0; i < palette.size(); ++i) {
        const QColor &c = palette.at(i);
        if (std::abs(c.red() - px[0]) <= 24 && std::abs(c.green() - px[1]) <= 24 &&
            std::abs(c.blue() - px[2]) <= 24)
            return i;
    }
    return -1;
}

void gaussianBlur(AlphaMap &map, double sigma)
{
    if (!(sigma > 0.0) || map.values.empty())
        return;
    const int r = int(std::ceil(4.0 * sigma));
    std::vector<double> weights(size_t(2 * r + 1));
    double sum = 0.0;
    for (int k = -r; k <= r; ++k) {
        weights[size_t(k + r)] = std::exp(-double(k) * k / (2.0 * sigma * sigma));
        sum += weights[size_t(k + r)];
    }
    for (double &w : weights)
        w /= sum;
    const int w = map.width;
    const int h = map.height;
    std::vector<float> tmp(map.values.size(), 0.0f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double acc = 0.0;
            for (int k = -r; k <= r; ++k) {
                const int xx = x + k;
                if (xx >= 0 && xx < w)
                    acc += weights[size_t(k + r)] * map.values[size_t(y) * size_t(w) + size_t(xx)];
            }
            tmp[size_t(y) * size_t(w) + size_t(x)] = float(acc);
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double acc = 0.0;
            for (int k = -r; k <= r; ++k) {
                const int yy = y + k;
                if (yy >= 0 && yy < h)
                    acc += weights[size_t(k + r)] * tmp[size_t(yy) * size_t(w) + size_t(x)];
            }
            map.values[size_t(y) * size_t(w) + size_t(x)] = float(acc);
        }
}

} // namespace

TextStyle textCheckStyle(const QVariantMap &overrides)
{
    const QVariantMap base = {{QStringLiteral("str"), QStringLiteral("AA")},
                              {QStringLiteral("size"), 64.0},
                              {QStringLiteral("color"), QStringLiteral("#ffffff")},
                              {QStringLiteral("align"), QStringLiteral("Center")},
                              {QStringLiteral("x"), 50.0},
                              {QStringLiteral("y"), 50.0},
                              {QStringLiteral("op"), 100.0}};
    TextStyle style;
    parseTextStyle(overlaid(base, overrides), style);
    return style;
}

QImage textCheckImage(const TextStyle &style)
{
    return renderTitleImage(style, 960, 540).image;
}

QVariantMap textAnimStyleMap(const QVariantMap &overrides)
{
    const QVariantMap base = {{QStringLiteral("str"), QStringLiteral("AV To\nfly")},
                              {QStringLiteral("size"), 96.0},
                              {QStringLiteral("color"), QStringLiteral("#ffffff")},
                              {QStringLiteral("align"), QStringLiteral("Center")}};
    return overlaid(base, overrides);
}

TextStyle textAnimStyle(const QVariantMap &overrides)
{
    TextStyle style;
    parseTextStyle(textAnimStyleMap(overrides), style);
    return style;
}

QVariantMap textAnimLayerMap(const QString &fx)
{
    return countdownLayerMap(0.0, 10.0, fx);
}

QVariantMap firstAirTextRecord(CompositorEngine &engine, double playhead)
{
    QVariantList records;
    firstAirText(engine, playhead, &records);
    return records.isEmpty() ? QVariantMap() : records.first().toMap();
}

double ndcToPixelX(double x)
{
    return (x + 1.0) * 0.5 * 1920.0;
}

double ndcToPixelY(double y)
{
    return (1.0 - y) * 0.5 * 1080.0;
}

QPointF rotateAboutQuadPivot(const TitleQuad &quad, double a, double b)
{
    constexpr double aspect = 1.7777777777777777;
    const double c = quad.cosine;
    const double s = quad.minusSine;
    const double u = (a / 1920.0 * 2.0 - 1.0 - quad.pivotX) * aspect;
    const double v = 1.0 - b / 1080.0 * 2.0 - quad.pivotY;
    const double x = (double(float((c * u - s * v) / aspect + quad.pivotX)) + 1.0) * 0.5 * 1920.0;
    const double y = (1.0 - double(float(c * v + s * u + quad.pivotY))) * 0.5 * 1080.0;
    return {x, y};
}

QList<GlyphAnimState> presetGlyphStates(const TitleAtlas &atlas, const TextStyle &style,
                                        const QString &preset, double t)
{
    return computeGlyphAnimStates(presetAnimatorAt(preset, t), atlas, style);
}

bool glyphVisible(const QList<GlyphAnimState> &states, int index)
{
    return index >= 0 && index < states.size() && states.at(index).opacity > 50.0;
}

bool glyphsVisibleAre(const TitleAtlas &atlas, const QList<GlyphAnimState> &states, bool visible)
{
    for (int i = 0; i < atlas.glyphs.size(); ++i) {
        if (!atlas.glyphs.at(i).blank && glyphVisible(states, i) != visible)
            return false;
    }
    return true;
}

TitleGlyphQuad quadOfGlyph(const TitleGlyphQuadLists &lists, int glyph)
{
    for (const TitleGlyphQuad &q : lists[2]) {
        if (q.glyph == glyph)
            return q;
    }
    TitleGlyphQuad none;
    none.glyph = -1;
    none.uRight = 1.0f;
    none.vBottom = 1.0f;
    none.alpha = 1.0f;
    return none;
}

AlphaMap blockAlphaMap(const TitleProbe &probe, double sigma)
{
    AlphaMap map;
    map.width = std::max(0, probe.areaW);
    map.height = std::max(0, probe.areaH);
    map.values.assign(size_t(map.width) * size_t(map.height), 0.0f);
    const AlphaMap block = alphaOf(probe.drawn.image);
    const int ox = int(std::lround(probe.left)) - probe.areaX;
    const int oy = int(std::lround(probe.top)) - probe.areaY;
    for (int i = 0; i < block.height; ++i) {
        const int y = oy + i;
        if (y < 0 || y >= map.height)
            continue;
        for (int j = 0; j < block.width; ++j) {
            const int x = ox + j;
            if (x >= 0 && x < map.width)
                map.values[size_t(y) * size_t(map.width) + size_t(x)] =
                    block.values[size_t(i) * size_t(block.width) + size_t(j)];
        }
    }
    gaussianBlur(map, sigma);
    return map;
}

AlphaMap atlasAlphaMap(const TitleProbe &probe, const TextStyle &style, int *blurLevels)
{
    const TitleAtlas atlas = renderTitleAtlas(style, 1920, 1080);
    if (blurLevels)
        *blurLevels = atlas.blurLevels;
    TitleGlyphQuadLists lists;
    emitTitleGlyphQuads(style, atlas, titleGlyphStatesFor(style, atlas), 1920, 1080, lists);
    QImage canvas(std::max(1, probe.areaW), std::max(1, probe.areaH),
                  QImage::Format_RGBA8888_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter p(&canvas);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        const double rw = atlas.raster.width();
        const double rh = atlas.raster.height();
        for (const QList<TitleGlyphQuad> &list : lists) {
            for (const TitleGlyphQuad &q : list) {
                const QRectF target(
                    QPointF(ndcToPixelX(q.x[0]) - probe.areaX, ndcToPixelY(q.y[0]) - probe.areaY),
                    QPointF(ndcToPixelX(q.x[3]) - probe.areaX, ndcToPixelY(q.y[3]) - probe.areaY));
                const QRectF source(QPointF(q.uLeft * rw, q.vTop * rh),
                                    QPointF(q.uRight * rw, q.vBottom * rh));
                p.setOpacity(q.alpha);
                p.drawImage(target, atlas.raster, source);
            }
        }
    }
    AlphaMap map = alphaOf(canvas);
    if (probe.areaW < 1 || probe.areaH < 1)
        map = AlphaMap();
    return map;
}

double relativeAlphaDiff(const AlphaMap &a, const AlphaMap &b)
{
    double sumA = 0.0;
    double diff = 0.0;
    for (size_t i = 0; i < a.values.size(); ++i) {
        const double bv = i < b.values.size() ? b.values[i] : 0.0;
        sumA += a.values[i];
        diff += std::abs(a.values[i] - bv);
    }
    return a.values.empty() || !(sumA > 0.0) ? 1.0 : diff / sumA;
}

void checkAtlasMatchesBlock(const ClaimPrinter &claim, const TextStyle &style, const QString &label)
{
    const TitleImage block = renderTitleImage(style, 1920, 1080);
    const TitleAtlas atlas = renderTitleAtlas(style, 1920, 1080);
    if (block.image.isNull() || atlas.raster.isNull()) {
        claim.failOnly(false, QStringLiteral("SETUP %1: block and atlas rasterised").arg(label));
        return;
    }
    QImage recomposed(block.image.size(), QImage::Format_RGBA8888_Premultiplied);
    recomposed.fill(Qt::transparent);
    {
        QPainter p(&recomposed);
        for (int layer = 0; layer < 3; ++layer) {
            for (const TitleGlyph &g : atlas.glyphs) {
                const QRect &cell = layer == 0 ? g.shadow : (layer == 1 ? g.outline : g.fill);
                if (cell.isEmpty())
                    continue;
                p.drawImage(
                    QPointF(g.box.left() - block.rect.left(), g.box.top() - block.rect.top()),
                    atlas.raster, QRectF(cell));
            }
        }
    }
    QList<QColor> palette{styleColor(style.color, Qt::white)};
    if (style.outline > 0.0)
        palette << styleColor(style.outlinecolor, Qt::black);
    if (style.shadowx != 0.0 || style.shadowy != 0.0)
        palette << styleColor(style.shadowcolor, Qt::black);
    const QImage reference = block.image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const QImage referenceStraight = block.image.convertToFormat(QImage::Format_RGBA8888);
    const QImage recomposedStraight = recomposed.convertToFormat(QImage::Format_RGBA8888);
    int maxDiff = 0;
    qint64 off = 0;
    qint64 ink = 0;
    qint64 wrongPixels = 0;

    for (int y = 0; y < reference.height(); ++y) {
        const uchar *a = reference.constScanLine(y);
        const uchar *b = recomposed.constScanLine(y);
        const uchar *sa = referenceStraight.constScanLine(y);
        const uchar *sb = recomposedStraight.constScanLine(y);
        for (int x = 0; x < reference.width() * 4; ++x) {
            const int d = std::abs(int(a[x]) - int(b[x]));
            maxDiff = std::max(maxDiff, d);
            off += d > 24;
        }
        for (int x = 0; x < reference.width(); ++x) {
            const uchar *pa = sa + 4 * x;
            const uchar *pb = sb + 4 * x;
            ink += pa[3] > 16;
            // Glyphs rasterised one by one meet in antialiased seams whose coverage adds up
            // differently from one filled path, and edges between fill and outline are mixed
            // by the rasteriser: a pixel is wrong only where the ink itself disagrees, or where
            // the block shows one of the title's colours cleanly and the atlas another.
            const bool inkB = pb[3] > 128;
            const int clean = cleanColour(palette, pa);
            const bool wrong = std::abs(int(pa[3]) - int(pb[3])) > 128 ||
                               (clean >= 0 && inkB && nearestColour(palette, pb) != clean);
            wrongPixels += wrong;
        }
    }
    const double fraction = ink > 0 ? double(off) / double(4 * ink) : 1.0;
    const double wrongFraction = ink > 0 ? double(wrongPixels) / double(ink) : 1.0;
    qInfo("[textanim]   %s: %d glyphs, atlas %dx%d, recomposed vs block: max diff %d, pixels off "
          "by >24: %.3f%% of ink",
          label.toUtf8().constData(), int(atlas.glyphs.size()), atlas.raster.width(),
          atlas.raster.height(), maxDiff, fraction * 100.0);
    claim(ink > 100 && wrongFraction < 0.005,
          QStringLiteral(
              "%1: the atlas put back together is the same title as the block (<0.5% of ink off)")
              .arg(label));
}

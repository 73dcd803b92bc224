#include "text/titleatlas.h"

#include "text/titlefitting.h"
#include "text/titlelayout.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QPen>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{

constexpr int maxRasterSide = 8192;
constexpr double maxCellSide = 8000.0;
constexpr double maxRasterArea = 50331648.0;
constexpr int maxBuilds = 12;
constexpr int blurMargin = 7;

double lineHeightOf(const TitleLayout &layout, int line)
{
    if (!layout.lineHeights.isEmpty() && line >= 0 && line < layout.lineHeights.size())
        return layout.lineHeights.at(line);
    return layout.lineHeight;
}

bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

void addGlyphRuns(QPainterPath &path, const QList<QGlyphRun> &runs, const QPointF &offset)
{
    for (const QGlyphRun &run : runs) {
        const QRawFont raw = run.rawFont();
        const QList<quint32> indexes = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < indexes.size() && i < positions.size(); ++i) {
            QPainterPath glyph = raw.pathForGlyph(indexes.at(i));
            if (glyph.isEmpty())
                continue;
            glyph.translate(positions.at(i) + offset);
            path.addPath(glyph);
        }
    }
}

// The plain path shapes each line once, so kerning and ligatures match the whole-title image.
struct PlainLine
{
    std::unique_ptr<QTextLayout> layout;
    double ascent = 0.0;
};

QRectF snapOut(const QRectF &r)
{
    const double left = std::floor(r.left());
    const double top = std::floor(r.top());
    const double right = std::ceil(r.right());
    const double bottom = std::ceil(r.bottom());
    return QRectF(left, top, std::max(1.0, right - left), std::max(1.0, bottom - top));
}

std::vector<float> alphaPlane(const QImage &image)
{
    std::vector<float> plane(size_t(image.width()) * size_t(image.height()));
    for (int y = 0; y < image.height(); ++y) {
        const uchar *line = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x)
            plane[size_t(y) * size_t(image.width()) + size_t(x)] = float(line[x * 4 + 3]) / 255.0f;
    }
    return plane;
}

QImage planeImage(const std::vector<float> &plane, int w, int h, const QColor &colour)
{
    QImage image(w, h, QImage::Format_RGBA8888);
    if (image.isNull())
        return image;
    const uchar r = uchar(colour.red()), g = uchar(colour.green()), b = uchar(colour.blue());
    for (int y = 0; y < h; ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const double v = double(plane[size_t(y) * size_t(w) + size_t(x)]) * 255.0 + 0.5;
            const int a = std::clamp(int(std::clamp(v, -1.0, 256.0)), 0, 255);
            line[x * 4] = r;
            line[x * 4 + 1] = g;
            line[x * 4 + 2] = b;
            line[x * 4 + 3] = uchar(a);
        }
    }
    return image;
}

// One glyph's images before packing: sharp shadow, outline, fill, then the same per blur level.
struct GlyphImages
{
    QImage layers[3];
    QList<QImage> levelLayers; // 3 per level
};

} // namespace

QImage drawTitleGlyphLayer(const QPainterPath &path, const QRectF &box, double scale, const QColor &colour,
                           double strokeWidth)
{
    const int w = std::max(1, int(std::ceil(box.width() * scale)));
    const int h = std::max(1, int(std::ceil(box.height() * scale)));
    QImage image(w, h, QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull())
        return image;
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setRenderHint(QPainter::TextAntialiasing, true);
        p.scale(scale, scale);
        p.translate(-box.left(), -box.top());
        if (strokeWidth > 0.0)
            p.strokePath(path, QPen(colour, strokeWidth, Qt::SolidLine, Qt::SquareCap, Qt::RoundJoin));
        else
            p.fillPath(path, colour);
    }
    return image.convertToFormat(QImage::Format_RGBA8888);
}

std::vector<float> downsampleBox(const std::vector<float> &plane, int w, int h, double factor, int &outW,
                                 int &outH)
{
    outW = std::max(1, int(std::ceil(w / factor - 1e-9)));
    outH = std::max(1, int(std::ceil(h / factor - 1e-9)));
    // Along rows: w -> outW.
    auto reduce = [factor](const float *in, int n, int stride, float *out, int outN, int outStride) {
        for (int i = 0; i < outN; ++i) {
            const double a = i * factor;
            const double b = (i + 1) * factor;
            const int first = std::max(0, int(std::floor(a)));
            const int last = std::min(n - 1, int(std::ceil(b)) - 1);
            double sum = 0.0;
            for (int k = first; k <= last; ++k) {
                const double cover = std::min(b, double(k + 1)) - std::max(a, double(k));
                if (cover > 0.0)
                    sum += cover * double(in[size_t(k) * size_t(stride)]);
            }
            out[size_t(i) * size_t(outStride)] = float(sum / factor);
        }
    };
    std::vector<float> rows(size_t(outW) * size_t(h));
    for (int y = 0; y < h; ++y)
        reduce(plane.data() + size_t(y) * size_t(w), w, 1, rows.data() + size_t(y) * size_t(outW), outW, 1);
    std::vector<float> out(size_t(outW) * size_t(outH));
    for (int x = 0; x < outW; ++x)
        reduce(rows.data() + x, h, outW, out.data() + x, outH, outW);
    return out;
}

void gaussianBlurFloat(std::vector<float> &plane, int w, int h, double sigma)
{
    if (w < 1 || h < 1 || !(sigma > 0.0))
        return;
    const int r = std::clamp(int(std::ceil(3.0 * sigma)), 1, 6);
    std::vector<double> weights(size_t(2 * r + 1));
    double total = 0.0;
    for (int i = 0; i <= 2 * r; ++i) {
        weights[size_t(i)] = std::exp(-double((i - r) * (i - r)) / (2.0 * sigma * sigma));
        total += weights[size_t(i)];
    }
    for (double &wt : weights)
        wt /= total;
    std::vector<float> scratch(plane.size());
    for (int y = 0; y < h; ++y) {
        const float *in = plane.data() + size_t(y) * size_t(w);
        float *out = scratch.data() + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) {
            double sum = 0.0;
            for (int i = -r; i <= r; ++i) {
                const int sx = x + i;
                if (sx >= 0 && sx < w)
                    sum += weights[size_t(i + r)] * double(in[sx]);
            }
            out[x] = float(sum);
        }
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            double sum = 0.0;
            for (int i = -r; i <= r; ++i) {
                const int sy = y + i;
                if (sy >= 0 && sy < h)
                    sum += weights[size_t(i + r)] * double(scratch[size_t(sy) * size_t(w) + size_t(x)]);
            }
            plane[size_t(y) * size_t(w) + size_t(x)] = float(sum);
        }
    }
}

TitleAtlas buildTitleAtlas(const TextStyle &original, int canvasW, int canvasH, double scale, bool &failed)
{
    failed = false;
    TitleAtlas atlas;
    if (!(scale > 0.0) || !std::isfinite(scale))
        return atlas;
    std::optional<FittedTitle> fitted = fitAndLayOutTitle(original, canvasW, canvasH);
    if (!fitted)
        return atlas;
    const TextStyle &style = fitted->style;
    const QFont &font = fitted->font;
    const QFontMetricsF metrics(font);
    const TitleLayout &layout = fitted->layout;

    const QColor black(0, 0, 0);
    const QColor shadowColour = styleColor(style.shadowcolor, black);
    const QColor outlineColour = styleColor(style.outlinecolor, black);
    const bool richPath = !style.runs.isEmpty() && !style.vertical && !style.mono;
    const bool hasShadow = style.shadowx != 0.0 || style.shadowy != 0.0;
    const double outline = style.outline > 0.0 ? style.outline : 0.0;
    const int blurLevels = style.blurLevelCount();

    std::vector<PlainLine> plainLines(richPath ? 0 : size_t(layout.lines.size()));
    auto plainLine = [&](int n) -> PlainLine & {
        PlainLine &pl = plainLines[size_t(n)];
        if (!pl.layout) {
            pl.layout = std::make_unique<QTextLayout>(layout.lines.at(n), font);
            pl.layout->beginLayout();
            QTextLine line = pl.layout->createLine();
            if (line.isValid()) {
                line.setLineWidth(10000000);
                line.setPosition(QPointF(0, 0));
            }
            pl.layout->endLayout();
            pl.ascent = line.isValid() ? line.ascent() : metrics.ascent();
        }
        return pl;
    };

    QList<GlyphImages> images;
    int charIndex = 0;
    int noSpaces = 0;
    int word = -1;
    int previousLine = -1;
    bool previousBlank = true;
    for (const LaidGlyph &g : layout.glyphs) {
        TitleGlyph tg;
        tg.text = g.text;
        tg.cell = QRectF(g.x, g.top, g.width, lineHeightOf(layout, g.line));
        tg.box = tg.cell;
        tg.charIndex = charIndex++;
        tg.lineIndex = g.line;
        tg.runIndex = g.run;
        tg.baseline = g.baseline;
        tg.blank = isBlank(g.text);
        const bool newLine = g.line != previousLine;
        previousLine = g.line;
        GlyphImages gi;
        if (!tg.blank) {
            tg.indexNoSpaces = noSpaces++;
            if (newLine || previousBlank)
                ++word;
            tg.wordIndex = word;
        }
        previousBlank = tg.blank;
        const bool hidden = g.run >= 0 && g.run < style.runs.size() && style.runs.at(g.run).hidden;
        if (tg.blank || hidden) {
            tg.levels.resize(blurLevels);
            atlas.glyphs.append(tg);
            images.append(gi);
            continue;
        }

        QPainterPath path;
        path.setFillRule(Qt::WindingFill);
        if (style.mono) {
            path.addText(g.x + (g.width - g.advance) / 2.0, g.baseline, font, g.text);
        } else if (richPath) {
            if (g.line >= 0 && g.line < layout.placements.size()) {
                const TitleLinePlacement &pl = layout.placements.at(g.line);
                if (pl.layout)
                    addGlyphRuns(path, pl.layout->glyphRuns(g.pos, g.len),
                                 QPointF(pl.xOffset, pl.yOffset));
            }
        } else if (g.line >= 0 && g.line < layout.lines.size() && g.line < layout.lineX.size()) {
            PlainLine &pl = plainLine(g.line);
            addGlyphRuns(path, pl.layout->glyphRuns(g.pos, g.len),
                         QPointF(layout.lineX.at(g.line), g.baseline - pl.ascent));
            if (path.isEmpty())
                path.addText(g.x, g.baseline, font, g.text);
        }
        bool underlined = style.underline;
        if (g.run >= 0 && g.run < style.runs.size() && style.runs.at(g.run).underline >= 0)
            underlined = style.runs.at(g.run).underline == 1;
        if (underlined) {
            const QFont &uf = richPath && g.run >= 0 && g.run < layout.runFonts.size() ? layout.runFonts.at(g.run)
                                                                                       : font;
            const QFontMetricsF um(uf);
            path.addRect(QRectF(g.x, g.baseline + um.underlinePos(), g.width, std::max(1.0, um.lineWidth())));
        }
        path.setFillRule(Qt::WindingFill);
        if (path.isEmpty()) {
            tg.levels.resize(blurLevels);
            atlas.glyphs.append(tg);
            images.append(gi);
            continue;
        }

        const QRectF ink = path.boundingRect();
        QRectF box = ink;
        if (outline > 0.0)
            box.adjust(-outline, -outline, outline, outline);
        if (hasShadow)
            box = box.united(ink.translated(style.shadowx, style.shadowy).adjusted(-outline, -outline, outline, outline));
        box = snapOut(box.adjusted(-2, -2, 2, 2));
        tg.box = box;

        const QColor fillColour = richPath ? runColor(style, g.run) : styleColor(style.color, QColor(255, 255, 255));
        const QColor colours[3] = {shadowColour, outlineColour, fillColour};
        if (hasShadow)
            gi.layers[0] = drawTitleGlyphLayer(path.translated(style.shadowx, style.shadowy), box, scale,
                                               shadowColour, 0.0);
        if (outline > 0.0)
            gi.layers[1] = drawTitleGlyphLayer(path, box, scale, outlineColour, outline);
        gi.layers[2] = drawTitleGlyphLayer(path, box, scale, fillColour, 0.0);

        if (blurLevels > 0 && !gi.layers[2].isNull()) {
            std::vector<float> planes[3];
            for (int l = 0; l < 3; ++l) {
                if (!gi.layers[l].isNull())
                    planes[l] = alphaPlane(gi.layers[l]);
            }
            int planeW = gi.layers[2].width();
            int planeH = gi.layers[2].height();
            double prev = 1.0;
            double var = 0.0;
            for (int k = 0; k < blurLevels; ++k) {
                const double sigma = std::pow(2.0, k / 4.0) * scale;
                const double f = std::max(sigma / 2.0, 1.0);
                if (f > prev + 1e-9) {
                    int nw = planeW, nh = planeH;
                    for (int l = 0; l < 3; ++l) {
                        if (!gi.layers[l].isNull())
                            planes[l] = downsampleBox(planes[l], planeW, planeH, f / prev, nw, nh);
                    }
                    planeW = nw;
                    planeH = nh;
                    var += f * f / 12.0;
                    prev = f;
                }
                const double s = std::sqrt(std::max(0.25, (sigma / f) * (sigma / f) - var / (f * f)));
                const int bw = planeW + 2 * blurMargin;
                const int bh = planeH + 2 * blurMargin;
                for (int l = 0; l < 3; ++l) {
                    if (gi.layers[l].isNull()) {
                        gi.levelLayers.append(QImage());
                        continue;
                    }
                    std::vector<float> wide(size_t(bw) * size_t(bh), 0.0f);
                    for (int y = 0; y < planeH; ++y)
                        std::copy_n(planes[l].data() + size_t(y) * size_t(planeW), planeW,
                                    wide.data() + size_t(y + blurMargin) * size_t(bw) + blurMargin);
                    gaussianBlurFloat(wide, bw, bh, s);
                    gi.levelLayers.append(planeImage(wide, bw, bh, colours[l]));
                }
                TitleBlurLevel level;
                level.box = QRectF(box.left() - blurMargin * f / scale, box.top() - blurMargin * f / scale,
                                   bw * f / scale, bh * f / scale);
                tg.levels.append(level);
            }
        } else {
            tg.levels.resize(blurLevels);
        }
        atlas.glyphs.append(tg);
        images.append(gi);
    }

    // Shelf packing: one pixel between neighbours so no quad samples its neighbour's texels.
    double sum = 0.0;
    int widest = 0;
    auto eachImage = [&](auto &&visit) {
        for (qsizetype gIndex = 0; gIndex < images.size(); ++gIndex) {
            GlyphImages &gi = images[gIndex];
            TitleGlyph &tg = atlas.glyphs[gIndex];
            QRect *sharp[3] = {&tg.shadow, &tg.outline, &tg.fill};
            for (int l = 0; l < 3; ++l)
                visit(gi.layers[l], *sharp[l]);
            for (qsizetype i = 0; i < gi.levelLayers.size() && i / 3 < tg.levels.size(); ++i) {
                TitleBlurLevel &lv = tg.levels[i / 3];
                QRect *rects[3] = {&lv.shadow, &lv.outline, &lv.fill};
                visit(gi.levelLayers[i], *rects[i % 3]);
            }
        }
    };
    eachImage([&](const QImage &image, QRect &) {
        if (image.isNull())
            return;
        sum += double(image.width() + 1) * double(image.height() + 1);
        widest = std::max(widest, image.width());
    });
    const int rowLimit = std::min(maxRasterSide, std::max({2048, int(std::min(1.15 * std::sqrt(sum), 1e9)),
                                                           std::min(widest + 1, maxRasterSide)}));
    qint64 x = 0, y = 0, rowH = 0, width = 1;
    eachImage([&](const QImage &image, QRect &rect) {
        if (image.isNull())
            return;
        if (x > 0 && x + image.width() > rowLimit) {
            y += rowH + 1;
            x = 0;
            rowH = 0;
        }
        rect = QRect(int(std::min<qint64>(x, 1 << 30)), int(std::min<qint64>(y, 1 << 30)), image.width(),
                     image.height());
        x += image.width() + 1;
        width = std::max(width, x);
        rowH = std::max<qint64>(rowH, image.height());
    });
    const qint64 height = std::max<qint64>(1, y + rowH);
    if (width > maxRasterSide || height > maxRasterSide) {
        if (blurLevels > 0) {
            TextStyle sharp = original;
            sharp.anim.blurX = 0.0;
            sharp.anim.blurY = 0.0;
            return buildTitleAtlas(sharp, canvasW, canvasH, scale, failed);
        }
        failed = true;
        return TitleAtlas();
    }

    atlas.raster = QImage(int(width), int(height), QImage::Format_RGBA8888);
    if (atlas.raster.isNull()) {
        failed = true;
        return TitleAtlas();
    }
    atlas.raster.fill(Qt::transparent);
    {
        QPainter p(&atlas.raster);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        eachImage([&](const QImage &image, QRect &rect) {
            if (!image.isNull())
                p.drawImage(rect.topLeft(), image);
        });
    }
    atlas.blurLevels = blurLevels;
    atlas.canvasW = canvasW;
    atlas.canvasH = canvasH;
    return atlas;
}

TitleAtlas renderTitleAtlas(const TextStyle &style, int canvasW, int canvasH)
{
    double scale = 1.0;
    if (canvasW > 0 && canvasH > 0) {
        const TextStyle fitted = fitTitleStyle(style, canvasW, canvasH);
        if (!titleSizeDrawable(fitted))
            return TitleAtlas();
        const QFont font = titleFont(fitted);
        const QFontMetricsF metrics(font);
        const TitleLayout layout = layoutTitleText(fitted, font, metrics, canvasW);
        const double pad = std::abs(fitted.shadowx) + 2.0 * std::max(0.0, fitted.outline) + 4.0
                           + std::abs(fitted.shadowy);
        int layers = 1;
        if (fitted.shadowx != 0.0 || fitted.shadowy != 0.0)
            ++layers;
        if (fitted.outline > 0.0)
            ++layers;
        double maxSide = 0.0;
        double area = 0.0;
        for (const LaidGlyph &g : layout.glyphs) {
            if (isBlank(g.text))
                continue;
            const double w = g.width + pad;
            const double h = lineHeightOf(layout, g.line) + pad;
            maxSide = std::max({maxSide, w, h});
            area += w * h * layers;
        }
        if (maxSide > maxCellSide)
            scale = maxCellSide / maxSide;
        if (area * scale * scale > maxRasterArea)
            scale = std::min(scale, std::sqrt(maxRasterArea / area));
    }
    for (int attempt = 0; attempt < maxBuilds; ++attempt) {
        bool failed = false;
        TitleAtlas atlas = buildTitleAtlas(style, canvasW, canvasH, scale, failed);
        if (!failed) {
            if (scale < 1.0 && !atlas.raster.isNull())
                qInfo("[text] a title too big for one GPU texture is drawn from a %.0f %% raster", scale * 100.0);
            return atlas;
        }
        scale *= 0.85;
    }
    return TitleAtlas();
}

#include "text/titleimage.h"

#include "text/titlefitting.h"
#include "text/titlelayout.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRawFont>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

struct ColouredPath
{
    QPainterPath path;
    QColor colour;
};

QRectF underlineRect(const QFont &font, double x0, double x1, double baseline)
{
    const QFontMetricsF m(font);
    return QRectF(x0, baseline + m.underlinePos(), x1 - x0, std::max(1.0, m.lineWidth()));
}

// Outlines of the glyphs of [from, from + length) of a paragraph's text layout.
QPainterPath glyphRunPath(const TitleLinePlacement &placement, int from, int length)
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    if (length <= 0)
        return path;
    const QList<QGlyphRun> runs = placement.layout->glyphRuns(from, length);
    for (const QGlyphRun &run : runs) {
        const QRawFont raw = run.rawFont();
        const QList<quint32> indexes = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < indexes.size() && i < positions.size(); ++i) {
            QPainterPath glyph = raw.pathForGlyph(indexes.at(i));
            if (glyph.isEmpty())
                continue;
            glyph.translate(positions.at(i) + QPointF(placement.xOffset, placement.yOffset));
            path.addPath(glyph);
        }
    }
    return path;
}

QRectF snapOut(const QRectF &r)
{
    const double left = std::floor(r.left());
    const double top = std::floor(r.top());
    const double right = std::ceil(r.right());
    const double bottom = std::ceil(r.bottom());
    return QRectF(left, top, std::max(1.0, right - left), std::max(1.0, bottom - top));
}

} // namespace

TitleImage renderTitleImage(const TextStyle &original, int canvasW, int canvasH)
{
    TitleImage out;
    const std::optional<FittedTitle> fitted = fitAndLayOutTitle(original, canvasW, canvasH);
    if (!fitted)
        return out;
    const TextStyle &style = fitted->style;
    const QFont &font = fitted->font;
    const TitleLayout &layout = fitted->layout;

    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    QList<ColouredPath> groups;
    const bool richPath = !style.runs.isEmpty() && !style.vertical && !style.mono;

    if (richPath) {
        qsizetype i = 0;
        while (i < layout.glyphs.size()) {
            const LaidGlyph &first = layout.glyphs.at(i);
            qsizetype j = i;
            while (j + 1 < layout.glyphs.size() && layout.glyphs.at(j + 1).line == first.line
                   && layout.glyphs.at(j + 1).run == first.run)
                ++j;
            const LaidGlyph &last = layout.glyphs.at(j);
            i = j + 1;
            const int run = first.run;
            if (run >= 0 && style.runs.at(run).hidden)
                continue;
            if (first.line < 0 || first.line >= layout.placements.size())
                continue;
            const TitleLinePlacement &placement = layout.placements.at(first.line);
            QPainterPath group = glyphRunPath(placement, first.pos, last.pos + last.len - first.pos);
            bool underlined = style.underline;
            if (run >= 0 && style.runs.at(run).underline >= 0)
                underlined = style.runs.at(run).underline == 1;
            if (underlined) {
                const QFont &uf = run >= 0 && run < layout.runFonts.size() ? layout.runFonts.at(run) : font;
                group.addRect(underlineRect(uf, first.x, last.x + last.width, first.baseline));
            }
            if (group.isEmpty())
                continue;
            path.addPath(group);
            groups.append({group, runColor(style, run)});
        }
    } else {
        if (!style.mono) {
            for (int n = 0; n < layout.lines.size() && n < layout.lineX.size(); ++n) {
                if (!layout.lines.at(n).isEmpty())
                    path.addText(layout.lineX.at(n), layout.lineBaseline.at(n), font, layout.lines.at(n));
            }
        } else {
            for (const LaidGlyph &g : layout.glyphs)
                path.addText(g.x + (g.width - g.advance) / 2.0, g.baseline, font, g.text);
        }
        if (style.underline && !path.isEmpty()) {
            const qsizetype lineCount = layout.lines.size();
            QList<double> lo(lineCount, std::numeric_limits<double>::max());
            QList<double> hi(lineCount, std::numeric_limits<double>::lowest());
            for (const LaidGlyph &g : layout.glyphs) {
                lo[g.line] = std::min(lo[g.line], g.x);
                hi[g.line] = std::max(hi[g.line], g.x + g.width);
            }
            for (qsizetype n = 0; n < lineCount; ++n) {
                if (hi[n] >= lo[n])
                    path.addRect(underlineRect(font, lo[n], hi[n], layout.lineBaseline.at(n)));
            }
        }
    }
    path.setFillRule(Qt::WindingFill);

    for (const LaidGlyph &g : layout.glyphs) {
        const double h = !layout.lineHeights.isEmpty() && g.line < layout.lineHeights.size()
                             ? layout.lineHeights.at(g.line)
                             : layout.lineHeight;
        out.glyphRects.append(QRectF(g.x, g.top, g.width, h));
    }
    if (path.isEmpty()) {
        out.glyphRects.clear();
        return out;
    }

    const QRectF ink = path.boundingRect();
    QRectF bounds = ink;
    QRectF box;
    if (style.boxopacity > 0.0) {
        box = ink.adjusted(-style.boxpad, -style.boxpad, style.boxpad, style.boxpad);
        bounds = bounds.united(box);
    }
    const double o = style.outline > 0.0 ? style.outline : 0.0;
    if (o > 0.0)
        bounds.adjust(-o, -o, o, o);
    const bool shadow = style.shadowx != 0.0 || style.shadowy != 0.0;
    if (shadow)
        bounds = bounds.united(ink.translated(style.shadowx, style.shadowy).adjusted(-o, -o, o, o));
    bounds = snapOut(bounds.adjusted(-2, -2, 2, 2));

    if (!std::isfinite(bounds.width()) || !std::isfinite(bounds.height())
        || bounds.width() > 2.0 * canvasW || bounds.height() > 2.0 * canvasH) {
        out.glyphRects.clear();
        return out;
    }

    QImage image(int(bounds.width()), int(bounds.height()), QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull()) {
        out.glyphRects.clear();
        return out;
    }
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setRenderHint(QPainter::TextAntialiasing, true);
        p.translate(-bounds.left(), -bounds.top());
        const QColor black(0, 0, 0);
        if (style.boxopacity > 0.0) {
            QColor c = styleColor(style.boxcolor, black);
            c.setAlphaF(float(std::clamp(style.boxopacity / 100.0, 0.0, 1.0)));
            p.fillRect(box, c);
        }
        if (shadow)
            p.fillPath(path.translated(style.shadowx, style.shadowy), styleColor(style.shadowcolor, black));
        if (o > 0.0) {
            QPen pen(styleColor(style.outlinecolor, black), o, Qt::SolidLine, Qt::SquareCap, Qt::RoundJoin);
            p.strokePath(path, pen);
        }
        if (groups.isEmpty()) {
            p.fillPath(path, styleColor(style.color, QColor(255, 255, 255)));
        } else {
            for (const ColouredPath &g : groups)
                p.fillPath(g.path, g.colour);
        }
    }
    out.image = image.convertToFormat(QImage::Format_RGBA8888);
    out.rect = bounds;
    return out;
}

TextStyle boxOnlyCopy(const TextStyle &style)
{
    TextStyle copy = style;
    const QString clear = QStringLiteral("#00000000");
    copy.color = clear;
    for (TitleRun &run : copy.runs)
        run.color = clear;
    copy.outline = 0.0;
    copy.shadowx = 0.0;
    copy.shadowy = 0.0;
    copy.hasGlyphEffects = false;
    copy.anim = TextAnimator();
    copy.glyphStates.clear();
    copy.key += QStringLiteral("|BOXONLY");
    return copy;
}

TitleQuad titleQuadNdc(const TextStyle &style, int canvasW, int canvasH, const QRectF &rect)
{
    TitleQuad q;
    if (canvasW <= 0 || canvasH <= 0 || rect.isEmpty())
        return q;
    double px = rect.left() + style.x / 100.0 * canvasW;
    double py = rect.top() + style.y / 100.0 * canvasH;
    if (style.rot == 0.0) {
        px = std::floor(px + 0.5);
        py = std::floor(py + 0.5);
    }
    q.left = float(px / canvasW * 2.0 - 1.0);
    q.right = float((px + rect.width()) / canvasW * 2.0 - 1.0);
    q.top = float(1.0 - py / canvasH * 2.0);
    q.bottom = float(1.0 - (py + rect.height()) / canvasH * 2.0);
    const double radians = style.rot * 0.01745329252;
    q.cosine = float(std::cos(radians));
    q.minusSine = float(-std::sin(radians));
    q.pivotX = float(style.x / 50.0 - 1.0);
    q.pivotY = float(1.0 - style.y / 50.0);
    return q;
}

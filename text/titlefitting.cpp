#include "text/titlefitting.h"

#include "text/titlelayout.h"

#include <QFontMetricsF>

#include <algorithm>
#include <limits>

namespace
{

double blockHeight(const TitleLayout &layout)
{
    double total = 0.0;
    if (!layout.lineHeights.isEmpty()) {
        for (double h : layout.lineHeights)
            total += h;
    } else {
        total = layout.lineHeight * layout.lines.size();
    }
    return total;
}

TitleLayout layOut(const TextStyle &style, double layoutW)
{
    const QFont font = titleFont(style);
    const QFontMetricsF metrics(font);
    return layoutTitleText(style, font, metrics, layoutW);
}

} // namespace

TitleLineWidths titleLineWidths(const TextStyle &style, double layoutW)
{
    const TitleLayout layout = layOut(style, layoutW);
    TitleLineWidths out;
    const qsizetype lineCount = layout.lines.size();
    QList<double> lo(lineCount, std::numeric_limits<double>::max());
    QList<double> hi(lineCount, std::numeric_limits<double>::lowest());
    for (const LaidGlyph &g : layout.glyphs) {
        if (g.line < 0 || g.line >= lineCount)
            continue;
        lo[g.line] = std::min(lo[g.line], g.x);
        hi[g.line] = std::max(hi[g.line], g.x + g.width);
    }
    for (qsizetype i = 0; i < lineCount; ++i) {
        const double w = hi[i] - lo[i];
        out.widths.append(w > 0.0 ? w : 0.0);
    }
    out.totalHeight = blockHeight(layout);
    return out;
}

TextStyle fitRunSizesToWidth(const TextStyle &style, double canvasW, double canvasH, double percent,
                             RunSizing sizing)
{
    TextStyle copy = style;
    copy.wrap = 0.0;
    QList<int> runLine;
    for (TitleRun &run : copy.runs) {
        runLine.append(int(copy.text.left(run.from).count(QLatin1Char('\n'))));
        if (run.size <= 0.0)
            run.size = copy.size;
    }
    const double target = percent / 100.0 * canvasW;
    for (int pass = 0; pass < 2; ++pass) {
        const TitleLineWidths measured = titleLineWidths(copy, canvasW);
        for (int i = 0; i < copy.runs.size(); ++i) {
            const int line = runLine.at(i);
            if (line < 0 || line >= measured.widths.size() || !(measured.widths.at(line) > 0.0))
                continue;
            TitleRun &run = copy.runs[i];
            run.size = std::min(0.8 * target, target * run.size / measured.widths.at(line));
        }
    }
    if (sizing == RunSizing::Stack) {
        const TitleLineWidths measured = titleLineWidths(copy, canvasW);
        double wmax = 0.0;
        for (double w : measured.widths)
            wmax = std::max(wmax, w);
        const auto [wf, hf] = style.roomFractions();
        const double rw = wf * 0.98 * canvasW;
        const double rh = hf * canvasH;
        const double total = measured.totalHeight;
        double m = 1.0;
        if (total > rh)
            m = rh / total;
        if (wmax > rw)
            m = std::min(m, rw / wmax);
        if (style.turn) {
            if (wmax > rh)
                m = std::min(m, rh / wmax);
            if (total > rw)
                m = std::min(m, rw / total);
        }
        if (m < 1.0) {
            for (TitleRun &run : copy.runs)
                run.size = std::max(1.0, m * run.size);
        }
    }
    return copy;
}

TextStyle fitTitleStyle(const TextStyle &style, double canvasW, double canvasH)
{
    const bool canvas = canvasW > 0.0 && canvasH > 0.0;
    if (canvas && !style.runs.isEmpty() && !style.vertical && !style.mono) {
        if (style.chainOn)
            return fitRunSizesToWidth(style, canvasW, canvasH, style.chainFill, RunSizing::Lines);
        if (style.stack > 0.0)
            return fitRunSizesToWidth(style, canvasW, canvasH, style.stack, RunSizing::Stack);
    }
    TextStyle copy = style;
    if (!(style.fit > 0.0) || !canvas)
        return copy;
    const TitleLayout layout = layOut(copy, canvasW);
    if (!layout.visible || layout.glyphs.isEmpty())
        return copy;
    double lo = std::numeric_limits<double>::max();
    double hi = std::numeric_limits<double>::lowest();
    for (const LaidGlyph &g : layout.glyphs) {
        lo = std::min(lo, g.x);
        hi = std::max(hi, g.x + g.width);
    }
    const double ink = hi - lo;
    const double height = blockHeight(layout);
    if (!(ink > 0.0) || !(height > 0.0))
        return copy;
    const auto [wf, hf] = copy.roomFractions();
    const double s = std::min({style.fit / 100.0 * canvasW / ink, wf * 0.98 * canvasW / ink,
                               canvasH * hf / height});
    copy.size = std::max(1.0, s * copy.size);
    for (TitleRun &run : copy.runs) {
        if (run.size > 0.0)
            run.size = std::max(1.0, s * run.size);
    }
    return copy;
}

std::optional<FittedTitle> fitAndLayOutTitle(const TextStyle &original, int canvasW, int canvasH)
{
    if (canvasW < 1 || canvasH < 1)
        return std::nullopt;
    FittedTitle fitted;
    fitted.style = fitTitleStyle(original, canvasW, canvasH);
    if (!titleSizeDrawable(fitted.style))
        return std::nullopt;
    fitted.font = titleFont(fitted.style);
    const QFontMetricsF metrics(fitted.font);
    fitted.layout = layoutTitleText(fitted.style, fitted.font, metrics, canvasW);
    if (!fitted.layout.visible)
        return std::nullopt;
    return fitted;
}


#include "text/titlelayout.h"

#include "text/stylevalues.h"

#include <QTextBoundaryFinder>
#include <QTextCharFormat>
#include <QTextLine>
#include <QTextOption>

#include <algorithm>
#include <memory>

namespace
{

// A line long enough that no title wraps inside it.
constexpr double unwrappedWidth = 10000000.0;

// Cursor positions of the text engine cost time in proportion to the line's length, so a line
// measured at every cluster costs its length squared. Lines longer than this are measured
// cluster by cluster instead (kerning across clusters is lost only there).
constexpr qsizetype maxShapedLine = 2000;

bool isSingleDigit(const QString &cluster)
{
    return cluster.size() == 1 && cluster.at(0) >= QLatin1Char('0') && cluster.at(0) <= QLatin1Char('9');
}

bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

double wrapWidth(const TextStyle &style, double canvasW)
{
    if (style.wrap <= 0.0)
        return 0.0;
    const double w = style.wrap / 100.0 * canvasW;
    return w > 0.0 ? w : 0.0;
}

} // namespace

QList<QPair<int, int>> graphemeClusters(const QString &text)
{
    QList<QPair<int, int>> out;
    if (text.isEmpty())
        return out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int start = 0;
    while (true) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0 || next <= start) {
            if (start < text.size())
                out.append({start, int(text.size()) - start});
            break;
        }
        out.append({start, int(next) - start});
        start = int(next);
        if (start >= text.size())
            break;
    }
    return out;
}

QStringList splitTitleLines(const TextStyle &style, const QFontMetricsF &metrics, double canvasW)
{
    QStringList lines;
    if (style.vertical) {
        for (const auto &[pos, len] : graphemeClusters(style.text)) {
            const QString cluster = style.text.mid(pos, len);
            if (cluster != QLatin1String("\n"))
                lines.append(cluster);
        }
        return lines;
    }
    const QStringList paragraphs = style.text.split(QLatin1Char('\n'));
    const double w = wrapWidth(style, canvasW);
    if (w <= 0.0)
        return paragraphs;
    for (const QString &paragraph : paragraphs) {
        const QStringList words = paragraph.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty()) {
            lines.append(QString());
            continue;
        }
        QString current;
        for (const QString &word : words) {
            const QString candidate = current.isEmpty() ? word : current + QLatin1Char(' ') + word;
            if (!current.isEmpty() && metrics.horizontalAdvance(candidate) > w) {
                lines.append(current);
                current = word;
            } else {
                current = candidate;
            }
        }
        lines.append(current);
    }
    return lines;
}

QFont titleRunFont(const TextStyle &style, const QFont &font, int index)
{
    const TitleRun &run = style.runs.at(index);
    QFont f = font;
    if (!run.font.isEmpty())
        f.setFamily(run.font);
    const double size = run.size > 0.0 ? run.size : style.size;
    const int pixelSize = std::max(1, StyleValues::clampToInt(size));
    f.setPixelSize(pixelSize);
    if (run.bold == 1)
        f.setWeight(QFont::Bold);
    else if (run.bold == 0)
        f.setWeight(QFont::Normal);
    if (run.italic == 1)
        f.setItalic(true);
    else if (run.italic == 0)
        f.setItalic(false);
    if (style.tracking != 0.0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, style.tracking / 1000.0 * pixelSize);
    return f;
}

TitleLayout layoutTitleText(const TextStyle &style, const QFont &font, const QFontMetricsF &metrics,
                            double canvasW)
{
    TitleLayout layout;
    if (!style.runs.isEmpty() && !style.vertical && !style.mono) {
        layoutTitleRuns(style, font, canvasW, layout);
        return layout;
    }

    layout.lines = splitTitleLines(style, metrics, canvasW);
    layout.visible = std::any_of(layout.lines.cbegin(), layout.lines.cend(),
                                 [](const QString &l) { return !isBlank(l); });
    if (!layout.visible)
        return layout;

    layout.lineHeight = metrics.height() * (1.0 + style.linegap / 100.0);
    double digitAdvance = 0.0;
    if (style.mono) {
        for (char c = '0'; c <= '9'; ++c)
            digitAdvance = std::max(digitAdvance, metrics.horizontalAdvance(QLatin1Char(c)));
        if (style.tracking != 0.0)
            digitAdvance += font.letterSpacing();
    }

    const double ascent = metrics.ascent();
    const double firstBaseline = ascent - layout.lines.size() * layout.lineHeight / 2.0;
    for (int n = 0; n < layout.lines.size(); ++n) {
        const QString &line = layout.lines.at(n);
        const auto clusters = graphemeClusters(line);
        const double baseline = firstBaseline + n * layout.lineHeight;
        const bool shapedLine = line.size() <= maxShapedLine;
        QList<double> prefix; // x of each cluster start on long lines, then the line's end
        if (!style.mono && !shapedLine) {
            double at = 0.0;
            for (const auto &[pos, len] : clusters) {
                prefix.append(at);
                at += metrics.horizontalAdvance(line.mid(pos, len));
            }
            prefix.append(at);
        }
        double width = 0.0;
        if (!prefix.isEmpty()) {
            width = prefix.last();
        } else if (style.mono) {
            for (const auto &[pos, len] : clusters) {
                const QString c = line.mid(pos, len);
                width += isSingleDigit(c) ? digitAdvance : metrics.horizontalAdvance(c);
            }
        } else {
            width = metrics.horizontalAdvance(line);
        }
        double startX = -width / 2.0;
        if (!style.vertical) {
            if (style.align == QLatin1String("Left"))
                startX = 0.0;
            else if (style.align == QLatin1String("Right"))
                startX = -width;
        }
        layout.lineX.append(startX);
        layout.lineBaseline.append(baseline);

        std::unique_ptr<QTextLayout> shaped;
        QTextLine textLine;
        if (!style.mono && shapedLine && !clusters.isEmpty()) {
            shaped = std::make_unique<QTextLayout>(line, font);
            shaped->beginLayout();
            textLine = shaped->createLine();
            if (textLine.isValid()) {
                textLine.setLineWidth(unwrappedWidth);
                textLine.setPosition(QPointF(0, 0));
            }
            shaped->endLayout();
        }
        auto cursorX = [&](int pos) {
            if (textLine.isValid())
                return textLine.cursorToX(pos);
            return metrics.horizontalAdvance(line.left(pos));
        };

        double monoX = startX;
        for (qsizetype ci = 0; ci < clusters.size(); ++ci) {
            const auto [pos, len] = clusters.at(ci);
            LaidGlyph g;
            g.text = line.mid(pos, len);
            g.advance = metrics.horizontalAdvance(g.text);
            g.baseline = baseline;
            g.top = baseline - ascent;
            g.line = n;
            g.pos = pos;
            g.len = len;
            g.run = -1;
            if (style.mono) {
                g.x = monoX;
                g.width = isSingleDigit(g.text) ? digitAdvance : g.advance;
                monoX += g.width;
            } else if (!prefix.isEmpty()) {
                g.x = startX + prefix.at(ci);
                g.width = prefix.at(ci + 1) - prefix.at(ci);
            } else {
                const double x0 = cursorX(pos);
                g.x = startX + x0;
                g.width = cursorX(pos + len) - x0;
            }
            layout.glyphs.append(g);
        }
    }
    return layout;
}

void layoutTitleRuns(const TextStyle &style, const QFont &font, double canvasW, TitleLayout &layout)
{
    for (int i = 0; i < style.runs.size(); ++i)
        layout.runFonts.append(titleRunFont(style, font, i));

    const double w = wrapWidth(style, canvasW);
    QTextOption option;
    option.setWrapMode(w > 0.0 ? QTextOption::WordWrap : QTextOption::NoWrap);

    struct Laid
    {
        QSharedPointer<QTextLayout> layout;
        QTextLine line;
        int paragraphOffset;
        int start;
        int length;
        double height;
    };
    QList<Laid> laid;

    int paragraphOffset = 0;
    for (const QString &paragraph : style.text.split(QLatin1Char('\n'))) {
        auto textLayout = QSharedPointer<QTextLayout>::create(paragraph, font);
        textLayout->setTextOption(option);
        QList<QTextLayout::FormatRange> formats;
        const int paraEnd = paragraphOffset + int(paragraph.size());
        for (int i = 0; i < style.runs.size(); ++i) {
            const TitleRun &run = style.runs.at(i);
            const int from = std::max(run.from, paragraphOffset);
            const int to = std::min(run.from + run.len, paraEnd);
            if (to <= from)
                continue;
            QTextLayout::FormatRange range;
            range.start = from - paragraphOffset;
            range.length = to - from;
            range.format.setFont(layout.runFonts.at(i), QTextCharFormat::FontPropertiesAll);
            formats.append(range);
        }
        textLayout->setFormats(formats);
        textLayout->beginLayout();
        while (true) {
            QTextLine line = textLayout->createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(w > 0.0 ? w : unwrappedWidth);
            line.setPosition(QPointF(0, 0));
            int start = line.textStart();
            int length = line.textLength();
            while (length > 0 && paragraph.at(start + length - 1).isSpace())
                --length;
            const double height = (line.ascent() + line.descent()) * (1.0 + style.linegap / 100.0);
            laid.append({textLayout, line, paragraphOffset, start, length, height});
        }
        textLayout->endLayout();
        paragraphOffset = paraEnd + 1;
    }

    double total = 0.0;
    for (const Laid &l : laid) {
        layout.lineHeights.append(l.height);
        total += l.height;
    }
    layout.lineHeight = laid.isEmpty() ? 0.0 : laid.first().height;

    const QFontMetricsF titleMetrics(font);
    QList<QFontMetricsF> runMetrics;
    for (const QFont &f : std::as_const(layout.runFonts))
        runMetrics.append(QFontMetricsF(f));

    double top = -total / 2.0;
    for (int n = 0; n < laid.size(); ++n) {
        const Laid &l = laid.at(n);
        const double x0 = l.line.cursorToX(l.start);
        const double x1 = l.line.cursorToX(l.start + l.length);
        double startX = -(x1 - x0) / 2.0;
        if (style.align == QLatin1String("Left"))
            startX = 0.0;
        else if (style.align == QLatin1String("Right"))
            startX = -(x1 - x0);
        const double xOffset = startX - x0;
        const double baseline = top + l.line.ascent();
        const double yOffset = baseline - (l.line.y() + l.line.ascent());
        const QString text = l.layout->text().mid(l.start, l.length);
        layout.lines.append(text);
        layout.lineX.append(startX);
        layout.lineBaseline.append(baseline);
        if (!isBlank(text))
            layout.visible = true;
        layout.placements.append({l.layout, l.line.lineNumber(), l.start, l.length, xOffset, yOffset});

        const bool shapedLine = text.size() <= maxShapedLine;
        double longLineX = x0;
        for (const auto &[offset, len] : graphemeClusters(text)) {
            LaidGlyph g;
            g.pos = l.start + offset;
            g.len = len;
            g.text = text.mid(offset, len);
            g.baseline = baseline;
            g.top = top;
            g.line = n;
            const int absolute = l.paragraphOffset + g.pos;
            for (int i = int(style.runs.size()) - 1; i >= 0; --i) {
                const TitleRun &run = style.runs.at(i);
                if (absolute >= run.from && absolute < run.from + run.len) {
                    g.run = i;
                    break;
                }
            }
            if (shapedLine) {
                const double cx = l.line.cursorToX(g.pos);
                g.x = cx + xOffset;
                g.width = g.advance = l.line.cursorToX(g.pos + len) - cx;
            } else {
                const QFontMetricsF &m = g.run >= 0 ? runMetrics.at(g.run) : titleMetrics;
                g.x = longLineX + xOffset;
                g.width = g.advance = m.horizontalAdvance(g.text);
                longLineX += g.width;
            }
            layout.glyphs.append(g);
        }
        top += l.height;
    }
}

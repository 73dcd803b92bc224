#include "services/testpatterns.h"

#include "text/housefonts.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace
{

const QColor cardBackground(7, 11, 17);
const QColor cardText(238, 242, 247);
const QColor cardDimText(154, 167, 182);
const QColor line100(66, 87, 111);
const QColor line500(47, 141, 245);
const QColor line1000(72, 207, 230);
const QColor cornerMark(178, 108, 240);

const QString defaultColourA = QStringLiteral("#1f4fd8");
const QString defaultColourB = QStringLiteral("#f0a020");

QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(float(alpha));
    return colour;
}

QFont monoFont(double pixelSize, int weight)
{
    QFont font(houseMonoFamilyName);
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(std::max(1, int(pixelSize)));
    font.setWeight(QFont::Weight(weight));
    return font;
}

// Loaded by the first card; a build without the logo resource simply draws none.
const QImage &cardLogo()
{
    static const QImage logo(QStringLiteral(":/qt/qml/ZMApp/zomo_logo.png"));
    return logo;
}

void drawGridLines(QPainter &painter, int w, int h, bool vertical)
{
    const int extent = vertical ? w : h;
    for (int at = 0; at <= extent; at += 100) {
        double width = 1;
        QColor colour = withAlpha(line100, 0.55);
        if (at % 1000 == 0) {
            width = 2;
            colour = withAlpha(line1000, 0.95);
        } else if (at % 500 == 0) {
            colour = withAlpha(line500, 0.75);
        }
        double edge = std::min(double(at), extent - width);
        if (width == 1)
            edge += 0.5;
        painter.fillRect(vertical ? QRectF(edge, 0, width, h) : QRectF(0, edge, w, width), colour);
    }
}

void drawThousands(QPainter &painter, int w, int h, double s)
{
    painter.setFont(monoFont(std::max(9.0, std::floor(0.019 * s)), 400));
    painter.setPen(withAlpha(line1000, 0.85));
    const double fontHeight = QFontMetricsF(painter.font()).height();
    if (w > 1000) {
        for (int x = 1000; x < w; x += 1000)
            painter.drawText(QPointF(x + 6, fontHeight), QString::number(x));
    }
    for (int y = 1000; y < h; y += 1000)
        painter.drawText(QPointF(8, y - 8), QString::number(y));
}

void drawCentredText(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font,
                     const QColor &colour)
{
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(rect, Qt::AlignHCenter | Qt::AlignTop, text);
}

void drawCornerMarks(QPainter &painter, int w, int h, double s)
{
    const double arm = std::max(12.0, 0.06 * s);
    const double pen = std::max(2.0, 0.004 * s);
    const double inset = pen / 2;
    const double textInset = 0.12 * arm + pen;
    const QSizeF textSize(2.4 * arm, 0.55 * arm);
    const QFont font = monoFont(std::max(9.0, std::floor(0.017 * s)), 400);
    for (const bool right : {false, true}) {
        for (const bool bottom : {false, true}) {
            const QPointF corner(right ? w - inset : inset, bottom ? h - inset : inset);
            const double dx = right ? -arm : arm;
            const double dy = bottom ? -arm : arm;
            painter.setPen(QPen(cornerMark, pen, Qt::SolidLine, Qt::FlatCap));
            painter.drawLine(corner, corner + QPointF(0, dy));
            painter.drawLine(corner, corner + QPointF(dx, 0));
            const QRectF box(right ? w - textInset - textSize.width() : textInset,
                             bottom ? h - textInset - textSize.height() : textInset,
                             textSize.width(), textSize.height());
            painter.setFont(font);
            painter.drawText(box, (right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                             QStringLiteral("%1,%2").arg(right ? w : 0).arg(bottom ? h : 0));
        }
    }
}

QColor patternColour(const QString &text, const QString &fallback)
{
    return QColor(text.isEmpty() ? fallback : text);
}

void drawPatternCaption(QPainter &painter, int w, int h, const QString &label)
{
    painter.setRenderHint(QPainter::Antialiasing, true);
    QFont font = QGuiApplication::font();
    font.setWeight(QFont::Bold);
    font.setPixelSize(std::max(10, int(std::floor(0.07 * std::min(w, h)))));
    const QFontMetricsF metrics(font);
    const QString sizeText = QStringLiteral("%1 × %2").arg(w).arg(h);
    const double textWidth =
        std::max(metrics.horizontalAdvance(label), metrics.horizontalAdvance(sizeText));
    const double lineHeight = metrics.height();
    const QRectF box((w - textWidth) / 2 - 18, (h - 2 * lineHeight - 8) / 2 - 12, textWidth + 36,
                     2 * lineHeight + 32);
    QPainterPath rounded;
    rounded.addRoundedRect(box, 10, 10);
    painter.fillPath(rounded, QColor(0, 0, 0, 190));
    painter.strokePath(rounded, QPen(QColor(255, 255, 255, 200), 2));
    painter.setFont(font);
    painter.setPen(Qt::white);
    const QRectF first(box.left(), box.top() + 10, box.width(), lineHeight);
    painter.drawText(first, Qt::AlignCenter, label);
    painter.drawText(first.translated(0, lineHeight), Qt::AlignCenter, sizeText);
}

} // namespace

void drawColourBars(QPainter &painter, const QRectF &rect)
{
    static const QRgb upper[7] = {0xc0c0c0, 0xc0c000, 0x00c0c0, 0x00c000,
                                  0xc000c0, 0xc00000, 0x0000c0};
    static const QRgb lower[7] = {0xffffff, 0xffff00, 0x00ffff, 0x00ff00,
                                  0xff00ff, 0xff0000, 0x0000ff};
    // Each bar is one pixel wider than its share so that no seam shows between bars.
    const double barWidth = rect.width() / 7 + 1;
    for (int i = 0; i < 7; ++i) {
        const double x = rect.left() + rect.width() * i / 7;
        painter.fillRect(QRectF(x, rect.top(), barWidth, 0.55 * rect.height()), QColor(upper[i]));
        painter.fillRect(
            QRectF(x, rect.top() + 0.58 * rect.height(), barWidth, 0.42 * rect.height()),
            QColor(lower[i]));
    }
}

void drawGreyRamp(QPainter &painter, const QRectF &rect, int steps)
{
    if (steps < 1)
        return;
    const double blockWidth = rect.width() / steps + 1;
    for (int i = 0; i < steps; ++i) {
        const int level = steps > 1 ? int(std::lround(255.0 * i / (steps - 1))) : 0;
        painter.fillRect(QRectF(rect.left() + rect.width() * i / steps, rect.top(), blockWidth,
                                0.62 * rect.height()),
                         QColor(level, level, level));
    }
    QLinearGradient gradient(rect.left(), 0, rect.right(), 0);
    gradient.setColorAt(0, Qt::black);
    gradient.setColorAt(1, Qt::white);
    painter.fillRect(
        QRectF(rect.left(), rect.top() + 0.66 * rect.height(), rect.width(), 0.34 * rect.height()),
        gradient);
}

QImage drawTestCard(int width, int height, const QString &label)
{
    if (width < 1 || height < 1)
        return {};
    QImage card(width, height, QImage::Format_RGBA8888);
    if (card.isNull())
        return {};
    card.fill(cardBackground);
    const double s = std::min(width, height);
    const double cx = width / 2.0;
    const double cy = height / 2.0;
    const double r = 0.4 * s;

    QPainter painter(&card);
    drawGridLines(painter, width, height, true);
    drawGridLines(painter, width, height, false);
    drawThousands(painter, width, height, s);

    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(cardBackground);
    painter.drawEllipse(QPointF(cx, cy), r, r);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(cardText, std::max(2.0, 0.003 * s)));
    painter.drawEllipse(QPointF(cx, cy), r, r);

    // 0.94 of the chord at 0.62 R from the centre, so the ramp and bars sit inside the circle.
    const double f = 2 * r * std::sqrt(0.6156) * 0.94;
    const double g = 0.19 * r;
    drawGreyRamp(painter, QRectF(cx - f / 2, cy - 0.62 * r, f, g), 11);
    drawColourBars(painter, QRectF(cx - f / 2, cy + 0.62 * r - g, f, g));

    const QImage &logo = cardLogo();
    if (!logo.isNull()) {
        const double k = std::min(0.92 * r / logo.width(), 0.92 * r / logo.height());
        const QSizeF size(logo.width() * k, logo.height() * k);
        painter.drawImage(QRectF(QPointF(cx - size.width() / 2, cy - size.height() / 2), size),
                          logo);
    }

    drawCentredText(painter, QRectF(cx - r, cy - 0.9 * r, 2 * r, 0.04 * s), label,
                    monoFont(std::max(9.0, std::floor(0.021 * s)), 700), cardDimText);
    QFont resolutionFont = monoFont(std::max(11.0, std::floor(0.03 * s)), 400);
    resolutionFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.003 * s);
    drawCentredText(painter, QRectF(cx - r, cy - 0.8 * r, 2 * r, 0.05 * s),
                    QStringLiteral("%1 × %2").arg(width).arg(height), resolutionFont, cardText);
    QFont legendFont = monoFont(std::max(8.0, std::floor(0.016 * s)), 400);
    legendFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.002 * s);
    drawCentredText(painter, QRectF(cx - r, cy + 0.74 * r, 2 * r, 0.04 * s),
                    QStringLiteral("GRID 100 px · BOLD 500 · LABELLED 1000"), legendFont,
                    cardDimText);

    if (cx - r > 0.22 * s) {
        const double n = 0.05 * s;
        const double panelWidth = cx - r - 2 * n;
        for (const double left : {n, cx + r + n}) {
            drawGreyRamp(painter, QRectF(left, 0.1 * height, panelWidth, 0.16 * height), 11);
            drawColourBars(painter, QRectF(left, height - 0.1 * height - 0.16 * height, panelWidth,
                                           0.16 * height));
        }
    }

    drawCornerMarks(painter, width, height, s);
    return card;
}

QImage drawTestPattern(int width, int height, int pattern, int cellW, int cellH,
                       const QString &colourA, const QString &colourB, const QString &label)
{
    if (width < 1 || height < 1)
        return {};
    QImage image(width, height, QImage::Format_RGBA8888);
    if (image.isNull())
        return {};
    const QColor a = patternColour(colourA, defaultColourA);
    const QColor b = patternColour(colourB, defaultColourB);
    const int cw = cellW < 3 ? 2 : cellW;
    const int ch = cellH < 3 ? 2 : cellH;
    image.fill(a);

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    switch (pattern) {
    case 1:
        for (int y = 0, row = 0; y < height; y += ch, ++row) {
            for (int x = 0, column = 0; x < width; x += cw, ++column) {
                if ((column + row) % 2 == 1)
                    painter.fillRect(QRect(x, y, cw, ch), b);
            }
        }
        break;
    case 2:
        for (int x = 0; x < width; x += cw)
            painter.fillRect(QRect(x, 0, 1, height), b);
        for (int y = 0; y < height; y += ch)
            painter.fillRect(QRect(0, y, width, 1), b);
        break;
    case 4: {
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(b, std::max(1, cw / 12)));
        const int step = std::max(4, cw);
        const QPointF centre(width / 2.0, height / 2.0);
        for (int radius = step; radius < std::max(width, height); radius += step)
            painter.drawEllipse(centre, radius, radius);
        break;
    }
    case 5:
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(b, std::max(1, cw / 2)));
        for (int x = -height; x < width + height; x += 2 * cw)
            painter.drawLine(QPointF(x, 0), QPointF(x + height, height));
        break;
    case 6:
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(b, std::max(1, std::min(cw, ch) / 16)));
        for (int y = 0; y < height; y += ch) {
            for (int x = 0; x < width; x += cw) {
                const QPointF centre(x + cw / 2.0, y + ch / 2.0);
                painter.drawEllipse(centre, 0.42 * cw, 0.42 * ch);
                painter.drawLine(centre - QPointF(2, 0), centre + QPointF(2, 0));
                painter.drawLine(centre - QPointF(0, 2), centre + QPointF(0, 2));
            }
        }
        break;
    default:
        break;
    }
    drawPatternCaption(painter, width, height, label);
    return image;
}

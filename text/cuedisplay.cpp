#include "text/cuedisplay.h"

#include "text/housefonts.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPen>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace
{

const QColor background(0x08, 0x0c, 0x12);
const QColor textColour(0xf2, 0xf5, 0xfa);
const QColor dim(0x8a, 0x99, 0xad);
const QColor noteGrey(0xb3, 0xc0, 0xd0);
const QColor lineColour(0x1c, 0x27, 0x36);
const QColor blue(0x3d, 0x8b, 0xfd);
const QColor amber(0xe3, 0x90, 0x2f);
const QColor red(0xe0, 0x52, 0x52);
const QColor amberFill(0x3a, 0x2c, 0x10);
const QColor redFill(0x4a, 0x14, 0x14);
const QColor nowFill(0x10, 0x22, 0x3c);
const QColor progressTrack(0x14, 0x1d, 0x29);
const QColor countdownTrack(0x16, 0x1f, 0x2c);

constexpr int normal = 400;
constexpr int demiBold = 600;
constexpr int bold = 700;

// Sizes are computed in real pixels; a font never goes below 8 so tiny pages stay legible.
int pixelSize(double size)
{
    if (!(size < 1e6)) // also catches NaN
        return size > 0 ? 1000000 : 8;
    return std::max(8, int(size));
}

QFont mono(double size, int weight)
{
    return houseMonoFont(pixelSize(size), weight);
}

QFont ui(double size, int weight)
{
    return houseUiFont(pixelSize(size), weight);
}

double advance(const QFont &font, const QString &text)
{
    return QFontMetricsF(font).horizontalAdvance(text);
}

enum class Align { Left, Right, Centre, TopCentre };

void drawText(QPainter &p, const QRectF &rect, Align align, const QString &text, const QFont &font,
              const QColor &colour)
{
    int flags = Qt::TextSingleLine;
    switch (align) {
    case Align::Left:
        flags |= Qt::AlignLeft | Qt::AlignVCenter;
        break;
    case Align::Right:
        flags |= Qt::AlignRight | Qt::AlignVCenter;
        break;
    case Align::Centre:
        flags |= Qt::AlignCenter;
        break;
    case Align::TopCentre:
        flags |= Qt::AlignHCenter | Qt::AlignTop;
        break;
    }
    p.setFont(font);
    p.setPen(colour);
    p.drawText(rect, flags, text);
}

void drawElided(QPainter &p, const QRectF &rect, const QString &text, const QFont &font,
                const QColor &colour)
{
    const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, rect.width());
    drawText(p, rect, Align::Left, shown, font, colour);
}

void roundedBox(QPainter &p, const QRectF &rect, double radius, const QColor &fill,
                const QColor &outline = QColor(), double outlineWidth = 0)
{
    if (outline.isValid())
        p.setPen(QPen(outline, outlineWidth));
    else
        p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(rect, radius, radius);
}

void pill(QPainter &p, const QRectF &rect, const QColor &fill)
{
    roundedBox(p, rect, rect.height() / 2, fill);
}

QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(float(alpha));
    return colour;
}

// The page's fixed measures and the vertical positions that follow from which sections show.
struct PageMetrics {
    double W = 0, H = 0;
    double u = 0; // layout unit
    double m = 0; // side margin
    double c = 0; // content width
    bool onAir = false;
    bool banner = false;
    double messageTop = 0;
    double bannerTop = 0;
    double nowTop = 0;
    double nextDivider = 0;   // n
    double actionDivider = 0; // d
    double firstRowTop = 0;
};

bool showsBanner(const QString &state)
{
    return state == QLatin1String("BLACKOUT") || state == QLatin1String("PAUSED") ||
           state == QLatin1String("HOLD");
}

PageMetrics pageMetrics(int width, int height, const CueDisplayState &state)
{
    PageMetrics k;
    k.W = width;
    k.H = height;
    // A scale that is not a number draws at the normal size rather than poisoning every size.
    const double s = std::isfinite(state.scale) ? std::clamp(state.scale, 0.5, 2.0) : 1.0;
    k.m = 0.035 * k.W;
    k.c = k.W - 2 * k.m;
    k.u = std::min(k.H / 24, k.W / 40) * s;
    const double u = k.u;
    double y = 4.3 * u;
    k.messageTop = y;
    if (!state.msg.isEmpty())
        y += 1.95 * u + 0.6 * u;
    k.banner = showsBanner(state.state);
    k.bannerTop = y;
    if (k.banner)
        y += 2.7 * u;
    k.nowTop = y;
    k.onAir = !state.nowNum.isEmpty() || !state.nowName.isEmpty();
    k.nextDivider = k.onAir ? y + 1.8 * u + 1.35 * u + 1.2 * u : y + 2.4 * u;
    k.actionDivider = k.nextDivider + 0.55 * u + 1.15 * u + 0.25 * u;
    k.firstRowTop = k.actionDivider + 0.6 * u + 0.98 * u;
    return k;
}

double rowHeight(const CueDisplayMarker &marker, double u)
{
    return (marker.note.isEmpty() ? 1.5 * u : 2.35 * u) + (marker.frac >= 0 ? 0.62 * u : 0);
}

int rowsShown(const PageMetrics &k, const CueDisplayState &state)
{
    const double limit = state.skipped > 0 ? k.H - 2.05 * k.u : k.H - 0.5 * k.u;
    double t = k.firstRowTop;
    int shown = 0;
    for (const CueDisplayMarker &marker : state.markers) {
        const double h = rowHeight(marker, k.u);
        if (!(t + h <= limit))
            break;
        t += h;
        ++shown;
    }
    return shown;
}

void divider(QPainter &p, const PageMetrics &k, double y)
{
    p.setPen(QPen(lineColour, std::max(1.0, 0.05 * k.u)));
    p.drawLine(QPointF(k.m, y), QPointF(k.W - k.m, y));
}

void drawHeader(QPainter &p, const PageMetrics &k, const CueDisplayState &s)
{
    const double u = k.u, m = k.m, c = k.c;
    const QRectF band(m, 0.9 * u, c, 1.6 * u);
    drawText(p, band, Align::Right, s.clock, mono(1.35 * u, bold), textColour);
    const QFont tcFont = mono(1.15 * u, demiBold);
    const bool chased = s.tcSrc.contains(QLatin1String("TC ON"), Qt::CaseSensitive);
    drawText(p, band, Align::Centre, s.tc, tcFont, chased ? blue : dim);
    const double free = (c - advance(tcFont, s.tc)) / 2 - 0.8 * u;
    if (free > 3 * u) {
        const QString show = s.show.isEmpty() ? QStringLiteral("—") : s.show;
        drawElided(p, QRectF(m, 0.9 * u, free, 1.6 * u), show, ui(1.15 * u, demiBold), textColour);
    }
    drawText(p, QRectF(m, 2.35 * u, c, 0.9 * u), Align::TopCentre, s.tcSrc, ui(0.62 * u, normal),
             dim);
    divider(p, k, 3.25 * u);
}

void drawMessage(QPainter &p, const PageMetrics &k, const CueDisplayState &s)
{
    const double u = k.u;
    const QRectF box(k.m, k.messageTop, k.c, 1.95 * u);
    roundedBox(p, box, 0.3 * u, amberFill, amber, std::max(1.0, 0.09 * u));
    double r1 = 0;
    if (!s.msgLeft.isEmpty()) {
        const QFont font = mono(0.8 * u, demiBold);
        drawText(p, box.adjusted(0, 0, -0.7 * u, 0), Align::Right, s.msgLeft, font, amber);
        r1 = advance(font, s.msgLeft) + 0.9 * u;
    }
    const QRectF area = box.adjusted(0.8 * u, 0, -(0.5 * u + r1), 0);
    double size = 1.35 * u;
    while (size > 0.7 * u && advance(ui(size, bold), s.msg) > area.width())
        size *= 0.9;
    drawElided(p, area, s.msg, ui(size, bold), amber);
}

void drawBanner(QPainter &p, const PageMetrics &k, const CueDisplayState &s)
{
    const double u = k.u;
    const bool blackout = s.state == QLatin1String("BLACKOUT");
    const QColor ink = blackout ? red : amber;
    const QRectF box(k.m, k.bannerTop, k.c, 2 * u);
    roundedBox(p, box, 0.3 * u, blackout ? redFill : amberFill, ink, std::max(1.0, 0.07 * u));
    const QString text = s.state == QLatin1String("HOLD")
                             ? QStringLiteral("HOLD — CUE ENDED, WAITING FOR GO")
                             : s.state;
    double size = 1.25 * u;
    while (size > 0.6 * u && advance(ui(size, bold), text) > box.width() - u)
        size *= 0.9;
    drawText(p, box, Align::Centre, text, ui(size, bold), ink);
}

void drawNow(QPainter &p, const PageMetrics &k, const CueDisplayState &s)
{
    const double u = k.u, m = k.m, c = k.c, y = k.nowTop;
    const QRectF box(m, y, c, 1.7 * u);
    double inset = 0.35 * u;
    if (k.onAir) {
        roundedBox(p, box, 0.22 * u, nowFill);
        roundedBox(p, QRectF(m, y, 0.16 * u, 1.7 * u), 0.08 * u, blue);
        inset = 0.55 * u;
    }
    const QFont nowFont = ui(0.68 * u, demiBold);
    const QString now = QStringLiteral("NOW");
    drawText(p, box.translated(inset, 0), Align::Left, now, nowFont, dim);
    double r2 = 0;
    if (!s.showPos.isEmpty() || !s.showLeft.isEmpty()) {
        QString text;
        if (!s.showPos.isEmpty())
            text = QStringLiteral("CUE %1").arg(s.showPos);
        if (!s.showPos.isEmpty() && !s.showLeft.isEmpty())
            text += QStringLiteral("   ·   ");
        if (!s.showLeft.isEmpty())
            text += QStringLiteral("SHOW LEFT %1").arg(s.showLeft);
        const QFont font = mono(0.72 * u, demiBold);
        drawText(p, box, Align::Right, text, font, dim);
        r2 = advance(font, text) + 0.8 * u;
    }
    const double left = m + inset + advance(nowFont, now) + 0.6 * u;
    const QRectF line(left, y, (m + c - r2) - left, 1.7 * u);
    if (k.onAir)
        drawCueNumberAndName(p, line, s.nowNum, s.nowName, 1.2 * u, 1.15 * u, textColour, blue);
    else
        drawCueNumberAndName(p, line, s.nowNum, QStringLiteral("— nothing on air —"), 1.2 * u,
                             1.15 * u, dim, dim);
}

void drawProgress(QPainter &p, const PageMetrics &k, const CueDisplayState &s)
{
    const double u = k.u, m = k.m, rowW = k.W - 2 * m;
    const double top = k.nowTop + 1.8 * u;
    double e = 0.9 * u, r = 1.2 * u;
    for (int i = 0; i < 8; ++i) {
        if (!(rowW < advance(mono(r, bold), s.nowRemain) +
                         advance(mono(e, demiBold), s.nowElapsed) + 1.2 * u))
            break;
        e *= 0.88;
        r *= 0.88;
    }
    const QRectF row(m, top, rowW, 1.5 * u);
    drawText(p, row, Align::Left, s.nowElapsed, mono(e, demiBold), dim);
    drawText(p, row, Align::Right, s.nowRemain, mono(r, bold), s.nowOver ? red : textColour);
    const QRectF track(m, top + 1.35 * u, rowW, 0.42 * u);
    pill(p, track, progressTrack);
    const double fraction = std::clamp(s.nowFrac, 0.0, 1.0);
    if (fraction > 0.001) {
        const double w = std::max(track.width() * fraction, track.height());
        pill(p, QRectF(track.left(), track.top(), w, track.height()), s.nowOver ? red : blue);
    }
}

void drawNext(QPainter &p, const PageMetrics &k, const CueDisplayState &s)
{
    const double u = k.u;
    const QRectF row(k.m, k.nextDivider + 0.55 * u, k.W - 2 * k.m, 1.15 * u);
    const QFont nextFont = ui(0.62 * u, demiBold);
    const QString next = QStringLiteral("NEXT");
    drawText(p, row, Align::Left, next, nextFont, dim);
    double r3 = 0;
    if (!s.nextLen.isEmpty()) {
        const QFont font = mono(0.7 * u, normal);
        drawText(p, row, Align::Right, s.nextLen, font, dim);
        r3 = advance(font, s.nextLen) + 0.7 * u;
    }
    const double left = row.left() + advance(nextFont, next) + 0.55 * u;
    const QRectF line(left, row.top(), row.right() - r3 - left, row.height());
    if (s.nextName.isEmpty())
        drawCueNumberAndName(p, line, s.nextNum, QStringLiteral("— end of show —"), 0.78 * u,
                             0.72 * u, dim, dim);
    else
        drawCueNumberAndName(p, line, s.nextNum, s.nextName, 0.78 * u, 0.72 * u, textColour,
                             noteGrey);
}

void drawMarkerRow(QPainter &p, const PageMetrics &k, const CueDisplayState &s,
                   const CueDisplayMarker &mk, double t, double labelWidth)
{
    const double u = k.u, m = k.m, h = rowHeight(mk, u);
    const bool hot = s.ticking && !mk.past && mk.eta <= 3;
    const bool near = !mk.past && mk.eta <= 10;
    if (hot || near) {
        const QColor fill = hot ? withAlpha(red, s.blink ? 0.45 : 0.07) : withAlpha(mk.colour, 0.1);
        roundedBox(p, QRectF(m - 0.2 * u, t - 0.08 * u, k.c + 0.4 * u, h - 0.1 * u), 0.18 * u,
                   fill);
    }
    p.setOpacity(mk.past ? 0.45 : 1.0);
    p.setPen(Qt::NoPen);
    p.setBrush(mk.colour);
    p.drawEllipse(QRectF(m, t + 0.49 * u, 0.52 * u, 0.52 * u));
    const double x0 = m + 1.02 * u;
    drawText(p, QRectF(x0, t, labelWidth, 1.5 * u), Align::Left, mk.label, mono(1.05 * u, demiBold),
             mk.colour);
    const double x1 = x0 + labelWidth + 0.7 * u;
    const double nameW = k.W - m - x1;
    drawElided(p, QRectF(x1, t, nameW, 1.5 * u), mk.name, ui(1.15 * u, bold), textColour);
    if (!mk.note.isEmpty())
        drawElided(p, QRectF(x1, t + 1.35 * u, nameW, 0.95 * u), mk.note, ui(0.95 * u, normal),
                   noteGrey);
    if (mk.frac >= 0) {
        const QRectF track(x0, t + (mk.note.isEmpty() ? 1.55 * u : 2.42 * u), k.W - m - x0,
                           0.2 * u);
        pill(p, track, countdownTrack);
        const double fraction = std::clamp(mk.frac, 0.0, 1.0);
        if (fraction > 0.001) {
            const double w = std::max(track.width() * fraction, 0.2 * u);
            pill(p, QRectF(track.left(), track.top(), w, track.height()),
                 fraction > 0.85 ? red : mk.colour);
        }
    }
    p.setOpacity(1.0);
}

void drawActions(QPainter &p, const PageMetrics &k, const CueDisplayState &s)
{
    const double u = k.u;
    divider(p, k, k.actionDivider);
    const QRectF header(k.m, k.actionDivider + 0.6 * u, k.c, u);
    drawText(p, header, Align::Left, QStringLiteral("ACTION"), ui(0.7 * u, demiBold), dim);
    const QFont labelFont = mono(1.05 * u, demiBold);
    double labelWidth = 0;
    for (const CueDisplayMarker &mk : s.markers)
        labelWidth = std::max(labelWidth, advance(labelFont, mk.label));
    const int shown = rowsShown(k, s);
    const qsizetype hidden = s.markers.size() - shown;
    if (hidden > 0)
        drawText(p, header, Align::Right, QStringLiteral("+ %1 MORE — NOT SHOWN").arg(hidden),
                 ui(0.72 * u, bold), amber);
    double t = k.firstRowTop;
    for (int i = 0; i < shown; ++i) {
        const CueDisplayMarker &mk = s.markers.at(i);
        drawMarkerRow(p, k, s, mk, t, labelWidth);
        t += rowHeight(mk, u);
    }
}

void drawSkipped(QPainter &p, const PageMetrics &k, const CueDisplayState &s)
{
    const double u = k.u;
    const QRectF box(k.m, k.H - 1.9 * u, k.c, 1.4 * u);
    roundedBox(p, box, 0.25 * u, amberFill);
    drawText(p, box, Align::Centre, QStringLiteral("%1 CUE(S) SKIPPED TODAY").arg(s.skipped),
             ui(0.82 * u, demiBold), amber);
}

int normalisedDegrees(int degrees)
{
    return ((degrees % 360) + 360) % 360;
}

} // namespace

QImage drawCueDisplay(int width, int height, const CueDisplayState &state)
{
    if (width < 1 || height < 1)
        return {};
    // Painted in the painter's native format, several times faster at 4K than straight RGBA.
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    image.fill(background);
    const PageMetrics k = pageMetrics(width, height, state);
    QPainter p(&image);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    drawHeader(p, k, state);
    if (!state.msg.isEmpty())
        drawMessage(p, k, state);
    if (k.banner)
        drawBanner(p, k, state);
    drawNow(p, k, state);
    if (k.onAir)
        drawProgress(p, k, state);
    divider(p, k, k.nextDivider);
    drawNext(p, k, state);
    if (!state.markers.isEmpty())
        drawActions(p, k, state);
    if (state.skipped > 0)
        drawSkipped(p, k, state);
    p.end();
    // Every pixel is opaque, so the premultiplied bytes are the straight ones.
    image.convertTo(QImage::Format_RGBA8888_Premultiplied);
    image.reinterpretAsFormat(QImage::Format_RGBA8888);
    return image;
}

int cueDisplayRowsShown(int width, int height, const CueDisplayState &state)
{
    if (width < 1 || height < 1)
        return 0;
    return rowsShown(pageMetrics(width, height, state), state);
}

void drawCueNumberAndName(QPainter &painter, const QRectF &rect, const QString &number,
                          const QString &name, double numberSize, double nameSize,
                          const QColor &nameColour, const QColor &numberColour)
{
    double left = rect.left();
    if (!number.isEmpty()) {
        const QFont font = mono(numberSize, bold);
        drawText(painter, rect, Align::Left, number, font,
                 numberColour.isValid() ? numberColour : nameColour);
        left += advance(font, number) + numberSize / 2;
    }
    drawElided(painter, QRectF(left, rect.top(), rect.right() - left, rect.height()), name,
               ui(nameSize, demiBold), nameColour);
}

QImage drawCueDisplayStale(int width, int height, int rotation)
{
    if (width < 1 || height < 1)
        return {};
    // Callers pass the rotation reduced into 0..359; a raw -90 must still draw portrait.
    const int r = normalisedDegrees(rotation);
    const bool portrait = r == 90 || r == 270;
    const int dw = portrait ? height : width;
    const int dh = portrait ? width : height;
    QImage image(dw, dh, QImage::Format_RGBA8888);
    if (image.isNull())
        return {};
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        p.setPen(Qt::NoPen);
        const int b = std::max(24, dh / 9);
        p.fillRect(QRect(0, 0, dw, b), redFill);
        const int stripe = std::max(2, b / 14);
        p.fillRect(QRect(0, b - stripe, dw, stripe), red);
        const QString title = QStringLiteral("NO DATA — THIS SCREEN IS FROZEN");
        double size = 0.4 * b;
        while (size > 0.14 * b && advance(ui(size, bold), title) > 0.94 * dw)
            size *= 0.9;
        drawText(p, QRectF(0, 0.06 * b, dw, 0.52 * b), Align::Centre, title, ui(size, bold), red);
        drawText(p, QRectF(0, 0.58 * b, dw, 0.34 * b), Align::Centre,
                 QStringLiteral("Everything below is out of date. Call the operator."),
                 ui(0.55 * size, demiBold), textColour);
    }
    return rotatedImage(image, r);
}

QImage rotatedImage(const QImage &image, int degrees)
{
    const int d = normalisedDegrees(degrees);
    if (d == 0 || image.isNull())
        return image;
    QTransform turn;
    turn.rotate(d);
    return image.transformed(turn, Qt::FastTransformation);
}

#include "qml/cuepanelrules.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace CuePanelRules
{

bool cueShown(const QString &rowTab, const QString &viewTid, const QString &search,
              const QString &name, const QString &numPad)
{
    if (rowTab != viewTid)
        return false;
    if (search.isEmpty())
        return true;
    const QString needle = search.toLower();
    return name.toLower().contains(needle) || numPad.toLower().contains(needle);
}

ScrollBounds scrollBounds(double originY, double contentH, double topMargin, double bottomMargin,
                          double viewH)
{
    ScrollBounds b;
    b.minY = originY - topMargin;
    b.maxY = std::max(b.minY, originY + contentH + bottomMargin - viewH);
    return b;
}

static double held(double y, const ScrollBounds &b)
{
    return std::clamp(y, b.minY, std::max(b.minY, b.maxY));
}

double dragScrollStep(double pointerY, double viewH, double contentY, const ScrollBounds &b)
{
    if (pointerY < dragScrollEdge && contentY > b.minY)
        return std::max(b.minY, contentY - dragScrollStepPx);
    if (pointerY > viewH - dragScrollEdge && contentY < b.maxY)
        return std::min(b.maxY, contentY + dragScrollStepPx);
    return contentY;
}

bool rowWhollyVisible(double rowY, double rowH, double contentY, double viewH)
{
    return rowH > 0 && rowY >= contentY && rowY + rowH <= contentY + viewH;
}

double containY(double rowY, double rowH, double contentY, double viewH, const ScrollBounds &b)
{
    if (rowWhollyVisible(rowY, rowH, contentY, viewH))
        return contentY;
    if (rowY < contentY || rowH > viewH)
        return held(rowY, b);
    return held(rowY + rowH - viewH, b);
}

Reveal revealLive(double liveY, double liveH, bool hasNext, double nextY, double nextH,
                  double contentY, double viewH, const ScrollBounds &b)
{
    Reveal r{contentY, false};
    if (!rowWhollyVisible(liveY, liveH, r.contentY, viewH)) {
        r.jumped = true;
        r.contentY = held(liveY, b);
    }
    if (hasNext && !rowWhollyVisible(nextY, nextH, r.contentY, viewH)) {
        r.contentY = containY(nextY, nextH, r.contentY, viewH, b);
        if (!rowWhollyVisible(liveY, liveH, r.contentY, viewH))
            r.contentY = containY(liveY, liveH, r.contentY, viewH, b);
    }
    return r;
}

int dropSlot(int grabbed, int target)
{
    if (grabbed < 0 || target < 0 || grabbed == target)
        return -1;
    return target > grabbed ? target + 1 : target;
}

int tabAtX(const QList<double> &widths, double x)
{
    double acc = 0;
    for (int i = 0; i < widths.size(); ++i) {
        const double w = widths.at(i);
        if (w < 0)
            continue;
        if (x < acc + w + 2)
            return i;
        acc += w + tabSpacing;
    }
    return static_cast<int>(widths.size()) - 1;
}

double tabWheelX(double contentX, double contentW, double stripW, double angleDx, double angleDy)
{
    const double d = angleDx != 0 ? angleDx : angleDy;
    return std::max(0.0, std::min(contentW - stripW, contentX - d / 2));
}

bool tabScrollShown(bool stripVisible, double stripW, double contentW)
{
    return stripVisible && stripW > 8 && contentW - stripW > 0.5;
}

double leadingNumber(const QString &text, bool *ok)
{
    static const QRegularExpression lead(
        QStringLiteral("^\\s*([+-]?(?:\\d+(?:\\.\\d*)?|\\.\\d+)(?:[eE][+-]?\\d+)?)"));
    QString t = text;
    const qsizetype comma = t.indexOf(QLatin1Char(','));
    if (comma >= 0)
        t[comma] = QLatin1Char('.');
    const QRegularExpressionMatch m = lead.match(t);
    bool good = m.hasMatch();
    double v = good ? m.captured(1).toDouble(&good) : 0.0;
    if (!good || !std::isfinite(v)) {
        good = false;
        v = 0;
    }
    if (ok)
        *ok = good;
    return v;
}

double transDurTyped(const QString &text, double old)
{
    QString t = text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool good = false;
    const double v = t.toDouble(&good);
    if (!good || !std::isfinite(v))
        return old;
    return std::clamp(v, 0.0, transDurMax);
}

double transDurDragged(double pressValue, double dx, bool begun, bool *moved)
{
    begun = begun || std::abs(dx) > 3;
    if (moved)
        *moved = begun;
    if (!begun)
        return pressValue;
    return std::clamp(pressValue + 0.05 * dx, 0.0, transDurMax);
}

int noteColW(double rowW)
{
    const double w = std::round((rowW - 24 - 124) * 0.38);
    return static_cast<int>(std::max(72.0, std::min(210.0, w)));
}

int thumbBoxH(double scale, double compW, double compH)
{
    const double aspect = compW > 0 && compH > 0 ? compW / compH : 16.0 / 9.0;
    const double h = std::min(std::round(88 * scale), std::round(116 * scale / aspect));
    return static_cast<int>(std::max(40.0, h));
}

} // namespace CuePanelRules

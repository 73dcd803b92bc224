#include "engine/compositionatlas.h"

#include <QMutex>

#include <algorithm>
#include <cmath>

namespace
{

constexpr int maxAtlasSide = 16384;

int roundUp(int v, int step)
{
    return (v + step - 1) / step * step;
}

qint64 area(const QRect &r)
{
    return qint64(r.width()) * r.height();
}

QMutex &regionsMutex()
{
    static QMutex mutex;
    return mutex;
}

QList<QRectF> &proxyRegions()
{
    static QList<QRectF> regions;
    return regions;
}

bool cullSecondary = false;

} // namespace

bool CompositionAtlas::pack(const QList<QRect> &requests, int width, int height, Packed *out)
{
    *out = Packed();
    out->layout.contentWidth = width;
    out->layout.contentHeight = height;
    // Requests arrive as edges; QRect is used with its edges as given (right, bottom exclusive).
    QList<QRect> rects;
    for (const QRect &r : requests) {
        const int l = std::clamp(r.left(), 0, width), t = std::clamp(r.top(), 0, height);
        const int rr = std::clamp(r.left() + r.width(), 0, width);
        const int b = std::clamp(r.top() + r.height(), 0, height);
        if (l < rr && t < b)
            rects.append(QRect(l, t, rr - l, b - t));
    }
    bool merged = true;
    while (merged) {
        merged = false;
        for (int i = 0; i < rects.size() && !merged; ++i) {
            for (int j = i + 1; j < rects.size(); ++j) {
                const QRect &a = rects[i], &b = rects[j];
                const int il = std::max(a.left(), b.left()), it = std::max(a.top(), b.top());
                const int ir = std::min(a.left() + a.width(), b.left() + b.width());
                const int ib = std::min(a.top() + a.height(), b.top() + b.height());
                if (!(il < ir && it < ib))
                    continue;
                const QRect box = a.united(b);
                const qint64 inter = qint64(ir - il) * (ib - it);
                if (double(area(box)) <= 1.15 * double(area(a) + area(b) - inter)) {
                    rects[i] = box;
                    rects.removeAt(j);
                    merged = true;
                    break;
                }
            }
        }
    }
    if (rects.isEmpty()) {
        out->width = out->height = 64;
        return true;
    }
    qint64 total = 0;
    int maxW = 0;
    for (const QRect &r : rects) {
        total += area(r);
        maxW = std::max(maxW, r.width());
    }
    const double comp = double(width) * height;
    if (double(total) >= 0.8 * comp || maxW > maxAtlasSide)
        return false;
    std::stable_sort(rects.begin(), rects.end(), [](const QRect &a, const QRect &b) {
        if (a.height() != b.height())
            return a.height() > b.height();
        if (a.width() != b.width())
            return a.width() > b.width();
        if (a.top() != b.top())
            return a.top() < b.top();
        return a.left() < b.left();
    });
    QList<int> candidates{maxW};
    int sum = 0;
    for (const QRect &r : rects)
        sum += roundUp(r.width(), 16);
    candidates.append(sum);
    for (int i = 0; i < 16; ++i)
        candidates.append(roundUp(int(std::sqrt(double(total)) * (1 + 0.1 * i)), 64));

    bool found = false;
    qint64 bestArea = 0;
    int bestW = 0, bestH = 0;
    QList<CompShareRegionItem> best;
    for (int c : candidates) {
        const int limit = std::min(std::max(c, maxW), maxAtlasSide);
        int x = 0, y = 0, s = 0, used = 0;
        QList<CompShareRegionItem> placed;
        for (const QRect &r : rects) {
            if (x > 0 && x + r.width() > limit) {
                y += s;
                x = 0;
                s = 0;
            }
            placed.append({r.left(), r.top(), r.width(), r.height(), x, y});
            x += roundUp(r.width(), 16);
            used = std::max(used, x);
            s = std::max(s, r.height());
        }
        const int aw = std::min(roundUp(used, 64), maxAtlasSide);
        const int ah = roundUp(y + s, 64);
        if (ah > maxAtlasSide)
            continue;
        const qint64 a = qint64(aw) * ah;
        if (!found || a < bestArea || (a == bestArea && ah < bestH)) {
            found = true;
            bestArea = a;
            bestW = aw;
            bestH = ah;
            best = placed;
        }
    }
    if (!found || double(bestArea) >= 0.8 * comp)
        return false;
    out->layout.regions = best;
    out->width = bestW;
    out->height = bestH;
    return true;
}

bool CompositionAtlas::update(int width, int height, const QList<QRect> &requests, bool fullFrame,
                              bool switchedOff)
{
    bool on = !switchedOff && width > 0 && height > 0;
    QString reason = switchedOff ? QStringLiteral("switched off (ZOMO_NO_ATLAS)")
                                 : QStringLiteral("empty composition");
    Packed packed;
    if (on) {
        if (fullFrame) {
            on = false;
            reason = QStringLiteral("a reader needs the full frame");
        } else if (!pack(requests, width, height, &packed)) {
            on = false;
            reason = QStringLiteral("the screens take most of the composition");
        }
    }
    if (on == m_on && (!on || (packed.width == m_width && packed.height == m_height &&
                               packed.layout == m_layout)))
        return false;
    m_on = on;
    m_layout = on ? packed.layout : CompShareMeta();
    m_width = on ? packed.width : 0;
    m_height = on ? packed.height : 0;
    ++m_generation;
    if (on)
        qInfo("[atlas] on: %d region(s) in %dx%d - %.1f %% of the %dx%d composition",
              int(m_layout.regions.size()), m_width, m_height,
              100.0 * m_width * m_height / (double(width) * height), width, height);
    else
        qInfo("[atlas] off (full frame): %s", qUtf8Printable(reason));
    return true;
}

void setProxyRegionList(const QList<QRectF> &regions)
{
    QMutexLocker lock(&regionsMutex());
    proxyRegions() = regions;
}

void setCullSecondaryFlag(bool on)
{
    QMutexLocker lock(&regionsMutex());
    cullSecondary = on;
}

QList<QRectF> readProxyRegions(bool *secondary)
{
    QMutexLocker lock(&regionsMutex());
    if (secondary)
        *secondary = cullSecondary;
    return proxyRegions();
}

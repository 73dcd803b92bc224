#include "lighting/pixelpatch.h"

#include <algorithm>
#include <climits>

namespace {

int saturated(qint64 v)
{
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : int(v);
}

} // namespace

const PixelProfile *PixelPatch::profileById(const QString &id) const
{
    for (const PixelProfile &p : profiles)
        if (p.id == id)
            return &p;
    return nullptr;
}

int PixelPatch::cellCount(const PixelFixture &f) const
{
    const PixelProfile *p = profileById(f.profileId);
    if (!p)
        return 0;
    if (p->freeform)
        return f.cells > 0 ? f.cells : 1;
    return saturated(qint64(p->cellsX) * qint64(p->cellsY));
}

int PixelPatch::footprint(const PixelFixture &f) const
{
    const PixelProfile *p = profileById(f.profileId);
    if (!p)
        return 0;
    return saturated(qint64(cellCount(f)) * p->channelsPerCell());
}

QPointF PixelPatch::cellPosition(const PixelFixture &f, int i) const
{
    const PixelProfile *p = profileById(f.profileId);
    if (!p)
        return {};
    return cellPositionIn(*p, f, cellCount(f), i);
}

QPointF PixelPatch::cellPositionIn(const PixelProfile &p, const PixelFixture &f, int cells, int i)
{
    if (i < 0 || i >= cells)
        return {};
    const int g = p.freeform ? cells : p.cellsX;
    const int h = p.freeform ? 1 : p.cellsY;
    if (g < 1 || h < 1)
        return {};
    int row = i / g;
    int col = i % g;
    if (p.snakeCells && (row % 2) == 1)
        col = g - 1 - col;
    if (f.flipX)
        col = g - 1 - col;
    if (f.flipY)
        row = h - 1 - row;
    int dx = col;
    int dy = row;
    switch (reducedRotation(f.rotation)) {
    case 90: dx = h - 1 - row; dy = col; break;
    case 180: dx = g - 1 - col; dy = h - 1 - row; break;
    case 270: dx = row; dy = g - 1 - col; break;
    default: break;
    }
    return {f.x + dx, f.y + dy};
}

QList<int> PixelPatch::cellChannels(const PixelFixture &f, int i) const
{
    const PixelProfile *p = profileById(f.profileId);
    if (!p || i < 0 || i >= cellCount(f))
        return {};
    const int c = p->channelsPerCell();
    const qint64 first = qint64(f.universe) * kUniverseSize + f.startChannel - 1 + qint64(i) * c;
    QList<int> out;
    out.reserve(c);
    for (int k = 0; k < c; ++k)
        out.append(saturated(first + k));
    return out;
}

PixelBounds PixelPatch::boundsFor(int out) const
{
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool any = false;
    for (const PixelFixture &f : fixtures) {
        if (out >= 0 && f.out != out)
            continue;
        const PixelProfile *p = profileById(f.profileId);
        if (!p)
            continue;
        if (!p->freeform && qint64(p->cellsX) * p->cellsY <= 0)
            continue;
        const int n = cellCount(f);
        for (int i = 0; i < n; ++i) {
            const QPointF c = cellPositionIn(*p, f, n, i);
            if (!any) {
                minX = maxX = c.x();
                minY = maxY = c.y();
                any = true;
            } else {
                minX = std::min(minX, c.x());
                maxX = std::max(maxX, c.x());
                minY = std::min(minY, c.y());
                maxY = std::max(maxY, c.y());
            }
        }
    }
    if (!any)
        return {};
    return {QRectF(minX, minY, maxX - minX + 1, maxY - minY + 1), true};
}

QString PixelPatch::targetFor(int universe) const
{
    for (const PixelNode &n : nodes)
        if (n.enabled && universe >= n.uniFirst && qint64(universe) <= qint64(n.uniFirst) + n.uniCount - 1)
            return n.addr;
    return {};
}

QMap<int, QString> PixelPatch::universeTargets() const
{
    QMap<int, QString> out;
    for (const PixelNode &n : nodes) {
        if (!n.enabled)
            continue;
        for (qint64 u = n.uniFirst; u < qint64(n.uniFirst) + n.uniCount && u < kCeilingMax; ++u)
            if (u >= 0 && !out.contains(int(u)))
                out.insert(int(u), n.addr);
    }
    return out;
}

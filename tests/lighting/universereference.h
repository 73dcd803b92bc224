#pragma once

// The universes of a picture the slow, obvious way: every pixel of every cell's box read one by
// one through QImage, every value through applyGamma and std::round. The renderer must give
// exactly these bytes. Shared by the unit tests and the renderer's fuzz entry.

#include "lighting/pixelpatch.h"
#include "lighting/universerender.h"

#include <QImage>

#include <algorithm>
#include <cmath>

inline DmxUniverseFrame referenceUniverses(const PixelPatch &patch, const QImage &picture,
                                           int outIndex)
{
    DmxUniverseFrame frame;
    if (picture.isNull())
        return frame;
    // The box of the output's cells, cell by cell.
    bool any = false;
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (const PixelFixture &f : patch.fixtures) {
        const PixelProfile *p = patch.profileById(f.profileId);
        if ((outIndex >= 0 && f.out != outIndex) || !p)
            continue;
        if (!p->freeform && qint64(p->cellsX) * p->cellsY <= 0)
            continue;
        for (int i = 0; i < patch.cellCount(f); ++i) {
            const QPointF c = patch.cellPosition(f, i);
            minX = any ? std::min(minX, c.x()) : c.x();
            maxX = any ? std::max(maxX, c.x()) : c.x();
            minY = any ? std::min(minY, c.y()) : c.y();
            maxY = any ? std::max(maxY, c.y()) : c.y();
            any = true;
        }
    }
    if (!any)
        return frame;
    // A deep copy first: Qt 6.4 overruns its buffer converting an RGBX8888 view whose rows are
    // longer than its pixels.
    const QImage img = picture.copy().convertToFormat(QImage::Format_RGBA8888);
    const int w = img.width();
    const int h = img.height();
    const double boundsW = maxX - minX + 1;
    const double boundsH = maxY - minY + 1;
    double sx = boundsW > 0 ? w / boundsW : 1.0;
    double sy = boundsH > 0 ? h / boundsH : 1.0;
    if (sx <= 0)
        sx = 1.0;
    if (sy <= 0)
        sy = 1.0;

    for (const PixelFixture &f : patch.fixtures) {
        const PixelProfile *p = patch.profileById(f.profileId);
        if ((outIndex >= 0 && f.out != outIndex) || !p)
            continue;
        if (f.universe < 0 || f.universe >= patch.maxUniverses)
            continue;
        const int s = p->channelsPerCell();
        const int n = patch.cellCount(f);
        if (f.startChannel < 1 || qint64(n) * s + f.startChannel - 1 > 512)
            continue;
        if (!frame.contains(f.universe))
            frame.insert(f.universe, QByteArray(512, '\0'));
        if (f.disabled)
            continue;
        QByteArray &block = frame[f.universe];
        const double hx = p->filterX * 0.5 * sx;
        const double hy = (p->filter == 2 ? p->filterY : p->filterX) * 0.5 * sy;
        for (int t = 0; t < n; ++t) {
            const QPointF c = patch.cellPosition(f, t);
            const double px = (c.x() - minX + 0.5) * sx;
            const double py = (c.y() - minY + 0.5) * sy;
            const int column = int(std::floor(px));
            const int row = int(std::floor(py));
            double rgb[3] = {0, 0, 0};
            if (column >= 0 && row >= 0 && column < w && row < h) {
                int x0 = column, x1 = column, y0 = row, y1 = row;
                if (p->filter != 0) {
                    x0 = std::clamp(int(std::floor(px - hx)), 0, w - 1);
                    x1 = std::clamp(std::max(int(std::ceil(px + hx)) - 1, int(std::floor(px - hx))),
                                    0, w - 1);
                    y0 = std::clamp(int(std::floor(py - hy)), 0, h - 1);
                    y1 = std::clamp(std::max(int(std::ceil(py + hy)) - 1, int(std::floor(py - hy))),
                                    0, h - 1);
                }
                double sums[3] = {0, 0, 0};
                for (int y = y0; y <= y1; ++y)
                    for (int x = x0; x <= x1; ++x)
                        for (int k = 0; k < 3; ++k)
                            sums[k] += img.constScanLine(y)[4 * x + k];
                const double count = double(x1 - x0 + 1) * double(y1 - y0 + 1);
                for (int k = 0; k < 3; ++k)
                    rgb[k] = sums[k] / count;
            }
            const double r = applyGamma(rgb[0], p->gamma);
            const double g = applyGamma(rgb[1], p->gamma);
            const double b = applyGamma(rgb[2], p->gamma);
            QList<double> values;
            switch (p->color) {
            case 0:
                values = {r, g, b};
                break;
            case 1:
                values = {r, b, g};
                break;
            case 2:
                values = {g, r, b};
                break;
            case 3:
                values = {g, b, r};
                break;
            case 4:
                values = {b, r, g};
                break;
            case 5:
                values = {b, g, r};
                break;
            case 6:
                values = {r, g, b, std::min({r, g, b})};
                break;
            case 7:
                values = {(30 * r + 59 * g + 11 * b) / 100};
                break;
            default:
                break;
            }
            const int first = t * s + f.startChannel - 1;
            for (qsizetype k = 0; k < values.size(); ++k) {
                if (p->bits == 16) {
                    const int q = int(std::clamp(std::round(values[k] * 257.0), 0.0, 65535.0));
                    block[first + 2 * k] = char(q >> 8);
                    block[first + 2 * k + 1] = char(q & 0xFF);
                } else {
                    block[first + k] = char(int(std::clamp(std::round(values[k]), 0.0, 255.0)));
                }
            }
        }
    }
    return frame;
}

#include "lighting/universerender.h"

#include "lighting/picturerows.h"
#include "lighting/universerenderer.h"

#include <QImage>

#include <algorithm>
#include <cmath>

double applyGamma(double value, double gamma)
{
    const double v = std::clamp(value, 0.0, 255.0);
    if (gamma <= 0.0 || qFuzzyCompare(gamma, 1.0))
        return v;
    return 255.0 * std::pow(v / 255.0, gamma);
}

int gammaByte(int value, double gamma)
{
    return int(std::clamp(std::round(applyGamma(double(value), gamma)), 0.0, 255.0));
}

SampledColor sampleArea(const QImage &picture, double cx, double cy, double hx, double hy)
{
    if (picture.isNull())
        return {};
    QImage converted;
    const PictureRows rows = PictureRows::of(picture, converted);
    int x0 = int(std::floor(cx - hx));
    int x1 = std::max(int(std::ceil(cx + hx)) - 1, x0);
    int y0 = int(std::floor(cy - hy));
    int y1 = std::max(int(std::ceil(cy + hy)) - 1, y0);
    x0 = std::clamp(x0, 0, rows.width - 1);
    x1 = std::clamp(x1, 0, rows.width - 1);
    y0 = std::clamp(y0, 0, rows.height - 1);
    y1 = std::clamp(y1, 0, rows.height - 1);
    if (x1 < x0 || y1 < y0)
        return {};
    quint64 sums[4];
    rows.sumBox(rows.at(x0, y0), x1 - x0 + 1, y1 - y0 + 1, sums);
    const double n = double(x1 - x0 + 1) * double(y1 - y0 + 1);
    return {double(sums[rows.red]) / n, double(sums[rows.green]) / n, double(sums[rows.blue]) / n};
}

DmxUniverseFrame renderUniverses(const PixelPatch &patch, const QImage &picture, int outIndex)
{
    // A plan of its own for this one picture, so nothing is kept between calls.
    return UniverseRenderer().render(patch, picture, outIndex);
}

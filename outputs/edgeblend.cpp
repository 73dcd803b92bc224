#include "outputs/edgeblend.h"

#include <algorithm>
#include <cmath>

namespace
{

double clamp01(double x)
{
    // NaN reads as 0 so nothing downstream sees it.
    if (!(x > 0))
        return 0;
    return x < 1 ? x : 1;
}

double numberOf(const QVariantMap &map, const char *key)
{
    bool ok = false;
    const double v = map.value(QLatin1String(key)).toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

BlendRect rectOf(const QVariantMap &map)
{
    return {numberOf(map, "x"), numberOf(map, "y"), numberOf(map, "w"), numberOf(map, "h")};
}

} // namespace

bool BlendCurve::sameAs(const BlendCurve &other) const
{
    return power == other.power && midpoint == other.midpoint && gammaR == other.gammaR &&
           gammaG == other.gammaG && gammaB == other.gammaB;
}

double blendCurveValue(double x, const BlendCurve &curve, int channel)
{
    x = clamp01(x);
    const double p = std::max(curve.power, 0.001);
    const double m = clamp01(curve.midpoint);
    const double c = x < 0.5 ? m * std::pow(2 * x, p) : 1 - (1 - m) * std::pow(2 * (1 - x), p);
    const double gamma = channel == 0 ? curve.gammaR : channel == 1 ? curve.gammaG : curve.gammaB;
    const double g = std::max(gamma, 0.01);
    return clamp01(std::pow(clamp01(c), 1 / g));
}

BlendTable buildBlendTable(const BlendCurve &curve)
{
    BlendTable table(blendTableEntries);
    for (int i = 0; i < blendTableEntries; ++i) {
        const double x = double(i) / double(blendTableEntries - 1);
        table[size_t(i)] = {float(blendCurveValue(x, curve, 0)),
                            float(blendCurveValue(x, curve, 1)),
                            float(blendCurveValue(x, curve, 2)), 1.0f};
    }
    return table;
}

BlendFill computeBlendFill(const BlendRect &self, const QList<BlendRect> &others)
{
    BlendFill fill;
    const double x = self.x, y = self.y, w = self.w, h = self.h;
    if (!(w > 0) || !(h > 0))
        return fill;
    for (const BlendRect &o : others) {
        if (!(o.w > 0) || !(o.h > 0))
            continue;
        const double ox = std::min(o.x + o.w, x + w) - std::max(o.x, x);
        const double oy = std::min(o.y + o.h, y + h) - std::max(o.y, y);
        if (!(ox > 0) || !(oy > 0))
            continue;
        if (oy / h >= 0.5 && ox < w) {
            double &side = x > o.x ? fill.left : fill.right;
            side = std::max(side, 100 * ox / w);
        }
        if (ox / w >= 0.5 && oy < h) {
            double &side = y > o.y ? fill.top : fill.bottom;
            side = std::max(side, 100 * oy / h);
        }
    }
    fill.left = std::min(fill.left, 50.0);
    fill.top = std::min(fill.top, 50.0);
    fill.right = std::min(fill.right, 50.0);
    fill.bottom = std::min(fill.bottom, 50.0);
    return fill;
}

QVariantMap blendFillFromOverlapMaps(const QVariantMap &self, const QVariantList &others)
{
    QList<BlendRect> rects;
    rects.reserve(others.size());
    for (const QVariant &other : others)
        rects.append(rectOf(other.toMap()));
    const BlendFill fill = computeBlendFill(rectOf(self), rects);
    return {{QStringLiteral("l"), fill.left},
            {QStringLiteral("t"), fill.top},
            {QStringLiteral("r"), fill.right},
            {QStringLiteral("b"), fill.bottom}};
}

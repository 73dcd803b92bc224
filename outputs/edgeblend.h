#pragma once

#include <QList>
#include <QVariantList>
#include <QVariantMap>

#include <array>
#include <vector>

// The blend curve that dims a slice towards the edges it shares with a neighbour's overlap.
struct BlendCurve {
    double power = 1.0;
    double midpoint = 0.5;
    double gammaR = 2.2;
    double gammaG = 2.2;
    double gammaB = 2.2;

    // Exact comparison; a NaN never matches, so a NaN curve is always rebuilt.
    bool sameAs(const BlendCurve &other) const;
};

inline constexpr int blendTableEntries = 1024;
// Red, green, blue and alpha (always 1) per entry, entry i taken at x = i / 1023.
using BlendTable = std::vector<std::array<float, 4>>;

// The curve's value at x for a channel (0 red, 1 green, anything else blue), in [0, 1]; x outside
// [0, 1] is clamped, never extrapolated.
double blendCurveValue(double x, const BlendCurve &curve, int channel);
BlendTable buildBlendTable(const BlendCurve &curve);

struct BlendRect {
    double x = 0, y = 0, w = 0, h = 0;
};

// Proposed blend widths in percent of the slice, each side at most 50.
struct BlendFill {
    double left = 0, top = 0, right = 0, bottom = 0;
};

BlendFill computeBlendFill(const BlendRect &self, const QList<BlendRect> &others);

// The map form used by the outputs page: rectangles as maps "x", "y", "w", "h" (missing or
// non-numeric values read as 0), the result as "l", "t", "r", "b".
QVariantMap blendFillFromOverlapMaps(const QVariantMap &self, const QVariantList &others);

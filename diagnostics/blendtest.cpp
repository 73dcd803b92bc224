#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"
#include "outputs/edgeblend.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

namespace
{

BlendCurve curve(double power, double lum, double gR, double gG, double gB)
{
    BlendCurve c;
    c.power = power;
    c.midpoint = lum;
    c.gammaR = gR;
    c.gammaG = gG;
    c.gammaB = gB;
    return c;
}

bool near(double value, double expected, double tolerance)
{
    return std::fabs(value - expected) < tolerance;
}

} // namespace

// The edge-blend curve works in light, its table is what the shader reads, and the widths
// proposed from overlapping outputs only blend real neighbours.
int zmRunBlendTest()
{
    int failures = 0;
    const auto countFail = [&](bool ok, const char *sentence) {
        if (!ok) {
            qInfo("[selftest] BLEND  FAIL: %s", sentence);
            ++failures;
        }
    };
    const BlendCurve standard = curve(1, 0.5, 2.2, 2.2, 2.2);
    for (int ch = 0; ch < 3; ++ch) {
        countFail(blendCurveValue(0, standard, ch) == 0.0, "the outer edge of the zone is fully dark");
        countFail(near(blendCurveValue(1, standard, ch), 1.0, 1e-9), "the inner edge is fully bright");
    }
    countFail(blendCurveValue(-5, standard, 0) == 0.0 && blendCurveValue(5, standard, 0) == 1.0,
              "values outside 0..1 are clamped, not extrapolated into nonsense");

    for (double g : {1.8, 2.2, 2.6}) {
        const BlendCurve c = curve(1, 0.5, g, g, g);
        double worst = 0;
        for (int k = 0; k <= 100; ++k) {
            const double sum = std::pow(blendCurveValue(1.0 - k / 100.0, c, 0), g) +
                               std::pow(blendCurveValue(k / 100.0, c, 0), g);
            worst = std::max(worst, std::fabs(sum - 1.0));
        }
        countFail(worst < 1e-9, "two opposing ramps sum to exactly 1 IN LIGHT (the whole point of the gamma)");
    }
    countFail(std::fabs(2 * blendCurveValue(0.5, standard, 0) - 1.0) > 0.2,
              "in SIGNAL the same pair does NOT sum to 1 - which is why the hump exists");
    countFail(near(blendCurveValue(0.5, curve(1, 0.5, 1, 1, 1), 0), 0.5, 1e-9),
              "luminance 0.5 puts the middle of the zone at 0.5");
    countFail(blendCurveValue(0.5, curve(1, 0.35, 1, 1, 1), 0) < 0.5 &&
                  blendCurveValue(0.5, curve(1, 0.65, 1, 1, 1), 0) > 0.5,
              "luminance moves the centre point down and up");
    countFail(blendCurveValue(0.25, curve(3, 0.5, 1, 1, 1), 0) <
                  blendCurveValue(0.25, curve(1, 0.5, 1, 1, 1), 0),
              "a higher power makes the approach to the centre steeper");
    {
        const BlendCurve c = curve(2.5, 0.4, 2.2, 2.2, 2.2);
        bool monotone = true;
        double previous = blendCurveValue(0, c, 0);
        for (int k = 1; k <= 200; ++k) {
            const double value = blendCurveValue(k / 200.0, c, 0);
            if (previous - value > 1e-12)
                monotone = false;
            previous = value;
        }
        countFail(monotone, "the ramp never goes backwards at any setting - a dip would be a visible band");
    }
    {
        const BlendCurve c = curve(1, 0.5, 2.6, 2.2, 1.8);
        const double r = blendCurveValue(0.5, c, 0);
        const double g = blendCurveValue(0.5, c, 1);
        const double b = blendCurveValue(0.5, c, 2);
        countFail(r != g && g != b, "each channel carries its own gamma");
    }
    {
        const BlendCurve c = curve(1.7, 0.45, 2.4, 2.2, 2.0);
        const BlendTable table = buildBlendTable(c);
        const bool sized = table.size() * 4 == 4096;
        countFail(sized, "the LUT is RGBA and the size the shader expects");
        // A table of another size would be read out of its bounds below.
        if (sized) {
            double worst = 0;
            for (int i = 0; i <= 1022; i += 7) {
                for (int ch = 0; ch < 3; ++ch)
                    worst = std::max(worst, std::fabs(double(table[size_t(i)][size_t(ch)]) -
                                                      blendCurveValue(i / 1023.0, c, ch)));
            }
            countFail(worst < 1e-6, "every LUT entry equals the curve it was built from");
            countFail(table.front()[3] == 1.0f && table.back()[3] == 1.0f,
                      "alpha stays 1 - the LUT dims light, not coverage");
        }
    }

    const BlendRect a{0, 0, 1920, 1080};
    const BlendRect b{1632, 0, 1920, 1080};
    const BlendFill ab = computeBlendFill(a, {b});
    countFail(near(ab.right, 15, 1e-9) && ab.left == 0 && ab.top == 0 && ab.bottom == 0,
              "the left projector gets the zone on its RIGHT side, and only there");
    const BlendFill ba = computeBlendFill(b, {a});
    countFail(near(ba.left, 15, 1e-9) && ba.right == 0, "and the right one gets the mirror of it on its LEFT");
    const BlendFill corner = computeBlendFill(a, {BlendRect{1900, 1060, 1920, 1080}});
    countFail(corner.left == 0 && corner.top == 0 && corner.right == 0 && corner.bottom == 0,
              "a corner touch is NOT a neighbour - no side is blended from it");
    countFail(computeBlendFill(a, {BlendRect{1900, 0, 1920, 1080}}).right > 0,
              "the same rect covering the full height IS a neighbour");
    countFail(near(computeBlendFill(a, {BlendRect{0, 972, 1920, 1080}}).bottom, 10, 1e-9),
              "a stacked pair blends bottom/top");
    const BlendFill alone = computeBlendFill(a, {});
    countFail(alone.left == 0 && alone.top == 0 && alone.right == 0 && alone.bottom == 0,
              "with nobody to blend against every side stays zero");
    const BlendFill big = computeBlendFill(a, {BlendRect{-100, -100, 4000, 2000}});
    countFail(big.left <= 50 && big.top <= 50 && big.right <= 50 && big.bottom <= 50,
              "no side may exceed half of the slice");

    qInfo("[selftest] BLEND: edge blend curve + fill-from-overlap -> %s (%d failed)", verdictWord(failures),
          failures);
    return verdictExitCode(failures);
}

ZM_SELF_TEST(zmRunBlendTest);

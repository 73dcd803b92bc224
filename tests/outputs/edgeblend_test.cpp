#include "outputs/edgeblend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

BlendCurve curve(double power, double midpoint, double gamma)
{
    return {power, midpoint, gamma, gamma, gamma};
}

TEST(EdgeBlend, CurveValues)
{
    const struct {
        const char *name;
        BlendCurve curve;
        double x;
        double expected;
    } cases[] = {
        {"start", BlendCurve{}, 0, 0},
        {"end", BlendCurve{}, 1, 1},
        {"middle at gamma 2.2", BlendCurve{}, 0.5, std::pow(0.5, 1 / 2.2)},
        {"below 0 clamps", BlendCurve{}, -0.3, 0},
        {"above 1 clamps", BlendCurve{}, 1.7, 1},
        {"midpoint 0.3", curve(1, 0.3, 1), 0.5, 0.3},
        {"midpoint 0.7", curve(1, 0.7, 1), 0.5, 0.7},
        {"power 2 first half", curve(2, 0.5, 1), 0.25, 0.5 * 0.25},
        {"power 2 second half", curve(2, 0.5, 1), 0.75, 1 - 0.5 * 0.25},
        {"default curve is x^(1/2.2)", BlendCurve{}, 0.3, std::pow(0.3, 1 / 2.2)},
        {"midpoint above 1 clamps", curve(1, 3, 1), 0.5, 1},
        {"power 0 is held at 0.001", curve(0, 0.5, 1), 0.25, 0.5 * std::pow(0.5, 0.001)},
        {"gamma 0 is held at 0.01", curve(1, 0.5, 0), 0.5, std::pow(0.5, 100)},
    };
    for (const auto &c : cases)
        EXPECT_NEAR(blendCurveValue(c.x, c.curve, 0), c.expected, 1e-12) << c.name;
}

TEST(EdgeBlend, CurveShape)
{
    // With the midpoint at 0.5 two opposite ramps add up to 1 for every power.
    for (double power : {0.5, 1.0, 2.0, 3.7}) {
        for (double x = 0; x <= 1.0; x += 0.05) {
            const BlendCurve c = curve(power, 0.5, 1);
            EXPECT_NEAR(blendCurveValue(x, c, 1) + blendCurveValue(1 - x, c, 1), 1, 1e-12);
        }
    }
    // Never decreasing, for any setting.
    for (double power : {0.2, 1.0, 4.0}) {
        for (double mid : {0.0, 0.3, 0.5, 0.9, 1.0}) {
            for (double gamma : {0.5, 1.8, 3.0}) {
                const BlendCurve c = curve(power, mid, gamma);
                double last = -1;
                for (int i = 0; i <= 200; ++i) {
                    const double v = blendCurveValue(i / 200.0, c, 2);
                    EXPECT_GE(v, last);
                    EXPECT_GE(v, 0.0);
                    EXPECT_LE(v, 1.0);
                    last = v;
                }
            }
        }
    }
    // A larger power approaches the midpoint more steeply.
    EXPECT_LT(blendCurveValue(0.4, curve(3, 0.5, 1), 0), blendCurveValue(0.4, curve(1, 0.5, 1), 0));
}

TEST(EdgeBlend, NotANumberStaysInRange)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const BlendCurve bad{nan, nan, nan, nan, nan};
    for (double x : {0.0, 0.5, 1.0, nan}) {
        const double v = blendCurveValue(x, bad, 0);
        EXPECT_TRUE(v >= 0 && v <= 1) << x;
    }
    EXPECT_EQ(blendCurveValue(nan, BlendCurve{}, 0), 0);
    // A NaN curve is never the cached one, so it is always rebuilt.
    EXPECT_FALSE(bad.sameAs(bad));
    EXPECT_TRUE(BlendCurve{}.sameAs(BlendCurve{}));
    EXPECT_FALSE(BlendCurve{}.sameAs(curve(1, 0.5, 2.3)));
}

TEST(EdgeBlend, TableOf1024Entries)
{
    const BlendCurve three{1.0, 0.5, 1.8, 2.2, 2.6};
    const BlendTable table = buildBlendTable(three);
    ASSERT_EQ(table.size(), 1024u);
    EXPECT_EQ(sizeof(table[0]) * table.size(), 16384u);
    for (size_t i = 0; i < table.size(); ++i) {
        const double x = double(i) / 1023;
        EXPECT_EQ(table[i][0], float(std::pow(x, 1 / 1.8))) << i;
        EXPECT_EQ(table[i][1], float(std::pow(x, 1 / 2.2))) << i;
        EXPECT_EQ(table[i][2], float(std::pow(x, 1 / 2.6))) << i;
        EXPECT_EQ(table[i][3], 1.0f) << i;
    }
    EXPECT_NE(table[300][0], table[300][1]);
    EXPECT_NE(table[300][1], table[300][2]);

    const BlendTable linear = buildBlendTable(curve(1, 0.5, 1));
    EXPECT_EQ(linear.front()[0], 0.0f);
    EXPECT_EQ(linear.back()[0], 1.0f);
    for (size_t i = 0; i < linear.size(); ++i)
        EXPECT_FLOAT_EQ(linear[i][1], float(double(i) / 1023)) << i;
}

TEST(EdgeBlend, ProposedWidthsFromOverlaps)
{
    const BlendRect self{0, 0, 1920, 1080};
    const struct {
        const char *name;
        BlendRect self;
        QList<BlendRect> others;
        BlendFill expected;
    } cases[] = {
        {"neighbour on the right", self, {{1632, 0, 1920, 1080}}, {0, 0, 15, 0}},
        {"neighbour on the left", {1632, 0, 1920, 1080}, {self}, {15, 0, 0, 0}},
        {"corner touch only", self, {{1900, 1060, 1920, 1080}}, {0, 0, 0, 0}},
        {"thin strip on the right", self, {{1900, 0, 1920, 1080}}, {0, 0, 100.0 * 20 / 1920, 0}},
        {"stacked below", self, {{0, 972, 1920, 1080}}, {0, 0, 0, 10}},
        {"stacked above", {0, 972, 1920, 1080}, {self}, {0, 10, 0, 0}},
        {"no others", self, {}, {0, 0, 0, 0}},
        {"60 percent capped at 50", self, {{768, 0, 1920, 1080}}, {0, 0, 50, 0}},
        {"whole overlap gives nothing", self, {self}, {0, 0, 0, 0}},
        {"degenerate other ignored", self, {{1632, 0, 0, 1080}, {1632, 0, 1920, -5}}, {0, 0, 0, 0}},
        {"degenerate self", {0, 0, 0, 1080}, {{1632, 0, 1920, 1080}}, {0, 0, 0, 0}},
        {"larger overlap wins",
         self,
         {{1800, 0, 1920, 1080}, {1632, 0, 1920, 1080}},
         {0, 0, 15, 0}},
        {"not a number ignored",
         self,
         {{std::numeric_limits<double>::quiet_NaN(), 0, 1920, 1080}},
         {0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        const BlendFill f = computeBlendFill(c.self, c.others);
        EXPECT_NEAR(f.left, c.expected.left, 1e-9) << c.name;
        EXPECT_NEAR(f.top, c.expected.top, 1e-9) << c.name;
        EXPECT_NEAR(f.right, c.expected.right, 1e-9) << c.name;
        EXPECT_NEAR(f.bottom, c.expected.bottom, 1e-9) << c.name;
    }
}

TEST(EdgeBlend, ProposalFromMaps)
{
    const QVariantMap self{{"x", 0}, {"y", 0}, {"w", 1920}, {"h", 1080}};
    const QVariantList others{QVariantMap{{"x", 1632}, {"y", 0}, {"w", 1920}, {"h", 1080}},
                              QVariantMap{{"x", "abc"}, {"w", 1920}, {"h", 1080}}};
    const QVariantMap result = blendFillFromOverlapMaps(self, others);
    EXPECT_EQ(result.size(), 4);
    EXPECT_DOUBLE_EQ(result.value("r").toDouble(), 15.0);
    EXPECT_DOUBLE_EQ(result.value("l").toDouble(), 0.0);

    const QVariantMap noWidth{{"x", 0}, {"y", 0}, {"h", 1080}};
    const QVariantMap none = blendFillFromOverlapMaps(noWidth, others);
    for (const char *key : {"l", "t", "r", "b"})
        EXPECT_EQ(none.value(key).toDouble(), 0.0) << key;
    EXPECT_EQ(blendFillFromOverlapMaps({}, {QVariant(42)}).value("r").toDouble(), 0.0);
}

} // namespace

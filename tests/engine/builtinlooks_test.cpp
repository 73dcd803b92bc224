#include "engine/builtinlooks.h"

#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{

struct Rgb {
    float r, g, b;
};

Rgb look(int index, Rgb in)
{
    const float c[3] = {in.r, in.g, in.b};
    float out[3];
    applyBuiltinLook(index, c, out);
    return {out[0], out[1], out[2]};
}

int indexOf(const char *name)
{
    for (int i = 0; i < builtinLookCount(); ++i) {
        if (builtinLookName(i) == QString::fromUtf8(name))
            return i;
    }
    return -1;
}

float luma(Rgb c)
{
    return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b;
}

// A grey whose luma is exactly v.
Rgb grey(float v)
{
    return {v, v, v};
}

} // namespace

TEST(BuiltinLooks, FiftyNamedLooksInFiveGroups)
{
    ASSERT_EQ(builtinLookCount(), 50);
    QSet<QString> names;
    for (int i = 0; i < 50; ++i)
        names.insert(builtinLookName(i));
    EXPECT_EQ(names.size(), 50);
    const struct {
        int index;
        const char *group;
        const char *name;
    } rows[] = {{0, "Film", "Teal & Orange"}, {9, "Film", "Noir Contrast"},
                {10, "Mood", "Golden Hour"},  {29, "Mood", "Spring Fresh"},
                {30, "B&W", "B&W Neutral"},   {39, "B&W", "Split Tone Teal / Gold"},
                {40, "Stage", "Warmer 1"},    {46, "Stage", "Skin Warmth"},
                {47, "Effect", "Infrared"},   {49, "Effect", "Night Vision"}};
    for (const auto &row : rows) {
        EXPECT_EQ(builtinLookGroup(row.index), QString::fromUtf8(row.group)) << row.index;
        EXPECT_EQ(builtinLookName(row.index), QString::fromUtf8(row.name)) << row.index;
    }
    EXPECT_TRUE(builtinLookName(-1).isEmpty());
    EXPECT_TRUE(builtinLookGroup(50).isEmpty());
}

TEST(BuiltinLooks, IndexOutsideTheTableLeavesTheColourUnclamped)
{
    const Rgb out = look(-1, {1.5f, -0.2f, 0.5f});
    EXPECT_FLOAT_EQ(out.r, 1.5f);
    EXPECT_FLOAT_EQ(out.g, -0.2f);
    EXPECT_FLOAT_EQ(out.b, 0.5f);
    const Rgb beyond = look(50, {2.0f, 0.1f, -1.0f});
    EXPECT_FLOAT_EQ(beyond.r, 2.0f);
}

TEST(BuiltinLooks, InputIsClampedBeforeTheLook)
{
    for (int i = 0; i < 50; ++i) {
        const Rgb a = look(i, {1.5f, -0.2f, 0.5f});
        const Rgb b = look(i, {1.0f, 0.0f, 0.5f});
        EXPECT_FLOAT_EQ(a.r, b.r) << i;
        EXPECT_FLOAT_EQ(a.g, b.g) << i;
        EXPECT_FLOAT_EQ(a.b, b.b) << i;
    }
}

// Values worked out by hand from the step definitions.
TEST(BuiltinLooks, KnownColours)
{
    const struct {
        const char *name;
        Rgb in;
        Rgb expected;
    } rows[] = {
        {"B&W Neutral", {1, 0, 0}, {0.2126f, 0.2126f, 0.2126f}},
        {"Thermal", {0, 0, 0}, {0, 0, 0}},
        {"Thermal", {1, 1, 1}, {1, 1, 1}},
        {"Thermal", grey(0.5f), {0.95f, 0.15f, 0.1f}},
        {"Sepia", grey(0.5f), {0.36f, 0.24f, 0.14f}},
        {"Sepia", {1, 1, 1}, {1.0f, 0.93f, 0.8f}},
        {"Sepia", {0, 0, 0}, {0, 0, 0}},
        // Night vision of white: v = 1, the curve keeps 1: (0.35, 1, 0.3).
        {"Night Vision", {1, 1, 1}, {0.35f, 1.0f, 0.3f}},
        // Highlight roll-off of white: 0.97 x shoulder(1, 0.7) = 0.97.
        {"Highlight Roll-off", {1, 1, 1}, {0.97f, 0.97f, 0.97f}},
        {"Highlight Roll-off", grey(0.5f), {0.485f, 0.485f, 0.485f}},
        // B&W Green Filter: grey(0.15, 0.9, -0.05) of pure green = 0.9.
        {"B&W Green Filter", {0, 1, 0}, {0.9f, 0.9f, 0.9f}},
        // Matte of black: fade lifts to 0.1, curve(-0.1) of 0.1 = 0.1 - 0.1 x (0.028 - 0.1).
        {"Matte", {0, 0, 0}, {0.1072f, 0.1072f, 0.1072f}},
        // Infrared of pure green: (0.9, 0.45, 0) then curve(0.3).
        {"Infrared",
         {0, 1, 0},
         {0.9f + 0.3f * (0.972f - 0.9f), 0.45f + 0.3f * (0.42525f - 0.45f), 0}},
    };
    for (const auto &row : rows) {
        const int i = indexOf(row.name);
        ASSERT_GE(i, 0) << row.name;
        const Rgb out = look(i, row.in);
        EXPECT_NEAR(out.r, row.expected.r, 1e-5) << row.name;
        EXPECT_NEAR(out.g, row.expected.g, 1e-5) << row.name;
        EXPECT_NEAR(out.b, row.expected.b, 1e-5) << row.name;
    }
}

TEST(BuiltinLooks, StepRules)
{
    const float greyColour[3] = {0.4f, 0.4f, 0.4f};
    EXPECT_EQ(LookSteps::hueWeight(greyColour, 100, 60), 0.0f);
    const float green[3] = {0, 1, 0};
    EXPECT_NEAR(LookSteps::hueWeight(green, 100, 60), 2.0f / 3.0f, 1e-6);
    EXPECT_FLOAT_EQ(LookSteps::shoulder(1.0f, 0.7f), 1.0f);
    EXPECT_FLOAT_EQ(LookSteps::shoulder(0.5f, 0.7f), 0.5f);
    float black[3] = {0, 0, 0};
    LookSteps::warm(black, 0.8f);
    EXPECT_EQ(black[0] + black[1] + black[2], 0.0f);
    float mid[3] = {0.5f, 0.5f, 0.5f};
    LookSteps::warm(mid, 0.5f);
    EXPECT_NEAR(LookSteps::luma(mid), 0.5f, 1e-6);
    EXPECT_GT(mid[0], 0.5f);
    EXPECT_LT(mid[2], 0.5f);
}

TEST(BuiltinLooks, WarmerOneKeepsTheLumaOfAMidGrey)
{
    const Rgb out = look(indexOf("Warmer 1"), grey(0.5f));
    EXPECT_NEAR(luma(out), 0.5f, 1e-5);
    EXPECT_GT(out.r, 0.5f);
    EXPECT_LT(out.b, 0.5f);
}

TEST(BuiltinLooks, SkinWarmthLeavesGreysAndFarHuesAlone)
{
    const int i = indexOf("Skin Warmth");
    for (Rgb in : {grey(0.3f), Rgb{0, 1, 0}, Rgb{0, 0, 1}, Rgb{1, 0, 1}, Rgb{0.2f, 0.9f, 0.9f}}) {
        const Rgb out = look(i, in);
        EXPECT_FLOAT_EQ(out.r, in.r);
        EXPECT_FLOAT_EQ(out.g, in.g);
        EXPECT_FLOAT_EQ(out.b, in.b);
    }
    // An orange (hue 25) is changed.
    const Rgb orange{1.0f, 0.4166667f, 0.0f};
    const Rgb out = look(i, orange);
    EXPECT_GT(std::fabs(out.r - orange.r) + std::fabs(out.g - orange.g) +
                  std::fabs(out.b - orange.b),
              1e-3f);
}

TEST(BuiltinLooks, TablesHaveTheCubeLayout)
{
    EXPECT_TRUE(buildBuiltinLookTable(0, 1).isEmpty());
    EXPECT_TRUE(buildBuiltinLookTable(-1, 33).isEmpty());
    EXPECT_TRUE(buildBuiltinLookTable(50, 33).isEmpty());
    const QList<float> t = buildBuiltinLookTable(indexOf("B&W Red Filter"), 2);
    ASSERT_EQ(t.size(), 32);
    for (int node = 0; node < 8; ++node)
        EXPECT_EQ(t[node * 4 + 3], 1.0f);
    // Node (r, g, b) sits at (b * N + g) * N + r: node 1 is pure red.
    const Rgb red = look(indexOf("B&W Red Filter"), {1, 0, 0});
    EXPECT_FLOAT_EQ(t[1 * 4], red.r);
    const Rgb blue = look(indexOf("B&W Red Filter"), {0, 0, 1});
    EXPECT_FLOAT_EQ(t[4 * 4], blue.r);
}

// Every look over the 33^3 grid: inside 0..1, no NaN, not the identity; greys never get darker
// as they get brighter; the black-and-white looks stay grey and the toned ones are tinted.
TEST(BuiltinLooks, CatalogueRulesOverTheGrid)
{
    const int n = 33;
    for (int i = 0; i < 50; ++i) {
        const QList<float> t = buildBuiltinLookTable(i, n);
        ASSERT_EQ(t.size(), n * n * n * 4);
        bool changes = false;
        const float step = 1.0f / float(n - 1);
        for (int k = 0; k < n * n * n; ++k) {
            for (int c = 0; c < 3; ++c) {
                const float v = t[k * 4 + c];
                ASSERT_FALSE(std::isnan(v)) << i;
                ASSERT_GE(v, 0.0f) << i;
                ASSERT_LE(v, 1.0f) << i;
            }
            const int idx[3] = {k % n, (k / n) % n, k / (n * n)};
            for (int c = 0; c < 3; ++c)
                changes = changes || std::fabs(t[k * 4 + c] - float(idx[c]) * step) > 1e-6f;
        }
        EXPECT_TRUE(changes) << builtinLookName(i).toStdString();
        float previous = -1.0f;
        for (int g = 0; g < 256; ++g) {
            const Rgb out = look(i, grey(float(g) / 255.0f));
            EXPECT_GE(luma(out), previous - 1e-6f) << builtinLookName(i).toStdString() << " " << g;
            previous = luma(out);
        }
    }
    for (const char *name : {"B&W Neutral", "B&W High Contrast", "B&W Soft", "B&W Red Filter",
                             "B&W Green Filter", "B&W Blue Filter"}) {
        for (Rgb in : {Rgb{1, 0, 0}, Rgb{0.2f, 0.7f, 0.4f}, Rgb{0.9f, 0.9f, 0.1f}}) {
            const Rgb out = look(indexOf(name), in);
            EXPECT_FLOAT_EQ(out.r, out.g) << name;
            EXPECT_FLOAT_EQ(out.g, out.b) << name;
        }
    }
    for (const char *name : {"Sepia", "Selenium", "Cyanotype", "Split Tone Teal / Gold"}) {
        float tint = 0;
        for (float v : {0.2f, 0.5f}) {
            const Rgb out = look(indexOf(name), grey(v));
            tint =
                std::max(tint, std::max({out.r, out.g, out.b}) - std::min({out.r, out.g, out.b}));
        }
        EXPECT_GT(tint, 0.01f) << name;
    }
}

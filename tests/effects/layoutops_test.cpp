#include "effecttestkit.h"
#include "effects/effectsupport.h"
#include "effects/layoutops.h"
#include "engine/deckcomposer.h"
#include "engine/slicetable.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace
{

using namespace effecttest;

struct Op {
    int t = -1;
    double a1 = 0, a2 = 0, a3 = 0;
    QList<double> cols;
    bool hasCols = false;
};

Op build(const EffectEntry &e, double t)
{
    QVariantMap out;
    EXPECT_TRUE(buildMap(buildLayoutOp, e, t, out)) << qPrintable(e.type);
    Op op;
    op.t = out.value("t").toInt();
    op.a1 = out.value("a1").toDouble();
    op.a2 = out.value("a2").toDouble();
    op.a3 = out.value("a3").toDouble();
    op.hasCols = out.contains("cols");
    for (const QVariant &v : out.value("cols").toList())
        op.cols << v.toDouble();
    return op;
}

Op build(const char *type, const QJsonObject &values = {}, double t = 0.0)
{
    return build(entryOf(type, values), t);
}

QVariantMap slice(const QString &sid, double x, double y, double w, double h)
{
    return {{"sid", sid}, {"x", x}, {"y", y}, {"w", w}, {"h", h}};
}

class LayoutOpsTest : public ::testing::Test
{
protected:
    void SetUp() override { TearDown(); }
    void TearDown() override
    {
        setSliceMaps({});
        setGroupMaps({});
    }
};

TEST_F(LayoutOpsTest, OtherTypesAreNotThisFamilys)
{
    for (const char *type : {"mirror", "trails", "Strobe", "multiscreen", ""}) {
        QVariantMap out{{"kept", 1}};
        EXPECT_FALSE(buildMap(buildLayoutOp, entryOf(type), 0.0, out)) << type;
        EXPECT_EQ(out, (QVariantMap{{"kept", 1}}));
    }
}

TEST_F(LayoutOpsTest, StrobeFlashLevel)
{
    struct Case {
        const char *name;
        QJsonObject params;
        double t;
        double a1;
    };
    const QJsonObject flash{{"period", 1}, {"duration", 0.2}, {"shape", "Flash"}};
    const QJsonObject pulse{{"period", 1}, {"duration", 0.2}, {"shape", "Pulse"}};
    QJsonObject blended = flash;
    blended.insert("blend", 25);
    QJsonObject overBlend = flash;
    overBlend.insert("blend", 150);
    const Case cases[] = {
        {"flash on", flash, 0.1, 1.0},
        {"flash off", flash, 0.5, 0.0},
        {"flash next period", flash, 3.05, 1.0},
        {"flash before zero", flash, -0.9, 1.0},
        {"pulse peak", pulse, 0.1, 1.0},
        {"pulse rise", pulse, 0.05, std::sin(std::numbers::pi / 4)},
        {"blend", blended, 0.1, 0.75},
        {"blend clamps", overBlend, 0.1, 0.0},
        {"constant light", {{"period", 0.1}, {"duration", 0.2}}, 0.537, 1.0},
        {"no duration", {{"period", 1}, {"duration", 0}}, 0.0, 0.0},
        {"defaults on", {}, 0.05, 1.0},
        {"defaults off", {}, 0.5, 0.0},
        {"sure random flash", {{"probability", 100}, {"period", 1}, {"duration", 0.2}}, 0.5, 1.0},
        {"no random flash", {{"probability", 0}, {"period", 1}, {"duration", 0.2}}, 0.5, 0.0},
    };
    for (const Case &c : cases) {
        const Op op = build("strobe", c.params, c.t);
        EXPECT_EQ(op.t, 49) << c.name;
        EXPECT_NEAR(op.a1, c.a1, 1e-9) << c.name;
    }
}

TEST_F(LayoutOpsTest, StrobeRandomSlotsRepeatForOneSeed)
{
    const auto pattern = [](int seed) {
        QString bits;
        for (int slot = 0; slot < 64; ++slot) {
            // Slot centres off the regular flash at the period start.
            const double t = slot * 0.1 + 0.05;
            const Op op = build(
                "strobe", {{"probability", 50}, {"period", 100}, {"duration", 0.1}, {"seed", seed}},
                t + 1.0);
            bits += op.a1 > 0.5 ? QLatin1Char('1') : QLatin1Char('0');
        }
        return bits;
    };
    const QString first = pattern(1);
    EXPECT_EQ(first, pattern(1));
    EXPECT_NE(first, pattern(2));
    EXPECT_TRUE(first.contains('1'));
    EXPECT_TRUE(first.contains('0'));
}

TEST_F(LayoutOpsTest, StrobeChoicesAndColour)
{
    const Op plain = build("strobe");
    EXPECT_EQ(plain.cols, QList<double>({1, 1, 1, 0}));
    EXPECT_EQ(plain.a2, 0);
    EXPECT_EQ(plain.a3, 0);

    const Op set = build("strobe", {{"operator", "Darken"},
                                    {"strobe", "Makes layer transparent"},
                                    {"color", "#ff8000"},
                                    {"screens", "  "}});
    EXPECT_EQ(set.a2, 7);
    EXPECT_EQ(set.a3, 1);
    ASSERT_EQ(set.cols.size(), 4); // blank screens: no rectangle block
    EXPECT_DOUBLE_EQ(set.cols[0], 1.0);
    EXPECT_NEAR(set.cols[1], 128 / 255.0, 1e-7);
    EXPECT_DOUBLE_EQ(set.cols[2], 0.0);

    EXPECT_EQ(build("strobe", {{"operator", "screen"}}).a2, 0);
    EXPECT_EQ(build("strobe", {{"operator", "Screen"}}).a2, 4);
    EXPECT_EQ(build("strobe", {{"strobe", "Operates on colour only"}}).a3, 0);
    EXPECT_EQ(build("strobe", {{"color", "nocolour"}}).cols.mid(0, 3), QList<double>({0, 0, 0}));
    // Present but not a text: the reader's black, not the absent key's white.
    EXPECT_EQ(build("strobe", {{"color", 5}}).cols.mid(0, 3), QList<double>({0, 0, 0}));
}

// Indices of the lit slices: the rectangles' left edges are 0.1 × index.
QList<int> litSlices(const Op &op)
{
    QList<int> lit;
    if (op.cols.size() < 28)
        return lit;
    const int count = int(op.cols[24]);
    EXPECT_EQ(op.cols.size(), 28 + 4 * count);
    for (int i = 0; i < count; ++i)
        lit << int(std::lround(op.cols[28 + 4 * i] * 10));
    return lit;
}

void storeSlices(int n)
{
    QVariantList rects;
    for (int i = 0; i < n; ++i)
        rects << slice(QString::number(i), 0.1 * i, 0.0, 0.05, 0.5);
    setSliceMaps(rects);
}

TEST_F(LayoutOpsTest, StrobeScreenPatterns)
{
    storeSlices(3);
    const QJsonObject base{{"period", 1}, {"duration", 0.2}, {"screens", "0,1,2"}};
    const auto at = [&](const char *pattern, double t) {
        QJsonObject p = base;
        p.insert("pattern", pattern);
        return litSlices(build("strobe", p, t));
    };
    EXPECT_EQ(at("Chase", 0.1), QList<int>({0}));
    EXPECT_EQ(at("Chase", 1.1), QList<int>({1}));
    EXPECT_EQ(at("Chase", 5.1), QList<int>({2}));
    EXPECT_EQ(at("Chase", -0.9), QList<int>({2}));
    EXPECT_EQ(at("Alternate", 0.1), QList<int>({0, 2}));
    EXPECT_EQ(at("Alternate", 1.1), QList<int>({1}));
    EXPECT_EQ(at("All together", 1.1), QList<int>({0, 1, 2}));
    EXPECT_EQ(at("whatever", 1.1), QList<int>({0, 1, 2}));

    // The block: colour, 0, twenty zeros, count, 1, 0, 0, rectangles.
    QJsonObject p = base;
    p.insert("pattern", "Chase");
    const Op op = build("strobe", p, 1.1);
    ASSERT_EQ(op.cols.size(), 32);
    for (int i = 3; i < 24; ++i)
        EXPECT_EQ(op.cols[i], 0) << i;
    EXPECT_EQ(op.cols.mid(24, 4), QList<double>({1, 1, 0, 0}));
    EXPECT_NEAR(op.cols[28], 0.1, 1e-12);
    EXPECT_NEAR(op.cols[29], 0.0, 1e-12);
    EXPECT_NEAR(op.cols[30], 0.15, 1e-12);
    EXPECT_NEAR(op.cols[31], 0.5, 1e-12);
}

TEST_F(LayoutOpsTest, StrobeAlternateWithOneScreenLightsEvenPeriods)
{
    storeSlices(1);
    const QJsonObject p{
        {"period", 1}, {"duration", 0.2}, {"screens", "0"}, {"pattern", "Alternate"}};
    EXPECT_EQ(litSlices(build("strobe", p, 0.1)), QList<int>({0}));
    EXPECT_EQ(litSlices(build("strobe", p, 1.1)), QList<int>());
    EXPECT_EQ(litSlices(build("strobe", p, 2.1)), QList<int>({0}));
    EXPECT_EQ(litSlices(build("strobe", p, -0.9)), QList<int>());
}

TEST_F(LayoutOpsTest, StrobeRandomVisitsEveryScreenOncePerCycleWithoutRepeats)
{
    storeSlices(4);
    for (int seed : {1, 2, 99}) {
        QList<int> order;
        for (int k = -8; k < 40; ++k) {
            const QList<int> lit = litSlices(build("strobe",
                                                   {{"period", 1},
                                                    {"duration", 0.2},
                                                    {"screens", "0,1,2,3"},
                                                    {"pattern", "Random"},
                                                    {"seed", seed}},
                                                   k + 0.1));
            ASSERT_EQ(lit.size(), 1);
            order << lit[0];
        }
        for (int cycle = 0; cycle < order.size() / 4; ++cycle) {
            QList<int> part = order.mid(cycle * 4, 4);
            std::sort(part.begin(), part.end());
            EXPECT_EQ(part, QList<int>({0, 1, 2, 3})) << "seed " << seed << " cycle " << cycle;
        }
        for (int i = 1; i < order.size(); ++i)
            EXPECT_NE(order[i], order[i - 1]) << "seed " << seed << " step " << i;
    }
}

TEST_F(LayoutOpsTest, StrobeScreensOfAGroupAndTheSixteenLimit)
{
    storeSlices(20);
    setGroupMaps({QVariantMap{{"gid", "a"}, {"members", QStringList{"3", "1"}}}});
    EXPECT_EQ(litSlices(build("strobe", {{"screens", "g:a"}}, 0.0)), QList<int>({1, 3}));

    QStringList all;
    for (int i = 0; i < 20; ++i)
        all << QString::number(i);
    const Op op = build("strobe", {{"screens", all.join(',')}}, 0.0);
    EXPECT_EQ(op.cols.size(), 92);
    EXPECT_EQ(litSlices(op).size(), 16);
    EXPECT_EQ(litSlices(op).last(), 15);

    // Screens named but none stored: the block says no rectangle is lit.
    const Op none = build("strobe", {{"screens", "nosuch"}, {"pattern", "Chase"}}, 0.0);
    ASSERT_EQ(none.cols.size(), 28);
    EXPECT_EQ(none.cols.mid(24, 4), QList<double>({0, 1, 0, 0}));
}

TEST_F(LayoutOpsTest, RandomZoomWindow)
{
    const Op full = build("randzoom", {{"scalex", 100}, {"scaley", 100}, {"keepaspect", false}});
    EXPECT_EQ(full.t, 50);
    EXPECT_DOUBLE_EQ(full.a1, 1);
    EXPECT_DOUBLE_EQ(full.a2, 1);
    EXPECT_EQ(full.a3, 0);
    EXPECT_EQ(full.cols, QList<double>({0.5, 0.5, 0, 0}));

    struct Case {
        QJsonObject params;
        double w, h;
    };
    const Case cases[] = {
        {{}, 0.5, 0.5},
        {{{"scalex", 0}}, 0.01, 0.01},
        {{{"scalex", 300}, {"scaley", 10}}, 1, 1},
        {{{"scalex", 30}, {"scaley", 70}, {"keepaspect", 0}}, 0.3, 0.7},
        {{{"scalex", 30}, {"scaley", 0}, {"keepaspect", 0.4}}, 0.3, 0.01},
        {{{"scalex", 30}, {"scaley", 70}, {"keepaspect", "no"}}, 0.3, 0.7}, // text reads as 0
    };
    for (const Case &c : cases) {
        const Op op = build("randzoom", c.params, 3.3);
        EXPECT_DOUBLE_EQ(op.a1, c.w);
        EXPECT_DOUBLE_EQ(op.a2, c.h);
        EXPECT_GE(op.cols[0], c.w / 2 - 1e-12);
        EXPECT_LE(op.cols[0], 1 - c.w / 2 + 1e-12);
        EXPECT_GE(op.cols[1], c.h / 2 - 1e-12);
        EXPECT_LE(op.cols[1], 1 - c.h / 2 + 1e-12);
    }
}

TEST_F(LayoutOpsTest, RandomZoomJumpsPerIntervalAndSeed)
{
    const QJsonObject p{{"interval", 0.5}, {"seed", 7}, {"scalex", 20}};
    const Op a = build("randzoom", p, 1.01);
    EXPECT_EQ(a.cols, build("randzoom", p, 1.49).cols);
    EXPECT_NE(a.cols, build("randzoom", p, 1.51).cols);
    QJsonObject other = p;
    other.insert("seed", 8);
    EXPECT_NE(a.cols, build("randzoom", other, 1.01).cols);
    // Interval 2 of seed 7: draws 1 and 2 of the hashed unit numbers.
    EXPECT_DOUBLE_EQ(a.cols[0], 0.1 + hashRandom(7, 2, 1) * 0.8);
    EXPECT_DOUBLE_EQ(a.cols[1], hashRandom(7, 2, 2) * 0.8 + 0.1);
    // Negative seeds count as 0; too short intervals as 0.02.
    EXPECT_EQ(build("randzoom", {{"seed", -5}}, 0.3).cols,
              build("randzoom", {{"seed", 0}}, 0.3).cols);
    EXPECT_EQ(build("randzoom", {{"interval", 0}}, 0.05).cols,
              build("randzoom", {{"interval", 0.02}}, 0.05).cols);
}

TEST_F(LayoutOpsTest, RandomTime)
{
    struct Case {
        QJsonObject params;
        double a1, a2;
    };
    const Case cases[] = {
        {{}, 2, 1},
        {{{"frames", 0.4}}, 1, 1},
        {{{"frames", 2.5}, {"seed", 6.5}}, 3, 7},
        {{{"seed", -3}}, 2, 0},
        {{{"frames", -10}, {"seed", 1e6}}, 1, 1e6},
    };
    for (const Case &c : cases) {
        const Op op = build("randtime", c.params);
        EXPECT_EQ(op.t, 51);
        EXPECT_EQ(op.a1, c.a1);
        EXPECT_EQ(op.a2, c.a2);
        EXPECT_EQ(op.a3, 0);
        EXPECT_FALSE(op.hasCols);
    }
}

TEST_F(LayoutOpsTest, SliceEchoScalarsAndDefaults)
{
    const Op empty = build("sliceecho");
    EXPECT_EQ(empty.t, 68);
    EXPECT_EQ(empty.a3, 0);
    ASSERT_EQ(empty.cols.size(), 28);
    for (double v : empty.cols)
        EXPECT_EQ(v, 0);

    const Op op = build("sliceecho", {{"opacity", 80},      {"color1", "#ff0000"},
                                      {"lines", 4.5},       {"color2", "#00ff00"},
                                      {"thickness", 25},    {"color3", "#0000ff"},
                                      {"colorcount", 2.4},  {"corner", 0.3},
                                      {"twist", 45},        {"depth", 0.6},
                                      {"travel", -1},       {"anchor", 2},
                                      {"offsetx", 0.1},     {"offsety", -0.2},
                                      {"innersoft", 0.4},   {"glow", 0.5},
                                      {"backdrop", 0.7},    {"backdropsize", 1.5},
                                      {"videofill", "yes"}, {"over", "Keep the layer"}});
    EXPECT_DOUBLE_EQ(op.a3, 0.8);
    const QList<double> expected{1,   0,  0, 5,   0,    1,   0,   0.25, 0,   0, 1, 2, 0.3, 45,
                                 0.6, -1, 2, 0.1, -0.2, 0.4, 0.5, 0.7,  1.5, 1, 0, 1, 0,   0};
    ASSERT_EQ(op.cols.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(op.cols[i], expected[i], 1e-12) << i;
    EXPECT_EQ(build("sliceecho", {{"videofill", 0}}).cols[23], 0);
    EXPECT_EQ(build("sliceecho", {{"videofill", -1}}).cols[23], 1);
}

TEST_F(LayoutOpsTest, SliceEchoFigures)
{
    setSliceMaps({slice("a", 0, 0, 0.25, 0.5), slice("b", 0.25, 0, 0.25, 0.5),
                               slice("c", 0, 0.5, 0.25, 0.5), slice("d", 0.5, 0.5, 0.25, 0.5)});
    // Every stored slice on its own.
    const Op all = build("sliceecho");
    ASSERT_EQ(all.cols.size(), 28 + 16);
    EXPECT_EQ(all.cols.mid(24, 4), QList<double>({4, 0, 15, 0}));
    EXPECT_EQ(all.cols.mid(28, 4), QList<double>({0, 0, 0.25, 0.5}));

    // Two side-by-side slices make one outline: the shared edge is left out.
    setGroupMaps({QVariantMap{{"gid", "ab"}, {"members", QStringList{"a", "b"}}}});
    const Op outline = build("sliceecho", {{"slices", "g:ab"}});
    EXPECT_EQ(outline.cols.mid(24, 4), QList<double>({4, 0, 1, 15}));
    EXPECT_EQ(outline.cols.mid(28),
              QList<double>({0, 0, 0.5, 0, 0, 0.5, 0.5, 0.5, 0, 0, 0, 0.5, 0.5, 0, 0.5, 0.5}));

    // A group figure followed by a single slice.
    const Op mixed = build("sliceecho", {{"slices", "d,g:ab"}});
    EXPECT_EQ(mixed.cols.mid(24, 4), QList<double>({5, 0, 1 + 16, 15}));
}

TEST_F(LayoutOpsTest, SliceEchoFallsBackToRectanglesWhenAnOutlineDoesNotFit)
{
    // Three L-shaped groups of six outline segments each; the third does not fit.
    QVariantList rects;
    QVariantList groups;
    for (int g = 0; g < 3; ++g) {
        const double x = 0.3 * g;
        const QString a = QStringLiteral("%1a").arg(g), b = QStringLiteral("%1b").arg(g);
        rects << slice(a, x, 0, 0.1, 0.2) << slice(b, x + 0.1, 0.1, 0.1, 0.1);
        groups << QVariantMap{{"gid", QString::number(g)}, {"members", QStringList{a, b}}};
    }
    setSliceMaps(rects);
    setGroupMaps(groups);
    const Op op = build("sliceecho", {{"slices", "g:0,g:1,g:2"}});
    EXPECT_EQ(op.cols[24], 14);
    EXPECT_EQ(op.cols[26], (1 << 0) | (1 << 6) | (1 << 12) | (1 << 13));
    EXPECT_EQ(op.cols[27], (1 << 12) - 1);
    EXPECT_EQ(op.cols.size(), 28 + 4 * 14);
}

TEST_F(LayoutOpsTest, SliceEchoHoldsAtMostSixteenElements)
{
    storeSlices(20);
    const Op op = build("sliceecho");
    EXPECT_EQ(op.cols[24], 16);
    EXPECT_EQ(op.cols[26], 0xFFFF);
    EXPECT_EQ(op.cols.size(), 92);
}

TEST_F(LayoutOpsTest, MultyScreenDefaults)
{
    const Op op = build("multyscreen", {}, 2.5);
    EXPECT_EQ(op.t, 67);
    EXPECT_EQ(op.a1, 3);
    EXPECT_EQ(op.a2, 3);
    EXPECT_EQ(op.a3, 256);
    QList<double> expected{1, 1, 0, 0.04, 0};
    for (int i = 0; i < 16; ++i)
        expected << 0;
    expected << 0 << 0 << 0 << 0 << 0 << 0 << 0 << 0 << 0 << 0 << 0 << 0 << 0 << 0 << 0.5 << 0 << 0
             << 0 << 0 << 0 << 0.5 << 2.5 << 0;
    ASSERT_EQ(op.cols.size(), 44);
    for (int i = 0; i < 44; ++i)
        EXPECT_NEAR(op.cols[i], expected[i], 1e-12) << i;
}

TEST_F(LayoutOpsTest, MultyScreenValues)
{
    struct Case {
        QJsonObject params;
        double a1, a2, a3;
    };
    const Case cases[] = {
        {{{"cols", 0}, {"rows", 40}}, 1, 32, 256},
        {{{"cols", 40}, {"rows", -2}}, 32, 1, 256},
        {{{"cols", 4.5}, {"rows", 2.4}}, 5, 2, 256},
        {{{"order", "Edges in"}, {"fit", "Stretch"}, {"hide", 0}}, 3, 3, 38},
        {{{"order", "Checker"}, {"fit", "Fit"}, {"hide", 0.5}}, 3, 3, 3 + 16 + 256},
        {{{"order", "rows"}, {"fit", "fill"}, {"hide", "yes"}}, 3, 3, 0},
    };
    for (const Case &c : cases) {
        const Op op = build("multyscreen", c.params);
        EXPECT_EQ(op.a1, c.a1);
        EXPECT_EQ(op.a2, c.a2);
        EXPECT_EQ(op.a3, c.a3);
    }

    const Op op = build("multyscreen", {{"seed", -4},          {"size", 150},
                                        {"sizernd", 30},       {"gap", 80},
                                        {"colormode", "Fill"}, {"color", "#ffffff"},
                                        {"colorrnd", 20},      {"colorover", "Centre out"},
                                        {"color2", "#ff0000"}, {"opacity", 25},
                                        {"opacityrnd", 110},   {"rot", -30},
                                        {"rotrnd", 400},       {"sizeover", "Top to bottom"},
                                        {"sizeend", 10},       {"opover", "Left to right"},
                                        {"opend", 60},         {"disperse", -5},
                                        {"twist", 15},         {"noise", 250},
                                        {"noisespeed", -1},    {"mirror", "Both"}},
                        1.25);
    const std::pair<int, double> expectedAt[] = {
        {0, 0},  {1, 1},    {2, 0.3},  {3, 0.5}, {21, 2},    {22, 1}, {23, 1},
        {24, 1}, {25, 0.2}, {26, 3},   {27, 1},  {28, 0},    {29, 0}, {30, 0.75},
        {31, 1}, {32, -30}, {33, 360}, {34, 2},  {35, 0.1},  {36, 1}, {37, 0.6},
        {38, 0}, {39, 15},  {40, 2.5}, {41, 0},  {42, 1.25}, {43, 3},
    };
    for (const auto &[i, v] : expectedAt)
        EXPECT_NEAR(op.cols[i], v, 1e-12) << i;
    EXPECT_EQ(build("multyscreen", {{"mirror", "Left-right"}}).cols[43], 1);
    EXPECT_EQ(build("multyscreen", {{"mirror", "Top-bottom"}}).cols[43], 2);
    EXPECT_EQ(build("multyscreen", {{"colormode", "Colorize"}}).cols[21], 1);
}

// The MultyScreen operation of the first layer, built inside a composition.
QList<double> composedGridLayers(const QString &listed, int otherLayers)
{
    const QJsonArray chain{QJsonObject{
        {"type", "multyscreen"}, {"params", QJsonObject{{"layers", QJsonObject{{"v", listed}}}}}}};
    QList<DeckLayer> layers;
    layers << parseDeckLayer(
        {{"src", "grid.mov"},
         {"len", 10},
         {"lid", "grid"},
         {"fx", QString::fromUtf8(QJsonDocument(chain).toJson(QJsonDocument::Compact))}});
    layers << parseDeckLayer({{"lid", "adjl"}, {"adj", true}, {"len", 10}});
    for (int i = 1; i <= otherLayers; ++i)
        layers << parseDeckLayer({{"src", QStringLiteral("l%1.mov").arg(i)},
                                  {"len", 10},
                                  {"lid", QStringLiteral("l%1").arg(i)}});

    DeckComposerServices services;
    services.buildEffectOps = buildLayoutOp;
    const DeckComposerServices saved = DeckComposer::setServices(services);
    QList<double> packed;
    QStringList srcs;
    QList<DeckFxEntry> fx;
    DeckComposer::composeDeck(layers, 1.0, 1.0, packed, srcs, fx);
    DeckComposer::setServices(saved);

    for (const DeckFxEntry &e : fx) {
        for (const EffectOp &op : e.ops) {
            const QVariantMap m = CompositorEngine::effectOpMap(op);
            if (m.value("t").toInt() != 67)
                continue;
            const QVariantList cols = m.value("cols").toList();
            const int n = cols.value(4).toInt();
            QList<double> numbers;
            for (int i = 0; i < 16; ++i) {
                if (i < n)
                    numbers << cols.value(5 + i).toDouble();
                else
                    EXPECT_EQ(cols.value(5 + i).toDouble(), 0) << i;
            }
            return numbers;
        }
    }
    ADD_FAILURE() << "no grid operation";
    return {};
}

TEST_F(LayoutOpsTest, MultyScreenMapsLayerIdsInsideACompositionOnly)
{
    // Numbers count the non-adjustment layers from the top: grid 1, l1 2, l2 3, ...
    EXPECT_EQ(composedGridLayers("l5, l2,l2,,adjl,zz, l1 ", 6), QList<double>({2, 3, 6}));
    EXPECT_EQ(composedGridLayers("grid,l1", 2), QList<double>({1, 2}));

    QStringList twenty;
    for (int i = 20; i >= 1; --i)
        twenty << QStringLiteral("l%1").arg(i);
    QList<double> lowest;
    for (int n = 2; n <= 17; ++n)
        lowest << n;
    EXPECT_EQ(composedGridLayers(twenty.join(','), 20), lowest);

    // Outside a composition there is no table to map through.
    const Op op = build("multyscreen", {{"layers", "l1,l2"}});
    EXPECT_EQ(op.cols[4], 0);
}

} // namespace

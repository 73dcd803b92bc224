#include "outputs/outputconfig.h"

#include <gtest/gtest.h>

#include <QVariantList>

#include <cmath>
#include <functional>
#include <limits>

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

QVariantMap goodSlice()
{
    return {{"sx", 0}, {"sy", 0}, {"sw", 960}, {"sh", 540},
            {"ox", 0}, {"oy", 0}, {"ow", 960}, {"oh", 540}, {"name", "Left"}};
}

QVariantMap withKey(QVariantMap map, const QString &key, const QVariant &value)
{
    map.insert(key, value);
    return map;
}

QVariantMap outputWith(const QVariantList &slices)
{
    return {{"slices", slices}};
}

TEST(OutputConfigParse, EmptyMapGivesTheDefaults)
{
    const OutputConfig c = parseOutputConfig({});
    EXPECT_EQ(c.dispW, 1920.f);
    EXPECT_EQ(c.dispH, 1080.f);
    EXPECT_FALSE(c.test);
    EXPECT_TRUE(c.showFps);
    EXPECT_EQ(c.fit, 0);
    EXPECT_TRUE(c.slices.empty());
    EXPECT_FALSE(c.actionOn);
    EXPECT_EQ(c.actionSerial, -1);
    EXPECT_EQ(c.gridStep, 64);
    EXPECT_EQ(c.pixSuper, 1);
    EXPECT_TRUE(c.testImage.isNull());
    EXPECT_TRUE(c.gridImage.isNull());

    const SliceConfig s = parseSliceConfig({});
    EXPECT_EQ(s.op, 1.f);
    EXPECT_EQ(s.gam, 1.f);
    EXPECT_EQ(s.inW, 1.f);
    EXPECT_EQ(s.outW, 1.f);
    EXPECT_EQ(s.bePow, 1.0);
    EXPECT_EQ(s.beLum, 0.5);
    EXPECT_EQ(s.beGamG, 2.2);
    EXPECT_EQ(s.beBlackPow, 2.f);
    EXPECT_EQ(s.testCellW, 100);
    EXPECT_EQ(s.testSweepSec, 3.0);
    EXPECT_EQ(s.testColA, "#1f4fd8");
    EXPECT_EQ(s.testColB, "#f0a020");
    EXPECT_TRUE(s.meshSmooth);
    EXPECT_FLOAT_EQ(s.colR, 0.2f);
    EXPECT_FLOAT_EQ(s.colG, 0.55f);
    EXPECT_FLOAT_EQ(s.colB, 0.95f);
}

struct DisplayCase {
    const char *what;
    QVariantMap map;
    int gridStep;
    int pixSuper;
    float dispW;
};

TEST(OutputConfigParse, DisplayFieldsAreClamped)
{
    const DisplayCase cases[] = {
        {"gridStep 0 becomes 1", {{"gridStep", 0}}, 1, 1, 1920},
        {"gridStep 1 stays", {{"gridStep", 1}}, 1, 1, 1920},
        {"gridStep -5 becomes 1", {{"gridStep", -5}}, 1, 1, 1920},
        {"pixSuper 0 becomes 1", {{"pixSuper", 0}}, 64, 1, 1920},
        {"pixSuper 20 becomes 8", {{"pixSuper", 20}}, 64, 8, 1920},
        {"pixSuper text reads 0, so 1", {{"pixSuper", "many"}}, 64, 1, 1920},
        {"dispW NaN keeps the default", {{"dispW", nan}}, 64, 1, 1920},
        {"dispW infinite keeps the default", {{"dispW", inf}}, 64, 1, 1920},
        {"pixSuper NaN keeps 1", {{"pixSuper", nan}}, 64, 1, 1920},
        {"pixSuper beyond int is 8", {{"pixSuper", 1e300}}, 64, 8, 1920},
        {"gridStep minus infinity becomes 1", {{"gridStep", -inf}}, 1, 1, 1920},
        {"gridStep 2.0 reads 2", {{"gridStep", 2.0}}, 2, 1, 1920},
        {"dispW 0 is kept", {{"dispW", 0}}, 64, 1, 0},
        {"dispW text reads as 0", {{"dispW", "wide"}}, 64, 1, 0},
    };
    for (const DisplayCase &c : cases) {
        const OutputConfig cfg = parseOutputConfig(c.map);
        EXPECT_EQ(cfg.gridStep, c.gridStep) << c.what;
        EXPECT_EQ(cfg.pixSuper, c.pixSuper) << c.what;
        EXPECT_EQ(cfg.dispW, c.dispW) << c.what;
    }
}

struct SliceDropCase {
    const char *what;
    QVariantMap slice;
    bool kept;
};

TEST(OutputConfigParse, SlicesWithoutAreaOrWithNonFiniteGeometryAreDropped)
{
    const SliceDropCase cases[] = {
        {"a whole slice", goodSlice(), true},
        {"ow 0", withKey(goodSlice(), "ow", 0), false},
        {"oh negative", withKey(goodSlice(), "oh", -10), false},
        {"sw 0", withKey(goodSlice(), "sw", 0), false},
        {"sh missing", [] { auto m = goodSlice(); m.remove("sh"); return m; }(), false},
        {"sw NaN", withKey(goodSlice(), "sw", nan), false},
        {"ow infinite", withKey(goodSlice(), "ow", inf), false},
        {"ow beyond float", withKey(goodSlice(), "ow", 1e300), false},
        {"sx NaN", withKey(goodSlice(), "sx", nan), false},
        {"oy infinite", withKey(goodSlice(), "oy", -inf), false},
        {"corner pin NaN", withKey(goodSlice(), "wx2", nan), false},
        {"inRot NaN", withKey(goodSlice(), "inRot", nan), false},
        {"outRot infinite", withKey(goodSlice(), "outRot", inf), false},
        {"size as text", withKey(goodSlice(), "ow", "wide"), false},
        {"size as numeric text", withKey(goodSlice(), "ow", "960"), true},
        {"huge but finite", withKey(goodSlice(), "ow", 1e9), true},
    };
    for (const SliceDropCase &c : cases) {
        const OutputConfig cfg = parseOutputConfig(outputWith({c.slice}));
        EXPECT_EQ(cfg.slices.size(), c.kept ? 1u : 0u) << c.what;
    }
}

TEST(OutputConfigParse, KeptSlicesStayInListOrder)
{
    const OutputConfig cfg = parseOutputConfig(outputWith(
        {withKey(goodSlice(), "name", "A"), withKey(goodSlice(), "ow", 0),
         withKey(goodSlice(), "name", "B"), QVariant("not a map")}));
    ASSERT_EQ(cfg.slices.size(), 2u);
    EXPECT_EQ(cfg.slices[0].name, "A");
    EXPECT_EQ(cfg.slices[1].name, "B");

    const OutputConfig none = parseOutputConfig(
        outputWith({withKey(goodSlice(), "ow", 0), withKey(goodSlice(), "oh", 0)}));
    EXPECT_TRUE(none.slices.empty());
}

struct SliceFieldCase {
    const char *what;
    QVariantMap extra;
    std::function<bool(const SliceConfig &)> check;
};

TEST(OutputConfigParse, SliceFieldsFollowTheirRules)
{
    const SliceFieldCase cases[] = {
        {"beL 25 is stored as 0.25", {{"beL", 25}}, [](auto &s) { return std::abs(s.beL - 0.25f) < 1e-7f; }},
        {"beB 100 is 1", {{"beB", 100}}, [](auto &s) { return std::abs(s.beB - 1.f) < 1e-7f; }},
        {"testCellW 1 becomes 2", {{"testCellW", 1}}, [](auto &s) { return s.testCellW == 2; }},
        {"testCellH -7 becomes 2", {{"testCellH", -7}}, [](auto &s) { return s.testCellH == 2; }},
        {"testCellW absent is 100", {}, [](auto &s) { return s.testCellW == 100; }},
        {"fractional int goes through the variant", {{"testPattern", 2.0}}, [](auto &s) { return s.testPattern == 2; }},
        {"bad colour keeps the default", {{"col", "not-a-colour"}},
         [](auto &s) { return s.colR == 0.2f && s.colG == 0.55f && s.colB == 0.95f; }},
        {"good colour is taken", {{"col", "#ff0000"}},
         [](auto &s) { return s.colR == 1.f && s.colG == 0.f && s.colB == 0.f; }},
        {"NaN gain keeps 1", {{"gG", nan}}, [](auto &s) { return s.gG == 1.f; }},
        {"infinite opacity keeps 1", {{"op", inf}}, [](auto &s) { return s.op == 1.f; }},
        {"NaN blend power keeps 1", {{"bePow", nan}}, [](auto &s) { return s.bePow == 1.0; }},
        {"NaN sweep time keeps 3", {{"testSweepSec", nan}}, [](auto &s) { return s.testSweepSec == 3.0; }},
        {"mesh points are read in order", {{"meshPts", QVariantList{0, 0, 1, 0, 0, 1, 1, 1}}},
         [](auto &s) { return s.meshPts == std::vector<float>{0, 0, 1, 0, 0, 1, 1, 1}; }},
        {"mesh points with NaN are refused whole", {{"meshPts", QVariantList{0, 0, nan, 0}}},
         [](auto &s) { return s.meshPts.empty(); }},
        {"meshTans of 7 numbers gives one entry",
         {{"meshTans", QVariantList{3, 0.1, 0.2, 0.3, 0.4, 9, 9}}},
         [](auto &s) {
             return s.meshTans.size() == 1 && s.meshTans.count(3) == 1 &&
                    s.meshTans.at(3)[3] == 0.4f;
         }},
        {"a repeated tangent index keeps the last group",
         {{"meshTans", QVariantList{1, 1, 1, 1, 1, 1, 2, 2, 2, 2}}},
         [](auto &s) { return s.meshTans.size() == 1 && s.meshTans.at(1)[0] == 2.f; }},
        {"mesh size NaN reads as none", {{"meshC", nan}, {"meshR", inf}},
         [](auto &s) { return s.meshC == 0 && s.meshR == std::numeric_limits<int>::max(); }},
        {"a tangent group with a NaN index is left out",
         {{"meshTans", QVariantList{nan, 1, 1, 1, 1}}}, [](auto &s) { return s.meshTans.empty(); }},
        {"a tangent group with NaN is left out",
         {{"meshTans", QVariantList{1, nan, 1, 1, 1, 2, 5, 5, 5, 5}}},
         [](auto &s) { return s.meshTans.size() == 1 && s.meshTans.count(2) == 1; }},
        {"polygon lists are not read while polyOn is off",
         {{"polyN", 3}, {"polyIn", QVariantList{0, 0, 1, 0, 0, 1}}},
         [](auto &s) { return s.polyN == 0 && s.polyIn.empty(); }},
        {"polygon lists are read while polyOn is on",
         {{"polyOn", true}, {"polyN", 3}, {"polyIn", QVariantList{0, 0, 1, 0, 0, 1}},
          {"polyOut", QVariantList{0, 0, 1, 0, 0, 1}}},
         [](auto &s) { return s.polyN == 3 && s.polyIn.size() == 6 && s.polyOut.size() == 6; }},
        {"a polygon with a NaN point is refused",
         {{"polyOn", true}, {"polyN", 3}, {"polyOut", QVariantList{0, 0, 1, inf, 0, 1}}},
         [](auto &s) { return s.polyOut.empty(); }},
        {"mask points with NaN are refused", {{"maskType", 1}, {"maskPts", QVariantList{0, nan}}},
         [](auto &s) { return s.maskType == 1 && s.maskPts.empty(); }},
        {"route and fade keys", {{"route", "job|7"}, {"routeFrom", "job|7#f"}, {"fadeInMs", 250}},
         [](auto &s) { return s.route == "job|7" && s.routeFrom == "job|7#f" && s.fadeInMs == 250; }},
    };
    for (const SliceFieldCase &c : cases) {
        QVariantMap m = goodSlice();
        for (auto it = c.extra.begin(); it != c.extra.end(); ++it)
            m.insert(it.key(), it.value());
        const OutputConfig cfg = parseOutputConfig(outputWith({m}));
        ASSERT_EQ(cfg.slices.size(), 1u) << c.what;
        EXPECT_TRUE(c.check(cfg.slices[0])) << c.what;
    }
}

TEST(OutputConfigParse, ActionMapSwitchesTheActionScreen)
{
    EXPECT_FALSE(parseOutputConfig({{"action", QVariantMap{}}}).actionOn);
    EXPECT_FALSE(parseOutputConfig({{"action", "text"}}).actionOn);
    const OutputConfig on = parseOutputConfig({{"action", QVariantMap{{"state", "PLAY"}}}});
    EXPECT_TRUE(on.actionOn);
    EXPECT_TRUE(on.actionImage.isNull()); // painted by the presenter, not the parser
    EXPECT_EQ(actionRotation({{"rot", -90}}), 270);
    EXPECT_EQ(actionRotation({{"rot", 450}}), 90);
    EXPECT_EQ(actionRotation({}), 0);
}

TEST(OutputConfigParse, LabelsNameTheMonitorOneBased)
{
    const OutputConfig cfg =
        parseOutputConfig({{"name", "Wall"}, {"mon", 1}, {"slices", QVariantList{goodSlice()}}});
    EXPECT_EQ(outputTestLabel(cfg), QString::fromUtf8("Wall · Mon 2"));
    EXPECT_EQ(sliceTestLabel(cfg, cfg.slices[0]), QString::fromUtf8("Wall · Mon 2 · Left"));
}

TEST(OutputConfigParse, GridStepScalesWithTheDesignWidth)
{
    EXPECT_DOUBLE_EQ(gridStepInPixels(parseOutputConfig({{"grid", true}}), 960), 32.0);
    EXPECT_DOUBLE_EQ(gridStepInPixels(parseOutputConfig({{"dispW", 0}, {"gridStep", 10}}), 960),
                     10.0);
    EXPECT_DOUBLE_EQ(gridStepInPixels(parseOutputConfig({{"dispW", -5}, {"gridStep", 0}}), 960),
                     1.0);
}

TEST(OutputConfigParse, SliceTestCardSizeIsBoundedOnBothSides)
{
    SliceConfig s;
    s.ow = 0;
    s.oh = 300.9f;
    EXPECT_EQ(sliceTestCardSize(s, 1280, 720), QSize(1280, 300));
    s.ow = 1.5f;
    s.oh = -1;
    EXPECT_EQ(sliceTestCardSize(s, 1280, 0), QSize(2, 2));
    s.ow = 1e9f;
    s.oh = std::numeric_limits<float>::infinity();
    EXPECT_EQ(sliceTestCardSize(s, 1280, 1000000), QSize(maxTestCardSide, maxTestCardSide));
}

} // namespace

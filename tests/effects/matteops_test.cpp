#include "effecttestkit.h"
#include "effects/matteops.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace
{

using namespace effecttest;

struct Case {
    const char *type;
    QJsonObject params;
    int t;
    double a1, a2, a3;
    QList<double> cols; // empty: no "cols" key at all
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.type << " " << QJsonDocument(c.params).toJson(QJsonDocument::Compact).toStdString();
}

class MatteOps : public ::testing::TestWithParam<Case>
{
};

TEST_P(MatteOps, BuildsTheOperation)
{
    const Case &c = GetParam();
    QVariantMap out;
    ASSERT_TRUE(buildMap(buildMatteOp, entryOf(c.type, c.params), 0.0, out));
    EXPECT_EQ(out.value("t").toInt(), c.t);
    EXPECT_NEAR(out.value("a1").toDouble(), c.a1, 1e-12);
    EXPECT_NEAR(out.value("a2").toDouble(), c.a2, 1e-12);
    EXPECT_NEAR(out.value("a3").toDouble(), c.a3, 1e-12);
    ASSERT_EQ(out.contains("cols"), !c.cols.isEmpty());
    const QVariantList cols = out.value("cols").toList();
    ASSERT_EQ(cols.size(), c.cols.size());
    for (int i = 0; i < cols.size(); ++i)
        EXPECT_NEAR(cols[i].toDouble(), c.cols[i], 1e-12) << "cols " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Trails, MatteOps,
    ::testing::Values(Case{"trails", {}, 55, 0.9, 0, 0, {}},
                      Case{"trails", {{"feedback", 75}, {"mode", "Lighten"}}, 55, 0.75, 1, 0, {}},
                      Case{"trails", {{"feedback", 100}, {"mode", "lighten"}}, 55, 0.99, 0, 0, {}},
                      Case{"trails", {{"feedback", -20}}, 55, 0, 0, 0, {}}));

INSTANTIATE_TEST_SUITE_P(
    TrackMatte, MatteOps,
    ::testing::Values(
        Case{"trackmatte", {}, 56, 0, 1, 0, {}},
        Case{"trackmatte",
             {{"matte", "Luma inverted matte"}, {"hidematte", false}},
             56,
             3,
             0,
             0,
             {}},
        Case{"trackmatte", {{"matte", "Luma matte"}, {"hidematte", 0.5}}, 56, 2, 1, 0, {}},
        Case{"trackmatte", {{"matte", "luma matte"}, {"hidematte", "on"}}, 56, 0, 0, 0, {}},
        Case{"trackmatte", {{"matte", 2}}, 56, 0, 1, 0, {}}));

INSTANTIATE_TEST_SUITE_P(
    Echo, MatteOps,
    ::testing::Values(
        Case{"echo", {}, 58, -0.033, 1, 0, {1, 1, 0, 0}},
        Case{"echo",
             {{"echotime", -0.5},
              {"count", 3},
              {"start", 80},
              {"decay", 50},
              {"operator", "Maximum"}},
             58,
             -0.5,
             3,
             1,
             {0.8, 0.5, 0, 0}},
        Case{"echo", {{"echotime", 0.3}}, 58, 0, 1, 0, {1, 1, 0, 0}},
        Case{"echo",
             {{"count", 45}, {"start", 150}, {"decay", -10}, {"operator", "Blend"}},
             58,
             -0.033,
             30,
             6,
             {1, 0, 0, 0}},
        Case{"echo",
             {{"count", 0.4}, {"operator", "Composite in front"}},
             58,
             -0.033,
             1,
             5,
             {1, 1, 0, 0}},
        Case{"echo", {{"count", 2.5}, {"operator", "Multiply"}}, 58, -0.033, 3, 0, {1, 1, 0, 0}}));

INSTANTIATE_TEST_SUITE_P(
    SetMatte, MatteOps,
    ::testing::Values(
        Case{"setmatte", {}, 59, 3, 30, 1, {}},
        Case{"setmatte",
             {{"layer", 3},
              {"usefor", "Luminance"},
              {"invert", true},
              {"stretch", false},
              {"composite", true},
              {"premult", false},
              {"hidematte", true}},
             59,
             4,
             19,
             3,
             {}},
        Case{"setmatte", {{"usefor", "Off"}, {"layer", -2}}, 59, 9, 30, 1, {}},
        Case{"setmatte", {{"usefor", "Red Channel"}, {"layer", 2.5}}, 59, 0, 30, 3, {}},
        Case{"setmatte", {{"usefor", "Red"}, {"invert", 0.49}}, 59, 3, 30, 1, {}}));

INSTANTIATE_TEST_SUITE_P(
    PosterizeTime, MatteOps,
    ::testing::Values(Case{"posterizetime", {}, 60, 12, 0, 0, {}},
                      Case{"posterizetime", {{"fps", 0}}, 60, 1, 0, 0, {}},
                      Case{"posterizetime", {{"fps", 24.5}}, 60, 24.5, 0, 0, {}},
                      Case{"posterizetime", {{"fps", 500}}, 60, 99, 0, 0, {}}));

INSTANTIATE_TEST_SUITE_P(
    DisplacementMap, MatteOps,
    ::testing::Values(
        Case{"dispmap", {}, 63, 16, 16, 1, {5, 5}},
        Case{"dispmap", {{"usefor_h", "Luminance"}, {"usefor_v", "Off"}}, 63, 148, 16, 1, {5, 5}},
        Case{"dispmap",
             {{"usefor_h", "Half"},
              {"usefor_v", "Red"},
              {"stretch", 1},
              {"hidematte", 0},
              {"wrap", true},
              {"layer", 4},
              {"max_h", -12.5},
              {"max_v", 300}},
             63,
             10,
             40,
             4,
             {-12.5, 300}},
        Case{"dispmap",
             {{"usefor_h", "Red Channel"}, {"usefor_v", "green"}},
             63,
             16,
             16,
             1,
             {5, 5}}));

INSTANTIATE_TEST_SUITE_P(
    TimeDisplacement, MatteOps,
    ::testing::Values(Case{"timedisplace", {}, 64, 1, 24, 1, {60}},
                      Case{"timedisplace",
                           {{"maxtime", 20}, {"stretch", 0}, {"layer", 0}, {"resolution", 0}},
                           64,
                           10,
                           16,
                           1,
                           {1}},
                      Case{"timedisplace",
                           {{"maxtime", -1}, {"hidematte", false}, {"resolution", 240}},
                           64,
                           0,
                           8,
                           1,
                           {120}}));

INSTANTIATE_TEST_SUITE_P(
    PersonMatte, MatteOps,
    ::testing::Values(Case{"personmatte", {}, 65, 0.5, 0.1, 4, {720}},
                      Case{"personmatte", {{"softness", 80}}, 65, 0.5, 0.5, 4, {720}},
                      Case{"personmatte",
                           {{"threshold", 130},
                            {"invert", 1},
                            {"output", "Matte"},
                            {"sync", "Fast"},
                            {"analysis", "480p"}},
                           65,
                           1,
                           0.1,
                           3,
                           {480}},
                      Case{"personmatte",
                           {{"threshold", -5},
                            {"softness", -5},
                            {"analysis", "1080p"},
                            {"sync", "fast"},
                            {"output", "matte"}},
                           65,
                           0,
                           0,
                           4,
                           {1080}},
                      Case{"personmatte", {{"analysis", "720"}}, 65, 0.5, 0.1, 4, {720}}));

INSTANTIATE_TEST_SUITE_P(
    BodyTrack, MatteOps,
    ::testing::Values(
        Case{"bodytrack", {}, 66, 2, 2, 31, {100, 0, 0, 30, 720}},
        Case{"bodytrack", {{"layer", 0}}, 66, 1, 2, 31, {100, 0, 0, 30, 720}},
        Case{"bodytrack",
             {{"layer", 3.5},
              {"point", "Right foot"},
              {"followpos", 0},
              {"followscale", true},
              {"followtilt", false},
              {"follow3d", 0.2},
              {"sync", "Fast"},
              {"size", 2000},
              {"offsetx", -40},
              {"offsety", 12.5},
              {"smoothing", 150},
              {"analysis", "1080p"}},
             66,
             4,
             14,
             2,
             {1000, -40, 12.5, 100, 1080}},
        Case{"bodytrack",
             {{"point", "Head top"}, {"size", 0}, {"smoothing", -1}},
             66,
             2,
             0,
             31,
             {1, 0, 0, 0, 720}},
        Case{"bodytrack", {{"point", "head top"}}, 66, 2, 2, 31, {100, 0, 0, 30, 720}}));

TEST(MatteOpsFamily, OtherTypesLeaveTheMapAlone)
{
    for (const char *type : {"strobe", "Trails", "mask", "text", ""}) {
        QVariantMap out{{"kept", 1}};
        EXPECT_FALSE(buildMap(buildMatteOp, entryOf(type, {}), 0.0, out)) << type;
        EXPECT_EQ(out, (QVariantMap{{"kept", 1}}));
    }
}

TEST(MatteOpsFamily, AnimatedValuesAreReadAtTheEntrysTime)
{
    const QList<EffectEntry> list = EffectEntry::parseList(QStringLiteral(
        R"([{"type":"trails","params":{"feedback":{"v":10,"a":{"on":true,"k":[{"t":0,"v":20},{"t":10,"v":80}]}}}}])"));
    ASSERT_EQ(list.size(), 1);
    QVariantMap out;
    ASSERT_TRUE(buildMap(buildMatteOp, list[0], 5.0, out));
    EXPECT_NEAR(out.value("a1").toDouble(), 0.5, 1e-12);
}

} // namespace

#include "effects/effectsupport.h"
#include "effecttestkit.h"

#include "engine/slicetable.h"

#include <QVariantMap>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{

using effecttest::setGroupMaps;
using effecttest::setSliceMaps;

QVariantMap slice(const QString &sid, double x, double y, double w, double h)
{
    return {{"sid", sid}, {"name", sid}, {"x", x}, {"y", y}, {"w", w}, {"h", h}};
}

QVariantMap group(const QString &gid, const QStringList &members)
{
    return {{"gid", gid}, {"members", members}};
}

EffectEntry entryFrom(const QString &json)
{
    const QList<EffectEntry> list = EffectEntry::parseList(json);
    EXPECT_EQ(list.size(), 1);
    return list.value(0);
}

QStringList sids(const SliceGroup &g)
{
    QStringList out;
    for (const SliceRect &r : g)
        out << r.sid;
    return out;
}

QList<QStringList> sids(const QList<SliceGroup> &groups)
{
    QList<QStringList> out;
    for (const SliceGroup &g : groups)
        out << sids(g);
    return out;
}

SliceRect rect(double x0, double y0, double x1, double y1)
{
    SliceRect r;
    r.x0 = x0;
    r.y0 = y0;
    r.x1 = x1;
    r.y1 = y1;
    return r;
}

class SliceTargetsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setSliceMaps({slice("1", 0, 0, 0.5, 0.5), slice("2", 0.5, 0, 0.5, 0.5),
                      slice("3", 0, 0.5, 0.5, 0.5), slice("4", 0.5, 0.5, 0.5, 0.5)});
        // Members listed out of slice order, with one that is no slice.
        setGroupMaps({group("7", {"4", "x", "2"}), group("8", {"nope"}), group("9", {"1"})});
    }
    void TearDown() override
    {
        setSliceMaps({});
        setGroupMaps({});
    }
};

TEST_F(SliceTargetsTest, ResolvesGroupsFirstThenSlicesInTableOrder)
{
    struct Case {
        const char *targets;
        bool allWhenEmpty;
        QList<QStringList> expected;
    };
    const Case cases[] = {
        {"", true, {{"1"}, {"2"}, {"3"}, {"4"}}},
        {"", false, {}},
        {",,", true, {{"1"}, {"2"}, {"3"}, {"4"}}},
        {"g:7,3", false, {{"2", "4"}, {"3"}}},
        {"3,g:7", false, {{"2", "4"}, {"3"}}},
        {"4,1", false, {{"1"}, {"4"}}},
        {"g:8", true, {}},                       // no member is a slice
        {"g:9,g:7", false, {{"2", "4"}, {"1"}}}, // groups in table order
        {" 3", false, {}},                       // parts are not trimmed
        {"7", false, {}},                        // a group id without its prefix names no slice
        {"G:7", false, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sids(resolveSliceTargets(QString::fromUtf8(c.targets), c.allWhenEmpty)),
                  c.expected)
            << c.targets;
}

TEST_F(SliceTargetsTest, CarriesTheSliceEdges)
{
    const QList<SliceGroup> groups = resolveSliceTargets("4", false);
    ASSERT_EQ(groups.size(), 1);
    const SliceRect &r = groups[0][0];
    EXPECT_DOUBLE_EQ(r.x0, 0.5);
    EXPECT_DOUBLE_EQ(r.y0, 0.5);
    EXPECT_DOUBLE_EQ(r.x1, 1.0);
    EXPECT_DOUBLE_EQ(r.y1, 1.0);
}

void expectSegments(const QList<OutlineSegment> &got, const QList<OutlineSegment> &want)
{
    ASSERT_EQ(got.size(), want.size());
    for (qsizetype i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].x0, want[i].x0, 1e-12) << "segment " << i;
        EXPECT_NEAR(got[i].y0, want[i].y0, 1e-12) << "segment " << i;
        EXPECT_NEAR(got[i].x1, want[i].x1, 1e-12) << "segment " << i;
        EXPECT_NEAR(got[i].y1, want[i].y1, 1e-12) << "segment " << i;
    }
}

TEST(GroupOutline, SingleRectangleGivesFourEdgesHorizontalFirst)
{
    expectSegments(
        groupOutline({rect(0.1, 0.2, 0.4, 0.6)}),
        {{0.1, 0.2, 0.4, 0.2}, {0.1, 0.6, 0.4, 0.6}, {0.1, 0.2, 0.1, 0.6}, {0.4, 0.2, 0.4, 0.6}});
}

TEST(GroupOutline, SideBySideHalvesMergeIntoOneSquare)
{
    expectSegments(groupOutline({rect(0, 0, 0.5, 1), rect(0.5, 0, 1, 1)}),
                   {{0, 0, 1, 0}, {0, 1, 1, 1}, {0, 0, 0, 1}, {1, 0, 1, 1}});
}

TEST(GroupOutline, LShapeGivesSixEdges)
{
    // A tall left column and a square to the right of its lower half.
    expectSegments(groupOutline({rect(0, 0, 0.5, 1), rect(0.5, 0.5, 1, 1)}), {{0, 0, 0.5, 0},
                                                                              {0.5, 0.5, 1, 0.5},
                                                                              {0, 1, 1, 1},
                                                                              {0, 0, 0, 1},
                                                                              {0.5, 0, 0.5, 0.5},
                                                                              {1, 0.5, 1, 1}});
}

TEST(GroupOutline, EdgesWithinMergeDistanceCountAsOne)
{
    const QList<OutlineSegment> s = groupOutline({rect(0, 0, 0.5, 1), rect(0.5 + 1e-12, 0, 1, 1)});
    EXPECT_EQ(s.size(), 4);
}

TEST(GroupOutline, EmptyGroupHasNoOutline)
{
    EXPECT_TRUE(groupOutline({}).isEmpty());
}

TEST(StrobeEnvelope, FlashAndPulseShapes)
{
    struct Case {
        double phase, duration;
        bool pulse;
        double expected;
    };
    const Case cases[] = {
        {0.05, 0.1, true, 1.0},          {0.1, 0.1, true, 0.0},
        {0.025, 0.1, false, 1.0},        {0.025, 0.1, true, std::sin(std::numbers::pi / 4)},
        {0.0, 0.1, false, 1.0},          {-0.001, 0.1, false, 0.0},
        {0.05, 0.0, false, 0.0},         {0.05, -1.0, true, 0.0},
        {std::nan(""), 0.1, false, 0.0},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(strobeEnvelope(c.phase, c.duration, c.pulse), c.expected, 1e-12)
            << c.phase << " " << c.duration << " " << c.pulse;
}

TEST(HashShuffle, IsAFixedPermutationOfItsInputs)
{
    EXPECT_EQ(hashShuffle(1, 99, 5), QList<int>{0});
    EXPECT_TRUE(hashShuffle(0, 1, 1).isEmpty());
    EXPECT_TRUE(hashShuffle(-4, 1, 1).isEmpty());
    // Known answers pin the hash across machines and builds.
    EXPECT_EQ(hashShuffle(8, 5, 1), QList<int>({7, 0, 1, 4, 6, 2, 3, 5}));
    EXPECT_EQ(hashShuffle(8, ~std::uint64_t(0), 3), QList<int>({2, 5, 7, 6, 1, 4, 3, 0}));
    EXPECT_EQ(hashShuffle(5, 0, 0), QList<int>({1, 3, 0, 4, 2}));

    QList<int> p = hashShuffle(32, 1234, 77);
    EXPECT_EQ(p, hashShuffle(32, 1234, 77));
    EXPECT_NE(p, hashShuffle(32, 1235, 77));
    EXPECT_NE(p, hashShuffle(32, 1234, 78));
    std::sort(p.begin(), p.end());
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(p[i], i);
}

TEST(HashRandom, KnownAnswersAndRange)
{
    EXPECT_DOUBLE_EQ(hashRandom(1, 0, 0), 0.7274569324312063);
    EXPECT_DOUBLE_EQ(hashRandom(7, 12345, 2), 0.9067727444606386);
    EXPECT_DOUBLE_EQ(hashRandom(0xFFFFFFFFu, std::uint64_t(-3), 1), 0.8176766255954554);
    for (std::uint64_t step = 0; step < 200; ++step) {
        const double u = hashRandom(3, step, 1);
        EXPECT_GE(u, 0.0);
        EXPECT_LT(u, 1.0);
    }
}

TEST(KeepsLayer, ExactTextOnly)
{
    EXPECT_EQ(
        keepsLayer(entryFrom(R"([{"type":"sliceecho","params":{"over":{"v":"Keep the layer"}}}])")),
        1.0);
    EXPECT_EQ(
        keepsLayer(entryFrom(R"([{"type":"sliceecho","params":{"over":{"v":"keep the layer"}}}])")),
        0.0);
    EXPECT_EQ(keepsLayer(entryFrom(R"([{"type":"sliceecho","params":{"over":{"v":1}}}])")), 0.0);
    EXPECT_EQ(keepsLayer(entryFrom(R"([{"type":"sliceecho","params":{}}])")), 0.0);
}

TEST(SweepIndex, ExactChoiceTexts)
{
    EXPECT_EQ(sweepIndex("Off"), 0);
    EXPECT_EQ(sweepIndex("Left to right"), 1);
    EXPECT_EQ(sweepIndex("Top to bottom"), 2);
    EXPECT_EQ(sweepIndex("Centre out"), 3);
    EXPECT_EQ(sweepIndex("centre out"), 0);
    EXPECT_EQ(sweepIndex("Centre  out"), 0);
    EXPECT_EQ(sweepIndex(" Centre out"), 0);
    EXPECT_EQ(sweepIndex(""), 0);
}

TEST(NearlyEqual, ThresholdIsOneMillionth)
{
    EXPECT_TRUE(nearlyEqual(1.0, 1.0 + 5e-7));
    EXPECT_FALSE(nearlyEqual(1.0, 1.0 + 2e-6));
    EXPECT_FALSE(nearlyEqual(0.0, std::nan("")));
}

} // namespace

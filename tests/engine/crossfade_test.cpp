#include "engine/clipcrossfade.h"
#include "engine/compositorengine.h"

#include <QVariantList>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace
{

// The clip maps and results as the interface sees them, through the engine surface.
QList<XfClip> xfClipsFromList(const QVariantList &clips)
{
    return CompositorEngine::xfClipsFromMaps(clips);
}
QVariantMap frameMap(const QVariantList &clips, double ph)
{
    return CompositorEngine().clipXfFrame(clips, ph);
}
QVariantMap limitsMap(const QVariantList &clips, int q)
{
    return CompositorEngine().clipXfLimits(clips, q);
}
QVariantList opacityList(double opA, double opB, double k)
{
    return CompositorEngine().clipXfOpacity(opA, opB, k);
}

QVariantMap clip(double start, double len, double xfL = 0, double xfR = 0)
{
    QVariantMap m{{"start", start}, {"len", len}};
    if (xfL != 0)
        m.insert("xfL", xfL);
    if (xfR != 0)
        m.insert("xfR", xfR);
    return m;
}

// A (0..10) then B (10..20) dissolving in with xfL 1 and xfR 1.
QVariantList abClips()
{
    return {clip(0, 10), clip(10, 10, 1, 1)};
}

TEST(ClipCrossFade, PairIsActiveFromThePreRollToTheEndOfTheDissolve)
{
    struct Case {
        double t;
        int main, ghost;
        double k;
    };
    const Case cases[] = {
        {7.99, -1, -1, 0.0}, {8.0, 0, 1, 0.0},  {8.5, 0, 1, 0.0},     {9.0, 0, 1, 0.0},
        {9.5, 0, 1, 0.25},   {10.0, 0, 1, 0.5}, {10.99, 0, 1, 0.995}, {11.0, -1, -1, 0.0},
    };
    const QList<XfClip> rows = xfClipsFromList(abClips());
    for (const Case &c : cases) {
        const ClipCrossFade::Pair p = activeXfPair(rows, c.t);
        EXPECT_EQ(p.main, c.main) << c.t;
        EXPECT_EQ(p.ghost, c.ghost) << c.t;
        EXPECT_NEAR(p.k, c.k, 1e-9) << c.t;
    }
}

TEST(ClipCrossFade, WindowsWidenForTheDissolve)
{
    QVariantList clips = abClips();
    QVariantMap b = clips[1].toMap();
    b.insert("sourceIn", 5.0);
    clips[1] = b;
    const QVariantMap frame = frameMap(clips, 10.0);
    EXPECT_EQ(frame.value("main").toInt(), 0);
    EXPECT_EQ(frame.value("ghost").toInt(), 1);
    EXPECT_DOUBLE_EQ(frame.value("k").toDouble(), 0.5);
    const QVariantList t = frame.value("t").toList();
    ASSERT_EQ(t.size(), 2);
    const QVariantMap a = t[0].toMap();
    const QVariantMap bw = t[1].toMap();
    EXPECT_DOUBLE_EQ(a.value("cs").toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(a.value("len").toDouble(), 11.0);
    EXPECT_FALSE(a.value("xin").toBool());
    EXPECT_TRUE(a.value("xout").toBool());
    EXPECT_DOUBLE_EQ(bw.value("cs").toDouble(), 8.0);
    EXPECT_DOUBLE_EQ(bw.value("len").toDouble(), 12.0);
    EXPECT_DOUBLE_EQ(bw.value("si").toDouble(), 3.0);
    EXPECT_TRUE(bw.value("xin").toBool());
    EXPECT_FALSE(bw.value("xout").toBool());
}

TEST(ClipCrossFade, PairingRules)
{
    struct Case {
        const char *name;
        QVariantList clips;
        int prevOfSecond;
    };
    QVariantMap speed0 = clip(10, 10, 1, 1);
    speed0.insert("speed", 0);
    QVariantMap backwards = clip(10, 10, 1, 1);
    backwards.insert("speed", -100);
    QVariantMap outgoingBackwards = clip(0, 10);
    outgoingBackwards.insert("speed", -100);
    const Case cases[] = {
        {"adjacent", abClips(), 0},
        {"10.015 s still pairs", {clip(0, 10), clip(10.015, 10, 1, 1)}, 0},
        {"10.03 s does not", {clip(0, 10), clip(10.03, 10, 1, 1)}, -1},
        {"dissolve of 0.00005 is none", {clip(0, 10), clip(10, 10, 0.00003, 0.00002)}, -1},
        {"speed 0 counts as 1", {clip(0, 10), speed0}, 0},
        {"backwards incoming clip", {clip(0, 10), backwards}, -1},
        {"backwards outgoing clip", {outgoingBackwards, clip(10, 10, 1, 1)}, -1},
        {"outgoing of length 0", {clip(10, 0), clip(10, 10, 1, 1)}, -1},
    };
    for (const Case &c : cases) {
        const QList<XfClip> rows = xfClipsFromList(c.clips);
        EXPECT_EQ(xfPrevOf(rows, 1), c.prevOfSecond) << c.name;
        EXPECT_EQ(xfNextOf(rows, 0), c.prevOfSecond >= 0 ? 1 : -1) << c.name;
    }
}

TEST(ClipCrossFade, OnlyTheFirstOfTwoClipsEndingAtTheCutIsPaired)
{
    const QList<XfClip> rows = xfClipsFromList({clip(2, 8), clip(0, 10), clip(10, 10, 1, 1)});
    EXPECT_EQ(xfPrevOf(rows, 2), 0);
    EXPECT_EQ(xfNextOf(rows, 0), 2);
    EXPECT_EQ(xfNextOf(rows, 1), -1);
}

TEST(ClipCrossFade, NegativeWidenedSourceInWrapsOnlyForLoopingClipsOfKnownLength)
{
    struct Case {
        const char *name;
        bool loop;
        double xfNat;
        double si;
    };
    const Case cases[] = {
        {"loop, natural 4", true, 4.0, 2.5},
        {"no loop", false, 4.0, -1.5},
        {"natural 0.05 is unknown", true, 0.05, -1.5},
    };
    for (const Case &c : cases) {
        QVariantMap b = clip(10, 10, 1.5, 1);
        b.insert("sourceIn", 1.0); // widened by 2.5 s at speed 1: -1.5
        b.insert("loop", c.loop);
        b.insert("xfNat", c.xfNat);
        const QList<XfClip> rows = xfClipsFromList({clip(0, 10), b});
        EXPECT_NEAR(xfWindow(rows, 1).sourceIn, c.si, 1e-12) << c.name;
    }
}

TEST(ClipCrossFade, Limits)
{
    // prev (length 3) fades in itself with xfR 0.5; q has sourceIn 1 at speed 200, no loop.
    QVariantMap first = clip(0, 5);
    QVariantMap prev = clip(5, 3, 0.2, 0.5);
    QVariantMap q = clip(8, 6);
    q.insert("sourceIn", 1.0);
    q.insert("speed", 200);
    q.insert("loop", false);
    q.insert("xfNat", 20.0);
    QVariantMap r = limitsMap({first, prev, q}, 2);
    EXPECT_EQ(r.value("prev").toInt(), 1);
    EXPECT_DOUBLE_EQ(r.value("maxL").toDouble(), 0.5);
    EXPECT_DOUBLE_EQ(r.value("maxR").toDouble(), 6 - 0.04);

    struct Case {
        const char *name;
        QVariantList clips;
        int q;
        int prev;
        double maxL, maxR;
    };
    QVariantMap prevNoLoop = clip(0, 10);
    prevNoLoop.insert("loop", false);
    prevNoLoop.insert("xfNat", 12.0);
    prevNoLoop.insert("sourceIn", 1.0);
    QVariantMap nextDissolve = clip(20, 5, 2, 0);
    const Case cases[] = {
        {"no clip before", {clip(0, 10), clip(10, 10)}, 0, -1, 0, 0},
        {"q outside the list", {clip(0, 10)}, 3, -1, 0, 0},
        {"loops: only the lengths bound", {clip(0, 10), clip(10, 4)}, 1, 0, 9.96, 3.96},
        {"prev media runs out after 1 s", {prevNoLoop, clip(10, 4)}, 1, 0, 9.96, 1.0},
        {"the next dissolve uses q's tail",
         {clip(0, 10), clip(10, 10), nextDissolve},
         1,
         0,
         9.96,
         7.96},
    };
    for (const Case &c : cases) {
        const QVariantMap m = limitsMap(c.clips, c.q);
        EXPECT_EQ(m.value("prev").toInt(), c.prev) << c.name;
        EXPECT_NEAR(m.value("maxL").toDouble(), c.maxL, 1e-12) << c.name;
        EXPECT_NEAR(m.value("maxR").toDouble(), c.maxR, 1e-12) << c.name;
    }
}

TEST(ClipCrossFade, OpacityPairMakesALinearDissolve)
{
    struct Case {
        double opA, opB, k, main, ghost;
    };
    const Case cases[] = {
        {100, 100, 0.5, 100, 50}, {100, 100, 1.0, 0, 100}, {50, 100, 0.0, 50, 0},
        {100, 100, 0.0, 100, 0},  {150, -20, 0.5, 50, 0},  {80, 60, 0.25, 60 / 0.85, 15},
    };
    for (const Case &c : cases) {
        const QVariantList r = opacityList(c.opA, c.opB, c.k);
        ASSERT_EQ(r.size(), 2);
        EXPECT_NEAR(r[0].toDouble(), c.main, 1e-9) << c.opA << " " << c.opB << " " << c.k;
        EXPECT_NEAR(r[1].toDouble(), c.ghost, 1e-9) << c.opA << " " << c.opB << " " << c.k;
        // Ghost over main gives (1 - k) a + k b of the two pictures.
        const double a = qBound(0.0, c.opA / 100, 1.0), b = qBound(0.0, c.opB / 100, 1.0);
        const double mixA = r[0].toDouble() / 100 * (1 - r[1].toDouble() / 100);
        if (r[0].toDouble() < 100 - 1e-9) {
            EXPECT_NEAR(mixA, (1 - c.k) * a, 1e-9);
        }
        EXPECT_NEAR(r[1].toDouble() / 100, c.k * b, 1e-9);
    }
}

TEST(ClipCrossFade, EmptyListHasNoPair)
{
    const QVariantMap m = frameMap({}, 3.0);
    EXPECT_EQ(m.value("main").toInt(), -1);
    EXPECT_EQ(m.value("ghost").toInt(), -1);
    EXPECT_DOUBLE_EQ(m.value("k").toDouble(), 0.0);
    EXPECT_TRUE(m.value("t").toList().isEmpty());
}

} // namespace

#include "onairfakes.h"

#include "engine/compositorengine.h"
#include "engine/decklayerblock.h"
#include "qml/deckpacking.h"

#include <gtest/gtest.h>

namespace {

QVariantMap layer(const QVariantMap &over)
{
    return onairLayer("/media/a.mp4", over);
}

QString clipsText(const QVariantList &clips)
{
    return onairSnap(clips);
}

QVariantList numbers(const QVariantMap &packed)
{
    return packed.value("p").toList();
}

double slot(const QVariantMap &packed, int row, int s)
{
    return numbers(packed).value(row * kDeckSlotSize + s).toDouble();
}

struct Kind {
    const char *what;
    QVariantList layers;
    double ph;
};

QList<Kind> kinds()
{
    const QVariantMap clipA{{"src", "/media/c1.mp4"}, {"start", 0}, {"len", 4}};
    const QVariantMap clipB{{"src", "/media/c2.mp4"}, {"start", 4}, {"len", 4}, {"xfL", 1}, {"xfR", 1}};
    return {
        {"plain layer", {layer({})}, 0},
        {"transformed layer", {layer({{"px", 100}, {"py", 50}, {"sx", 50}, {"sy", 25}, {"rot", 30},
                                      {"anchorX", 10}, {"anchorY", 20}, {"op", 80}, {"blend", 2}})}, 0},
        {"hidden layer", {layer({{"vis", false}})}, 0},
        {"solo among three", {layer({}), layer({{"lsolo", true}}), layer({})}, 0},
        {"timed clip with fades, inside", {layer({{"start", 2}, {"len", 4}, {"fadeIn", 1}, {"fadeOut", 1}})}, 2.5},
        {"timed clip, outside", {layer({{"start", 2}, {"len", 4}})}, 7},
        {"speed, crop and loop", {layer({{"speed", 50}, {"cropL", 10}, {"cropT", 5}, {"cropR", 20},
                                         {"cropB", 15}, {"loop", false}, {"sourceIn", 3}})}, 0},
        {"soft edges on", {layer({{"feaOn", true}, {"feaL", 10}, {"feaT", 20}, {"feaR", 5}, {"feaB", 1}})}, 0},
        {"soft edges off", {layer({{"feaOn", false}, {"feaL", 10}})}, 0},
        {"corner pin", {layer({{"cpOn", true}, {"cp0x", 0.1}, {"cp3y", -0.2}})}, 0},
        {"adjustment layer without media", {QVariantMap{{"src", ""}, {"adj", true}, {"vis", true}}}, 0},
        {"keyframed position", {layer({{"keys", "{\"pos\":{\"on\":true,\"k\":[{\"t\":0,\"x\":0,\"y\":0},{\"t\":2,\"x\":200,\"y\":100}]}}"}})}, 1},
        {"two clips, playhead in the second", {layer({{"clips", clipsText({clipA, QVariantMap{{"src", "/media/c2.mp4"}, {"start", 5}, {"len", 3}}})}})}, 6},
        {"two clips, playhead in the gap", {layer({{"clips", clipsText({clipA, QVariantMap{{"src", "/media/c2.mp4"}, {"start", 5}, {"len", 3}}})}})}, 4.5},
        {"clip cross-fade under a second layer", {layer({{"clips", clipsText({clipA, clipB})}}), layer({})}, 4.0},
    };
}

// The interface's packer and the compositor's deck composer, fed the same layer records
// through their own surfaces, give the same block.
TEST(OnAirPackTest, MatchesTheCompositorSlotForSlot)
{
    qmlTestApplication();
    CompositorEngine engine;
    for (const Kind &k : kinds()) {
        engine.setDeckLayers(0, k.layers);
        const QVariantMap native = engine.composeDebug(0, k.ph, 1.0);
        const QVariantMap ours = DeckPacking::compositeLayers(k.layers, k.ph, 1.0);
        ASSERT_EQ(numbers(ours).size(), numbers(native).size()) << k.what;
        EXPECT_EQ(numbers(ours).size() % kDeckSlotSize, 0) << k.what;
        for (int i = 0; i < numbers(ours).size(); ++i)
            EXPECT_DOUBLE_EQ(numbers(ours)[i].toDouble(), numbers(native)[i].toDouble())
                << k.what << ": row " << i / kDeckSlotSize << " slot " << i % kDeckSlotSize;
        EXPECT_EQ(ours.value("s").toStringList(), native.value("s").toStringList()) << k.what;
        EXPECT_EQ(ours.value("fx").toList().size(), native.value("fx").toList().size()) << k.what;
    }
}

TEST(OnAirPackTest, EmptyListsPackEmpty)
{
    for (const QVariant &l : {QVariant(), QVariant(QVariantList())}) {
        const QVariantMap p = DeckPacking::compositeLayers(l.toList(), 0, 1.0);
        EXPECT_TRUE(numbers(p).isEmpty());
        EXPECT_TRUE(p.value("s").toList().isEmpty());
        EXPECT_TRUE(p.value("fx").toList().isEmpty());
        EXPECT_TRUE(p.contains("p") && p.contains("s") && p.contains("fx"));
    }
}

TEST(OnAirPackTest, RowsAndSlots)
{
    qmlTestApplication();
    // Three layers: the last layer gives the first row.
    const QVariantList three{onairLayer("/m/0.mp4"), onairLayer("/m/1.mp4"), onairLayer("/m/2.mp4")};
    const QVariantMap p3 = DeckPacking::compositeLayers(three, 0, 1.0);
    EXPECT_EQ(numbers(p3).size(), 102);
    EXPECT_EQ(p3.value("s").toStringList(), (QStringList{"/m/2.mp4", "/m/1.mp4", "/m/0.mp4"}));

    const QVariantMap hidden = DeckPacking::compositeLayers({layer({{"vis", false}})}, 0, 1.0);
    EXPECT_EQ(slot(hidden, 0, SlotVis), 0);
    EXPECT_EQ(hidden.value("s").toStringList(), QStringList{""});

    const QVariantMap solo = DeckPacking::compositeLayers(
        {layer({}), layer({{"lsolo", true}}), layer({})}, 0, 1.0);
    EXPECT_EQ(slot(solo, 0, SlotVis), 0);
    EXPECT_EQ(slot(solo, 1, SlotVis), 1);
    EXPECT_EQ(slot(solo, 2, SlotVis), 0);

    const QVariantMap fades = DeckPacking::compositeLayers(
        {layer({{"start", 2}, {"len", 4}, {"fadeIn", 1}, {"fadeOut", 1}})}, 2.5, 1.0);
    EXPECT_DOUBLE_EQ(slot(fades, 0, SlotOp), 50);
    const QVariantMap fadeOut = DeckPacking::compositeLayers(
        {layer({{"start", 2}, {"len", 4}, {"fadeIn", 1}, {"fadeOut", 1}})}, 5.75, 1.0);
    EXPECT_DOUBLE_EQ(slot(fadeOut, 0, SlotOp), 25);

    const QVariantMap gap = DeckPacking::compositeLayers(kinds()[13].layers, 4.5, 1.0);
    EXPECT_EQ(slot(gap, 0, SlotVis), 0);
    EXPECT_EQ(gap.value("s").toStringList(), QStringList{""});

    struct Speed {
        QVariant speed;
        double packed;
    };
    for (const Speed &s : {Speed{QVariant(), 1.0}, Speed{0, 1.0}, Speed{50, 0.5}}) {
        QVariantMap l = layer({});
        if (s.speed.isValid())
            l.insert("speed", s.speed);
        EXPECT_DOUBLE_EQ(slot(DeckPacking::compositeLayers({l}, 0, 1.0), 0, SlotSpeed), s.packed);
    }
    const QVariantMap crop = DeckPacking::compositeLayers(
        {layer({{"cropL", 10}, {"feaOn", false}, {"feaL", 10}, {"feaT", 10}})}, 0, 1.0);
    EXPECT_DOUBLE_EQ(slot(crop, 0, SlotCropL), 0.1);
    EXPECT_DOUBLE_EQ(slot(crop, 0, SlotFeaL), 0);
    EXPECT_DOUBLE_EQ(slot(crop, 0, SlotFeaT), 0);

    const QVariantMap adj = DeckPacking::compositeLayers(
        {QVariantMap{{"src", ""}, {"adj", true}, {"vis", true}}}, 0, 1.0);
    EXPECT_EQ(slot(adj, 0, SlotVis), 1);
    EXPECT_EQ(slot(adj, 0, SlotAdj), 1);
    EXPECT_EQ(adj.value("s").toStringList(), QStringList{""});

    // A clip cross-fade in layer 0 of two layers: layer 1's row, the main row, then the ghost.
    const QVariantMap xf = DeckPacking::compositeLayers(kinds()[14].layers, 4.0, 1.0);
    ASSERT_EQ(numbers(xf).size(), 3 * kDeckSlotSize);
    EXPECT_EQ(slot(xf, 0, SlotGhostLink), 0);
    EXPECT_EQ(slot(xf, 1, SlotGhostLink), 0);
    EXPECT_EQ(slot(xf, 2, SlotGhostLink), 2);
}

TEST(OnAirPackTest, MasterScalesOpacityOnly)
{
    const QVariantList l{layer({{"op", 80}, {"px", 10}})};
    const QVariantMap full = DeckPacking::compositeLayers(l, 0, 1.0);
    const QVariantMap half = DeckPacking::compositeLayers(l, 0, 0.5);
    for (int s = 0; s < kDeckSlotSize; ++s) {
        if (s == SlotOp)
            EXPECT_DOUBLE_EQ(slot(half, 0, s), 40);
        else
            EXPECT_DOUBLE_EQ(slot(half, 0, s), slot(full, 0, s)) << "slot " << s;
    }
}

// The logic's own entry: the video master when none is given, and the program views' blocks
// only while the render thread is off.
TEST(OnAirPackTest, LogicUsesTheVideoMasterAndTheEngineSwitch)
{
    OnAirHarness h;
    h.showctl.setProperty("videoMaster", 0.25);
    const QVariantList l{layer({})};
    EXPECT_DOUBLE_EQ(slot(h.air.compositeLayers(l, 0), 0, SlotOp), 25);
    EXPECT_DOUBLE_EQ(slot(h.air.compositeLayers(l, 0, 1.0), 0, SlotOp), 100);

    h.addCue("A");
    h.air.goCueLive(0);
    EXPECT_EQ(numbers(h.air.progBComp()).size(), kDeckSlotSize);
    EXPECT_TRUE(numbers(h.air.progAComp()).isEmpty());
    h.engineOn();
    EXPECT_TRUE(numbers(h.air.progBComp()).isEmpty());

    // The deck the editor mirrors is packed from the editor's layers.
    h.win.setProperty("engineThread", false);
    h.layers.append({{"src", "/media/ed1.mp4"}});
    h.layers.append({{"src", "/media/ed2.mp4"}});
    h.cue.setProperty("mirrorDeck", 1);
    EXPECT_EQ(h.air.progBComp().value("s").toStringList(), (QStringList{"/media/ed2.mp4", "/media/ed1.mp4"}));
    EXPECT_EQ(h.air.editComp().value("s").toStringList().size(), 2);
}

} // namespace

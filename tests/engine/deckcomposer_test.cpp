#include "engine/clipparsecache.h"
#include "engine/compositorengine.h"
#include "engine/deckcomposer.h"
#include "engine/decklayerblock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace
{

// Layer maps read as the engine surface reads the interface's layers.
DeckLayer parseDeckLayer(const QVariantMap &map)
{
    return CompositorEngine::deckLayerFromMap(map);
}

QString json(const QJsonArray &a)
{
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

// The composed block with its fx entries in the interface's form (what composeDebug shows).
struct Composition {
    QList<double> packed;
    QStringList srcs;
    QVariantList fx;
    int slotCount() const { return DeckLayerBlock::slotCount(packed); }
    DeckSlot slot(int i) const { return DeckLayerBlock::slotAt(packed, i); }
    QVariantMap entry(int fxIndex) const
    {
        return fxIndex >= 0 && fxIndex < fx.size() ? fx[fxIndex].toMap() : QVariantMap();
    }
};

Composition compose(const QList<QVariantMap> &maps, double ph)
{
    QList<DeckLayer> layers;
    for (const QVariantMap &m : maps)
        layers.append(parseDeckLayer(m));
    Composition c;
    QList<DeckFxEntry> fx;
    DeckComposer::composeDeck(layers, ph, 1.0, c.packed, c.srcs, fx);
    for (const DeckFxEntry &e : fx)
        c.fx.append(CompositorEngine::deckFxEntryMap(e));
    EXPECT_EQ(c.packed.size(), c.srcs.size() * kDeckSlotSize);
    return c;
}

// Clip 0 (0..10) then clip 1 (10..20) dissolving in with xfL 1 and xfR 1.
QString crossFadeClips()
{
    return json(
        {QJsonObject{{"src", "a.mov"}, {"start", 0}, {"len", 10}},
         QJsonObject{{"src", "b.mov"}, {"start", 10}, {"len", 10}, {"xfL", 1}, {"xfR", 1}}});
}

class DeckComposerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ClipParseCache::instance().clear();
        m_saved = DeckComposer::setServices({});
    }
    void TearDown() override { DeckComposer::setServices(m_saved); }

private:
    DeckComposerServices m_saved;
};

TEST_F(DeckComposerTest, EmptyListGivesAnEmptyBlock)
{
    QList<double> packed{1, 2, 3};
    QStringList srcs{"x"};
    QList<DeckFxEntry> fx{DeckFxEntry()};
    DeckComposer::composeDeck({}, 0.0, 1.0, packed, srcs, fx);
    EXPECT_TRUE(packed.isEmpty());
    EXPECT_TRUE(srcs.isEmpty());
    EXPECT_TRUE(fx.isEmpty());
}

TEST_F(DeckComposerTest, SlotsRunFromTheLastLayerUp)
{
    const Composition c = compose({{{"src", "top.mov"}}, {{"src", "bottom.mov"}}}, 0.0);
    EXPECT_EQ(c.srcs, QStringList({"bottom.mov", "top.mov"}));
}

TEST_F(DeckComposerTest, SlotNumbersFollowTheLayer)
{
    const Composition c = compose(
        {{{"src", "a.mov"}, {"px", 100},   {"py", 50},        {"sx", 80},      {"sy", 90},
          {"op", 60},       {"rot", 30},   {"anchorX", 50},   {"anchorY", 25}, {"blend", 1},
          {"start", 2},     {"len", 8},    {"sourceIn", 1.5}, {"loop", false}, {"speed", 0},
          {"cropL", 10},    {"cropB", 40}, {"feaOn", false},  {"feaL", 20},    {"cpOn", true},
          {"cp0x", 0.1},    {"cp3y", -0.2}}},
        3.0);
    ASSERT_EQ(c.slotCount(), 1);
    const std::pair<int, double> expected[] = {
        {SlotPx, 100},       {SlotPy, 50},     {SlotSx, 80},       {SlotSy, 90},
        {SlotOp, 60},        {SlotRot, 30},    {SlotAx, 50},       {SlotAy, 25},
        {SlotBlend, 1},      {SlotVis, 1},     {SlotClipStart, 2}, {SlotClipLen, 8},
        {SlotSourceIn, 1.5}, {SlotAdj, 0},     {SlotFxIndex, -1},  {SlotLoop, 0},
        {SlotSpeed, 1},      {SlotCropL, 0.1}, {SlotCropB, 0.4},   {SlotFeaL, 0},
        {SlotCp0x, 0.1},     {SlotCp3y, -0.2}, {SlotGhostLink, 0},
    };
    for (const auto &[index, value] : expected)
        EXPECT_NEAR(c.packed.at(index), value, 1e-12) << "index " << index;

    const Composition off = compose({{{"src", "a.mov"},
                                      {"cpOn", false},
                                      {"cp0x", 0.1},
                                      {"feaOn", true},
                                      {"feaL", 20},
                                      {"speed", -50}}},
                                    0.0);
    EXPECT_DOUBLE_EQ(off.packed.at(SlotCp0x), 0);
    EXPECT_DOUBLE_EQ(off.packed.at(SlotFeaL), 0.2);
    EXPECT_DOUBLE_EQ(off.packed.at(SlotSpeed), -0.5);
}

TEST_F(DeckComposerTest, VisibilityAndSourceAcrossTheClipWindow)
{
    struct Case {
        const char *name;
        QVariantMap layer;
        double ph;
        bool vis;
        QString src;
    };
    const QString twoClips = json({QJsonObject{{"src", "a.mov"}, {"start", 0}, {"len", 5}},
                                   QJsonObject{{"src", "b.mov"}, {"start", 8}, {"len", 5}}});
    const QVariantMap single{{"src", "s.mov"}, {"start", 5}, {"len", 10}};
    const Case cases[] = {
        {"len 0 is visible everywhere", {{"src", "s.mov"}, {"start", 5}}, -3, true, "s.mov"},
        {"before the clip", single, 4.99, false, "s.mov"},
        {"at the clip start", single, 5, true, "s.mov"},
        {"inside", single, 14.9, true, "s.mov"},
        {"at the clip end", single, 15, false, "s.mov"},
        {"switched off", {{"src", "s.mov"}, {"vis", false}}, 1, false, ""},
        {"multi-clip first", {{"clips", twoClips}}, 1, true, "a.mov"},
        {"multi-clip gap", {{"clips", twoClips}}, 6, false, ""},
        {"multi-clip second", {{"clips", twoClips}}, 9, true, "b.mov"},
        {"no source", {{"src", ""}}, 1, false, ""},
        {"adjustment without source", {{"adj", true}}, 1, true, ""},
    };
    for (const Case &c : cases) {
        const Composition r = compose({c.layer}, c.ph);
        ASSERT_EQ(r.slotCount(), 1) << c.name;
        EXPECT_EQ(r.slot(0).vis, c.vis) << c.name;
        EXPECT_EQ(r.srcs.at(0), c.src) << c.name;
    }
}

TEST_F(DeckComposerTest, SingleClipLayerUsesItsOwnValues)
{
    const QString oneClip =
        json({QJsonObject{{"src", "clip.mov"}, {"start", 50}, {"len", 1}, {"px", 1}}});
    const Composition c = compose({{{"src", "layer.mov"}, {"px", 300}, {"clips", oneClip}}}, 0);
    EXPECT_EQ(c.srcs.at(0), QStringLiteral("layer.mov"));
    EXPECT_DOUBLE_EQ(c.slot(0).px, 300);
    EXPECT_TRUE(c.slot(0).vis);
}

TEST_F(DeckComposerTest, Fades)
{
    struct Case {
        const char *name;
        double fadeIn, fadeOut, ph, op;
    };
    const Case cases[] = {
        {"fade in halfway", 2, 0, 1, 50},    {"fade in of 0.001 is none", 0.001, 0, 0.0005, 100},
        {"after the fade in", 2, 0, 3, 100}, {"fade out halfway", 0, 2, 9, 50},
        {"both", 4, 4, 2, 50 * 1.0},
    };
    for (const Case &c : cases) {
        const Composition r = compose(
            {{{"src", "a.mov"}, {"len", 10}, {"fadeIn", c.fadeIn}, {"fadeOut", c.fadeOut}}}, c.ph);
        EXPECT_NEAR(r.slot(0).op, c.op, 1e-9) << c.name;
    }
}

TEST_F(DeckComposerTest, ClipCrossFadeAddsAGhostSlot)
{
    struct Case {
        double ph;
        int slotTotal;
        double opA, opB;
        QString srcA;
    };
    const Case cases[] = {
        {7.9, 1, 100, -1, "a.mov"},
        {8.5, 2, 100, 0, "a.mov"},
        {10.0, 2, 100, 50, "a.mov"},
        {12.0, 1, 100, -1, "b.mov"},
    };
    for (const Case &c : cases) {
        const Composition r = compose({{{"clips", crossFadeClips()}}}, c.ph);
        ASSERT_EQ(r.slotCount(), c.slotTotal) << c.ph;
        EXPECT_NEAR(r.slot(0).op, c.opA, 1e-9) << c.ph;
        EXPECT_EQ(r.srcs.at(0), c.srcA) << c.ph;
        if (c.slotTotal == 2) {
            const DeckSlot ghost = r.slot(1);
            EXPECT_NEAR(ghost.op, c.opB, 1e-9) << c.ph;
            EXPECT_EQ(ghost.ghostLink, 1) << c.ph;
            EXPECT_EQ(r.srcs.at(1), QStringLiteral("b.mov")) << c.ph;
            EXPECT_TRUE(ghost.vis) << c.ph;
            // Widened windows: the ghost from 8 s for 12 s, the outgoing clip 11 s long.
            EXPECT_DOUBLE_EQ(ghost.clipStart, 8.0);
            EXPECT_DOUBLE_EQ(ghost.clipLen, 12.0);
            EXPECT_DOUBLE_EQ(r.slot(0).clipLen, 11.0);
        }
    }
}

TEST_F(DeckComposerTest, GhostSlotsComeAfterAllRegularSlots)
{
    const Composition c = compose(
        {{{"src", "top.mov"}}, {{"clips", crossFadeClips()}}, {{"src", "bottom.mov"}}}, 10.0);
    ASSERT_EQ(c.slotCount(), 4);
    EXPECT_EQ(c.srcs, QStringList({"bottom.mov", "a.mov", "top.mov", "b.mov"}));
    EXPECT_EQ(c.slot(3).ghostLink, 2);
    EXPECT_EQ(c.slot(3).parentIndex(), 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(c.slot(i).ghostLink, 0);
}

TEST_F(DeckComposerTest, SoloHidesEveryOtherLayer)
{
    const Composition c =
        compose({{{"src", "a.mov"}}, {{"src", "b.mov"}, {"lsolo", true}}, {{"src", "c.mov"}}}, 0);
    EXPECT_FALSE(c.slot(0).vis);
    EXPECT_TRUE(c.slot(1).vis);
    EXPECT_FALSE(c.slot(2).vis);
    EXPECT_EQ(c.srcs.at(0), QStringLiteral("c.mov")); // hidden by solo, still sent
}

TEST_F(DeckComposerTest, SplitLayerGetsAnEntry)
{
    const Composition c = compose({{{"src", "a.mov"}, {"split", "draft"}}}, 0);
    ASSERT_EQ(c.fx.size(), 1);
    EXPECT_EQ(c.slot(0).fxIndex, 0);
    const QVariantMap e = c.fx[0].toMap();
    EXPECT_EQ(e.value("split").toString(), QStringLiteral("draft"));
    EXPECT_TRUE(e.value("fxops").toList().isEmpty());
    EXPECT_TRUE(e.value("texts").toList().isEmpty());
    EXPECT_FALSE(e.contains("pxOk"));
}

bool proxiesOn()
{
    return true;
}

TEST_F(DeckComposerTest, ProxyMarkerOnlyForPlainFileLayers)
{
    DeckComposerServices svc;
    svc.proxiesActive = &proxiesOn;
    DeckComposer::setServices(svc);
    struct Case {
        const char *name;
        QVariantMap layer;
        bool pxOk;
    };
    const char *posKeys = R"({"pos": {"on": true, "k": [{"t": 0, "x": 1, "y": 1}]}})";
    const char *opKeys = R"({"op": {"on": true, "k": [{"t": 0, "v": 50}]}})";
    const Case cases[] = {
        {"plain file", {{"src", "/m/a.mov"}}, true},
        {"opacity keys do not matter", {{"src", "/m/a.mov"}, {"keys", opKeys}}, true},
        {"live input", {{"src", "ndi://cam"}}, false},
        {"corner pin", {{"src", "/m/a.mov"}, {"cpOn", true}}, false},
        {"position keys", {{"src", "/m/a.mov"}, {"keys", posKeys}}, false},
        {"adjustment layer", {{"src", "/m/a.mov"}, {"adj", true}}, false},
        {"split layer", {{"src", "/m/a.mov"}, {"split", "piece"}}, false},
        {"no source", {{"src", ""}}, false},
    };
    for (const Case &c : cases) {
        const Composition r = compose({c.layer}, 0);
        const QVariantMap entry = r.entry(r.slot(0).fxIndex);
        EXPECT_EQ(entry.value("pxOk").toBool(), c.pxOk) << c.name;
    }
    DeckComposer::setServices({});
    const Composition off = compose({{{"src", "/m/a.mov"}}}, 0);
    EXPECT_TRUE(off.fx.isEmpty());
}

TEST_F(DeckComposerTest, KeyframesReplaceStaticValues)
{
    const char *keys = R"({"op": {"on": true, "k": [{"t": 0, "v": 20, "ip": 2}, {"t": 4, "v": 80}]},
                           "pos": {"on": true, "k": [{"t": 0, "x": 0, "y": 0}, {"t": 4, "x": 400, "y": 40}]},
                           "rot": {"on": false, "k": [{"t": 0, "v": 45}]}})";
    struct Case {
        double ph, op, px;
    };
    const Case cases[] = {{0, 20, 0}, {3.99, 20, 399}, {4, 80, 400}, {9, 80, 400}};
    for (const Case &c : cases) {
        const Composition r = compose({{{"src", "a.mov"}, {"rot", 10}, {"keys", keys}}}, c.ph);
        EXPECT_NEAR(r.slot(0).op, c.op, 1e-9) << c.ph;
        EXPECT_NEAR(r.slot(0).px, c.px, 1e-9) << c.ph;
        EXPECT_DOUBLE_EQ(r.slot(0).rot, 10) << c.ph; // an off track keeps the static value
    }
}

const LayerIdIndex *g_seenIndex = nullptr;
int g_multyOrdinal = 0;

bool fakeBuildEffectOps(const EffectEntry &entry, double ph, EffectOp &out)
{
    g_seenIndex = DeckComposer::currentLayerIdIndex();
    if (entry.type == QLatin1String("none"))
        return false;
    if (g_seenIndex)
        g_multyOrdinal = g_seenIndex->value(QStringLiteral("L2"), -1);
    out = EffectOp();
    out.code = EffectOpCode::Edge;
    out.a1 = ph;
    return true;
}

TitleRecord fakeTitle(const EffectEntry &entry, double ph)
{
    return {QJsonObject{{"str", entry.param(QStringLiteral("text"))->text}, {"ph", ph}}};
}

TitleRecord fakeLyrics(const EffectEntry &, double, const QList<DeckLayer> &layers)
{
    return {QJsonObject{{"str", QString()},
                        {"prefetch", QJsonArray{QJsonObject{{"n", layers.size()}}}}}};
}

TEST_F(DeckComposerTest, EffectEntriesGoThroughTheServices)
{
    DeckComposerServices svc;
    svc.buildEffectOps = &fakeBuildEffectOps;
    svc.titleRecord = &fakeTitle;
    svc.lyricsRecord = &fakeLyrics;
    DeckComposer::setServices(svc);
    const char *fx = R"([{"type": "blur"}, {"type": "none"}, {"type": "glow", "on": false},
                         {"type": "text", "params": {"text": {"v": "Hello"}}}, {"type": "lyrics"}])";
    const Composition c = compose({{{"src", "a.mov"}, {"lid", "L1"}, {"fx", fx}},
                                   {{"adj", true}, {"lid", "A"}},
                                   {{"src", "b.mov"}, {"lid", "L2"}, {"fxOn", false}, {"fx", fx}},
                                   {{"src", "c.mov"}, {"lid", "L2"}}},
                                  2.5);
    EXPECT_EQ(DeckComposer::currentLayerIdIndex(), nullptr);
    EXPECT_NE(g_seenIndex, nullptr);
    EXPECT_EQ(g_multyOrdinal, 2); // the adjustment layer is not counted; the first L2 stays
    ASSERT_EQ(c.fx.size(), 1);
    EXPECT_EQ(c.slot(3).fxIndex, 0);  // the first layer is the last slot
    EXPECT_EQ(c.slot(1).fxIndex, -1); // fxOn off
    const QVariantMap e = c.fx[0].toMap();
    ASSERT_EQ(e.value("fxops").toList().size(), 1);
    EXPECT_DOUBLE_EQ(e.value("fxops").toList()[0].toMap().value("a1").toDouble(), 2.5);
    ASSERT_EQ(e.value("texts").toList().size(), 1); // the empty lyric is not drawn
    EXPECT_EQ(e.value("texts").toList()[0].toMap().value("str").toString(),
              QStringLiteral("Hello"));
    ASSERT_EQ(e.value("prefetch").toList().size(), 1);
    EXPECT_EQ(e.value("prefetch").toList()[0].toMap().value("n").toInt(), 4);
}

TEST_F(DeckComposerTest, ComposeDebugMapCarriesTheTrio)
{
    CompositorEngine engine;
    engine.setDeckLayers(0, {QVariantMap{{"src", "a.mov"}}});
    const QVariantMap m = engine.composeDebug(0, 0, 1);
    engine.setDeckLayers(0, {});
    EXPECT_EQ(m.value("p").toList().size(), kDeckSlotSize);
    EXPECT_EQ(m.value("s").toStringList(), QStringList({"a.mov"}));
    EXPECT_TRUE(m.value("fx").toList().isEmpty());
}

} // namespace

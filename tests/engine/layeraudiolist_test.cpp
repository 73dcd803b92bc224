#include "engine/clipparsecache.h"
#include "engine/compositorengine.h"
#include "engine/decklayerlists.h"
#include "engine/layeraudiolist.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace
{

DeckLayer parseDeckLayer(const QVariantMap &map)
{
    return CompositorEngine::deckLayerFromMap(map);
}

QString json(const QJsonArray &a)
{
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

QString json(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Clip 0 "a.mov" (0..10, level 0.8) then clip 1 "b.mov" (10..20, level 0.6) dissolving in over
// 9..11.
QString crossFadeClips()
{
    return json(
        QJsonArray{QJsonObject{{"src", "a.mov"}, {"start", 0}, {"len", 10}, {"volume", 0.8}},
                   QJsonObject{{"src", "b.mov"},
                               {"start", 10},
                               {"len", 10},
                               {"volume", 0.6},
                               {"xfL", 1},
                               {"xfR", 1}}});
}

QList<QVariantMap> compose(const QList<QVariantMap> &maps, double ph, double gain = 1.0,
                           bool equalPower = true)
{
    QList<DeckLayer> layers;
    for (const QVariantMap &m : maps)
        layers.append(parseDeckLayer(m));
    LayerAudioSlot stale;
    stale.asrc = QStringLiteral("stale");
    QList<LayerAudioSlot> list{stale};
    LayerAudioList::composeDeckAudio(layers, ph, gain, equalPower, list);
    QList<QVariantMap> entries;
    for (const LayerAudioSlot &slot : list)
        entries.append(CompositorEngine::audioSlotMap(slot));
    return entries;
}

double vol(const QVariantMap &e)
{
    return e.value("vol").toDouble();
}

class LayerAudioListTest : public ::testing::Test
{
protected:
    void SetUp() override { ClipParseCache::instance().clear(); }
    void TearDown() override
    {
        DeckLayerLists::instance().setDeckLayers(0, {});
        DeckLayerLists::instance().setAudioXfMix(true);
        LayerAudioList::setAudioListSink({});
    }
};

} // namespace

TEST_F(LayerAudioListTest, EmptyDeckAndUnknownListGiveNothing)
{
    EXPECT_TRUE(compose({}, 0).isEmpty());
    CompositorEngine engine;
    engine.setDeckLayers(0, {QVariantMap{{"src", "a.mov"}}});
    EXPECT_EQ(engine.composeAudioList(0, 0, 1).size(), 1);
    EXPECT_TRUE(engine.composeAudioList(7, 0, 1).isEmpty());
}

TEST_F(LayerAudioListTest, EntryCarriesTheLayersWindowAndSource)
{
    const QList<QVariantMap> e = compose({{{"src", "top.mov"}},
                                          {{"src", "v.mov"},
                                           {"start", 2},
                                           {"len", 8},
                                           {"sourceIn", 1.5},
                                           {"speed", 200},
                                           {"loop", false}}},
                                         3);
    ASSERT_EQ(e.size(), 2);
    // Last layer first, as the deck composer visits them.
    EXPECT_EQ(e[0].value("asrc").toString(), "v.mov");
    EXPECT_DOUBLE_EQ(e[0].value("acs").toDouble(), 2);
    EXPECT_DOUBLE_EQ(e[0].value("acl").toDouble(), 8);
    EXPECT_DOUBLE_EQ(e[0].value("asi").toDouble(), 1.5);
    EXPECT_DOUBLE_EQ(e[0].value("aspeed").toDouble(), 2);
    EXPECT_FALSE(e[0].value("loop").toBool());
    EXPECT_TRUE(e[0].value("aud").toBool());
    EXPECT_DOUBLE_EQ(vol(e[0]), 1);
    EXPECT_EQ(e[1].value("asrc").toString(), "top.mov");
}

TEST_F(LayerAudioListTest, SeparateAudioFileWinsOverThePicture)
{
    EXPECT_EQ(compose({{{"audioSrc", "music.wav"}}}, 0)[0].value("asrc").toString(), "music.wav");
    EXPECT_EQ(compose({{{"src", "v.mov"}, {"audioSrc", "music.wav"}}}, 0)[0].value("asrc"),
              "music.wav");
    EXPECT_EQ(compose({{}}, 0)[0].value("asrc").toString(), "");
}

TEST_F(LayerAudioListTest, UnlinkedLayerPlaysItsOwnSoundWindowAtNormalSpeed)
{
    const QVariantMap e = compose({{{"src", "v.mov"},
                                    {"audioLinked", false},
                                    {"start", 2},
                                    {"len", 8},
                                    {"sourceIn", 1},
                                    {"speed", -100},
                                    {"aStart", 4},
                                    {"aLen", 3},
                                    {"aSourceIn", 0.5}}},
                                  5)[0];
    EXPECT_DOUBLE_EQ(e.value("acs").toDouble(), 4);
    EXPECT_DOUBLE_EQ(e.value("acl").toDouble(), 3);
    EXPECT_DOUBLE_EQ(e.value("asi").toDouble(), 0.5);
    EXPECT_DOUBLE_EQ(e.value("aspeed").toDouble(), 1);
    // Backwards picture does not silence sound that is not tied to it.
    EXPECT_TRUE(e.value("aud").toBool());
}

TEST_F(LayerAudioListTest, WhatSilencesALayer)
{
    struct Case {
        const char *name;
        QList<QVariantMap> layers;
        QList<bool> sounds; // per entry, last layer first
    };
    const QList<Case> cases = {
        {"linked reverse", {{{"src", "v.mov"}, {"speed", -100}}}, {false}},
        {"switched off", {{{"src", "v.mov"}, {"audioOn", false}}}, {false}},
        {"invisible still sounds", {{{"src", "v.mov"}, {"vis", false}}}, {true}},
        {"solo elsewhere",
         {{{"src", "a.mov"}, {"lsolo", true}}, {{"src", "b.mov"}}, {{"src", "c.mov"}}},
         {false, false, true}},
    };
    for (const Case &c : cases) {
        const QList<QVariantMap> e = compose(c.layers, 1);
        ASSERT_EQ(e.size(), c.sounds.size()) << c.name;
        for (int i = 0; i < e.size(); ++i)
            EXPECT_EQ(e[i].value("aud").toBool(), c.sounds[i]) << c.name << " entry " << i;
    }
}

TEST_F(LayerAudioListTest, DeckGainBelowUnityScalesTheLevel)
{
    const QList<std::pair<double, double>> cases = {
        {0.5, 0.35}, {1.0, 0.7}, {0.9995, 0.7}, {0.0, 0.0}, {-1.0, 0.0}};
    for (const auto &[gain, expected] : cases)
        EXPECT_NEAR(vol(compose({{{"src", "v.mov"}, {"volume", 0.7}}}, 0, gain)[0]), expected,
                    1e-12)
            << "gain " << gain;
}

TEST_F(LayerAudioListTest, FadesAndKeyedLevel)
{
    const QVariantMap layer{
        {"src", "v.mov"}, {"start", 0}, {"len", 10}, {"fadeIn", 2}, {"fadeOut", 4}};
    EXPECT_NEAR(vol(compose({layer}, 1)[0]), 0.5, 1e-12);
    EXPECT_NEAR(vol(compose({layer}, 5)[0]), 1.0, 1e-12);
    EXPECT_NEAR(vol(compose({layer}, 9)[0]), 0.25, 1e-12);

    const QString keys = json(
        QJsonObject{{"vol", QJsonObject{{"on", true},
                                        {"k", QJsonArray{QJsonObject{{"t", 0}, {"v", 0}},
                                                         QJsonObject{{"t", 10}, {"v", 1}}}}}}});
    EXPECT_NEAR(vol(compose({{{"src", "v.mov"}, {"volume", 0.2}, {"keys", keys}}}, 5)[0]), 0.5,
                1e-9);
}

TEST_F(LayerAudioListTest, ClipListsTakeLevelFromTheLiveClip)
{
    const QString clips = json(QJsonArray{
        QJsonObject{{"src", "a.mov"}, {"start", 0}, {"len", 4}, {"volume", 0.5}},
        QJsonObject{
            {"src", "b.mov"}, {"start", 6}, {"len", 4}, {"volume", 0.25}, {"audioOn", false}}});
    const QVariantMap layer{{"clips", clips}, {"volume", 0.9}};
    const DeckLayer parsed = parseDeckLayer(layer);
    EXPECT_EQ(LayerAudioList::clipIndexAt(parsed, 1), 0);
    EXPECT_EQ(LayerAudioList::clipIndexAt(parsed, 7), 1);
    EXPECT_EQ(LayerAudioList::clipIndexAt(parsed, 5), 0);
    EXPECT_EQ(LayerAudioList::clipIndexAt(parseDeckLayer({{"src", "v.mov"}}), 5), -1);

    const QVariantMap first = compose({layer}, 1)[0];
    EXPECT_EQ(first.value("asrc").toString(), "a.mov");
    EXPECT_DOUBLE_EQ(vol(first), 0.5);
    EXPECT_TRUE(first.value("aud").toBool());

    const QVariantMap second = compose({layer}, 7)[0];
    EXPECT_EQ(second.value("asrc").toString(), "b.mov");
    EXPECT_DOUBLE_EQ(second.value("acs").toDouble(), 6);
    EXPECT_FALSE(second.value("aud").toBool());

    // In the gap: nothing to play, at clip 0's level.
    const QVariantMap gap = compose({layer}, 5)[0];
    EXPECT_EQ(gap.value("asrc").toString(), "");
    EXPECT_DOUBLE_EQ(vol(gap), 0.5);
}

TEST_F(LayerAudioListTest, CrossFadeGainsFollowTheLaw)
{
    const QVariantMap layer{{"clips", crossFadeClips()}};
    // The middle of the 9..11 dissolve.
    const QList<QVariantMap> power = compose({layer}, 10, 1.0, true);
    ASSERT_EQ(power.size(), 2);
    EXPECT_EQ(power[0].value("asrc").toString(), "a.mov");
    EXPECT_EQ(power[1].value("asrc").toString(), "b.mov");
    const double half = std::cos(std::numbers::pi / 4);
    EXPECT_NEAR(vol(power[0]), 0.8 * half, 1e-9);
    EXPECT_NEAR(vol(power[1]), 0.6 * half, 1e-9);
    // Both sides play over the widened cross-fade windows.
    EXPECT_DOUBLE_EQ(power[0].value("acs").toDouble(), 0);
    EXPECT_DOUBLE_EQ(power[0].value("acl").toDouble(), 11);
    // The incoming one from the start of its pre-roll second, one second before the dissolve.
    EXPECT_DOUBLE_EQ(power[1].value("acs").toDouble(), 8);
    EXPECT_DOUBLE_EQ(power[1].value("acl").toDouble(), 12);
    EXPECT_DOUBLE_EQ(power[1].value("asi").toDouble(), -2);

    const QList<QVariantMap> switched = compose({layer}, 10, 1.0, false);
    ASSERT_EQ(switched.size(), 2);
    EXPECT_DOUBLE_EQ(vol(switched[0]), 0);
    EXPECT_DOUBLE_EQ(vol(switched[1]), 0.6);

    // A quarter in, the equal-power gains keep the summed power constant.
    const QList<QVariantMap> quarter = compose({layer}, 9.5, 1.0, true);
    ASSERT_EQ(quarter.size(), 2);
    const double a = vol(quarter[0]) / 0.8;
    const double b = vol(quarter[1]) / 0.6;
    EXPECT_NEAR(a * a + b * b, 1.0, 1e-9);
    EXPECT_GT(a, b);
}

TEST_F(LayerAudioListTest, SwitchedLawHoldsTheOutgoingClipUntilTheFadeStarts)
{
    const QVariantMap layer{{"clips", crossFadeClips()}};
    // In the pre-roll second the pair is active at progress 0.
    const QList<QVariantMap> preRoll = compose({layer}, 8.5, 1.0, false);
    ASSERT_EQ(preRoll.size(), 2);
    EXPECT_DOUBLE_EQ(vol(preRoll[0]), 0.8);
    EXPECT_DOUBLE_EQ(vol(preRoll[1]), 0);
}

TEST_F(LayerAudioListTest, ListGoesToTheSinkWithTheProcessWideLaw)
{
    CompositorEngine engine;
    engine.setDeckLayers(0, {QVariantMap{{"clips", crossFadeClips()}}});
    DeckLayerLists::instance().setAudioXfMix(false);
    int calls = 0;
    QVariantList seen;
    LayerAudioList::setAudioListSink([&](int srcSel, double ph, const QList<LayerAudioSlot> &list) {
        ++calls;
        EXPECT_EQ(srcSel, 0);
        EXPECT_DOUBLE_EQ(ph, 10);
        seen.clear();
        for (const LayerAudioSlot &slot : list)
            seen.append(CompositorEngine::audioSlotMap(slot));
    });
    const QVariantList list = engine.composeAudioList(0, 10, 1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, list);
    ASSERT_EQ(list.size(), 2);
    EXPECT_DOUBLE_EQ(list[1].toMap().value("vol").toDouble(), 0.6);
}

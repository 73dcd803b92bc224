#include "engine/clipparsecache.h"
#include "engine/compositorengine.h"
#include "engine/decklayer.h"
#include "engine/decklayerlists.h"
#include "tests/engine/fakerowsource.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>

#include <gtest/gtest.h>

#include <cmath>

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

struct DeckLayerParse : ::testing::Test {
    void SetUp() override { ClipParseCache::instance().clear(); }
    void TearDown() override { ClipParseCache::instance().clear(); }
};

TEST_F(DeckLayerParse, EmptyMapGivesTheDefaults)
{
    const DeckLayer l = parseDeckLayer({});
    EXPECT_DOUBLE_EQ(l.px, 960);
    EXPECT_DOUBLE_EQ(l.py, 540);
    for (double v : {l.sx, l.sy, l.op, l.speed})
        EXPECT_DOUBLE_EQ(v, 100);
    EXPECT_DOUBLE_EQ(l.volume, 1.0);
    for (bool b : {l.loop, l.vis, l.fxOn, l.audioOn, l.audioLinked})
        EXPECT_TRUE(b);
    for (bool b : {l.lsolo, l.adj, l.feaOn, l.cpOn})
        EXPECT_FALSE(b);
    for (double v : {l.feaL, l.feaT, l.feaR, l.feaB, l.start, l.len})
        EXPECT_DOUBLE_EQ(v, 0);
    EXPECT_TRUE(l.clips.isEmpty());
    EXPECT_TRUE(l.fx.isEmpty());
    EXPECT_FALSE(l.keyPos.on);
}

TEST_F(DeckLayerParse, ValuesConvertAsVariantsDo)
{
    const DeckLayer l = parseDeckLayer({{"px", "12.5"},
                                        {"op", QVariant()},
                                        {"vis", false},
                                        {"loop", 0},
                                        {"blend", 2},
                                        {"split", "piece"},
                                        {"lid", "L1"},
                                        {"name", "ignored"},
                                        {"sx", -300}});
    EXPECT_DOUBLE_EQ(l.px, 12.5);
    EXPECT_DOUBLE_EQ(l.op, 0); // a present null reads as 0
    EXPECT_FALSE(l.vis);
    EXPECT_FALSE(l.loop);
    EXPECT_EQ(l.blend, 2);
    EXPECT_EQ(l.split, QStringLiteral("piece"));
    EXPECT_EQ(l.lid, QStringLiteral("L1"));
    EXPECT_DOUBLE_EQ(l.sx, -300); // not clamped
}

TEST_F(DeckLayerParse, KeysAndFxTexts)
{
    const DeckLayer l = parseDeckLayer(
        {{"keys", R"({"pos": {"on": true, "k": [{"t": 0, "x": 1, "y": 2}]}, "vol": {"on": true}})"},
         {"fx", R"([{"type": "blur"}])"}});
    EXPECT_TRUE(l.keyPos.active());
    EXPECT_TRUE(l.keyVol.on);
    EXPECT_FALSE(l.keyScale.on);
    ASSERT_EQ(l.fx.size(), 1);
    EXPECT_EQ(l.fx[0].type, QStringLiteral("blur"));

    for (const char *bad : {"", "[1]", "nope"})
        EXPECT_FALSE(parseDeckLayer({{"keys", bad}}).keyPos.on) << bad;
}

TEST_F(DeckLayerParse, ClipReadingAndInheritance)
{
    const QJsonArray clips{
        QJsonObject{{"src", "a.mov"}, {"start", 0}, {"len", 5}},
        QJsonObject{{"src", "b.mov"},
                    {"speed", QJsonValue::Null},
                    {"px", QJsonValue::Null},
                    {"loop", false},
                    {"blend", 1.5},
                    {"keys", ""},
                    {"fx", "[]"}},
    };
    const DeckLayer l =
        parseDeckLayer({{"px", 100},
                        {"blend", 3},
                        {"keys", R"({"op": {"on": true, "k": [{"t": 0, "v": 50}]}})"},
                        {"fx", R"([{"type": "blur"}])"},
                        {"clips", json(clips)}});
    ASSERT_EQ(l.clips.size(), 2);
    const LayerClip &a = l.clips[0];
    const LayerClip &b = l.clips[1];
    EXPECT_DOUBLE_EQ(a.speed, 100); // missing speed
    EXPECT_TRUE(a.loop);
    EXPECT_DOUBLE_EQ(a.px, 100); // inherited
    EXPECT_EQ(a.blend, 3);
    EXPECT_TRUE(a.keyOp.active());
    ASSERT_EQ(a.fx.size(), 1);
    EXPECT_DOUBLE_EQ(b.speed, 0); // null speed
    EXPECT_DOUBLE_EQ(b.px, 0);    // null px is not missing
    EXPECT_FALSE(b.loop);
    EXPECT_EQ(b.blend, 0);    // not a whole number
    EXPECT_FALSE(b.keyOp.on); // "keys": "" gives empty tracks, nothing inherited
    EXPECT_TRUE(b.fx.isEmpty());
    // Clip a inherited, so the list depends on its layer and is not cached.
    EXPECT_EQ(ClipParseCache::instance().size(), 0);

    const DeckLayer other = parseDeckLayer({{"px", 7}, {"clips", json(clips)}});
    EXPECT_DOUBLE_EQ(other.clips[0].px, 7);
}

TEST_F(DeckLayerParse, NonArrayOrEmptyClipListsGiveNoClipsAndAreNotCached)
{
    for (const char *text : {"[]", "{}", "broken", ""}) {
        EXPECT_TRUE(parseDeckLayer({{"clips", text}}).clips.isEmpty()) << text;
        EXPECT_EQ(ClipParseCache::instance().size(), 0) << text;
    }
}

QJsonObject selfContainedClip(double start)
{
    QJsonObject o{{"src", "x.mov"}, {"start", start}, {"len", 1}, {"keys", ""}, {"fx", ""}};
    for (const char *key :
         {"px",    "py",    "sx",    "sy",    "op",   "rot",  "anchorX", "anchorY", "blend",
          "cropL", "cropT", "cropR", "cropB", "feaL", "feaT", "feaR",    "feaB",    "cp0x",
          "cp0y",  "cp1x",  "cp1y",  "cp2x",  "cp2y", "cp3x", "cp3y",    "volume"})
        o.insert(QLatin1String(key), 1);
    for (const char *key : {"feaOn", "cpOn", "fxOn", "audioOn"})
        o.insert(QLatin1String(key), true);
    return o;
}

TEST_F(DeckLayerParse, SelfContainedClipListsAreCachedAndFlushedWhenFull)
{
    const QString first = json({selfContainedClip(0)});
    const DeckLayer a = parseDeckLayer({{"px", 5}, {"clips", first}});
    const DeckLayer b = parseDeckLayer({{"px", 9}, {"clips", first}});
    EXPECT_TRUE(ClipParseCache::instance().contains(first));
    EXPECT_EQ(ClipParseCache::instance().size(), 1);
    ASSERT_EQ(b.clips.size(), 1);
    EXPECT_DOUBLE_EQ(a.clips[0].px, 1);
    EXPECT_DOUBLE_EQ(b.clips[0].px, 1);

    for (int i = 1; i < ClipParseCache::kMaxEntries; ++i)
        parseDeckLayer({{"clips", json({selfContainedClip(i)})}});
    EXPECT_EQ(ClipParseCache::instance().size(), 64);
    const QString last = json({selfContainedClip(1000)});
    parseDeckLayer({{"clips", last}});
    EXPECT_EQ(ClipParseCache::instance().size(), 1);
    EXPECT_TRUE(ClipParseCache::instance().contains(last));
}

TEST_F(DeckLayerParse, OneMissingSettingMakesTheListInheriting)
{
    QJsonObject clip = selfContainedClip(0);
    clip.remove("volume");
    const QString text = json({selfContainedClip(5), clip});
    const DeckLayer l = parseDeckLayer({{"volume", 0.25}, {"clips", text}});
    EXPECT_DOUBLE_EQ(l.clips[0].volume, 1);
    EXPECT_DOUBLE_EQ(l.clips[1].volume, 0.25);
    EXPECT_FALSE(ClipParseCache::instance().contains(text));
}

TEST(DeckLayerLists, SetDeckLayersSelectsADeck)
{
    // The interface's road: the surface reads the maps into the process-wide lists.
    CompositorEngine engine;
    DeckLayerLists &lists = DeckLayerLists::instance();
    engine.setDeckLayers(1, {});
    engine.setDeckLayers(0, {QVariantMap{{"src", "a"}}, 42});
    ASSERT_EQ(lists.layerListFor(0).size(), 2);
    EXPECT_EQ(lists.layerListFor(0)[0].src, QStringLiteral("a"));
    EXPECT_DOUBLE_EQ(lists.layerListFor(0)[1].px, 960); // not a map: every default

    engine.setDeckLayers(2, {QVariantMap{{"src", "b"}}});
    engine.setDeckLayers(-1, {QVariantMap{{"src", "b"}}});
    EXPECT_EQ(lists.layerListFor(0).size(), 2);
    EXPECT_TRUE(lists.layerListFor(1).isEmpty());
    for (int sel : {3, -1})
        EXPECT_TRUE(lists.layerListFor(sel).isEmpty()) << sel;

    engine.setDeckLayers(0, {});
    EXPECT_TRUE(lists.layerListFor(0).isEmpty());
}

TEST(DeckLayerLists, ComposeForUnknownSelectorIsEmpty)
{
    DeckLayerLists lists;
    lists.setDeckLayers(1, {parseDeckLayer({{"src", "a.mov"}})});
    DeckLayerBlock block;
    lists.composeFor(1, 0.0, 1.0, block);
    EXPECT_EQ(block.slotCount(), 1);
    for (int sel : {3, -1}) {
        lists.composeFor(sel, 0.0, 1.0, block);
        EXPECT_TRUE(block.packed.isEmpty()) << sel;
        EXPECT_TRUE(block.srcs.isEmpty()) << sel;
        EXPECT_TRUE(block.fx.isEmpty()) << sel;
    }
}

TEST(DeckLayerLists, MasterIsClamped)
{
    const std::pair<double, double> cases[] = {
        {1.7, 1.0}, {-0.2, 0.0}, {0.4, 0.4}, {std::nan(""), 0.0}};
    for (const auto &[in, out] : cases)
        EXPECT_DOUBLE_EQ(DeckLayerLists::clampMaster(in), out) << in;
}

TEST(DeckLayerLists, EditorListWithoutARowModel)
{
    DeckLayerLists lists;
    EXPECT_TRUE(lists.layerListFor(2).isEmpty());
    EXPECT_TRUE(lists.editorDirty()); // a model attached later is read at once
    EXPECT_TRUE(lists.audioXfMix());
    lists.setAudioXfMix(false);
    EXPECT_FALSE(lists.audioXfMix());

    // The surface reads only a RowSource's rows: any other object leaves the list unread.
    CompositorEngine engine;
    QObject notAModel;
    engine.setEditorModel(&notAModel);
    EXPECT_TRUE(DeckLayerLists::instance().layerListFor(2).isEmpty());
    EXPECT_TRUE(DeckLayerLists::instance().editorDirty());
    engine.setEditorModel(nullptr);
}

TEST(DeckLayerLists, EditorRowsAreReadOnceEachTimeTheyAreTouched)
{
    DeckLayerLists lists;
    int reads = 0;
    bool readable = false;
    lists.setEditorRows([&]() -> std::optional<QList<DeckLayer>> {
        if (!readable)
            return std::nullopt;
        ++reads;
        return QList<DeckLayer>{parseDeckLayer({{"src", "e.mov"}})};
    });
    EXPECT_TRUE(lists.layerListFor(2).isEmpty()) << "a model that cannot be read gives nothing";
    EXPECT_TRUE(lists.editorDirty());
    readable = true;
    ASSERT_EQ(lists.layerListFor(2).size(), 1);
    EXPECT_EQ(lists.layerListFor(2)[0].src, QStringLiteral("e.mov"));
    EXPECT_EQ(reads, 1) << "a clean list is not read again";
    lists.editorTouched();
    lists.layerListFor(2);
    EXPECT_EQ(reads, 2);
}

TEST(DeckLayerLists, EditorListIsReadFromARowSourceWhenTouched)
{
    FakeRowSource model;
    model.list = {QVariantMap{{"lid", "a"}, {"src", "a.mov"}},
                  QVariantMap{{"lid", "b"}, {"src", "b.mov"}}};
    DeckLayerLists lists;
    lists.setEditorModel(&model);
    ASSERT_EQ(lists.layerListFor(2).size(), 2);
    EXPECT_EQ(lists.layerListFor(2)[1].lid, QStringLiteral("b"));
    EXPECT_EQ(lists.layerListFor(2)[1].src, QStringLiteral("b.mov"));
    EXPECT_FALSE(lists.editorDirty());

    // Edits are read only once the editor says it touched the model.
    model.list.append(QVariantMap{{"lid", "c"}});
    EXPECT_EQ(lists.layerListFor(2).size(), 2);
    lists.editorTouched();
    ASSERT_EQ(lists.layerListFor(2).size(), 3);
    EXPECT_EQ(lists.layerListFor(2)[2].lid, QStringLiteral("c"));

    // A model that is gone leaves the last list in place.
    {
        FakeRowSource shortLived;
        lists.setEditorModel(&shortLived);
    }
    EXPECT_EQ(lists.layerListFor(2).size(), 3);
    EXPECT_TRUE(lists.editorDirty());
}

} // namespace

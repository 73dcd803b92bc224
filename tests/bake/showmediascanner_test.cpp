#include "bake/showmediascanner.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace
{

QJsonObject layer(const QString &src, double px, double py, QJsonObject extra = {})
{
    extra["src"] = src;
    extra["px"] = px;
    extra["py"] = py;
    return extra;
}

QJsonObject cue(const QJsonArray &layers)
{
    return {{"snap", QString::fromUtf8(QJsonDocument(layers).toJson(QJsonDocument::Compact))}};
}

// Canvas 640 x 720: A1 and A2 (switched off) on NODE_A's output, B1 on NODE_B's, M1 on the
// master's.
QJsonObject show(const QJsonArray &cues, QJsonObject extra = {})
{
    const auto slice = [](const char *name, int x, int y, int disp) {
        return QJsonObject{{"name", name}, {"sx", x},   {"sy", y},
                           {"sw", 320},    {"sh", 360}, {"disp", disp}};
    };
    QJsonObject a2 = slice("A2", 0, 360, 0);
    a2["en"] = false;
    extra["comp"] = QJsonObject{{"w", 640}, {"h", 720}};
    extra["displays"] = QJsonArray{QJsonObject{{"name", "OUT A"}, {"nodeOwner", "NODE_A"}},
                                   QJsonObject{{"name", "OUT B"}, {"nodeOwner", "NODE_B"}},
                                   QJsonObject{{"name", "OUT M"}}};
    extra["slices"] =
        QJsonArray{slice("A1", 0, 0, 0), a2, slice("B1", 320, 0, 1), slice("M1", 320, 360, 2)};
    extra["layerCues"] = cues;
    return extra;
}

const MediaSizeOf knownSizes = [](const QString &path) {
    return path.contains("unknown") ? QSize() : QSize(320, 360);
};

TEST(ShowMediaScanner, EachNodeSkipsWhatOnlyOthersShow)
{
    const QJsonObject s = show(
        {cue({layer("media/p_A1.mov", 0, 0), layer("media/p_A2.mov", 0, 360),
              layer("media/p_B1.mov", 320, 0), layer("media/p_M.mov", 320, 360),
              layer("media/C1_DRAFT.mov", 0, 0, {{"split", "draft"}, {"sx", 200}, {"sy", 200}})})});
    EXPECT_EQ(zmNodeSkipSrcs(s, "NODE_A", knownSizes),
              (QStringList{"media/C1_DRAFT.mov", "media/p_B1.mov", "media/p_M.mov"}));
    EXPECT_EQ(
        zmNodeSkipSrcs(s, "NODE_B", knownSizes),
        (QStringList{"media/C1_DRAFT.mov", "media/p_A1.mov", "media/p_A2.mov", "media/p_M.mov"}));
    EXPECT_EQ(zmMasterProxySrcs(s, knownSizes), (QStringList{"media/C1_DRAFT.mov", "media/p_A1.mov",
                                                             "media/p_A2.mov", "media/p_B1.mov"}));
    EXPECT_TRUE(zmNodeSkipSrcs(s, "NODE_X", knownSizes).isEmpty());
    EXPECT_TRUE(zmNodeSkipSrcs(s, "", knownSizes).isEmpty());
}

TEST(ShowMediaScanner, WhatTheScanCannotPlaceIsNeeded)
{
    const QJsonArray onB{
        layer("media/keys.mov", 320, 0, {{"keys", R"({"px":{"on":true}})"}}),
        layer("media/fx.mov", 320, 0, {{"fx", R"([{"id":"blur"}])"}}),
        layer("media/other.mov", 320, 0),
        layer("media/unknown.mov", 320, 0),
        layer("media/pic.mov", 320, 0, {{"audioSrc", "media/sound.wav"}}),
        layer("media/ignored.mov", 320, 0, {{"clips", R"([{"src":"media/clipA.mov"}])"}}),
        layer("ndi://camera", 320, 0),
        layer("ISF:noise", 320, 0),
        layer("media/thumbed.mov", 320, 0),
        layer("media/Clip.mov", 320, 0),
        layer("media/edge.mov", 320, 0),
    };
    QJsonObject withThumb = cue(onB);
    withThumb["thumb"] = "media/thumbed.mov";
    const QJsonArray onA{layer("MEDIA/clip.mov", 0, 0),
                         layer("media/pic2.mov", 0, 0, {{"audioSrc", "media/sound.wav"}})};
    const QJsonObject s = show({withThumb, cue(onA)}, {{"matrix", QJsonArray{"media/OTHER.mov"}},
                                                       {"media", QJsonArray{"media/edge.mov"}}});
    const QStringList skipped = zmNodeSkipSrcs(s, "NODE_A", knownSizes);
    EXPECT_EQ(skipped, (QStringList{"media/edge.mov", "media/pic.mov", "media/thumbed.mov"}));
}

TEST(ShowMediaScanner, SpellingsAndEdges)
{
    // The same file on B1 and on M1 is listed once, in the spelling seen last; a box that only
    // shares A1's edge does not touch it.
    const QJsonObject s =
        show({cue({layer("media/X.mov", 320, 0), layer("Media/x.mov", 320, 360)})});
    EXPECT_EQ(zmNodeSkipSrcs(s, "NODE_A", knownSizes), QStringList{"Media/x.mov"});
    EXPECT_EQ(showNodeOwners(QJsonObject{
                  {"displays", QJsonArray{QJsonObject{{"nodeOwner", "NODE_A"}}, QJsonObject{},
                                          QJsonObject{{"nodeOwner", "NODE_B"}},
                                          QJsonObject{{"nodeOwner", "NODE_A"}}}}}),
              (QStringList{"NODE_A", "NODE_B"}));
}

TEST(ShowMediaScanner, EmbeddedTextsAndKeys)
{
    EXPECT_TRUE(parseEmbeddedJson(" [1] ").isArray());
    EXPECT_TRUE(parseEmbeddedJson("{").isNull());
    EXPECT_TRUE(parseEmbeddedJson("[broken").isNull());
    EXPECT_TRUE(parseEmbeddedJson("12").isNull());
    EXPECT_FALSE(layerKeysAnimate(""));
    EXPECT_FALSE(layerKeysAnimate("{}"));
    EXPECT_FALSE(layerKeysAnimate(R"({"px":{"on":false}})"));
    EXPECT_TRUE(layerKeysAnimate("not json"));
    EXPECT_FALSE(layerHasEffects({{"fx", " [] "}}));
    EXPECT_FALSE(layerHasEffects({{"fx", "[1]"}, {"fxOn", false}}));
    EXPECT_TRUE(layerHasEffects({{"fx", "[1]"}}));
    EXPECT_FALSE(isLocalMediaPath(""));
    EXPECT_FALSE(isLocalMediaPath("Isf:x"));
    EXPECT_TRUE(isLocalMediaPath("media/a.mov"));
}

} // namespace

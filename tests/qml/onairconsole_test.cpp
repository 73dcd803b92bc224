#include "onairfakes.h"

#include <gtest/gtest.h>

namespace {

class OnAirConsoleTest : public ::testing::Test, public OnAirHarness
{
protected:
    // Cue A on air with two layers; layer 0 has a link flag and one effect with a parameter.
    void SetUp() override
    {
        const QString fx = onairSnap({QVariantMap{{"type", "blur"}, {"on", true},
                                                  {"params", QVariantMap{{"amt", QVariantMap{{"v", 1}}}}}}});
        addCue("A", {{"snap", onairSnap({onairLayer("/m/0.mp4", {{"link", true}, {"fx", fx}}),
                                         onairLayer("/m/1.mp4", {{"audioOn", true}})})}});
        air.goCueLive(0);
        cue.setProperty("editMode", true);
        tline.setProperty("selectedLayer", 0);
    }
    QVariantMap airLayer(int i) const { return air.deck1L().value(i).toMap(); }
};

TEST_F(OnAirConsoleTest, ValuesAndPresses)
{
    struct Case {
        const char *what;
        const char *act;
        const char *arg;
        int type;
        double val;
        const char *field;
        QVariant want; // invalid: unchanged
    };
    const Case cases[] = {
        {"fader at 64 of 127 sets opacity 50", "layer.opsel", "", 1, 64, "op", 50},
        {"DMX at 255 sets 100", "layer.opsel", "", 3, 255, "op", 100},
        {"volume at full scale is 1.5", "layer.volsel", "", 1, 127, "volume", 1.5},
        {"volume from a DMX channel", "layer.volsel", "", 3, 85, "volume", 0.5},
        {"transform x from low to high", "layer.tf", "px|0|1920", 1, 127, "px", 1920},
        {"anchor shorthand", "layer.tf", "ax|-50|50", 3, 0, "anchorX", -50},
        {"transform without its range does nothing", "layer.tf", "px|0", 1, 127, "px", QVariant()},
        {"transform with a bad number does nothing", "layer.tf", "px|a|b", 1, 127, "px", QVariant()},
        {"note-off does not toggle visibility", "layer.vis", "", 0, 0, "vis", QVariant()},
        {"note-on toggles visibility", "layer.vis", "", 0, 100, "vis", false},
        {"controller below 64 is no press", "layer.solo", "", 1, 63, "lsolo", QVariant()},
        {"controller at 64 is a press", "layer.solo", "", 1, 64, "lsolo", true},
        {"DMX below 128 is no press", "layer.mute", "", 3, 127, "audioOn", QVariant()},
        {"DMX at 128 toggles sound (absent counts on)", "layer.mute", "", 3, 128, "audioOn", false},
    };
    for (const Case &c : cases) {
        OnAirHarness h;
        h.addCue("A", {{"snap", onairSnap({onairLayer("/m/0.mp4", {{"link", true}})})}});
        h.air.goCueLive(0);
        h.cue.setProperty("editMode", true);
        const QVariantMap before = h.air.deck1L().value(0).toMap();
        QmlLogCapture log;
        h.air.airConsoleAct(c.act, c.arg, c.type, c.val);
        const QVariantMap after = h.air.deck1L().value(0).toMap();
        if (!c.want.isValid()) {
            EXPECT_EQ(after, before) << c.what;
            EXPECT_TRUE(log.matching("[edit] console").isEmpty()) << c.what;
            continue;
        }
        EXPECT_EQ(after.value(c.field).toDouble(), c.want.toDouble()) << c.what;
        EXPECT_EQ(log.matching("[edit] console "),
                  QStringList{QStringLiteral("[edit] console %1 -> the air (layer 1), the EDIT "
                                             "sandbox is untouched").arg(c.act)})
            << c.what;
    }
}

TEST_F(OnAirConsoleTest, LinkedScaleMovesBoth)
{
    air.airConsoleAct("layer.tf", "sx|0|200", 1, 127);
    EXPECT_EQ(airLayer(0).value("sx").toDouble(), 200);
    EXPECT_EQ(airLayer(0).value("sy").toDouble(), 200);
    tline.setProperty("selectedLayer", 1);
    air.airConsoleAct("layer.tf", "sx|0|200", 1, 127);
    EXPECT_EQ(airLayer(1).value("sx").toDouble(), 200);
    EXPECT_EQ(airLayer(1).value("sy").toDouble(), 100) << "no link";
}

TEST_F(OnAirConsoleTest, EffectsOfTheAirLayer)
{
    air.airConsoleAct("fx.param", "0|0|amt|0|10", 1, 127);
    const auto fxOf = [&](int li) {
        return QmlCall::parseJson(airLayer(li).value("fx").toString())->toVariant().toList();
    };
    EXPECT_EQ(fxOf(0)[0].toMap().value("params").toMap().value("amt").toMap().value("v").toDouble(), 10);
    air.airConsoleAct("fx.on", "0|0", 0, 0);
    EXPECT_TRUE(fxOf(0)[0].toMap().value("on").toBool()) << "a release does not toggle";
    air.airConsoleAct("fx.on", "0|0", 0, 127);
    EXPECT_FALSE(fxOf(0)[0].toMap().value("on").toBool());
    EXPECT_FALSE(air.airLayerPatch(0, {{"v", 1}}, 0, "nope")) << "no such parameter";
    EXPECT_FALSE(air.airLayerPatch(0, {}, 3, QVariant())) << "no such effect";
    EXPECT_FALSE(air.airLayerPatch(5, {{"op", 1}})) << "no such layer";
}

TEST_F(OnAirConsoleTest, MissingLayerAndOtherButtons)
{
    tline.setProperty("selectedLayer", 4);
    QmlLogCapture log;
    const QVariantList before = air.deck1L();
    air.airConsoleAct("layer.opsel", "", 1, 100);
    air.airConsoleAct("layer.vis", "", 0, 100);
    air.airConsoleAct("layer.toslice", "", 0, 100);
    EXPECT_EQ(air.deck1L(), before);
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_TRUE(journalOf("editRules.refuse").isEmpty());

    tline.setProperty("selectedLayer", 0);
    air.airConsoleAct("layer.togroup", "", 0, 0);
    EXPECT_TRUE(journalOf("editRules.refuse").isEmpty()) << "a release is no press";
    air.airConsoleAct("layer.togroup", "", 0, 100);
    EXPECT_EQ(journalOf("editRules.refuse"),
              QStringList{"editRules.refuse(This console button works in PROGRAM (in EDIT the "
                          "console drives the air: opacity, volume, transform, effects, visible, "
                          "solo, mute))"});
}

TEST_F(OnAirConsoleTest, PatchGoesIntoTheClipUnderThePlayhead)
{
    OnAirHarness h;
    const QVariantList clips{QVariantMap{{"src", "/m/c1.mp4"}, {"start", 0}, {"len", 4}},
                             QVariantMap{{"src", "/m/c2.mp4"}, {"start", 4}, {"len", 4}}};
    h.addCue("A", {{"dur", 8}, {"snap", onairSnap({onairLayer("/m/c1.mp4", {{"clips", onairSnap(clips)}})})}});
    h.air.goCueLive(0);
    const auto clipsOf = [&] {
        return QmlCall::parseJson(h.air.deck1L()[0].toMap().value("clips").toString())->toVariant().toList();
    };
    // Playhead in the second clip: only that clip changes.
    h.air.setDeck1Ph(5);
    EXPECT_TRUE(h.air.airLayerPatch(0, {{"op", 40}}));
    EXPECT_EQ(clipsOf()[1].toMap().value("op").toDouble(), 40);
    EXPECT_FALSE(clipsOf()[0].toMap().contains("op"));
    EXPECT_EQ(h.air.deck1L()[0].toMap().value("op").toDouble(), 100);
    // In the first: the clip and the layer record.
    h.air.setDeck1Ph(1);
    EXPECT_TRUE(h.air.airLayerPatch(0, {{"op", 30}}));
    EXPECT_EQ(clipsOf()[0].toMap().value("op").toDouble(), 30);
    EXPECT_EQ(h.air.deck1L()[0].toMap().value("op").toDouble(), 30);
    // Visibility is the layer's own, wherever the playhead is.
    h.air.setDeck1Ph(5);
    EXPECT_TRUE(h.air.airLayerPatch(0, {{"vis", false}}));
    EXPECT_FALSE(h.air.deck1L()[0].toMap().value("vis").toBool());
    EXPECT_FALSE(clipsOf()[1].toMap().contains("vis"));
    EXPECT_EQ(h.sink.layers[1], h.air.deck1L()) << "the change reached the compositor";
}

} // namespace

#include "onairfakes.h"

#include <gtest/gtest.h>

namespace {

class OnAirProgramTest : public ::testing::Test, public OnAirHarness
{
protected:
    void editMode(bool on) { cue.setProperty("editMode", on); }
    bool inEdit() const { return cue.property("editMode").toBool(); }
};

TEST_F(OnAirProgramTest, EnterProgramBindsTheEditorToTheAirDeck)
{
    addCue("A", {{"markers", "[{\"t\":2,\"name\":\"m\"}]"}});
    editMode(true);
    air.goCueLive(0); // a GO in EDIT leaves the editor in EDIT
    EXPECT_TRUE(inEdit());
    EXPECT_EQ(air.progLive(), -1);
    journal.clear();
    EXPECT_TRUE(air.enterProgram());
    EXPECT_FALSE(inEdit());
    EXPECT_EQ(air.progLive(), 1);
    EXPECT_EQ(cuelist.property("curCue").toInt(), 0);
    EXPECT_EQ(tline.property("tlMarkers").toList().size(), 1);
    EXPECT_EQ(tline.property("mkRev").toInt(), 1);
    EXPECT_TRUE(journal.contains("cuelist.applyLayersToModel([1],false)"));
    EXPECT_TRUE(history.property("undoStack").toStringList().isEmpty());
    EXPECT_TRUE(journal.contains("history.histSync()"));
    EXPECT_EQ(project.property("docQuiet").toInt(), 0) << "the quiet section ended";
}

TEST_F(OnAirProgramTest, EnterProgramWithNothingOnAirStartsAnEmptyCue)
{
    editMode(true);
    EXPECT_TRUE(air.enterProgram());
    EXPECT_FALSE(inEdit());
    EXPECT_EQ(air.progLive(), -1);
    EXPECT_TRUE(journal.contains("cuelist.newCue()"));
    EXPECT_EQ(effects.property("fxStructRev").toInt(), 1);
}

TEST_F(OnAirProgramTest, UnsavedEditWorkIsAskedAboutFirst)
{
    editMode(true);
    cue.answers["editUnsaved"] = true;
    EXPECT_FALSE(air.enterProgram());
    EXPECT_TRUE(inEdit());
    EXPECT_TRUE(journal.contains("project.tlAskArm(editleave)"));
    EXPECT_FALSE(journal.contains("cuelist.newCue()"));
    EXPECT_TRUE(air.enterProgram(true)) << "the answer's follow-up";
    EXPECT_FALSE(inEdit());
}

TEST_F(OnAirProgramTest, EditIsRefusedUnderShowMode)
{
    addCue("A");
    air.goCueLive(0);
    const QString why = "SHOW MODE is on - unlock the show to prepare cues in EDIT";
    editRules.answers["whyNot"] = why;
    const QVariantList air1 = air.deck1L();
    EXPECT_FALSE(air.exitProgram());
    EXPECT_FALSE(inEdit());
    EXPECT_TRUE(journal.contains("editRules.refuse(" + why + ")"));
    EXPECT_EQ(air.progLive(), 1);
    EXPECT_EQ(air.deck1L(), air1);
}

TEST_F(OnAirProgramTest, EditKeepsWhatTheEditorShowedOnAir)
{
    addCue("A");
    air.goCueLive(0);
    // An edit made in PROGRAM: the editor now holds two layers.
    editorSnap = onairSnap({onairLayer("/media/x.mp4"), onairLayer("/media/y.mp4")});
    QmlLogCapture log;
    EXPECT_TRUE(air.exitProgram());
    EXPECT_TRUE(inEdit());
    EXPECT_EQ(air.progLive(), -1);
    EXPECT_EQ(air.deck1L().size(), 2);
    EXPECT_EQ(sink.layers[1].size(), 2);
    EXPECT_TRUE(journal.contains("cuelist.newCue()"));
    EXPECT_EQ(log.matching("[edit] EDIT: "),
              QStringList{"[edit] EDIT: empty sandbox - the air keeps playing"});
    EXPECT_TRUE(air.exitProgram()) << "already in EDIT";
}

TEST_F(OnAirProgramTest, TakeIsRefusedInEdit)
{
    editMode(true);
    air.takeToProgram();
    EXPECT_TRUE(journal.contains(
        "editRules.refuse(TAKE works in PROGRAM - in EDIT the air is not touched. GO the cue, or "
        "go back to PROGRAM)"));
    EXPECT_EQ(air.airGen(), 0);
    EXPECT_TRUE(air.deck1L().isEmpty());
}

TEST_F(OnAirProgramTest, TakeCutsTheEditorOnAirLooping)
{
    addCue("A");
    air.goCueLive(0);
    cue.setProperty("airMuted", true);
    editorSnap = onairSnap({onairLayer("/media/free.mp4")});
    cue.setProperty("playhead", 3.5);
    cue.setProperty("playing", true);
    const int gen = air.airGen();
    const int epoch = air.deck0Epoch();
    air.takeToProgram();
    EXPECT_EQ(air.live(), 0);
    EXPECT_EQ(air.deck0L()[0].toMap().value("src").toString(), "/media/free.mp4");
    EXPECT_EQ(air.deck0OnEnd(), 1);
    EXPECT_DOUBLE_EQ(air.deck0Ph(), 3.5);
    EXPECT_TRUE(air.deck0Play());
    EXPECT_EQ(air.deck0Epoch(), epoch + 1);
    EXPECT_EQ(air.progLayerCue(), -1) << "what is on air is no cue";
    EXPECT_EQ(air.airGen(), gen + 1);
    EXPECT_EQ(air.progLive(), 0);
    EXPECT_TRUE(air.deck1L().isEmpty());
    EXPECT_FALSE(cue.property("airMuted").toBool());
    EXPECT_TRUE(journalOf("win.logShowEvent").size() == 1) << "TAKE writes no show-log line";
}

TEST_F(OnAirProgramTest, TakeCancelsATransitionWaitingForItsStart)
{
    engineOn();
    net.answers["netSyncStartWanted"] = true;
    addCue("A");
    addCue("B", {{"transition", 1}, {"transDur", 1}});
    air.goCueLive(0);
    advance(500);
    air.goCueLive(1);
    ASSERT_TRUE(air.xfadeDelayTimer()->running());
    editorSnap = onairSnap({onairLayer("/media/free.mp4")});
    air.takeToProgram();
    EXPECT_FALSE(air.transitioning());
    EXPECT_FALSE(air.xfadeDelayTimer()->running());
    const int d = air.live();
    advance(2000);
    EXPECT_EQ(air.live(), d);
    EXPECT_FALSE(air.transitioning());
    EXPECT_EQ((d == 0 ? air.deck0L() : air.deck1L())[0].toMap().value("src").toString(),
              "/media/free.mp4");
}

TEST_F(OnAirProgramTest, ViewTransportInProgram)
{
    addCue("A", {{"dur", 20}});
    air.goCueLive(0);
    const int epoch = air.deck1Epoch();
    air.setViewPh(7);
    EXPECT_DOUBLE_EQ(air.viewPh(), 7);
    EXPECT_EQ(air.deck1Epoch(), epoch + 1) << "a seek moves the compositor";
    air.setViewPh(-3);
    EXPECT_DOUBLE_EQ(air.deck1Ph(), 0);
    air.setViewPlaying(false);
    EXPECT_FALSE(air.viewPlaying());
    EXPECT_EQ(air.deck1Epoch(), epoch + 2) << "pause keeps the compositor's position";
    cue.setProperty("airMuted", true);
    air.setViewPlaying(true);
    EXPECT_TRUE(air.deck1Play());
    EXPECT_FALSE(cue.property("airMuted").toBool());
    EXPECT_DOUBLE_EQ(air.viewLen(), 20);
    air.setViewLen(0.5);
    EXPECT_DOUBLE_EQ(air.deck1Len(), 1);
    // With a marker cue, the length goes to the cue.
    tline.answers["mkAirCue"] = 0;
    air.setViewLen(12);
    EXPECT_TRUE(journal.contains("cuelist.setCueDur(0,12)"));
}

TEST_F(OnAirProgramTest, ViewTransportInEdit)
{
    editMode(true);
    cue.setProperty("playing", true);
    cue.setProperty("playhead", 9.0);
    EXPECT_TRUE(air.viewPlaying());
    EXPECT_DOUBLE_EQ(air.viewPh(), 9);
    air.setViewLen(0.5);
    EXPECT_DOUBLE_EQ(cue.property("tlDuration").toDouble(), 1);
    EXPECT_FALSE(cue.property("tlDurationAuto").toBool());
    EXPECT_DOUBLE_EQ(cue.property("playhead").toDouble(), 1) << "pulled back to the length";
    cuelist.setProperty("curCue", 0);
    addCue("A");
    air.setViewLen(4);
    EXPECT_TRUE(journal.contains("cuelist.setCueDur(0,4)"));
    tline.setProperty("tlMarkers", QVariantList{QVariantMap{{"t", 1}}});
    EXPECT_EQ(air.viewMarkers().size(), 1);
    EXPECT_EQ(air.mkStripModel().size(), 1);
}

TEST_F(OnAirProgramTest, SmoothedPlayheadGlidesAndJumps)
{
    editMode(true);
    cue.setProperty("playing", true);
    cue.setProperty("playhead", 1.0);
    air.phViewTick(0.016);
    EXPECT_DOUBLE_EQ(air.phView(), 1.0) << "far from the target: straight there";
    // The target holds while frames pass: the view runs on, never backwards.
    double last = air.phView();
    for (int i = 0; i < 5; ++i) {
        air.phViewTick(0.016);
        EXPECT_GE(air.phView(), last);
        last = air.phView();
    }
    EXPECT_GT(last, 1.0);
    EXPECT_LT(last, 1.0 + 5 * 0.016) << "it glides, slower than the frames pass";
    cue.setProperty("playhead", 5.0);
    air.phViewTick(0.016);
    EXPECT_DOUBLE_EQ(air.phView(), 5.0) << "a seek of more than 0.25 s jumps";
    cue.setProperty("playing", false);
    cue.setProperty("playhead", 4.9);
    air.phViewTick(0.016);
    EXPECT_DOUBLE_EQ(air.phView(), 4.9) << "stopped: exactly the playhead";
}

TEST_F(OnAirProgramTest, KeptEditWorkComesBack)
{
    addCue("A");
    addCue("B");
    editMode(true);
    cuelist.setProperty("curCue", 1);
    cue.answers["editUnsaved"] = true;
    editorSnap = onairSnap({onairLayer("/media/draft.mp4")});
    tline.setProperty("tlMarkers", QVariantList{QVariantMap{{"t", 3}}});
    cue.setProperty("tlDuration", 14.0);
    air.editStashKeep();
    const QVariantMap rec = cue.property("editStash").toMap();
    EXPECT_EQ(rec.value("cid").toString(), "CB");
    EXPECT_EQ(rec.value("dur").toDouble(), 14.0);
    EXPECT_TRUE(air.enterProgram(true));

    editorSnap = "[]";
    tline.setProperty("tlMarkers", QVariantList());
    cue.setProperty("tlDuration", 30.0);
    EXPECT_TRUE(air.exitProgram());
    EXPECT_TRUE(journal.contains("cuelist.applyLayersToModel([1],false)"));
    EXPECT_EQ(cuelist.property("curCue").toInt(), 1);
    EXPECT_DOUBLE_EQ(cue.property("tlDuration").toDouble(), 14.0);
    EXPECT_EQ(tline.property("tlMarkers").toList().size(), 1);
    EXPECT_TRUE(journal.contains("tline.selectLayer(0)"));
    EXPECT_TRUE(QmlCall::isNone(cue.property("editStash")));
}

TEST_F(OnAirProgramTest, KeptWorkOfTheCueOnAirIsDropped)
{
    addCue("A");
    editMode(true);
    cuelist.setProperty("curCue", 0);
    cue.answers["editUnsaved"] = true;
    air.editStashKeep();
    air.enterProgram(true);
    air.goCueLive(0);
    editRules.answers["onAir"] = true;
    QmlLogCapture log;
    EXPECT_FALSE(air.editStashRestore());
    EXPECT_EQ(log.matching("[edit] kept").size(), 1);
}

TEST_F(OnAirProgramTest, GoOfTheCueOpenInEditPlaysItsEditVersion)
{
    addCue("A");
    editMode(true);
    cuelist.setProperty("curCue", 0);
    cuelist.setProperty("cueDirty", true);
    editorSnap = onairSnap({onairLayer("/media/e1.mp4"), onairLayer("/media/e2.mp4")});
    QmlLogCapture log;
    air.goCueLive(0);
    EXPECT_EQ(air.deck1L().size(), 2);
    EXPECT_EQ(log.matching("[edit] GO of cue "),
              QStringList{"[edit] GO of cue 1-01 open in EDIT: its EDIT version goes on air "
                          "(unsaved - nodes play the saved one)"});
}

TEST_F(OnAirProgramTest, LayerRevisionTouchesTheEditorCopy)
{
    int strips = 0;
    int comps = 0;
    QObject::connect(&air, &OnAirLogic::mkStripModelChanged, [&] { ++strips; });
    QObject::connect(&air, &OnAirLogic::editCompChanged, [&] { ++comps; });
    const int before = sink.touched;
    tline.setProperty("layRev", 1);
    tline.setProperty("layRev", 2);
    EXPECT_EQ(sink.touched, before + 2);
    EXPECT_EQ(comps, 2);
    tline.setProperty("mkRev", 5);
    EXPECT_EQ(strips, 1);
}

} // namespace

#include "tests/qml/cuelistfakes.h"
#include "tests/qml/fakelogic.h"

#include <QJsonDocument>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

using namespace cuelistfakes;

namespace
{

QVariantList layerRows(std::initializer_list<QVariantMap> rows)
{
    return QVariantList(rows.begin(), rows.end());
}

} // namespace

TEST(CueListEdit, RemovingARowKeepsLinksAndPointersRight)
{
    qmlTestApplication();
    Rig r;
    r.addCues({"A", "B", "C", "D", "E"});
    r.cues.setProperty(1, "nextCue", 4);
    r.cues.setProperty(3, "nextCue", 2);
    r.onair.progLayerCue = 3;
    r.onair.deck0NextCue = 2;
    r.onair.deck1NextCue = 4;
    r.list.setCurCue(4);
    r.list.setSelCue(2);

    r.list.removeLayerCue(2);
    EXPECT_EQ(r.names(), (QStringList{"A", "B", "D", "E"}));
    EXPECT_EQ(r.nextCues(), (QList<int>{-1, 3, -1, -1}));
    EXPECT_EQ(r.onair.progLayerCue, 2);
    EXPECT_EQ(r.onair.deck0NextCue, -1);
    EXPECT_EQ(r.onair.deck1NextCue, 3);
    EXPECT_EQ(r.list.curCue(), 3);
    EXPECT_EQ(r.list.selCue(), -1);
    EXPECT_EQ(r.history.undoStack().size(), 1);

    r.undo();
    EXPECT_EQ(r.names(), (QStringList{"A", "B", "C", "D", "E"}));
    EXPECT_EQ(r.nextCues(), (QList<int>{-1, 4, -1, 2, -1}));
    EXPECT_EQ(r.onair.progLayerCue, 3);

    r.list.removeLayerCue(9); // not a row
    EXPECT_EQ(r.cues.count(), 5);
}

TEST(CueListEdit, MovingOneRowRewritesEveryPosition)
{
    qmlTestApplication();
    Rig r;
    r.addCues({"A", "B", "C", "D", "E"});
    r.cues.setProperty(1, "nextCue", 2);
    r.cues.setProperty(2, "nextCue", 0);
    r.cues.setProperty(3, "nextCue", 4);
    r.onair.progLayerCue = 0;
    r.list.setCurCue(2);

    r.list.moveLayerCueTo(0, 3);
    EXPECT_EQ(r.names(), (QStringList{"B", "C", "D", "A", "E"}));
    // B pointed at C (2 -> 1), C at A (0 -> 3), D at E (4 stays).
    EXPECT_EQ(r.nextCues(), (QList<int>{1, 3, 4, -1, -1}));
    EXPECT_EQ(r.onair.progLayerCue, 3);
    EXPECT_EQ(r.list.curCue(), 1);
    EXPECT_EQ(CueListLogic::adjIdxAfterMove(2, 0, 3), 1);
}

TEST(CueListEdit, BlockMoveOfTheSelection)
{
    qmlTestApplication();
    Rig r;
    r.addCues({"A", "B", "C", "D", "E"});
    r.cues.setProperty(0, "nextCue", 3); // A -> D
    r.onair.progLayerCue = 1;            // B on air
    r.list.setCurCue(3);
    r.list.setCueMultiSel({3, 1});

    r.list.moveSelectedCuesTo(1, 4);
    EXPECT_EQ(r.names(), (QStringList{"A", "C", "E", "B", "D"}));
    EXPECT_EQ(r.list.cueMultiSel(), (QVariantList{4, 3}));
    EXPECT_EQ(r.nextCues().at(0), 4);
    EXPECT_EQ(r.onair.progLayerCue, 3);
    EXPECT_EQ(r.list.curCue(), 4);
    EXPECT_EQ(r.list.cueAnchor(), 4);
    EXPECT_EQ(r.history.undoStack().size(), 1);

    // The target inside the selection does nothing.
    r.list.moveSelectedCuesTo(4, 3);
    EXPECT_EQ(r.names(), (QStringList{"A", "C", "E", "B", "D"}));
    EXPECT_EQ(r.history.undoStack().size(), 1);

    // One selected row is a plain move.
    r.list.setCueMultiSel({0});
    r.list.moveSelectedCuesTo(0, 2);
    EXPECT_EQ(r.names(), (QStringList{"C", "E", "A", "B", "D"}));
}

TEST(CueListEdit, ClickSelection)
{
    qmlTestApplication();
    Rig r;
    r.addCues({"A", "B", "C", "D"});
    r.addCues({"X", "Y"}, {{"tab", "T2"}});
    r.addCues({"E"});
    r.list.cueTabAdd("two");
    r.list.setCueTabs({QVariantMap{{"tid", ""}}, QVariantMap{{"tid", "T2"}}});

    r.list.selectCueClick(2, 0);
    EXPECT_EQ(r.clipboard.selKind, "cue");
    r.list.selectCueClick(6, Qt::ShiftModifier);
    EXPECT_EQ(r.list.cueMultiSel(), (QVariantList{2, 3, 6}));
    EXPECT_EQ(r.list.selCue(), 6);
    EXPECT_EQ(r.list.cueAnchor(), 2);

    r.list.selectCueClick(3, Qt::ControlModifier);
    EXPECT_EQ(r.list.cueMultiSel(), (QVariantList{2, 6}));
    r.list.selectCueClick(0, Qt::ControlModifier);
    EXPECT_EQ(r.list.cueMultiSel(), (QVariantList{2, 6, 0}));
    EXPECT_EQ(r.list.cueAnchor(), 0);

    EXPECT_EQ(r.list.selectAllCues(), 5);
    EXPECT_EQ(r.list.cueMultiSel(), (QVariantList{0, 1, 2, 3, 6}));
    EXPECT_EQ(r.list.selCuesOrCtx(1).size(), 5);

    // Another tab on view clears the selection and a selected cue of the old tab.
    r.list.setViewTab("T2");
    EXPECT_TRUE(r.list.cueMultiSel().isEmpty());
    EXPECT_EQ(r.list.selCue(), -1);
    EXPECT_EQ(r.list.selCuesOrCtx(4), QVariantList{4});
    EXPECT_TRUE(r.list.selCuesOrCtx(40).isEmpty());
}

TEST(CueListEdit, DuplicatesPointAtTheSameRows)
{
    qmlTestApplication();
    Rig r;
    r.addCues({"A", "B", "C", "D", "E"});
    r.cues.setProperty(2, "nextCue", 1);
    r.cues.setProperty(2, "num", 7);
    r.list.duplicateLayerCue(2);
    EXPECT_EQ(r.names(), (QStringList{"A", "B", "C", "C", "D", "E"}));
    EXPECT_EQ(r.field(3, "nextCue").toInt(), 1);
    EXPECT_EQ(r.field(2, "nextCue").toInt(), 1);
    EXPECT_EQ(r.field(3, "num").toInt(), 0);
    EXPECT_NE(r.field(3, "cid"), r.field(2, "cid"));
    EXPECT_EQ(r.list.selCue(), 3);

    Rig s;
    s.addCues({"A", "B", "C", "D", "E"});
    s.cues.setProperty(2, "nextCue", 4);
    s.onair.progLayerCue = 4;
    s.list.duplicateLayerCue(2);
    EXPECT_EQ(s.field(2, "nextCue").toInt(), 5);
    EXPECT_EQ(s.field(3, "nextCue").toInt(), 5);
    EXPECT_EQ(s.onair.progLayerCue, 5);
    EXPECT_GT(s.onair.progRev, 0);
    EXPECT_GT(s.onair.precache, 0);

    // Duplicating a selection is one undo step.
    s.list.setCueMultiSel({0, 4});
    s.list.duplicateSelectedCues(-1);
    EXPECT_EQ(s.names(), (QStringList{"A", "A", "B", "C", "C", "D", "D", "E"}));
    EXPECT_TRUE(s.list.cueMultiSel().isEmpty());
    EXPECT_EQ(s.history.undoStack().size(), 2);
    s.undo();
    EXPECT_EQ(s.names(), (QStringList{"A", "B", "C", "C", "D", "E"}));
}

TEST(CueListEdit, InsertedCopiesAreCleanedUp)
{
    qmlTestApplication();
    Rig r;
    r.addCues({"A"});
    r.list.insertLayerCueAt(
        99,
        QVariantMap{{"name", ""}, {"dur", 0}, {"collapsed", false}, {"cid", "dup"}, {"bogus", 1}});
    EXPECT_EQ(r.names(), (QStringList{"A", "CUE"}));
    EXPECT_EQ(r.field(1, "dur").toDouble(), 30);
    EXPECT_TRUE(r.field(1, "collapsed").toBool());
    EXPECT_NE(r.field(1, "cid").toString(), "dup");
    r.list.insertLayerCueAt(0, QVariant());
    EXPECT_EQ(r.cues.count(), 2);
}

TEST(CueListEdit, PastingLandsInTheTabOnView)
{
    qmlTestApplication();
    Rig r;
    r.list.setCueTabs({QVariantMap{{"tid", ""}}, QVariantMap{{"tid", "T2"}}});
    r.addCues({"A1", "A2"});
    r.addCues({"B1"}, {{"tab", "T2"}});
    r.addCues({"A3"});
    r.list.setViewTab("T2");
    const QVariantList rows{QVariantMap{{"name", "P"}, {"tab", ""}}, QVariantMap{{"name", "Q"}}};
    r.list.pasteCueRows(0, rows); // row 0 is not in the tab on view: after its last row
    EXPECT_EQ(r.names(), (QStringList{"A1", "A2", "B1", "P", "Q", "A3"}));
    EXPECT_EQ(r.field(3, "tab").toString(), "T2");
    EXPECT_EQ(r.field(4, "tab").toString(), "T2");
    EXPECT_EQ(r.history.undoStack().size(), 1);
    r.undo();
    EXPECT_EQ(r.names(), (QStringList{"A1", "A2", "B1", "A3"}));
}

TEST(CueListEdit, RemovingTheSelectionIsOneStep)
{
    qmlTestApplication();
    Rig r;
    r.addCues({"A", "B", "C", "D"});
    r.cues.setProperty(0, "nextCue", 3);
    r.list.setCurCue(2);
    r.list.setCueMultiSel({1, 2});
    r.list.removeSelectedCues();
    EXPECT_EQ(r.names(), (QStringList{"A", "D"}));
    EXPECT_EQ(r.field(0, "nextCue").toInt(), 1);
    EXPECT_EQ(r.list.curCue(), -1);
    EXPECT_TRUE(r.list.cueMultiSel().isEmpty());
    EXPECT_EQ(r.history.undoStack().size(), 1);
    r.undo();
    EXPECT_EQ(r.names(), (QStringList{"A", "B", "C", "D"}));
}

TEST(CueListEdit, NotesAndLengths)
{
    qmlTestApplication();
    Rig r;
    r.addCues({"A", "B"});
    EXPECT_TRUE(r.list.setCueNote(0, "two\n\twords   "));
    EXPECT_EQ(r.field(0, "note").toString(), "two words");
    const int steps = int(r.history.undoStack().size());
    EXPECT_FALSE(r.list.setCueNote(0, "two words"));
    EXPECT_EQ(r.history.undoStack().size(), steps);
    EXPECT_TRUE(r.list.setCueNote(1, QString(45, QLatin1Char('n'))));
    EXPECT_EQ(r.field(1, "note").toString().size(), 30);
    EXPECT_FALSE(r.list.setCueNote(5, "x"));
    EXPECT_TRUE(r.list.setCueNote(0, QVariant::fromValue(nullptr)));
    EXPECT_EQ(r.field(0, "note").toString(), "");

    r.list.setCueDur(1, 0);
    EXPECT_DOUBLE_EQ(r.field(1, "dur").toDouble(), 0.1);

    // Changes of one length within 700 ms are one step; later ones another.
    const int before = int(r.history.undoStack().size());
    r.list.setCueDur(0, 10);
    r.nowMs += 300;
    r.list.setCueDur(0, 11);
    EXPECT_EQ(r.history.undoStack().size(), before + 1);
    r.nowMs += 800;
    r.list.setCueDur(0, 12);
    EXPECT_EQ(r.history.undoStack().size(), before + 2);

    // The open cue in EDIT takes the editor along; the cue on air its deck.
    r.cue.editMode = true;
    r.cue.playhead = 20;
    r.list.setCurCue(0);
    r.onair.progLayerCue = 0;
    r.onair.transitioning = true;
    r.onair.incoming = 1;
    r.list.setCueDur(0, 15);
    EXPECT_EQ(r.cue.tlDuration, 15);
    EXPECT_FALSE(r.cue.tlDurationAuto);
    EXPECT_EQ(r.cue.playhead, 15);
    EXPECT_EQ(r.onair.deck1Len, 15);
    EXPECT_EQ(r.onair.deck0Len, 30);
}

TEST(CueListEdit, FieldEditsCoalesceAndReachTheAir)
{
    qmlTestApplication();
    Rig r;
    r.addCues({"A", "B"});
    r.onair.progLayerCue = 1;
    r.onair.live = 1;
    r.list.setCueField(1, "onEnd", 4);
    r.nowMs += 100;
    r.list.setCueField(1, "onEnd", 3);
    EXPECT_EQ(r.history.undoStack().size(), 1);
    EXPECT_EQ(r.onair.deck1OnEnd, 3);
    r.list.setCueField(1, "nextCue", 0);
    EXPECT_EQ(r.onair.deck1NextCue, 0);
    EXPECT_EQ(r.history.undoStack().size(), 2);
    const int rev = r.list.cueRowRev();
    r.list.setCueField(1, "nextCue", 0); // unchanged: nothing
    EXPECT_EQ(r.list.cueRowRev(), rev);
    EXPECT_EQ(r.history.undoStack().size(), 2);
}

TEST(CueListTabs, AddressesAcrossInterleavedTabs)
{
    qmlTestApplication();
    Rig r;
    r.addCues({"A1"});
    EXPECT_EQ(r.list.cueAddr(0), "1-01");
    EXPECT_EQ(r.list.cueByNum(1), 0);

    r.list.setCueTabs({QVariantMap{{"tid", ""}}, QVariantMap{{"tid", "T2"}, {"name", "B"}}});
    r.addCues({"B1"}, {{"tab", "T2"}});
    r.addCues({"A2"}, {{"tab", ""}});
    r.addCues({"B2"}, {{"tab", "T2"}});
    EXPECT_EQ(r.list.cueByAddr(1, 2), 2);
    EXPECT_EQ(r.list.cueByAddr(2, 2), 3);
    EXPECT_EQ(r.list.cueAddr(3), "2-02");
    EXPECT_EQ(r.list.cueByAddr(1.6, 1), 1);
    EXPECT_EQ(r.list.cueByAddr(3, 1), -1);
    EXPECT_EQ(r.list.cueByAddr(1, 0), -1);
    EXPECT_EQ(r.list.cueByAddr(2, 3), -1);
    EXPECT_EQ(r.list.cueByAddrText("2-02"), 3);
    EXPECT_EQ(r.list.cueByAddrText("nonsense"), -1);
    EXPECT_EQ(r.list.cueTabCueCount(1), 2);
    EXPECT_EQ(r.list.cueTabCueCount(5), 0);
    EXPECT_TRUE(r.list.cueTabIdAt(7).isNull());
    EXPECT_EQ(r.list.cueTabIndexOf(QVariant()), 0);
    EXPECT_EQ(r.list.cueTabName(1), "B");
    EXPECT_EQ(r.list.cueAddr(9), "");

    // A cue of a tab that is gone counts as tab 1 and is moved there by the repair.
    r.cues.setProperty(0, "tab", "gone");
    EXPECT_EQ(r.list.cueTabNumOf(0), 1);
    r.list.cueEnsureTabs();
    EXPECT_EQ(r.field(0, "tab").toString(), "");
}

TEST(CueListTabs, TabOperationsAreUndoSteps)
{
    qmlTestApplication();
    Rig r;
    EXPECT_FALSE(r.list.cueTabRemove(0));
    EXPECT_EQ(r.list.cueTabAdd(QString(50, QLatin1Char('n'))), 1);
    EXPECT_EQ(r.list.cueTabName(1).size(), 40);
    EXPECT_EQ(r.list.cueTabAdd("third"), 2);
    EXPECT_EQ(r.project.edited, 2);
    const QString t2 = r.list.cueTabIdAt(1).toString();
    const QString t3 = r.list.cueTabIdAt(2).toString();
    r.addCues({"A"}, {{"tab", ""}});
    r.addCues({"B1", "B2"}, {{"tab", t2}});
    r.addCues({"C"}, {{"tab", t3}});
    r.cues.setProperty(0, "nextCue", 3);
    r.list.setViewTab(t2);

    const int steps = int(r.history.undoStack().size());
    EXPECT_TRUE(r.list.cueTabRemove(1));
    EXPECT_EQ(r.names(), (QStringList{"A", "C"}));
    EXPECT_EQ(r.field(0, "nextCue").toInt(), 1);
    EXPECT_EQ(r.list.viewTab(), t3);
    EXPECT_EQ(r.history.undoStack().size(), steps + 1);

    r.undo();
    EXPECT_EQ(r.names(), (QStringList{"A", "B1", "B2", "C"}));
    EXPECT_EQ(r.list.cueTabCount(), 3);
    EXPECT_EQ(r.list.viewTab(), t2);

    EXPECT_TRUE(r.list.cueTabMove(2, 0));
    EXPECT_EQ(r.list.cueTabIdAt(0).toString(), t3);
    EXPECT_FALSE(r.list.cueTabMove(1, 1));
    EXPECT_FALSE(r.list.cueTabRename(7, "x"));
    EXPECT_TRUE(r.list.cueTabSetTc(0, 1));
    EXPECT_TRUE(r.list.cueTidTcOn(t3));
    EXPECT_FALSE(r.list.cueTidTcOn("nope"));
}

TEST(CueListTabs, TabsWaitingForTimecode)
{
    qmlTestApplication();
    Rig r;
    r.list.setCueTabs({QVariantMap{{"tid", ""}}, QVariantMap{{"tid", "T2"}},
                       QVariantMap{{"tid", "T3"}, {"tc", true}}, QVariantMap{{"tid", "T4"}}});
    r.addCues({"A"}, {{"timecode", 12.5}});
    r.addCues({"B"}, {{"tab", "T2"}, {"timecode", 3}, {"en", false}});
    r.addCues({"B2"}, {{"tab", "T2"}, {"timecode", 0}});
    r.addCues({"C"}, {{"tab", "T3"}, {"timecode", 4}});
    r.addCues({"D"}, {{"tab", "T4"}, {"timecode", 1}});
    EXPECT_EQ(r.list.cueTcIdleTabs(), (QVariantList{1, 4}));
}

TEST(CueListRows, IdentitiesAndLookups)
{
    qmlTestApplication();
    Rig r;
    r.addCues({"A", "B", "C"});
    r.cues.setProperty(1, "cid", r.field(0, "cid"));
    r.cues.setProperty(2, "cid", "");
    const QString first = r.field(0, "cid").toString();
    r.list.cueEnsureIds();
    EXPECT_EQ(r.field(0, "cid").toString(), first);
    EXPECT_NE(r.field(1, "cid").toString(), first);
    EXPECT_FALSE(r.field(2, "cid").toString().isEmpty());

    r.cues.setProperty(2, "cid", "5");
    EXPECT_EQ(r.list.cueById(5), 2);
    EXPECT_EQ(r.list.cueById(""), -1);
    EXPECT_EQ(r.list.cueById(QVariant::fromValue(nullptr)), -1);
    EXPECT_EQ(r.list.cueById(QVariant()), -1);

    const QVariantMap fresh = r.list.cueRowNew(QVariantMap{{"name", "N"}});
    EXPECT_EQ(fresh.value("tab").toString(), r.list.cueViewTid());
    EXPECT_EQ(fresh.size(), 21);
    EXPECT_FALSE(fresh.value("cid").toString().isEmpty());
}

TEST(CueListEditor, SavingOpeningAndDirtiness)
{
    qmlTestApplication();
    QmlLogCapture log;
    Rig r;
    r.cue.editMode = true;
    r.setLayers(layerRows({{{"name", "L"}, {"src", "/m/a.mp4"}, {"clipName", "a"}, {"op", 0}}}));
    r.tline.tlMarkers = QVariantList{QVariantMap{{"t", 2}, {"name", "m"}}};
    r.onair.view = 12;
    r.list.saveLayerCue();
    ASSERT_EQ(r.cues.count(), 1);
    EXPECT_EQ(r.list.curCue(), 0);
    EXPECT_EQ(r.field(0, "name").toString(), "a");
    EXPECT_EQ(r.field(0, "dur").toDouble(), 12);
    EXPECT_EQ(r.field(0, "nl").toInt(), 1);
    EXPECT_EQ(r.field(0, "snap").toString(), r.list.snapshotLayers());
    EXPECT_EQ(r.field(0, "markers").toString(), R"([{"t":2,"name":"m"}])");
    EXPECT_TRUE(r.history.undoStack().isEmpty());
    EXPECT_FALSE(r.list.cueDirty());
    EXPECT_EQ(r.list.cueDirtyDetail(), "(layers equal - length or markers differ)");

    // A stored row read back compares equal as text with the editor's snapshot.
    const QVariantMap reread = r.list.cueRowFromSaved(r.list.cueRowToSaved(r.cues.rows().at(0)), 0);
    EXPECT_EQ(reread.value("snap").toString(), r.list.snapshotLayers());

    // A media reload mark makes no difference.
    r.layers.setProperty(0, "src", "/m/a.mp4#g2");
    EXPECT_FALSE(r.list.cueDirty());
    r.layers.setProperty(0, "op", 50);
    EXPECT_TRUE(r.list.cueDirty());
    EXPECT_TRUE(r.list.cueDirtyDetail().startsWith("cue snap differs at char "));
    r.layers.setProperty(0, "op", 0);
    r.onair.view = 13;
    EXPECT_TRUE(r.list.cueDirty());
    r.onair.view = 12;
    r.tline.tlMarkers = QVariantList();
    EXPECT_TRUE(r.list.cueDirty());

    // Storing the editor into its cue.
    r.list.updateLayerCue(0);
    EXPECT_FALSE(r.list.cueDirty());
    EXPECT_EQ(r.field(0, "markers").toString(), "[]");
    EXPECT_EQ(r.history.undoStack().size(), 1);

    // PROGRAM with another cue on air: length differences do not count.
    r.cue.editMode = false;
    r.onair.progLayerCue = 3;
    r.onair.view = 99;
    EXPECT_FALSE(r.list.cueDirty());

    // Opening a cue with no layers empties the editor and answers false.
    r.addCues({"Empty"});
    r.cue.editMode = true;
    EXPECT_FALSE(r.list.recallLayerCue(1));
    EXPECT_EQ(r.layers.count(), 0);
    EXPECT_EQ(r.list.curCue(), 0);

    // Opening a cue loads its layers, length and markers.
    r.cues.setProperty(1, "snap", R"([{"name":"x","src":"/m/b.mp4"},{"src":"/m/c.mp4"}])");
    r.cues.setProperty(1, "dur", 7);
    r.cues.setProperty(1, "markers", R"([{"t":1,"name":"go"}])");
    r.win.compW = 1;
    EXPECT_TRUE(r.list.recallLayerCue(1));
    EXPECT_EQ(r.layers.count(), 2);
    EXPECT_EQ(r.layers.rows().at(1).value("name").toString(), "LAYER 2");
    EXPECT_EQ(r.list.curCue(), 1);
    EXPECT_EQ(r.cue.tlDuration, 7);
    EXPECT_FALSE(r.cue.tlDurationAuto);
    EXPECT_EQ(r.tline.tlMarkers.toList().size(), 1);
    EXPECT_EQ(r.tline.selected.last(), 0);
    EXPECT_EQ(log.matching("[edit] EDIT: cue ").size(), 1);
    EXPECT_EQ(log.matching("[edit] EDIT: cue 02 opened - the air keeps playing").size(), 1);

    // A snapshot that is not JSON cannot be opened; SHOW MODE refuses.
    r.cues.setProperty(0, "snap", "{broken");
    EXPECT_FALSE(r.list.recallLayerCue(0));
    r.rules.reason = "SHOW MODE is on - unlock the show to prepare cues in EDIT";
    EXPECT_FALSE(r.list.recallLayerCue(1));
    EXPECT_EQ(r.rules.refused, QStringList{r.rules.reason});
}

TEST(CueListEditor, RecallFromProgramWritesTheBoundDeckBackAndStartsANewHistory)
{
    qmlTestApplication();
    Rig r;
    r.addCues({"A"}, {{"snap", R"([{"name":"a","src":"/m/a.mp4"}])"}});
    r.setLayers(layerRows({{{"name", "air"}, {"src", "/m/air.mp4"}}}));
    r.list.setCurCue(0);
    r.history.pushHistory();
    r.onair.progLive = 1;
    EXPECT_TRUE(r.list.recallLayerCue(0, true));
    EXPECT_EQ(r.onair.deck1L.toList().size(), 1);
    EXPECT_EQ(r.onair.progLive, -1);
    EXPECT_TRUE(r.cue.editMode);
    EXPECT_TRUE(r.history.undoStack().isEmpty());
}

TEST(CueListEditor, LiveChangesStayOutOfTheStoredCue)
{
    qmlTestApplication();
    Rig r;
    r.cue.editMode = true;
    r.setLayers(layerRows({{{"name", "L"}, {"src", "/m/a.mp4"}, {"op", 40}}}));
    r.addCues({"A"});
    r.list.setCurCue(0);
    r.midi.liveOv = QVariantMap{{"0|f|op", QVariantMap{{"s", 100}, {"v", 40}}}};
    r.midi.liveOvCue = r.field(0, "cid").toString();
    r.list.updateLayerCue(0);
    EXPECT_TRUE(r.field(0, "snap").toString().contains(R"("op":100)"));
    // Set by hand after the live change: kept.
    r.layers.setProperty(0, "op", 55);
    r.list.updateLayerCue(0);
    EXPECT_TRUE(r.field(0, "snap").toString().contains(R"("op":55)"));
    // A map of another cue changes nothing.
    r.layers.setProperty(0, "op", 40);
    r.midi.liveOvCue = "other";
    r.list.updateLayerCue(0);
    EXPECT_TRUE(r.field(0, "snap").toString().contains(R"("op":40)"));
}

TEST(CueListEditor, GoAsksAboutUnsavedWork)
{
    qmlTestApplication();
    Rig r;
    r.addCues({"A", "B"});
    r.setLayers(layerRows({{{"src", "/m/a.mp4"}}}));

    // Work that belongs to no cue: the question first, the GO after the answer.
    r.list.goManualAsk(1);
    EXPECT_EQ(r.project.asked, QStringList{"go"});
    EXPECT_TRUE(r.onair.calls.isEmpty());
    r.list.goManualAsk(1); // while the question is open: nothing
    EXPECT_EQ(r.project.asked.size(), 1);
    r.project.answer();
    EXPECT_EQ(r.onair.calls, QStringList{"goManual(1)"});

    // In SHOW MODE a GO never asks.
    r.win.showLocked = true;
    r.list.goManualAsk(0);
    EXPECT_EQ(r.onair.calls.last(), "goManual(0)");
    EXPECT_EQ(r.project.asked.size(), 1);

    // The changed cue on air asks "gosave" before another cue goes.
    r.win.showLocked = false;
    r.list.saveLayerCue();
    r.onair.progLayerCue = 2;
    r.layers.setProperty(0, "op", 10);
    r.list.goManualAsk(0);
    EXPECT_EQ(r.project.asked.last(), "gosave");
    r.project.answer();
    EXPECT_EQ(r.onair.calls.last(), "goManual(0)");
    r.list.goManualAsk(7);
    EXPECT_EQ(r.onair.calls.size(), 3);
}

TEST(CueListEditor, NewEmptyCues)
{
    qmlTestApplication();
    Rig r;
    r.setLayers(layerRows({{{"src", "/m/a.mp4"}}}));
    r.list.newEmptyCue();
    EXPECT_EQ(r.project.asked, QStringList{"newcue"});
    r.project.answer();
    // Outside EDIT the new cue goes on air empty.
    ASSERT_EQ(r.cues.count(), 1);
    EXPECT_EQ(r.field(0, "name").toString(), "CUE 1");
    EXPECT_EQ(r.onair.calls.last(), "goCueLive(0)");
    EXPECT_EQ(r.layers.count(), 1);
    EXPECT_EQ(r.layers.rows().at(0).value("name").toString(), "LAYER 1");

    // In EDIT the air is not touched and a new history starts.
    r.cue.editMode = true;
    r.history.pushHistory();
    r.list.newEmptyCue();
    EXPECT_EQ(r.cues.count(), 2);
    EXPECT_EQ(r.list.curCue(), 1);
    EXPECT_EQ(r.onair.calls.size(), 1);
    EXPECT_TRUE(r.history.undoStack().isEmpty());
    r.cue.unsaved = true;
    r.list.newEmptyCue();
    EXPECT_EQ(r.project.asked.last(), "editnew");

    // Back to a timeline of its own, outside EDIT, with a new history.
    r.history.pushHistory();
    r.onair.progLive = 0;
    r.list.toScratch();
    EXPECT_FALSE(r.cue.editMode);
    EXPECT_EQ(r.onair.progLive, -1);
    EXPECT_EQ(r.list.curCue(), -1);
    EXPECT_EQ(r.layers.count(), 1);
    EXPECT_TRUE(r.cue.tlDurationAuto);
    EXPECT_TRUE(r.history.undoStack().isEmpty());
}

TEST(CueListFeed, MarkersAroundTheAirPosition)
{
    qmlTestApplication();
    Rig r;
    r.addCues({"A"},
              {{"markers", R"([{"t":12,"name":"c"},{"t":8.5,"name":"a"},{"t":9.5,"name":"b"}])"},
               {"onEnd", 2}});
    r.onair.progLayerCue = 0;
    r.onair.deck0Ph = 10;
    QVariantList feed = r.list.noteFeed(5, 1);
    ASSERT_EQ(feed.size(), 2);
    EXPECT_EQ(feed.at(0).toMap().value("name").toString(), "b");
    EXPECT_TRUE(feed.at(0).toMap().value("past").toBool());
    EXPECT_EQ(feed.at(1).toMap().value("name").toString(), "c");
    EXPECT_TRUE(feed.at(1).toMap().value("cur").toBool());
    feed = r.list.noteFeed(5, 0);
    ASSERT_EQ(feed.size(), 1);
    EXPECT_EQ(feed.at(0).toMap().value("name").toString(), "c");

    r.cues.setProperty(0, "markers", R"([{"t":9.8,"name":"near"}])");
    feed = r.list.noteFeed(5, QVariant());
    ASSERT_EQ(feed.size(), 1);
    EXPECT_FALSE(feed.at(0).toMap().value("past").toBool());

    // What follows: end mode 4 takes the jump target; skipped cues are passed over.
    r.addCues({"skip"}, {{"en", false}, {"markers", R"([{"t":1,"name":"s"}])"}});
    r.addCues({"next"}, {{"markers", R"([{"t":3,"name":"n"}])"}});
    r.cues.setProperty(0, "onEnd", 4);
    r.cues.setProperty(0, "nextCue", 1);
    feed = r.list.noteFeed(5, 0);
    ASSERT_EQ(feed.size(), 2);
    EXPECT_EQ(feed.at(1).toMap().value("name").toString(), "n");
    EXPECT_FALSE(feed.at(1).toMap().value("cur").toBool());
    EXPECT_EQ(feed.at(1).toMap().value("ci").toInt(), 2);
}

TEST(CueListEditor, DerivedFlagsFollowTheirSources)
{
    qmlTestApplication();
    Rig r;
    struct {
        int n = 0;
        int count() const { return n; }
    } spy;
    QObject::connect(&r.list, &CueListLogic::derivedChanged, [&spy] { ++spy.n; });
    r.tline.setProperty("layRev", 5);
    EXPECT_EQ(spy.count(), 1);
    r.tline.setProperty("mkRev", 3);
    EXPECT_EQ(spy.count(), 2);
    r.midi.setProperty("liveRev", 1);
    EXPECT_EQ(spy.count(), 3);
    r.list.setCueRowRev(9);
    EXPECT_EQ(spy.count(), 4);

    // Work that belongs to no cue.
    EXPECT_FALSE(r.list.tlOrphanWork());
    r.setLayers({QVariantMap{{"src", "/m/a.mp4"}}});
    EXPECT_TRUE(r.list.tlOrphanWork());
    r.addCues({"A"});
    r.list.setCurCue(0);
    EXPECT_FALSE(r.list.tlOrphanWork());

    // A length that is no finite number changes nothing.
    r.list.setCueDur(0, std::numeric_limits<double>::infinity());
    EXPECT_EQ(r.field(0, "dur").toDouble(), 30);
    r.list.setCueDur(0, std::nan(""));
    EXPECT_DOUBLE_EQ(r.field(0, "dur").toDouble(), 0.1);
}

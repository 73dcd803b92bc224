#include "qml/historylogic.h"
#include "qml/qmlcall.h"
#include "services/rowmodel.h"
#include "tests/qml/editlogicfakes.h"

#include <QJsonObject>

#include <gtest/gtest.h>

using namespace editfakes;

namespace
{

QVariantList layersNamed(std::initializer_list<const char *> names)
{
    QVariantList list;
    for (const char *n : names)
        list.append(QVariantMap{{"name", QString::fromLatin1(n)}});
    return list;
}

QVariantMap cueRow(const QString &name, const QString &cid, const QString &thumb = {})
{
    return {{"name", name}, {"cid", cid}, {"tab", ""}, {"thumb", thumb}};
}

struct History {
    FakeWin win;
    FakeCueItem cue;
    FakeCueList cuelist;
    FakeOnAir onair;
    FakeTimeline tline;
    FakeProject project;
    RowModel cues;
    RowModel layers;
    HistoryLogic history;
    qint64 nowMs = 1'000'000;

    History()
    {
        cue.cuelist = &cuelist;
        cue.onair = &onair;
        cue.tline = &tline;
        win.project = &project;
        cues.setSchema({{"name", ""}, {"cid", ""}, {"tab", ""}, {"thumb", ""}});
        history.setWin(&win);
        history.setCue(&cue);
        history.setLayerCues(&cues);
        history.setLayersModel(&layers);
        history.setClock([this] { return nowMs; });
    }

    QStringList cueNames()
    {
        QStringList names;
        for (const QVariantMap &r : cues.rows())
            names.append(r.value("name").toString());
        return names;
    }
};

TEST(HistoryLogic, UndoAndRedoAreSymmetric)
{
    History h;
    h.cuelist.layers = layersNamed({"A"});
    EXPECT_FALSE(h.history.canUndoNow());

    h.history.pushHistory();
    h.cuelist.layers = layersNamed({"A", "B"});
    EXPECT_TRUE(h.history.canUndoNow());
    EXPECT_FALSE(h.history.canRedoNow());

    h.history.doUndo();
    EXPECT_EQ(h.cuelist.layers, layersNamed({"A"}));
    EXPECT_TRUE(h.cuelist.lastKeepSel);
    EXPECT_EQ(h.tline.clipResets, 1);
    EXPECT_FALSE(h.history.canUndoNow());
    EXPECT_TRUE(h.history.canRedoNow());

    h.history.doRedo();
    const QVariantList afterRedo = h.cuelist.layers;
    EXPECT_EQ(afterRedo, layersNamed({"A", "B"}));
    h.history.doUndo();
    h.history.doRedo();
    EXPECT_EQ(h.cuelist.layers, afterRedo);
    EXPECT_EQ(h.history.undoStack().size(), 1);
    EXPECT_TRUE(h.history.redoStack().isEmpty());

    // Empty stacks change nothing.
    h.history.doRedo();
    EXPECT_EQ(h.cuelist.layers, afterRedo);
}

TEST(HistoryLogic, SameKeyPushesWithinTheWindowMerge)
{
    const struct {
        const char *first;
        const char *second;
        qint64 gapMs;
        int steps;
    } cases[] = {
        {"drag", "drag", 699, 1}, {"drag", "drag", 700, 2}, {"drag", "drag", 0, 1},
        {"drag", "loop", 10, 2},  {"", "", 10, 2},          {"trimR:1:2", "trimR:1:3", 10, 2},
    };
    for (const auto &c : cases) {
        History h;
        h.history.pushHistory(QString::fromLatin1(c.first));
        h.nowMs += c.gapMs;
        h.history.pushHistory(QString::fromLatin1(c.second));
        EXPECT_EQ(h.history.undoStack().size(), c.steps)
            << c.first << " then " << c.second << " after " << c.gapMs << " ms";
    }
}

TEST(HistoryLogic, ALongRunOfQuickPushesIsOneStep)
{
    History h;
    for (int i = 0; i < 20; ++i) {
        h.history.pushHistory(QStringLiteral("mvlayer"));
        h.nowMs += 600;
    }
    EXPECT_EQ(h.history.undoStack().size(), 1);
    EXPECT_EQ(h.history.histTime(), double(h.nowMs - 600));
    // A push without a key never merges and does not extend the run.
    h.history.pushHistory();
    EXPECT_EQ(h.history.histKey(), "");
    h.history.pushHistory(QStringLiteral("mvlayer"));
    EXPECT_EQ(h.history.undoStack().size(), 3);
}

TEST(HistoryLogic, UndoBreaksAMerge)
{
    History h;
    h.history.pushHistory(QStringLiteral("sout"));
    h.cuelist.layers = layersNamed({"1"});
    h.history.pushHistory(QStringLiteral("sout"));
    h.history.doUndo();
    EXPECT_EQ(h.history.histKey(), "");
    h.nowMs += 100;
    h.history.pushHistory(QStringLiteral("sout"));
    EXPECT_EQ(h.history.undoStack().size(), 1);
    EXPECT_TRUE(h.history.redoStack().isEmpty());
}

TEST(HistoryLogic, DepthIsCappedAtSixtyDroppingTheOldest)
{
    History h;
    for (int i = 0; i < 61; ++i) {
        h.cuelist.layers = layersNamed({QByteArray::number(i).constData()});
        h.history.pushHistory();
    }
    ASSERT_EQ(h.history.undoStack().size(), HistoryLogic::maxDepth);
    EXPECT_EQ(h.history.undoStack().first(), jsonText(layersNamed({"1"})));
    EXPECT_EQ(h.history.undoStack().last(), jsonText(layersNamed({"60"})));

    // Sixty undos and sixty redos walk the whole history and back.
    for (int i = 0; i < 70; ++i)
        h.history.doUndo();
    EXPECT_EQ(h.cuelist.layers, layersNamed({"1"}));
    EXPECT_EQ(h.history.redoStack().size(), HistoryLogic::maxDepth);
    for (int i = 0; i < 70; ++i)
        h.history.doRedo();
    EXPECT_EQ(h.cuelist.layers, layersNamed({"60"}));
    EXPECT_EQ(h.history.undoStack().size(), HistoryLogic::maxDepth);
}

TEST(HistoryLogic, APushEmptiesRedoUnlessSuspended)
{
    History h;
    h.history.pushHistory();
    h.history.doUndo();
    ASSERT_TRUE(h.history.canRedoNow());

    h.history.setHistSuspend(true);
    h.history.pushHistory();
    h.history.pushCueHistory();
    h.history.pushMediaHistory();
    EXPECT_TRUE(h.history.canRedoNow());
    EXPECT_FALSE(h.history.canUndoNow());

    h.history.setHistSuspend(false);
    h.history.pushCueHistory();
    EXPECT_FALSE(h.history.canRedoNow());
    EXPECT_TRUE(h.history.canUndoNow());
}

TEST(HistoryLogic, RestoringRecordsNoStepOfItsOwn)
{
    History h;
    h.cuelist.pushesOnApply = &h.history;
    h.history.pushHistory();
    h.history.pushHistory();
    h.history.doUndo();
    EXPECT_EQ(h.history.undoStack().size(), 1);
    EXPECT_EQ(h.history.redoStack().size(), 1);
    EXPECT_FALSE(h.history.histSuspend());
}

TEST(HistoryLogic, BinStepsNeverMergeAndComeBack)
{
    History h;
    h.project.media = {QVariantMap{{"n", "folder"}, {"isBin", true}},
                       QVariantMap{{"n", "a.mp4"}, {"bin", "folder"}}};
    h.history.pushHistory(QStringLiteral("k"));
    h.history.pushMediaHistory();
    EXPECT_EQ(h.history.histKey(), "");
    h.history.pushHistory(QStringLiteral("k")); // 0 ms later, but a bin step lies between
    EXPECT_EQ(h.history.undoStack().size(), 3);

    h.history.setUndoStack({});
    h.history.pushMediaHistory();
    const QVariantList before = h.project.media;
    h.project.media = {};
    h.history.doUndo();
    EXPECT_EQ(h.project.media, before);
    h.history.doRedo();
    EXPECT_TRUE(h.project.media.isEmpty());
    EXPECT_EQ(h.project.restored, 2);
}

TEST(HistoryLogic, EntriesThatDoNotParseAreDroppedAlone)
{
    History h;
    h.cuelist.layers = layersNamed({"keep"});
    h.history.setHistKey(QStringLiteral("x"));
    h.history.setUndoStack({QStringLiteral("{not json"), QStringLiteral("42")});
    h.history.doUndo(); // a value of no known kind: gone, nothing restored
    EXPECT_EQ(h.history.undoStack().size(), 1);
    EXPECT_TRUE(h.history.redoStack().isEmpty());
    h.history.setHistKey(QStringLiteral("x"));
    h.history.doUndo(); // does not parse: gone, nothing else changes
    EXPECT_TRUE(h.history.undoStack().isEmpty());
    EXPECT_EQ(h.history.histKey(), "x");
    EXPECT_FALSE(h.history.canUndoNow());
    EXPECT_EQ(h.cuelist.layers, layersNamed({"keep"}));
    EXPECT_EQ(h.cuelist.applied, 0);
}

TEST(HistoryLogic, ClearingTheStacksClearsTheFlags)
{
    History h;
    h.history.pushHistory();
    h.history.pushHistory();
    h.history.doUndo();
    int undoFlagChanges = 0;
    QObject::connect(&h.history, &HistoryLogic::canUndoNowChanged,
                     [&undoFlagChanges] { ++undoFlagChanges; });
    h.history.setUndoStack({});
    h.history.setRedoStack({});
    h.history.histSync();
    EXPECT_FALSE(h.history.canUndoNow());
    EXPECT_FALSE(h.history.canRedoNow());
    EXPECT_EQ(undoFlagChanges, 1);
}

TEST(HistoryLogic, WithoutTheEditorNothingIsRecorded)
{
    History h;
    h.history.setCue(nullptr);
    h.history.setWin(nullptr);
    h.history.pushHistory();
    h.history.pushCueHistory();
    h.history.pushMediaHistory();
    EXPECT_TRUE(h.history.undoStack().isEmpty());

    // A step whose owner has gone stays for when it is back.
    h.history.setCue(&h.cue);
    h.history.pushHistory();
    h.history.setCue(nullptr);
    h.history.doUndo();
    EXPECT_EQ(h.history.undoStack().size(), 1);
}

TEST(HistoryLogic, CueStateKeepsItsMembersInOrder)
{
    History h;
    h.cues.append(cueRow("One", "c1", "data:thumb1"));
    h.cuelist.curCue = 0;
    h.cuelist.viewTab = "t1";
    h.onair.airGen = 4;
    h.tline.tlMarkers = QVariantList{QVariantMap{{"t", 2}}};
    h.cuelist.layers = layersNamed({"L"});
    const QString text = h.history.cueStateJson();

    const char *order[] = {"k",      "nn",  "cues", "curCue", "prog", "tabs", "vt",
                           "d0n",    "d1n", "ag",   "d0e",    "d1e",  "tlm",  "tlDur",
                           "tlAuto", "d0L", "d1L",  "ph",     "lay"};
    qsizetype at = 0;
    for (const char *key : order) {
        const qsizetype found = text.indexOf(QStringLiteral("\"%1\":").arg(key), at);
        ASSERT_GE(found, at) << key << " in " << text.toStdString();
        at = found;
    }
    const QJsonObject o = QmlCall::parseJson(text)->toObject();
    EXPECT_EQ(o.value("k").toString(), "C");
    EXPECT_EQ(o.value("nn").toInt(), 1);
    const QJsonObject saved = o.value("cues").toArray().at(0).toObject();
    EXPECT_EQ(saved.value("thumb").toString(), "");
    EXPECT_TRUE(saved.value("saved").toBool()); // through cueRowToSaved
    EXPECT_TRUE(o.value("tabs").isString());
    EXPECT_TRUE(o.value("tlm").isString());
    EXPECT_EQ(o.value("lay").toString(), jsonText(layersNamed({"L"})));
    EXPECT_EQ(o.value("ag").toInt(), 4);
}

TEST(HistoryLogic, CueUndoBringsRowsThumbnailsAndEditorStateBack)
{
    History h;
    h.cues.append(cueRow("One", "c1", "data:t1"));
    h.cues.append(cueRow("Two", "c2", "data:t2"));
    h.cues.append(cueRow("", "", "data:t3"));
    h.cuelist.curCue = 1;
    h.cuelist.selCue = 2;
    h.cue.tlDuration = 12;
    h.cue.tlDurationAuto = false;
    h.cue.playhead = 3.5;
    h.tline.tlMarkers = QVariantList{QVariantMap{{"t", 1}}};
    h.cuelist.layers = layersNamed({"L1"});
    h.history.pushCueHistory();

    // A rename, then the duplicate of cue 0 that is undone.
    h.cues.setProperty(0, "name", "Renamed");
    h.history.pushCueHistory();
    h.cues.insert(1, cueRow("Renamed", "c9", "data:t9"));
    h.cuelist.curCue = 3;
    h.cuelist.selCue = 3;
    h.cue.tlDuration = 40;
    h.cue.tlDurationAuto = true;
    h.cue.playhead = 9;
    h.tline.tlMarkers = QVariantList();
    h.cuelist.layers = layersNamed({"L2"});

    h.history.doUndo();
    EXPECT_EQ(h.cueNames(), (QStringList{"Renamed", "Two", "CUE 3"}));
    EXPECT_EQ(h.cues.rows().at(0).value("thumb"), "data:t1"); // by identifier
    EXPECT_EQ(h.cues.rows().at(1).value("thumb"), "data:t2");
    EXPECT_EQ(h.cues.rows().at(2).value("thumb"), "data:t2"); // no identifier: the row now there
    EXPECT_EQ(h.cuelist.curCue, 1);
    EXPECT_EQ(h.cuelist.selCue, -1); // past the last row
    EXPECT_EQ(h.cuelist.cueAnchor, -1);
    EXPECT_EQ(h.cue.tlDuration, 12);
    EXPECT_FALSE(h.cue.tlDurationAuto);
    EXPECT_EQ(h.cue.playhead, 3.5);
    EXPECT_EQ(h.tline.tlMarkers.toList().size(), 1);
    EXPECT_EQ(h.cuelist.layers, layersNamed({"L1"}));
    EXPECT_EQ(h.tline.layRev, 1);
    EXPECT_EQ(h.tline.mkRev, 1);
    EXPECT_EQ(h.cuelist.cueRowRev, 1);
    EXPECT_EQ(h.onair.progRev, 1);
    EXPECT_EQ(h.onair.precache, 1);
    EXPECT_EQ(h.cuelist.ensureTabs, 1);
    EXPECT_EQ(h.cuelist.ensureIds, 0); // the snapshot carries identifiers

    h.history.doRedo();
    EXPECT_EQ(h.cueNames(), (QStringList{"Renamed", "Renamed", "Two", "CUE 4"}));
    // The copy's identifier is not among the rows now, so it stays without a thumbnail.
    EXPECT_EQ(h.cues.rows().at(1).value("thumb"), "");
    EXPECT_EQ(h.cues.rows().at(2).value("thumb"), "data:t2");
    EXPECT_EQ(h.cue.tlDuration, 40);
    EXPECT_EQ(h.cuelist.layers, layersNamed({"L2"}));
}

TEST(HistoryLogic, OnAirPointersComeBackOnlyWithoutAGoSinceTheSnapshot)
{
    for (const bool goBetween : {false, true}) {
        History h;
        h.cues.append(cueRow("A", "a"));
        h.cues.append(cueRow("B", "b"));
        h.onair.progLayerCue = 0;
        h.onair.deck0NextCue = 1;
        h.onair.deck1OnEnd = 3;
        h.history.pushCueHistory();

        h.cues.remove(1);
        h.onair.progLayerCue = 1;
        h.onair.deck0NextCue = -1;
        h.onair.deck1OnEnd = 1;
        if (goBetween)
            ++h.onair.airGen;

        h.history.doUndo();
        EXPECT_EQ(h.cues.count(), 2);
        EXPECT_EQ(h.onair.progLayerCue, goBetween ? 1 : 0) << goBetween;
        EXPECT_EQ(h.onair.deck0NextCue, goBetween ? -1 : 1) << goBetween;
        EXPECT_EQ(h.onair.deck1OnEnd, goBetween ? 1 : 3) << goBetween;
    }
}

TEST(HistoryLogic, MissingMembersLeaveTheirStateAlone)
{
    History h;
    h.cues.append(cueRow("A", "a"));
    h.cuelist.cueTabs = QVariantList{QVariantMap{{"tid", "x"}}};
    h.cuelist.viewTab = "x";
    h.tline.tlMarkers = QVariantList{QVariantMap{{"t", 5}}};
    h.cue.tlDuration = 17;
    h.onair.deck0NextCue = 0;

    h.history.restoreCueState(QVariantMap{{"k", "C"}, {"tabs", "{broken"}, {"tlm", "[oops"}});
    EXPECT_EQ(h.cues.count(), 1);
    EXPECT_EQ(QmlCall::list(h.cuelist.cueTabs).size(), 1);
    EXPECT_EQ(h.cuelist.viewTab, ""); // the open tab is the snapshot's, empty when absent
    EXPECT_EQ(h.tline.tlMarkers.toList().size(), 1);
    EXPECT_EQ(h.cue.tlDuration, 17);
    EXPECT_EQ(h.cuelist.ensureIds, 1); // no "nn": fresh identifiers
    EXPECT_EQ(h.cuelist.curCue, -1);
    EXPECT_EQ(h.onair.deck0NextCue, -1); // next cues default to none

    h.history.restoreCueState(
        QVariantMap{{"k", "C"}, {"nn", 1}, {"tlm", QVariant::fromValue(nullptr)}});
    EXPECT_TRUE(h.tline.tlMarkers.toList().isEmpty());
    EXPECT_EQ(h.cuelist.ensureIds, 1);
}

} // namespace

#include "tests/qml/cuelistfakes.h"
#include "tests/qml/fakelogic.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace cuelistfakes;

namespace
{

QJsonArray snapOf(const Rig &r, int i)
{
    return QJsonDocument::fromJson(r.field(i, "snap").toString().toUtf8()).array();
}

void addMedia(Rig &r, const QString &name, const QString &path, bool isBin = false)
{
    r.mediaModel.append({{"n", name}, {"path", path}, {"isBin", isBin}});
}

} // namespace

TEST(CueListBatch, LengthsTakeOneStepAndKeepTheirFloor)
{
    qmlTestApplication();
    Rig r;
    r.addCues({"A", "B", "C", "D"}, {{"dur", 20}});
    r.list.setCueMultiSel({0, 2, 3, 9});
    r.list.batchSetCueProp("dur", 0);
    for (int i : {0, 2, 3})
        EXPECT_DOUBLE_EQ(r.field(i, "dur").toDouble(), 0.1) << i;
    EXPECT_EQ(r.field(1, "dur").toDouble(), 20);
    EXPECT_EQ(r.history.undoStack().size(), 1);
    r.undo();
    for (int i : {0, 2, 3})
        EXPECT_EQ(r.field(i, "dur").toDouble(), 20) << i;

    // Without a multi-selection the selected cue is the target; without one, nothing.
    r.list.setCueMultiSel({});
    r.list.setSelCue(1);
    r.list.batchSetCueProp("transition", 2);
    EXPECT_EQ(r.field(1, "transition").toInt(), 2);
    // Ranges are held; a length that is no number changes nothing.
    r.list.batchSetCueProp("transDur", 75);
    EXPECT_EQ(r.field(1, "transDur").toDouble(), 60);
    r.list.batchSetCueProp("wipeSoft", -3);
    EXPECT_EQ(r.field(1, "wipeSoft").toDouble(), 0);
    const int before = int(r.history.undoStack().size());
    r.list.batchSetCueProp("dur", "abc");
    EXPECT_EQ(r.field(1, "dur").toDouble(), 20);
    EXPECT_EQ(r.history.undoStack().size(), before);

    r.list.setSelCue(-1);
    const int steps = int(r.history.undoStack().size());
    r.list.batchSetCueProp("transition", 1);
    EXPECT_EQ(r.history.undoStack().size(), steps);
}

TEST(CueListBatch, EndModeOfTheCueOnAirReachesItsDeck)
{
    qmlTestApplication();
    Rig r;
    r.addCues({"A", "B"});
    r.onair.progLayerCue = 1;
    r.onair.live = 0;
    r.list.setCueMultiSel({0, 1});
    r.list.batchSetCueProp("onEnd", 3);
    EXPECT_EQ(r.onair.deck0OnEnd, 3);
    EXPECT_EQ(r.field(0, "onEnd").toInt(), 3);
    EXPECT_GT(r.onair.precache, 0);
}

TEST(CueListBatch, TimecodeShiftMovesOnlyExistingMarks)
{
    qmlTestApplication();
    Rig r;
    r.addCues({"A"}, {{"timecode", 25}});
    r.addCues({"B"}, {{"timecode", 6}});
    r.addCues({"C"}, {{"timecode", 0}});
    r.list.setCueMultiSel({0, 1, 2});
    r.list.batchShiftTimecode(-10);
    EXPECT_EQ(r.field(0, "timecode").toDouble(), 15);
    EXPECT_EQ(r.field(1, "timecode").toDouble(), 0);
    EXPECT_EQ(r.field(2, "timecode").toDouble(), 0);
    EXPECT_EQ(r.history.undoStack().size(), 1);
    r.list.batchShiftTimecode(0);
    r.list.batchShiftTimecode(std::numeric_limits<double>::infinity());
    EXPECT_EQ(r.history.undoStack().size(), 1);
    r.list.batchShiftTimecode(5);
    EXPECT_EQ(r.field(0, "timecode").toDouble(), 20);
    EXPECT_EQ(r.field(1, "timecode").toDouble(), 0);
}

TEST(CueListBatch, MatchCopiesTransitionAndEndButNotLength)
{
    qmlTestApplication();
    Rig r;
    r.addCues({"Ref"}, {{"transition", 2},
                        {"transDur", 3.5},
                        {"wipeSoft", 20},
                        {"onEnd", 4},
                        {"nextCue", 2},
                        {"dur", 9}});
    r.addCues({"B", "C"}, {{"dur", 40}});
    r.onair.progLayerCue = 2;
    r.onair.live = 1;
    r.list.setCueMultiSel({0, 1, 2});
    r.list.batchMatchToCue(0);
    for (int i : {1, 2}) {
        EXPECT_EQ(r.field(i, "transition").toInt(), 2);
        EXPECT_EQ(r.field(i, "transDur").toDouble(), 3.5);
        EXPECT_EQ(r.field(i, "wipeSoft").toDouble(), 20);
        EXPECT_EQ(r.field(i, "onEnd").toInt(), 4);
        EXPECT_EQ(r.field(i, "nextCue").toInt(), 2);
        EXPECT_EQ(r.field(i, "dur").toDouble(), 40);
    }
    EXPECT_EQ(r.field(0, "nextCue").toInt(), 2);
    EXPECT_EQ(r.onair.deck1OnEnd, 4);
    EXPECT_EQ(r.onair.deck1NextCue, 2);
    EXPECT_EQ(r.history.undoStack().size(), 1);
    r.list.batchMatchToCue(7);
    EXPECT_EQ(r.history.undoStack().size(), 1);
}

TEST(CueListLayers, PastingLayersAndTheirIdentities)
{
    qmlTestApplication();
    Rig r;
    r.setLayers({QVariantMap{{"name", "a"}, {"lid", "L1"}}, QVariantMap{{"name", "b"}}});
    r.list.insertLayerObjsAt(QVariantList{QVariantMap{{"lid", "L1"}, {"src", "x"}}, QVariant(),
                                          QVariantMap{{"lid", "L9"}}},
                             1);
    ASSERT_EQ(r.layers.count(), 4);
    EXPECT_EQ(r.layers.rows().at(1).value("lid").toString(), "");
    EXPECT_EQ(r.layers.rows().at(1).value("src").toString(), "x");
    EXPECT_EQ(r.layers.rows().at(2).value("lid").toString(), "L9");
    EXPECT_EQ(r.tline.layerMultiSel.toList(), (QVariantList{1, 2}));
    EXPECT_EQ(r.tline.layerAnchor, 1);
    EXPECT_EQ(r.tline.selected.last(), 1);
    EXPECT_EQ(r.history.undoStack().size(), 1);

    r.list.insertLayerObj(QVariantMap{{"lid", "L9"}}, 99);
    EXPECT_EQ(r.layers.count(), 5);
    EXPECT_EQ(r.layers.rows().at(0).value("lid").toString(), "");
    r.list.insertLayerObjsAt(QVariantList{}, 0);
    EXPECT_EQ(r.layers.count(), 5);

    // An empty list leaves no layer selected.
    r.list.applyLayersToModel(QVariantList{}, true);
    EXPECT_EQ(r.layers.count(), 0);
    EXPECT_EQ(r.tline.selectedLayer, -1);
    r.list.loadLayersFromArr(QVariantList{});
    EXPECT_EQ(r.layers.count(), 0);
}

TEST(CueListLayers, UnlinkingTheSoundKeepsItsPlace)
{
    qmlTestApplication();
    Rig r;
    r.setLayers({QVariantMap{{"start", 2}, {"len", 10}, {"sourceIn", 1}, {"src", "/m/a.mp4"}}});
    r.tline.selectedLayer = 0;
    EXPECT_TRUE(r.list.layerHasSrc());
    EXPECT_TRUE(r.list.selHasMedia());
    r.list.toggleAudioLink();
    const QVariantMap l = r.layers.rows().at(0);
    EXPECT_FALSE(l.value("audioLinked").toBool());
    EXPECT_EQ(l.value("aStart").toDouble(), 2);
    EXPECT_EQ(l.value("aLen").toDouble(), 10);
    EXPECT_EQ(l.value("aSourceIn").toDouble(), 1);
    EXPECT_EQ(r.list.selLayerAudio("volume", 9).toDouble(), 1.0);
    r.list.setLayerAudio("volume", 0.5);
    EXPECT_EQ(r.layers.rows().at(0).value("volume").toDouble(), 0.5);
    r.layers.setProperty(0, "locked", true);
    r.list.setLayerAudio("volume", 0.2);
    EXPECT_EQ(r.layers.rows().at(0).value("volume").toDouble(), 0.5);
    r.tline.selectedLayer = -1;
    EXPECT_EQ(r.list.selLayerAudio("volume", 9).toInt(), 9);
}

TEST(CueListThumbs, AutomaticThumbnailsComeFromTheFirstPicture)
{
    qmlTestApplication();
    Rig r;
    r.cue.editMode = true;
    r.setLayers({QVariantMap{{"src", "/m/song.wav"}},
                 QVariantMap{{"src", "/m/clip.mp4#g3"}, {"sourceIn", 2}, {"len", 8}}});
    r.list.saveLayerCue();
    EXPECT_EQ(r.field(0, "thumb").toString(), "data:image/jpeg;base64,/m/clip.mp4");
    EXPECT_EQ(r.media->thumbCalls, QStringList{"/m/clip.mp4|2|8|320x180"});

    // An existing thumbnail is kept; an editor without media empties it.
    r.list.updateLayerCue(0);
    EXPECT_EQ(r.media->thumbCalls.size(), 1);
    r.setLayers({QVariantMap{{"name", "empty"}}});
    r.list.updateLayerCue(0);
    EXPECT_EQ(r.field(0, "thumb").toString(), "");

    // Cleared by the operator: one undo step.
    r.cues.setProperty(0, "thumb", "data:x");
    const int steps = int(r.history.undoStack().size());
    r.list.clearCueThumb(0);
    EXPECT_EQ(r.field(0, "thumb").toString(), "");
    EXPECT_EQ(r.history.undoStack().size(), steps + 1);
    r.list.clearCueThumb(0);
    EXPECT_EQ(r.history.undoStack().size(), steps + 1);
}

TEST(CueListThumbs, LiveSourcesAreCapturedAndLandByIdentity)
{
    qmlTestApplication();
    QTemporaryDir dir;
    Rig r;
    QObject canvas;
    r.media->configDir = dir.path();
    r.cue.editMode = true;
    r.setLayers({QVariantMap{{"src", "cam://0"}}});

    // Not on the cue editor page: nothing.
    r.list.saveLayerCue();
    EXPECT_EQ(r.field(0, "thumb").toString(), "");
    EXPECT_FALSE(r.media->pendingGrab);

    r.cue.cueCanvas = &canvas;
    r.win.currentTab = 1;
    r.list.autoCueThumb(0);
    ASSERT_TRUE(r.media->pendingGrab);
    // Rows move while the picture is made; it still lands on its cue.
    r.list.insertLayerCueAt(0, QVariantMap{{"name", "before"}});
    QImage image(320, 180, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    r.media->pendingGrab(image);
    EXPECT_EQ(r.field(1, "thumb").toString(), r.media->captured);
    EXPECT_EQ(r.field(0, "thumb").toString(), "");
    EXPECT_FALSE(QFile::exists(dir.filePath("_cuethumb_tmp.jpg")));

    // Another cue than the editor's: nothing.
    r.media->pendingGrab = nullptr;
    r.list.captureCueThumb(0);
    EXPECT_FALSE(r.media->pendingGrab);
}

TEST(CueListThumbs, StoredLayersGiveTheThumbnailAgain)
{
    qmlTestApplication();
    Rig r;
    r.addCues({"A"},
              {{"snap", R"([{"src":"rtsp://cam"},{"src":"/m/v.mp4#g4","sourceIn":"x","len":6}])"}});
    r.addCues({"B"}, {{"snap", "{bad"}});
    r.addCues({"C"}, {{"snap", R"([{"src":"/m/a.mp3"}])"}});
    EXPECT_TRUE(r.list.cueThumbFromSnap(0));
    EXPECT_EQ(r.media->thumbCalls, QStringList{"/m/v.mp4|0|6|320x180"});
    EXPECT_FALSE(r.list.cueThumbFromSnap(1));
    EXPECT_FALSE(r.list.cueThumbFromSnap(2));
    EXPECT_FALSE(r.list.cueThumbFromSnap(3));
    EXPECT_TRUE(r.list.thumbLayerOf(QVariantList{QVariantMap{{"src", "#color"}}}).isNull());
}

TEST(CueListMedia, OneCueWithALayerPerFile)
{
    qmlTestApplication();
    Rig r;
    addMedia(r, "a.mp4", "/m/a.mp4");
    addMedia(r, "folder", "", true);
    addMedia(r, "b.mov", "/m/b.mov");
    addMedia(r, "still.png", "/m/still.png");
    r.media->durations = {{"/m/a.mp4", 20.0}, {"/m/b.mov", 42.5}};

    r.list.cueFromAll(QVariantList{0, 1, 2, 3, 17});
    ASSERT_EQ(r.cues.count(), 1);
    const QJsonArray layers = snapOf(r, 0);
    ASSERT_EQ(layers.size(), 3);
    QStringList names;
    for (const QJsonValue &l : layers)
        names.append(l.toObject().value("name").toString());
    EXPECT_EQ(names, (QStringList{"LAYER 1", "LAYER 2", "LAYER 3"}));
    EXPECT_EQ(layers.at(2).toObject().value("len").toDouble(), 12);
    EXPECT_EQ(layers.at(1).toObject().value("col").toString(), "#5b3aa8");
    EXPECT_EQ(layers.at(1).toObject().value("clipName").toString(), "b");
    EXPECT_EQ(r.field(0, "dur").toDouble(), 42.5);
    EXPECT_EQ(r.onair.calls.last(), "goCueLive(0)");

    // In EDIT the same cue is made and the air keeps playing.
    r.cue.editMode = true;
    r.media->durations.clear();
    r.list.cueFromAll(QVariantList{3});
    ASSERT_EQ(r.cues.count(), 2);
    EXPECT_EQ(r.field(1, "dur").toDouble(), 30);
    EXPECT_EQ(r.onair.calls.size(), 1);
}

TEST(CueListMedia, TheAssistantsCueLeavesEditorAndAirAlone)
{
    qmlTestApplication();
    Rig r;
    addMedia(r, "first.mp4", "/m/first.mp4");
    addMedia(r, "second.mp4", "/m/second.mp4");
    r.media->durations = {{"/m/first.mp4", 5.0}};
    r.cue.mirrorDeck = 0;
    r.setLayers({QVariantMap{{"name", "air"}, {"src", "/m/air.mp4"}}});
    r.list.setCurCue(-1);
    r.list.cueFromAll(QVariantList{0, 1}, true, false);
    ASSERT_EQ(r.cues.count(), 1);
    EXPECT_EQ(r.field(0, "name").toString(), "first");
    EXPECT_EQ(r.field(0, "nl").toInt(), 2);
    EXPECT_EQ(r.field(0, "dur").toDouble(), 5);
    EXPECT_EQ(r.field(0, "thumb").toString(), "data:image/jpeg;base64,/m/first.mp4");
    EXPECT_EQ(r.layers.rows().at(0).value("src").toString(), "/m/air.mp4");
    EXPECT_TRUE(r.onair.calls.isEmpty());
    EXPECT_TRUE(r.project.asked.isEmpty());
}

TEST(CueListMedia, RefillingACue)
{
    qmlTestApplication();
    Rig r;
    addMedia(r, "long.mp4", "/m/long.mp4");
    r.media->durations = {{"/m/long.mp4", 42.5}};
    r.addCues({"A", "B"}, {{"dur", 10}});
    r.cue.editMode = true;

    EXPECT_EQ(r.list.fillCueFromMedia(1, QVariantList{0}, false), 42.5);
    EXPECT_EQ(r.field(1, "dur").toDouble(), 10);
    EXPECT_EQ(snapOf(r, 1).at(0).toObject().value("src").toString(), "/m/long.mp4");
    EXPECT_EQ(r.list.curCue(), 1);
    EXPECT_EQ(r.list.fillCueFromMedia(1, QVariantList{0}, true), 42.5);
    EXPECT_EQ(r.field(1, "dur").toDouble(), 42.5);
    EXPECT_EQ(r.list.fillCueFromMedia(5, QVariantList{0}, true), -1);
    EXPECT_EQ(r.list.fillCueFromMedia(0, QVariantList{}, true), -1);

    // The cue on air, refilled while the editor shows the air: reloaded on air without a GO.
    r.cue.editMode = false;
    r.cue.mirrorDeck = 1;
    r.onair.progLayerCue = 0;
    const int steps = int(r.history.undoStack().size());
    EXPECT_EQ(r.list.fillCueFromMedia(0, QVariantList{0}, true, true), 42.5);
    EXPECT_EQ(r.field(0, "dur").toDouble(), 42.5);
    EXPECT_EQ(r.onair.calls, QStringList{"airReloadFromCue"});
    EXPECT_EQ(r.history.undoStack().size(), steps + 1);
    r.undo();
    EXPECT_EQ(r.field(0, "dur").toDouble(), 10);
}

TEST(CueListMedia, OneCuePerFileAsksFirstAboutOrphanWork)
{
    qmlTestApplication();
    Rig r;
    addMedia(r, "b.mp4", "/m/b.mp4");
    addMedia(r, "a.mp4", "/m/a.mp4");
    r.setLayers({QVariantMap{{"src", "/m/orphan.mp4"}}});
    r.list.cueFromEach(QVariantList{1, 0});
    EXPECT_EQ(r.project.asked, QStringList{"frombin"});
    EXPECT_EQ(r.cues.count(), 0);
    r.project.answer();
    EXPECT_EQ(r.names(), (QStringList{"b", "a"}));
    EXPECT_EQ(r.onair.calls.last(), "goCueLive(1)");

    const int made = r.list.appendEmptyCue("");
    EXPECT_EQ(made, 2);
    EXPECT_EQ(r.field(2, "nl").toInt(), 1);
    // The automatic name reads the editor, which still holds the last file.
    EXPECT_EQ(r.field(2, "name").toString(), "a");
    r.list.newCue();
    EXPECT_EQ(r.list.appendEmptyCue(""), 3);
    EXPECT_EQ(r.field(3, "name").toString(), "CUE 4");
    EXPECT_EQ(r.list.appendEmptyCue("Named"), 4);
    EXPECT_EQ(r.field(4, "name").toString(), "Named");
}

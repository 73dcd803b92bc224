#include "qml/binlogic.h"
#include "qml/cueschema.h"
#include "qml/timelinelogic.h"
#include "services/rowmodel.h"
#include "tests/qml/editlogicfakes.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace editfakes;

namespace
{

class TlHistory : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool histSuspend MEMBER histSuspend)

public:
    bool histSuspend = false;
    int layerSteps = 0;
    int cueSteps = 0;
    Q_INVOKABLE void pushHistory() { layerSteps += histSuspend ? 0 : 1; }
    Q_INVOKABLE void pushCueHistory() { cueSteps += histSuspend ? 0 : 1; }
};

class TlCue : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject *cuelist MEMBER cuelist)
    Q_PROPERTY(QObject *onair MEMBER onair)
    Q_PROPERTY(QObject *history MEMBER history)
    Q_PROPERTY(double playhead MEMBER playhead)
    Q_PROPERTY(double tlDuration MEMBER tlDuration)

public:
    QObject *cuelist = nullptr;
    QObject *onair = nullptr;
    QObject *history = nullptr;
    double playhead = 0;
    double tlDuration = 30;
};

QVariantMap layerDefaults()
{
    return CueSchema::schemaMap(CueSchema::layerFields());
}

QString clipsText(const QVariantList &clips)
{
    return QString::fromUtf8(QJsonDocument::fromVariant(clips).toJson(QJsonDocument::Compact));
}

struct Timeline : ::testing::Test {
    RowModel layers;
    RowModel cues;
    TlHistory history;
    FakeCueList cuelist;
    FakeOnAir onair;
    TlCue cue;
    TimelineLogic tl;

    Timeline()
    {
        ensureTestApp();
        layers.setSchema(layerDefaults());
        layers.setTransientRoles({{"expanded", false}, {"aOpen", false}});
        cues.setSchema({{"name", ""}, {"markers", "[]"}, {"cid", ""}});
        cue.cuelist = &cuelist;
        cue.onair = &onair;
        cue.history = &history;
        tl.setProperty("cue", QVariant::fromValue<QObject *>(&cue));
        tl.setProperty("layersModel", QVariant::fromValue<QObject *>(&layers));
        tl.setProperty("layerCues", QVariant::fromValue<QObject *>(&cues));
    }

    QVariantMap row(int i) { return layers.rows().at(i); }
};

} // namespace

TEST_F(Timeline, EmptyListReadsAsTheRowAndWritesGoToTheRow)
{
    layers.append({{"src", "/m/a.mp4"}, {"clips", "[]"}, {"op", 80}});
    const QVariantList clips = tl.clipsOf(row(0));
    ASSERT_EQ(clips.size(), 1);
    EXPECT_EQ(clips.first().toMap().value("src").toString(), "/m/a.mp4");
    tl.visSet(0, QVariantMap{{"op", 40}});
    EXPECT_EQ(row(0).value("op").toDouble(), 40);
    EXPECT_EQ(row(0).value("clips").toString(), "[]");
}

TEST_F(Timeline, AClipLackingAFieldInheritsTheRowValue)
{
    QVariantMap first = tl.clipNew(QVariantMap{{"src", "a"}, {"start", 0}, {"len", 2}, {"speed", 150}});
    QVariantMap second = tl.clipNew(QVariantMap{{"src", "b"}, {"start", 2}, {"len", 2}});
    second.remove("speed");
    layers.append({{"clips", clipsText({first, second})}, {"speed", 150}});
    const QVariantList clips = tl.clipsOf(row(0));
    ASSERT_EQ(clips.size(), 2);
    EXPECT_EQ(clips.at(1).toMap().value("speed").toDouble(), 150);
}

TEST_F(Timeline, WritingAListOrdersItAndMirrorsTheEarliestClip)
{
    layers.append({});
    const int rev = tl.layRev();
    tl.clipsWrite(0, QVariantList{tl.clipNew(QVariantMap{{"src", "late"}, {"start", 5}, {"len", 1}}),
                                  tl.clipNew(QVariantMap{{"src", "early"}, {"start", 1}, {"len", 3}})});
    EXPECT_EQ(row(0).value("src").toString(), "early");
    EXPECT_EQ(row(0).value("len").toDouble(), 3);
    const QVariantList clips = tl.clipsOf(row(0));
    ASSERT_EQ(clips.size(), 2);
    EXPECT_EQ(clips.at(1).toMap().value("src").toString(), "late");
    EXPECT_GT(tl.layRev(), rev);

    tl.clipsWrite(0, QVariantList{tl.clipNew(QVariantMap{{"src", "only"}, {"start", 0}, {"len", 4}})});
    EXPECT_EQ(row(0).value("clips").toString(), "");
    EXPECT_EQ(row(0).value("src").toString(), "only");
}

TEST_F(Timeline, CrossFadesNeedANeighbourEndingAtTheirStart)
{
    struct Case {
        double neighbourEnd;
        bool kept;
    };
    for (const Case c : {Case{9.985, true}, Case{8.0, false}}) {
        layers.clear();
        layers.append({});
        QVariantMap left = tl.clipNew(QVariantMap{{"src", "l"}, {"start", 0}, {"len", c.neighbourEnd}});
        QVariantMap right = tl.clipNew(QVariantMap{{"src", "r"}, {"start", 10}, {"len", 5}});
        right.insert("xfL", 0.5);
        right.insert("xfR", 0.5);
        tl.clipsWrite(0, QVariantList{left, right});
        const QVariantMap stored = tl.clipsOf(row(0)).at(1).toMap();
        EXPECT_EQ(stored.contains("xfL"), c.kept) << c.neighbourEnd;
        EXPECT_EQ(stored.contains("xfR"), c.kept) << c.neighbourEnd;
    }
}

TEST_F(Timeline, ClipUnderThePlayhead)
{
    const QVariantMap untimed{{"start", 0}, {"len", 0}};
    const QVariantMap a{{"start", 0}, {"len", 2}};
    const QVariantMap b{{"start", 4}, {"len", 2}};
    struct Case {
        QVariantList clips;
        double ph;
        int want;
    };
    const Case cases[] = {
        {{untimed}, 99, 0}, {{untimed, b}, 1, -1}, {{a, b}, 1.99, 0}, {{a, b}, 2, -1},
        {{a, b}, 4, 1},     {{a, b}, 6, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tl.clipAt(c.clips, c.ph), c.want) << c.ph;
}

TEST_F(Timeline, CurrentClipFollowsTheViewedPlayhead)
{
    layers.append({});
    tl.clipsWrite(0, QVariantList{tl.clipNew(QVariantMap{{"src", "a"}, {"start", 1}, {"len", 2}}),
                                  tl.clipNew(QVariantMap{{"src", "b"}, {"start", 5}, {"len", 2}})});
    for (const auto &[ph, want] : {std::pair{0.0, 0}, {1.5, 0}, {4.0, 0}, {5.5, 1}, {9.0, 1}}) {
        cue.playhead = ph;
        EXPECT_EQ(tl.clipIdxFor(0), want) << ph;
    }
    cue.playhead = 5.5;
    EXPECT_EQ(tl.visGet(0, "src").toString(), "b");
    tl.visSet(0, QVariantMap{{"op", 10}});
    EXPECT_EQ(tl.clipsOf(row(0)).at(1).toMap().value("op").toDouble(), 10);
    EXPECT_EQ(row(0).value("op").toDouble(), 100) << "the row mirrors the first clip";
    EXPECT_FALSE(tl.visGet(-1, "src").isValid());
    EXPECT_FALSE(tl.visGet(1, "src").isValid());
}

TEST_F(Timeline, SavedFormAppliesTheSavingRules)
{
    const QVariantMap saved = tl.layerToSaved(QVariantMap{{"speed", 0}, {"op", 0}, {"splitMuted", 1},
                                                           {"col", ""}, {"vis", false}, {"expanded", true}})
                                  .toMap();
    EXPECT_EQ(saved.size(), 59);
    EXPECT_EQ(saved.value("speed").toDouble(), 100);
    EXPECT_EQ(saved.value("op").toDouble(), 0);
    EXPECT_EQ(saved.value("splitMuted"), QVariant(false));
    EXPECT_EQ(saved.value("col").toString(), "#2f6fb0");
    EXPECT_EQ(saved.value("vis"), QVariant(false));
    EXPECT_FALSE(saved.contains("expanded"));
    EXPECT_EQ(saved.value("name").toString(), "LAYER 1");
}

TEST_F(Timeline, KeyframeValues)
{
    auto key = [](double t, double v, int ip = 0, bool ei = false, bool eo = false) {
        return QVariantMap{{"t", t}, {"v", v}, {"ip", ip}, {"ei", ei}, {"eo", eo}};
    };
    struct Case {
        QVariantList keys;
        double t;
        double want;
    };
    const Case cases[] = {
        {{key(1, 10), key(3, 30)}, 0, 10},                         // before the first key
        {{key(1, 10), key(3, 30)}, 9, 30},                         // after the last key
        {{key(1, 10), key(3, 30)}, 2, 20},                         // linear
        {{key(1, 10, 2), key(3, 30)}, 2.9, 10},                    // hold
        {{key(0, 0, 0, false, true), key(2, 100)}, 1, 25},         // ease out of the earlier key
        {{key(0, 0), key(2, 100, 0, true)}, 1, 75},                // ease into the later key
        {{key(0, 0, 0, false, true), key(2, 100, 0, true)}, 1, 50} // both
    };
    for (const Case &c : cases)
        EXPECT_NEAR(tl.evalKeys(c.keys, "v", c.t).toDouble(), c.want, 1e-9) << c.t;
    EXPECT_FALSE(tl.evalKeys(QVariantList{}, "v", 1).isValid());
}

TEST_F(Timeline, MarkersOfAStoredCue)
{
    cues.append({{"name", "A"}, {"markers", "[{\"t\":5,\"dur\":0,\"name\":\"b\",\"note\":\"\",\"col\":0}]"}});
    cuelist.curCue = 0;
    EXPECT_EQ(tl.mkAddInCue(0, QVariantMap{{"t", 2}, {"name", "a"}, {"col", 12}, {"dur", -3}}), 0);
    EXPECT_EQ(tl.mkAddInCue(0, QVariantMap{{"t", 2.0005}}), -1) << "too close to a marker";
    EXPECT_EQ(tl.mkAddInCue(3, QVariantMap{{"t", 1}}), -1);
    EXPECT_EQ(history.cueSteps, 1);
    const QVariantList markers = tl.mkOfCue(0);
    ASSERT_EQ(markers.size(), 2);
    EXPECT_EQ(markers.at(0).toMap().value("col").toInt(), 7);
    EXPECT_EQ(markers.at(0).toMap().value("dur").toDouble(), 0);
    EXPECT_EQ(tl.property("tlMarkers").toList().size(), 2) << "the cue is the one in the editor";
    EXPECT_EQ(onair.progRev, 1);
    EXPECT_TRUE(cues.rows().at(0).value("markers").toString().startsWith("[{\"t\":2,\"dur\":0,\"name\":\"a\""));

    tl.mkSetTimeInCue(0, 0, 9);
    EXPECT_EQ(tl.mkOfCue(0).at(1).toMap().value("name").toString(), "a");
    tl.mkSetTimeInCue(0, 1, 9.0002);
    EXPECT_EQ(history.cueSteps, 2) << "a move under half a millisecond changes nothing";
}

TEST_F(Timeline, RenumberingSkipsAdjustmentLayers)
{
    layers.append({{"name", "x"}});
    layers.append({{"name", "fx"}, {"adj", true}});
    layers.append({{"name", "y"}});
    tl.renumberLayers();
    EXPECT_EQ(row(0).value("name").toString(), "LAYER 1");
    EXPECT_EQ(row(1).value("name").toString(), "fx");
    EXPECT_EQ(row(2).value("name").toString(), "LAYER 2");
}

TEST(BinRows, NewRowsTakeTheNextOrder)
{
    ensureTestApp();
    BinLogic bin;
    const QVariantMap a = bin.mediaRowNew(QVariantMap{{"n", "a.mp4"}, {"path", "/m/a.mp4"}, {"cfps", -2}});
    const QVariantMap b = bin.mediaRowNew(QVariantMap{{"n", "b.mp4"}, {"ord", 40}});
    const QVariantMap c = bin.mediaRowNew(QVariantMap{});
    EXPECT_EQ(a.value("ord").toInt(), 0);
    EXPECT_EQ(b.value("ord").toInt(), 40);
    EXPECT_EQ(c.value("ord").toInt(), 1);
    EXPECT_EQ(a.value("cfps").toDouble(), 0);
    EXPECT_EQ(c.value("path").toString(), "");
    EXPECT_EQ(c.value("isBin"), QVariant(false));
    EXPECT_EQ(bin.mediaKey("/M/Clip.MP4#g12"), "/m/clip.mp4");
    EXPECT_EQ(bin.mediaKey("#g12"), "#g12");
}

TEST(BinRows, SortKeepsFolderRowsWithTheirFiles)
{
    const QList<QVariantMap> rows{
        {{"n", "z.mp4"}, {"bin", "B"}, {"ord", 0}, {"dur", 3}},
        {{"n", "B"}, {"bin", "B"}, {"isBin", true}, {"ord", 1}},
        {{"n", "c.mp4"}, {"bin", ""}, {"ord", 2}, {"dur", 1}},
        {{"n", "a.mp4"}, {"bin", "B"}, {"ord", 3}, {"dur", 2}},
        {{"n", "b.mp4"}, {"bin", ""}, {"ord", 4}, {"dur", 9}},
    };
    auto none = [](const QString &) { return 0.0; };
    EXPECT_EQ(BinLogic::sortedOrder(rows, 0, false, none), (QList<int>{2, 4, 1, 0, 3}));
    EXPECT_EQ(BinLogic::sortedOrder(rows, 1, false, none), (QList<int>{4, 2, 1, 3, 0}));
    EXPECT_EQ(BinLogic::sortedOrder(rows, 2, true, none), (QList<int>{4, 2, 1, 0, 3}));
}

#include "timelinelogic_test.moc"

#include "netfakes.h"

#include "qml/showinplaceupdate.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using netfakes::callsOf;
using netfakes::display;
using netfakes::NetRig;

namespace
{

// The open show "Gala" (id p-1) in a folder of its own, with three cues and the one in the
// middle on air.
struct ShowRig : NetRig {
    QTemporaryDir dir;
    QString file;

    ShowRig()
    {
        role(2);
        file = dir.path() + "/Gala.zomo";
        win.setProperty("projectDir", dir.path());
        cueRows.append({{"name", "A"}, {"cid", "c1"}, {"snap", R"([{"src":"/m/a.mp4"}])"}});
        cueRows.append({{"name", "B"}, {"cid", "c2"}, {"snap", R"([{"src":"/m/b.mp4"}])"}});
        cueRows.append({{"name", "C"}, {"cid", "c3"}, {"snap", "[]"}});
        onair.setProperty("progLayerCue", 1);
        cuelist.setProperty("curCue", 1);
        cuelist.setProperty("selCue", 2);
        cuelist.setProperty("viewTab", "t1");
        cuelist.answer = [this](const QString &fn, const QVariantList &args) {
            if (fn == QLatin1String("cueRowFromSaved"))
                return QmlCall::plain(args.value(0));
            if (fn == QLatin1String("cueById")) {
                for (int i = 0; i < cueRows.count(); ++i)
                    if (QmlCall::row(&cueRows, i).value("cid") == args.value(0))
                        return QVariant(i);
                return QVariant(-1);
            }
            return QVariant();
        };
        take();
    }
    bool receive(const QJsonObject &show)
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        f.write(QJsonDocument(show).toJson());
        f.close();
        return net.syncApplyInPlace(file);
    }
    static QJsonObject show(const char *json)
    {
        QJsonObject o = QJsonDocument::fromJson(json).object();
        o.insert("pid", "p-1");
        return o;
    }
};

} // namespace

TEST(ShowInPlace, TheCueOnAirKeepsItsPlaceByIdAndOnlyNewContentGoesOnAir)
{
    QmlLogCapture log;
    ShowRig r;
    // B renamed and moved to the top, with a reload mark on its source; C deleted.
    ASSERT_TRUE(r.receive(ShowRig::show(R"({"layerCues":[
        {"name":"B new","cid":"c2","snap":"[{\"src\":\"/m/b.mp4#g3\"}]"},
        {"name":"A","cid":"c1","snap":"[{\"src\":\"/m/a.mp4\"}]"}],
        "cueTabs":[{"tid":"t0","name":"Main"},{"tid":"t1","name":"Two","tc":true}]})")));
    EXPECT_EQ(r.cueRows.count(), 2);
    EXPECT_EQ(QmlCall::row(&r.cueRows, 0).value("name"), "B new");
    EXPECT_EQ(r.onair.property("progLayerCue").toInt(), 0);
    EXPECT_EQ(r.cuelist.property("curCue").toInt(), 0);
    EXPECT_EQ(r.cuelist.property("selCue").toInt(), -1);
    EXPECT_EQ(r.cuelist.property("viewTab").toString(), "t1");
    EXPECT_EQ(r.onair.property("deck0NextCue").toInt(), -1);
    QStringList calls = r.take();
    EXPECT_EQ(callsOf(calls, "onair.airReloadFromCue"), QStringList());
    EXPECT_EQ(callsOf(calls, "onair.goCueLive"), QStringList());
    EXPECT_EQ(callsOf(calls, "project.markSaved").size(), 1);
    EXPECT_EQ(callsOf(calls, "history.histSync").size(), 1);
    EXPECT_EQ(r.outputs.property("mapTouchAt").toInt(), 0);
    EXPECT_EQ(log.matching("[sync] received show applied in place"),
              QStringList({"[sync] received show applied in place: 2 cues, on air 1"}));

    // The master changed the content of the cue on air: it goes on air here without a GO.
    ASSERT_TRUE(r.receive(ShowRig::show(R"({"layerCues":[
        {"name":"B new","cid":"c2","snap":"[{\"src\":\"/m/b2.mp4\"}]"},
        {"name":"A","cid":"c1","snap":"[]"}]})")));
    calls = r.take();
    EXPECT_EQ(callsOf(calls, "onair.airReloadFromCue").size(), 1);
    EXPECT_EQ(callsOf(calls, "onair.goCueLive"), QStringList());
}

TEST(ShowInPlace, RoutesLiveHereSurviveAndNewSlicesStartOnTheProgram)
{
    ShowRig r;
    r.slices.append({{"sid", "A"},
                     {"routedIid", "s1"},
                     {"routedSrc", "/m/x.mp4"},
                     {"rpx", 5.0},
                     {"rsx", 80.0}});
    r.slices.append({{"sid", "B"}, {"routedSrc", "black"}, {"rpx", 3.0}});
    r.slices.append({{"sid", "D"}, {"routedIid", "s2"}});
    ASSERT_TRUE(r.receive(ShowRig::show(R"({"slices":[
        {"sid":"A","txMap":"{\"s1\":{\"rsx\":50,\"rpx\":7}}"},
        {"sid":"B","txMap":"{\"black\":{\"rpx\":9}}","rpx":1},
        {"sid":"N","routedIid":"s9"}]})")));
    ASSERT_EQ(r.slices.count(), 3);
    const QVariantMap a = QmlCall::row(&r.slices, 0);
    EXPECT_EQ(a.value("routedIid"), "s1");
    EXPECT_EQ(a.value("routedSrc"), "/m/x.mp4");
    EXPECT_EQ(a.value("rsx").toDouble(), 50.0);
    EXPECT_EQ(a.value("rpx").toDouble(), 7.0);
    // No transform saved for its route (no rsx): the live values stay.
    const QVariantMap b = QmlCall::row(&r.slices, 1);
    EXPECT_EQ(b.value("routedSrc"), "black");
    EXPECT_EQ(b.value("rpx").toDouble(), 3.0);
    const QVariantMap n = QmlCall::row(&r.slices, 2);
    EXPECT_EQ(n.value("routedIid"), QString());
    EXPECT_EQ(n.value("routedSrc"), QString());
}

TEST(ShowInPlace, OnlyTheFilesTheMasterReplacedAreReloaded)
{
    QmlLogCapture log;
    ShowRig r;
    const QString a = r.dir.path() + "/media/a.mp4";
    r.project.answers.insert("netGenBumped", QStringList{a});
    r.bin.answer = [&](const QString &fn, const QVariantList &args) {
        if (fn == QLatin1String("binRowsByPath"))
            return QVariant(args.value(0).toString() == a ? QVariantList{0, 2} : QVariantList{});
        if (fn == QLatin1String("replaceMediaFile"))
            r.media.setProperty(0, "path", a + "#g1");
        return QVariant();
    };
    ASSERT_TRUE(r.receive(ShowRig::show(R"({"media":[
        {"n":"a","path":"media/a.mp4","dur":3},{"n":"b","path":"media/b.mp4","dur":4},
        {"n":"a copy","path":"media/a.mp4","dur":3}],
        "mediaGen":[["media/a.mp4",1]]})")));
    ASSERT_EQ(r.media.count(), 3);
    EXPECT_EQ(callsOf(r.journal, "bin.replaceMediaFile"),
              QStringList({"bin.replaceMediaFile(0," + a + ",true,true)"}));
    EXPECT_EQ(QmlCall::row(&r.media, 2).value("path"), a + "#g1");
    EXPECT_EQ(QmlCall::row(&r.media, 1).value("path"), r.dir.path() + "/media/b.mp4");
    EXPECT_EQ(
        log.matching("[sync] 1 file(s)"),
        QStringList({"[sync] 1 file(s) the master replaced are reloaded here, on air too: " + a}));
}

// What a show without some keys, or with odd values, does to the open one.
TEST(ShowInPlace, MissingKeysKeepTheirModelsAndOddValuesFallBack)
{
    {
        ShowRig r;
        r.displays.append(display("MAIN", "", true));
        ASSERT_TRUE(r.receive(ShowRig::show(R"({"comp":{"w":0,"h":-5,"fps":50}})")));
        EXPECT_EQ(r.displays.count(), 1) << "no displays key: every output stays";
        EXPECT_EQ(r.cueRows.count(), 3) << "no cue list: the cues stay";
        EXPECT_EQ(r.win.property("compW").toInt(), 1920);
        EXPECT_EQ(r.win.property("compH").toInt(), 1080);
        EXPECT_EQ(r.win.property("projectFps").toInt(), 50);
    }
    {
        // This machine's lit output stays lit when the received row is the same display.
        ShowRig r;
        r.displays.append(display("MAIN", "", true));
        ASSERT_TRUE(r.receive(
            ShowRig::show(R"({"displays":[{"name":"MAIN","open":false},{"name":"NEW"}]})")));
        ASSERT_EQ(r.displays.count(), 2);
        EXPECT_TRUE(QmlCall::row(&r.displays, 0).value("open").toBool());
        EXPECT_FALSE(QmlCall::row(&r.displays, 1).value("open").toBool());
    }
    for (const char *key : {"layerCues", "displays", "media", "cueTabs"}) {
        QmlLogCapture log;
        ShowRig r;
        QJsonObject show = ShowRig::show("{}");
        show.insert(QLatin1String(key), QJsonObject{{"x", 1}});
        EXPECT_FALSE(r.receive(show)) << key;
        EXPECT_EQ(log.matching("[sync] applying the received show in place failed"),
                  QStringList({QStringLiteral("[sync] applying the received show in place failed "
                                              "(\"%1\" is not a list) - reopening it instead")
                                   .arg(QLatin1String(key))}));
        EXPECT_EQ(r.cueRows.count(), 3) << key;
    }
}

TEST(ShowInPlace, ReloadMarksAreIgnoredWhenSnapshotsAreCompared)
{
    EXPECT_EQ(ShowInPlaceUpdate::withoutGenerations(R"([{"src":"/a.mp4#g12","x":"#g1 kept"}])"),
              QStringLiteral(R"([{"src":"/a.mp4","x":"#g1 kept"}])"));
}

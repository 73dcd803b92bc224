#include "netfakes.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QWindow>

using netfakes::callsOf;
using netfakes::display;
using netfakes::NetRig;

namespace
{

// A node named "here" with two displays of its own, one of another node and one of the master.
struct NodeRig : NetRig {
    NodeRig()
    {
        role(3);
        displays.append(display("LEFT", "here", false));
        displays.append(display("RIGHT", "here", true));
        displays.append(display("WALL", "N2", true));
        displays.append(display("MAIN", "", true));
        outputs.answer = [this](const QString &fn, const QVariantList &args) {
            if (fn != QLatin1String("outIsMine"))
                return QVariant();
            return QVariant(QmlCall::row(&displays, args.value(0).toInt()).value("nodeOwner") ==
                            "here");
        };
        take();
    }
    bool open(int i) { return QmlCall::row(&displays, i).value("open").toBool(); }
};

QVariantMap masterWith(const QVariantList &nout)
{
    return {{"name", "M"}, {"nout", nout}};
}

} // namespace

TEST(NetLogicNodes, ANodeLightsWhatTheMasterWantsAndKeepsItsOwnHandUntilTheWishChanges)
{
    QmlLogCapture log;
    NodeRig r;
    const QVariantList both{QVariantList{"here", "LEFT", 1}, QVariantList{"here", "RIGHT", 1},
                            QVariantList{"N2", "WALL", 0}};
    r.net.netApplyNodeOuts(masterWith(both));
    EXPECT_TRUE(r.open(0));
    EXPECT_TRUE(r.open(2)) << "another node's display is not touched here";
    EXPECT_EQ(log.matching("[net] «"), QStringList({"[net] «LEFT» on by the master"}));
    EXPECT_EQ(r.outputs.property("outRev").toInt(), 1);

    // Darkened by hand: the same wish again leaves it dark.
    r.displays.setProperty(0, "open", false);
    r.net.netApplyNodeOuts(masterWith(both));
    EXPECT_FALSE(r.open(0));
    // While a show loads the list waits for the next tick.
    r.win.setProperty("presenterBusy", true);
    r.net.netApplyNodeOuts(masterWith(QVariantList{QVariant(QVariantList{"here", "RIGHT", 0})}));
    EXPECT_TRUE(r.open(1));
    r.win.setProperty("presenterBusy", false);
    r.net.netApplyNodeOuts(masterWith(QVariantList{QVariant(QVariantList{"here", "RIGHT", 0})}));
    EXPECT_FALSE(r.open(1));
    EXPECT_EQ(log.matching("[net] «").last(), "[net] «RIGHT» off by the master");

    // After a show arrives lit: other machines' displays go dark, this node's follow the wish.
    for (int i = 0; i < 4; ++i)
        r.displays.setProperty(i, "open", true);
    r.outputs.setProperty("outOpenScr", QVariantMap{{"1", "DP-1"}});
    r.net.setProperty("netNodeOutWant", QVariantMap{{"RIGHT", false}});
    r.take();
    r.net.netNodeEnsureOutputs();
    EXPECT_EQ(QList<bool>({r.open(0), r.open(1), r.open(2), r.open(3)}),
              QList<bool>({true, false, false, false}));
    EXPECT_EQ(callsOf(r.take(), "outputs.openNative"), QStringList({"outputs.openNative(0)"}));
}

TEST(NetLogicNodes, PreviewsAreAskedForOnlyWhileTheMastersOperatorLooks)
{
    struct Case {
        const char *what;
        std::function<void(NetRig &)> setup;
        bool wanted;
    };
    const Case cases[] = {
        {"show page", [](NetRig &) {}, true},
        {"matrix page", [](NetRig &r) { r.win.setProperty("currentTab", 2); }, true},
        {"outputs page", [](NetRig &r) { r.win.setProperty("currentTab", 3); }, false},
        {"show locked", [](NetRig &r) { r.win.setProperty("showLocked", true); }, false},
        {"minimised",
         [](NetRig &r) {
             r.win.setProperty("visibility", QVariant::fromValue(QWindow::Minimized));
         },
         false},
        {"welcome window", [](NetRig &r) { r.config.setProperty("launcherOpen", true); }, false},
        {"no node display", [](NetRig &r) { r.displays.setProperty(1, "nodeOwner", QString()); },
         false},
    };
    for (const Case &c : cases) {
        NetRig r;
        r.role(1);
        r.displays.append(display("MAIN", "", true));
        r.displays.append(display("LED", "N1", true));
        r.outputs.answer = [&r](const QString &fn, const QVariantList &args) {
            if (fn != QLatin1String("outIsMine"))
                return QVariant();
            return QVariant(QmlCall::row(&r.displays, args.value(0).toInt()).value("nodeOwner") ==
                            "");
        };
        c.setup(r);
        r.take();
        r.advance(1000);
        EXPECT_EQ(
            callsOf(r.take(), "NetSync.setWantSnaps"),
            QStringList(
                {QStringLiteral("NetSync.setWantSnaps(%1)").arg(c.wanted ? "true" : "false")}))
            << c.what;
    }

    // The node sends a small picture of each of its lit outputs while the master wants them.
    NodeRig node;
    node.sync.answers.insert("masterWantsSnaps", true);
    node.compositor.answer = [](const QString &fn, const QVariantList &args) {
        if (fn != QLatin1String("snapshotOutput"))
            return QVariant();
        return QVariant(args.value(0).toInt() == 1
                            ? QVariantMap{{"ok", true}, {"dataUri", "data:image/jpeg;base64,AA"}}
                            : QVariantMap{{"error", "output \"out|0\" is not publishing frames"}});
    };
    node.displays.setProperty(0, "open", true);
    node.advance(1000);
    QStringList calls = node.take();
    EXPECT_EQ(callsOf(calls, "CompositorEngine.snapshotOutput"),
              QStringList({"CompositorEngine.snapshotOutput(0,256,true,55,true)",
                           "CompositorEngine.snapshotOutput(1,256,true,55,true)"}));
    EXPECT_EQ(callsOf(calls, "NetSync.sendSnap"),
              QStringList({"NetSync.sendSnap(1,data:image/jpeg;base64,AA)"}));
    node.sync.answers.insert("masterWantsSnaps", false);
    node.advance(1000);
    EXPECT_EQ(callsOf(node.take(), "CompositorEngine.snapshotOutput"), QStringList());
    node.net.setProperty("netEnabled", false);
    EXPECT_EQ(callsOf(node.take(), "NetSync.setWantSnaps"),
              QStringList({"NetSync.setWantSnaps(false)"}));
}

TEST(NetLogicNodes, TheNodeMediaFileNamesWhatEachNodeNeedNotHave)
{
    QTemporaryDir dir;
    NetRig master;
    master.role(1);
    master.win.setProperty("projectDir", dir.path());
    master.transfer.answer = [](const QString &fn, const QVariantList &args) {
        if (fn == QLatin1String("showNodeNames"))
            return QVariant(QStringList{"N2", "N1"});
        if (fn == QLatin1String("nodeSkipSrcs"))
            return QVariant(args.value(1) == "N1" ? QStringList{"media/wall.mp4", "media/b.mp4"}
                                                  : QStringList{});
        return QVariant();
    };
    master.net.syncWriteNodeMedia();
    const QString file = dir.path() + "/node-media.json";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Written as text: CR LF line ends on disk.
    EXPECT_EQ(QString::fromUtf8(f.readAll()).remove(QLatin1Char('\r')),
              "{\n \"v\": 1,\n \"note\": \"ZOMO: media each node does not need (written by the "
              "master before SYNC)\",\n \"nodes\": {\n  \"N2\": [],\n  \"N1\": [\n   "
              "\"media/wall.mp4\",\n   \"media/b.mp4\"\n  ]\n }\n}");
    f.close();

    // A node reads its own list: those media are not missing here.
    NetRig node;
    node.role(3);
    node.sync.setProperty("machineName", "N1");
    node.win.setProperty("projectDir", dir.path());
    node.win.answer = [&](const QString &fn, const QVariantList &args) {
        if (fn == QLatin1String("toAbs"))
            return QVariant(dir.path() + "/" + args.value(0).toString());
        return QVariant();
    };
    node.bin.answer = [](const QString &fn, const QVariantList &args) {
        return fn == QLatin1String("mediaKey") ? QVariant(args.value(0).toString().toLower())
                                               : QVariant();
    };
    node.sources.answer = [](const QString &fn, const QVariantList &args) {
        return fn == QLatin1String("isVirtualSrc")
                   ? QVariant(args.value(0).toString().startsWith("capture://"))
                   : QVariant();
    };
    EXPECT_EQ(node.net.nodeMediaSkipSet().keys(),
              QStringList({(dir.path() + "/media/b.mp4").toLower(),
                           (dir.path() + "/media/wall.mp4").toLower()}));
    node.media.append({{"n", "wall"}, {"path", dir.path() + "/media/WALL.mp4"}});
    node.media.append({{"n", "cam"}, {"path", "capture://0"}});
    node.media.append({{"n", "lost"}, {"path", dir.path() + "/media/lost.mp4"}});
    node.media.append({{"n", "folder"}, {"isBin", true}});
    node.net.netCheckMedia();
    EXPECT_EQ(node.net.property("netMissingCount").toInt(), 1);
    EXPECT_TRUE(node.net.property("netMediaMissing").toBool());
    EXPECT_EQ(node.net.netAirFlags() & 16, 16);

    // No node display left in the saved show: the file goes at the next push or check.
    master.transfer.answer = nullptr;
    master.net.syncWriteNodeMedia();
    EXPECT_FALSE(QFile::exists(file));
}

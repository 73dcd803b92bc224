#include "netfakes.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using netfakes::callsOf;
using netfakes::display;
using netfakes::NetRig;
using netfakes::peer;

namespace
{

QStringList failoverLines(const QmlLogCapture &log)
{
    return log.matching(QStringLiteral("[failover]"));
}

// A backup with a node display it can cover (a local binding for it on this machine).
void standInRig(NetRig &r)
{
    r.role(2);
    r.displays.append(display(QStringLiteral("MAIN"), QString(), true));
    r.displays.append(display(QStringLiteral("A-WALL"), QStringLiteral("A"), false));
    r.displays.append(display(QStringLiteral("B-WALL"), QStringLiteral("B"), false));
    r.outputs.answer = [&r](const QString &fn, const QVariantList &args) {
        if (fn == QLatin1String("outHasBindRow"))
            return QVariant(true);
        if (fn == QLatin1String("outIsMine")) {
            const QString owner =
                QmlCall::row(&r.displays, args.value(0).toInt()).value("nodeOwner").toString();
            return QVariant(owner.isEmpty() || owner == r.net.property("netNodeTaken").toString());
        }
        return QVariant();
    };
}

} // namespace

// ---- failover and standing in

TEST(NetLogicFailover, WithoutAutoFailoverLosingTheMasterOnlyClearsTheBackFlag)
{
    QmlLogCapture log;
    NetRig r;
    r.role(2);
    r.net.setProperty("netAutoFailover", false);
    r.net.netApplyBackupServer();
    r.setPeers({peer("M", 1)}, true);
    r.net.setProperty("netMasterBackFlag", true);
    r.setPeers({}, false);
    r.advance(10000);
    EXPECT_FALSE(r.net.property("netTookOver").toBool());
    EXPECT_FALSE(r.net.property("netMasterBackFlag").toBool());
    EXPECT_FALSE(r.net.property("netNoMasterPrompt").toBool());
    EXPECT_EQ(failoverLines(log), QStringList());
}

TEST(NetLogicFailover, TheMasterComesFirstBeforeAStandIn)
{
    QmlLogCapture log;
    NetRig r;
    standInRig(r);
    r.setPeers({peer("M", 1), peer("A", 3)}, true);
    r.take();
    r.setPeers({peer("M", 1)}, true);
    EXPECT_EQ(r.net.property("netNodeTaken").toString(), "A");
    EXPECT_TRUE(QmlCall::row(&r.displays, 1).value("open").toBool());
    const QStringList taken = r.take();
    EXPECT_EQ(callsOf(taken, "win.netPushCullRegions").size(), 1);
    EXPECT_EQ(callsOf(taken, "outputs.openNative"), QStringList({"outputs.openNative(1)"}));

    r.setPeers({}, false);
    EXPECT_TRUE(r.net.property("netTookOver").toBool());
    EXPECT_EQ(r.net.property("netNodeTaken").toString(), QString());
    const QStringList lines = failoverLines(log);
    ASSERT_EQ(lines.size(), 4) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.at(0), "[failover] STAND-IN for node A - heartbeat lost: 1 output(s) opened "
                           "here with the full pieces; still following the master");
    EXPECT_EQ(lines.at(1),
              "[failover] the master is lost - it comes first, the stand-in for node A ends");
    EXPECT_EQ(lines.at(2),
              "[failover] stand-in for node A ended - its outputs are dark here again");
    EXPECT_EQ(lines.at(3), "[failover] PROMOTE - heartbeat lost (this machine now runs the show; "
                           "it no longer follows the master)");
    // Released, then lit again with every other output of this machine.
    const QStringList calls = r.take();
    EXPECT_EQ(callsOf(calls, "outputs.closeNative"), QStringList({"outputs.closeNative(1)"}));
    EXPECT_EQ(callsOf(calls, "outputs.openNative"),
              QStringList({"outputs.openNative(1)", "outputs.openNative(2)"}));
    EXPECT_TRUE(r.net.netMirrorOnly() == false);
}

TEST(NetLogicFailover, ASecondLostNodeIsOnlyLoggedAndABackNodeKeepsItsStandIn)
{
    QmlLogCapture log;
    NetRig r;
    standInRig(r);
    r.setPeers({peer("M", 1), peer("A", 3), peer("B", 3)}, true);
    r.setPeers({peer("M", 1), peer("B", 3)}, true);
    ASSERT_EQ(r.net.property("netNodeTaken").toString(), "A");
    r.setPeers({peer("M", 1)}, true);
    EXPECT_EQ(r.net.property("netNodeTaken").toString(), "A");
    EXPECT_FALSE(QmlCall::row(&r.displays, 2).value("open").toBool());
    EXPECT_TRUE(failoverLines(log).contains(
        "[failover] node B lost - this backup already stands in for A and takes one machine only"));

    r.setPeers({peer("M", 1), peer("A", 3)}, true);
    EXPECT_TRUE(r.net.property("netNodeBackFlag").toBool());
    EXPECT_TRUE(QmlCall::row(&r.displays, 1).value("open").toBool());
    EXPECT_EQ(failoverLines(log).last(), "[failover] node A is back - this backup still drives "
                                         "its outputs; Return to standby hands them back");
    r.net.netReleaseNode();
    EXPECT_FALSE(QmlCall::row(&r.displays, 1).value("open").toBool());
}

TEST(NetLogicFailover, LostNodesWithoutACoverOrWithAutoFailoverOffAreAskedOrLogged)
{
    QmlLogCapture log;
    NetRig r;
    standInRig(r);
    r.outputs.answer = [](const QString &fn, const QVariantList &) {
        return fn == QLatin1String("outHasBindRow") ? QVariant(false) : QVariant();
    };
    r.setPeers({peer("M", 1), peer("A", 3)}, true);
    r.setPeers({peer("M", 1)}, true);
    EXPECT_EQ(r.net.property("netNodeTaken").toString(), QString());
    EXPECT_EQ(failoverLines(log).last(), "[failover] node A lost - no stand-in output for it on "
                                         "this backup (SETUP > Multi-server > Stand-in)");

    NetRig q;
    standInRig(q);
    q.net.setProperty("netAutoFailover", false);
    q.setPeers({peer("M", 1), peer("A", 3)}, true);
    q.setPeers({peer("M", 1)}, true);
    EXPECT_EQ(q.net.property("netNodeLostPrompt").toString(), "A");
    EXPECT_EQ(q.net.property("netNodeTaken").toString(), QString());
    q.setPeers({peer("M", 1), peer("A", 3)}, true);
    EXPECT_EQ(q.net.property("netNodeLostPrompt").toString(), QString());
}

TEST(NetLogicFailover, ReturnToStandbyNeedsTwoPressesWithoutAMaster)
{
    struct Case {
        const char *what;
        bool masterOnline;
        double gapMs;
        bool twice;
        bool standby;
    };
    const Case cases[] = {
        {"master online: at once", true, 0, false, true},
        {"one press without a master", false, 0, false, false},
        {"two presses within 4 s", false, 3900, true, true},
        {"the first press expired", false, 4100, true, false},
    };
    for (const Case &c : cases) {
        NetRig r;
        r.role(2);
        r.net.netPromote(QStringLiteral("manual"));
        r.sync.setProperty("masterOnline", c.masterOnline);
        r.net.netDemoteRequest();
        r.advance(c.gapMs);
        if (c.twice)
            r.net.netDemoteRequest();
        EXPECT_EQ(!r.net.property("netTookOver").toBool(), c.standby) << c.what;
        if (!c.standby) {
            EXPECT_TRUE(r.net.property("netDemoteArmed").toBool()) << c.what;
        }
    }
}

TEST(NetLogicFailover, ABackupAsksAfterSixSecondsWhenNoMasterWasEverSeen)
{
    NetRig r;
    r.role(2);
    r.net.netApplyBackupServer();
    r.advance(5999);
    EXPECT_FALSE(r.net.property("netNoMasterPrompt").toBool());
    r.advance(1);
    EXPECT_TRUE(r.net.property("netNoMasterPrompt").toBool());
    EXPECT_FALSE(r.net.property("netTookOver").toBool());

    NetRig seen;
    seen.role(2);
    seen.net.netApplyBackupServer();
    seen.advance(3000);
    seen.setPeers({peer("M", 1)}, true);
    seen.setPeers({peer("M", 1)}, true);
    seen.advance(10000);
    EXPECT_FALSE(seen.net.property("netNoMasterPrompt").toBool());
}

TEST(NetLogicFailover, AReturningMasterIsFlaggedAndItsShowWaitsForStandby)
{
    NetRig r;
    r.role(2);
    r.setPeers({peer("M", 1)}, true);
    r.setPeers({}, false);
    ASSERT_TRUE(r.net.property("netTookOver").toBool());
    r.setPeers({peer("M", 1)}, true);
    EXPECT_TRUE(r.net.property("netMasterBackFlag").toBool());
    EXPECT_TRUE(r.net.property("netTookOver").toBool());

    EXPECT_TRUE(r.net.netApplyReceived(QStringLiteral("/rx/Gala/Gala.zomo")));
    EXPECT_EQ(r.net.property("netPendingProject").toString(), "/rx/Gala/Gala.zomo");
    EXPECT_EQ(r.net.property("syncMsg").toString(), "✓ received — will apply on standby");
    EXPECT_EQ(callsOf(r.take(), "project.openProjectFile"), QStringList());

    r.project.answers.insert("openProjectFile", true);
    r.net.netDemoteRequest();
    EXPECT_FALSE(r.net.property("netTookOver").toBool());
    EXPECT_EQ(callsOf(r.take(), "project.openProjectFile"),
              QStringList({"project.openProjectFile(/rx/Gala/Gala.zomo,sync)"}));
    EXPECT_EQ(r.net.property("netPendingProject").toString(), QString());
    EXPECT_EQ(r.net.property("syncMsg").toString(),
              "✓ standby: the show received earlier is now open");
}

// ---- roles, settings and start

TEST(NetLogicRoles, TheWelcomeWindowStartsAReceiver)
{
    QmlLogCapture log;
    NetRig r;
    r.transfer.setProperty("pinOk", false);
    EXPECT_EQ(r.net.nodeStart(3), "Enter the 8-character pairing code shown on the master");
    EXPECT_FALSE(r.net.property("netEnabled").toBool());
    EXPECT_EQ(callsOf(r.take(), "SyncTransfer.startServer"), QStringList());

    r.transfer.setProperty("pinOk", true);
    r.net.setProperty("netBackupFolder", QStringLiteral("/rx"));
    EXPECT_EQ(r.net.nodeStart(3), QString());
    EXPECT_EQ(r.sync.property("role").toInt(), 3);
    EXPECT_TRUE(r.sync.property("enabled").toBool());
    EXPECT_TRUE(r.net.property("netEnabled").toBool());
    const QStringList calls = r.take();
    EXPECT_EQ(callsOf(calls, "SyncTransfer.startServer"),
              QStringList({"SyncTransfer.startServer(/rx)"}));
    EXPECT_EQ(callsOf(calls, "NetSync.setTransferPort"),
              QStringList({"NetSync.setTransferPort(7701)"}));
    EXPECT_EQ(callsOf(calls, "config.saveConfig").size(), 1);
    EXPECT_FALSE(r.config.property("launcherOpen").toBool());
    EXPECT_FALSE(r.win.property("launcherCanReturn").toBool());
    EXPECT_EQ(r.win.property("currentTab").toInt(), 5);
    EXPECT_EQ(r.win.property("setupCat").toInt(), 4);
    EXPECT_TRUE(
        log.lines().contains("[net] started as Node from the welcome window, receive folder /rx"));
    EXPECT_TRUE(r.net.startupAsReceiver());
    // The hot key of render nodes follows the role.
    EXPECT_TRUE(r.net.uiHotkeyOn());
    EXPECT_EQ(callsOf(calls, "OutputPresenter.setUiHotkey"),
              QStringList({"OutputPresenter.setUiHotkey(true)"}));
}

TEST(NetLogicRoles, TurningTheNetworkOffOnABackupStopsTheServerAndTheStandIn)
{
    NetRig r;
    standInRig(r);
    r.net.setProperty("netBackupFolder", QStringLiteral("/rx"));
    r.net.netApplyBackupServer();
    r.net.netTakeNode(QStringLiteral("A"), QStringLiteral("operator"));
    ASSERT_EQ(r.net.property("netNodeTaken").toString(), "A");
    r.take();
    r.net.setProperty("netEnabled", false);
    r.net.netApplyBackupServer();
    const QStringList calls = r.take();
    EXPECT_EQ(callsOf(calls, "SyncTransfer.stopServer").size(), 1);
    EXPECT_EQ(callsOf(calls, "SyncTransfer.startServer"), QStringList());
    EXPECT_EQ(r.net.property("netNodeTaken").toString(), QString());
    EXPECT_FALSE(QmlCall::row(&r.displays, 1).value("open").toBool());
}

TEST(NetLogicRoles, TheReceiverWatchdogRetriesAndSlowsDown)
{
    QmlLogCapture log;
    NetRig r;
    r.role(3);
    r.net.setProperty("netBackupFolder", QStringLiteral("/rx"));
    r.net.netApplyBackupServer();
    // Without a pairing code nothing is counted or retried.
    r.transfer.setProperty("pinOk", false);
    r.take();
    r.advance(20000);
    EXPECT_EQ(r.net.property("syncBindFails").toInt(), 0);
    EXPECT_EQ(callsOf(r.take(), "SyncTransfer.startServer"), QStringList());

    r.transfer.setProperty("pinOk", true);
    r.transfer.setProperty("status", QStringLiteral("port 7701 in use"));
    r.advance(5000 * 6);
    EXPECT_EQ(r.net.property("syncBindFails").toInt(), 6);
    EXPECT_EQ(callsOf(r.take(), "SyncTransfer.startServer").size(), 6);
    // From the sixth failure on, every 30 s.
    r.advance(29999);
    EXPECT_EQ(r.net.property("syncBindFails").toInt(), 6);
    r.advance(1 + 30000 * 5);
    EXPECT_EQ(r.net.property("syncBindFails").toInt(), 12);
    EXPECT_EQ(
        log.matching("[sync] receiver not bound"),
        QStringList(
            {"[sync] receiver not bound (attempt 1) — retrying startServer(); port 7701 in use",
             "[sync] receiver not bound (attempt 12) — retrying startServer(); port 7701 in use"}));
    r.transfer.setProperty("bound", true);
    r.advance(30000);
    EXPECT_EQ(r.net.property("syncBindFails").toInt(), 0);
}

TEST(NetLogicRoles, AnAbsentAdapterStaysVisibleAndSelected)
{
    NetRig r;
    r.pixelOut.setProperty("netInterfaces",
                           QVariantList{QVariantMap{
                               {"key", "eth0"}, {"label", "eth0 · 10.0.0.1"}, {"ip", "10.0.0.1"}}});
    const QVariantList model = r.net.netIfModel(QStringLiteral("usb1"));
    ASSERT_EQ(model.size(), 3);
    EXPECT_EQ(model.at(0).toMap().value("label"), "Automatic (let Windows choose)");
    EXPECT_EQ(model.at(0).toMap().value("key"), QString());
    EXPECT_EQ(model.at(2).toMap().value("label"), "usb1  ·  NOT PRESENT");
    EXPECT_EQ(r.net.netIfIndexOf(QStringLiteral("usb1")), 2);
    EXPECT_EQ(r.net.netIfIndexOf(QStringLiteral("eth0")), 1);
    EXPECT_EQ(r.net.netIfModel(QStringLiteral("eth0")).size(), 2);
    EXPECT_EQ(r.net.netIfIndexOf(QString()), 0);
}

// ---- the interface hot key and a second launch

TEST(NetLogicHotKey, OnlyANodeLiftsOrLowersItsInterface)
{
    for (int role : {0, 1, 2}) {
        NetRig r;
        r.role(role);
        r.take();
        emit r.presenter.uiHotkeyPressed();
        EXPECT_EQ(r.take(), QStringList()) << role;
        EXPECT_FALSE(r.net.uiHotkeyOn()) << role;
    }
    QmlLogCapture log;
    NetRig r;
    r.role(3);
    r.net.setProperty("netUiOnTop", true);
    r.take();
    emit r.presenter.uiHotkeyPressed();
    EXPECT_FALSE(r.net.property("netUiOnTop").toBool());
    EXPECT_EQ(r.take(), QStringList({"OutputPresenter.setUiOnTop(win,false)",
                                     "OutputPresenter.activateOutputsOnMonitorOf(win)"}));
    EXPECT_EQ(log.lines().last(),
              "[net] interface back under the outputs by Ctrl+Alt+V on this machine");

    r.win.setProperty("visible", false);
    r.net.setProperty("netUiOnTop", true);
    emit r.presenter.uiHotkeyPressed();
    EXPECT_TRUE(r.net.property("netUiOnTop").toBool());
    EXPECT_EQ(r.take(), QStringList({"win.showMaximized()", "OutputPresenter.setUiOnTop(win,true)",
                                     "win.raise()", "win.requestActivate()"}));
    r.net.setProperty("netEnabled", false);
    EXPECT_EQ(callsOf(r.take(), "OutputPresenter.setUiHotkey"),
              QStringList({"OutputPresenter.setUiHotkey(false)"}));
}

TEST(NetLogicHotKey, ASecondLaunchBringsTheInterfaceForward)
{
    QmlLogCapture log;
    NetRig r;
    r.role(1);
    r.win.setProperty("visible", false);
    r.take();
    r.net.netUiRescue();
    EXPECT_EQ(r.take(),
              QStringList({"win.showMaximized()", "win.raise()", "win.requestActivate()"}));
    EXPECT_EQ(log.lines().last(),
              "[net] interface brought to the front - ZOMO was started again on this machine");

    NetRig node;
    node.role(3);
    node.take();
    node.net.netUiRescue();
    EXPECT_TRUE(node.net.property("netUiOnTop").toBool());
    EXPECT_EQ(log.lines().last(),
              "[net] interface above the outputs - ZOMO was started again on this machine");
}

// ---- a received show

TEST(NetLogicReceive, AShowThatCannotBeMergedIsOpenedOnANode)
{
    NetRig r;
    r.role(3);
    r.displays.append(display(QStringLiteral("MINE"), QStringLiteral("here"), false));
    r.displays.append(display(QStringLiteral("OTHER"), QStringLiteral("N9"), false));
    r.outputs.answer = [&r](const QString &fn, const QVariantList &args) {
        if (fn != QLatin1String("outIsMine"))
            return QVariant();
        return QVariant(QmlCall::row(&r.displays, args.value(0).toInt()).value("nodeOwner") ==
                        "here");
    };
    r.win.setProperty("projectDir", QString());
    r.project.answers.insert("openProjectFile", true);
    EXPECT_TRUE(r.net.netApplyReceived(QStringLiteral("/rx/Gala/Gala.zomo")));
    EXPECT_EQ(r.net.property("syncMsg").toString(), "✓ received & opened");
    EXPECT_EQ(r.net.property("netLastReceived").toString(), "/rx/Gala/Gala.zomo");
    const QStringList calls = r.take();
    EXPECT_EQ(callsOf(calls, "project.openProjectFile"),
              QStringList({"project.openProjectFile(/rx/Gala/Gala.zomo,sync)"}));
    EXPECT_EQ(callsOf(calls, "config.saveConfig").size(), 1);
    EXPECT_EQ(callsOf(calls, "outputs.openNative"), QStringList({"outputs.openNative(0)"}));
    EXPECT_TRUE(QmlCall::row(&r.displays, 0).value("open").toBool());
    EXPECT_FALSE(QmlCall::row(&r.displays, 1).value("open").toBool());

    r.project.answers.insert("openProjectFile", false);
    EXPECT_FALSE(r.net.netApplyReceived(QStringLiteral("/rx/Gala/Gala.zomo")));
    EXPECT_EQ(r.net.property("syncMsg").toString(),
              "✗ received but NOT opened — the file did not survive the transfer; ask the master "
              "to send it again");
}

TEST(NetLogicReceive, OnlyTheSameOpenSettledShowIsMergedInPlace)
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/Gala.zomo";
    const auto write = [&](const QByteArray &text) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    };
    struct Case {
        const char *what;
        std::function<void(NetRig &)> setup;
        QByteArray text;
        QString path;
        QString log;
        bool merged;
    };
    const QString notOpen =
        "[sync] the show here is not open and settled - opening the received one";
    const Case cases[] = {
        {"no show open", [](NetRig &r) { r.win.setProperty("projectDir", QString()); },
         R"({"pid":"p-1"})", file, notOpen, false},
        {"loading", [](NetRig &r) { r.win.setProperty("loading", true); }, R"({"pid":"p-1"})", file,
         notOpen, false},
        {"welcome window", [](NetRig &r) { r.config.setProperty("launcherOpen", true); },
         R"({"pid":"p-1"})", file, notOpen, false},
        {"another file", [](NetRig &) {}, R"({"pid":"p-1"})", dir.path() + "/Other.zomo",
         "[sync] received file is not the open show (" + dir.path() + "/Other.zomo vs " + file +
             ") - opening it",
         false},
        {"not JSON", [](NetRig &) {}, "{nope", file, QString(), false},
        {"another id", [](NetRig &) {}, R"({"pid":"p-2"})", file,
         "[sync] received show has another id (p-2 vs p-1) - opening it", false},
        {"no id", [](NetRig &) {}, R"({"ver":65})", file,
         "[sync] received show has another id (? vs p-1) - opening it", false},
        {"same show, other case and slashes", [](NetRig &) {}, R"({"pid":"p-1"})",
         QDir::toNativeSeparators(dir.path()).replace('/', '\\') + "\\GALA.zomo", QString(), true},
    };
    for (const Case &c : cases) {
        QmlLogCapture log;
        NetRig r;
        r.win.setProperty("projectDir", dir.path());
        c.setup(r);
        write(c.text);
        EXPECT_EQ(r.net.syncApplyInPlace(c.path), c.merged) << c.what;
        if (!c.log.isEmpty()) {
            EXPECT_TRUE(log.lines().contains(c.log)) << c.what << "\n"
                                                     << log.lines().join('\n').toStdString();
        } else if (!c.merged) {
            EXPECT_EQ(log.matching("[sync]"), QStringList()) << c.what;
        }
    }
}

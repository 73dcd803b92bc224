#include "netfakes.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

using netfakes::callsOf;
using netfakes::NetRig;
using netfakes::peer;

namespace
{

// A master with two backups and a node on the network, in peer-table order.
struct QueueRig : NetRig {
    QueueRig()
    {
        role(1);
        sync.setProperty(
            "peersJson",
            netfakes::peers({peer("B1", 2, "10.0.0.2", 7701), peer("M2", 1, "10.0.0.9", 7701),
                             peer("B2", 2, "10.0.0.3", 7701), peer("N1", 3, "10.0.0.4", 7702),
                             peer("B3", 2, "10.0.0.5", 0)}));
        project.answers.insert("saveProjectToDir", true);
        transfer.answers.insert("nodeSkipSrcs", QStringList{"media/left.mp4"});
        transfer.answers.insert("lastWaiting", 0);
        win.answer = [](const QString &fn, const QVariantList &args) {
            if (fn == QLatin1String("toAbs"))
                return QVariant(QStringLiteral("/shows/Gala/") + args.value(0).toString());
            if (fn == QLatin1String("syncExtraFiles"))
                return QVariant(QStringList{"/media/outside.mov"});
            return QVariant();
        };
        take();
    }
    QStringList pushes() { return callsOf(journal, "SyncTransfer.pushTo"); }
};

QString pushTo(const char *host, int port)
{
    return QStringLiteral("SyncTransfer.pushTo(%1,%2,/shows/Gala,Gala,quick)").arg(host).arg(port);
}

} // namespace

TEST(NetLogicQueue, ReceiversArePushedInTurnAndAFailureDoesNotStopTheOthers)
{
    QueueRig r;
    r.net.saveAndSync();
    EXPECT_EQ(callsOf(r.journal, "project.saveProjectToDir"),
              QStringList({"project.saveProjectToDir(true)"}));
    EXPECT_EQ(r.pushes(), QStringList({pushTo("10.0.0.2", 7701)}));
    EXPECT_EQ(callsOf(r.journal, "SyncTransfer.setExtraFiles"),
              QStringList({"SyncTransfer.setExtraFiles(/media/outside.mov)"}));
    EXPECT_EQ(r.net.property("syncMsg").toString(), "connecting to B1…  (3 left)");
    EXPECT_TRUE(r.net.property("syncActive").toBool());
    EXPECT_EQ(r.net.syncStateText(), "0% SENDING");

    // A second request while the queue runs does nothing.
    r.net.saveAndSync();
    EXPECT_EQ(r.pushes().size(), 1);

    emit r.transfer.finished(false, QStringLiteral("connection refused"));
    emit r.transfer.finished(true, QStringLiteral("3 files sent"));
    r.transfer.answers.insert("lastWaiting", 2);
    emit r.transfer.finished(true, QStringLiteral("1 file sent"));
    EXPECT_EQ(r.pushes(), QStringList({pushTo("10.0.0.2", 7701), pushTo("10.0.0.3", 7701),
                                       pushTo("10.0.0.4", 7702)}));
    // The node gets its skip list, the backups receive everything.
    EXPECT_EQ(
        callsOf(r.journal, "SyncTransfer.setSkipFor"),
        QStringList({"SyncTransfer.setSkipFor(10.0.0.2,)", "SyncTransfer.setSkipFor(10.0.0.3,)",
                     "SyncTransfer.setSkipFor(10.0.0.4,/shows/Gala/media/left.mp4)"}));
    const QVariantMap status = r.net.property("syncStatus").toMap();
    EXPECT_EQ(status.value("10.0.0.2").toMap().value("behind").toInt(), -1);
    EXPECT_EQ(status.value("10.0.0.2").toMap().value("msg").toString(), "connection refused");
    EXPECT_TRUE(status.value("10.0.0.3").toMap().value("ok").toBool());
    EXPECT_EQ(status.value("10.0.0.4").toMap().value("msg").toString(),
              "2 files are playing there now - in place the moment its cue leaves the air");
    EXPECT_FALSE(r.net.property("syncActive").toBool());
    EXPECT_TRUE(r.net.property("syncMsg").toString().contains("1/3 ready"));
    EXPECT_EQ(r.net.syncStateText(), "2 FILES WAIT FOR AIR");
    EXPECT_TRUE(r.net.syncSoon()->running());
}

TEST(NetLogicQueue, ACancelEndsTheWholeQueue)
{
    QueueRig r;
    r.net.saveAndSync();
    r.net.syncCancelAll();
    EXPECT_EQ(callsOf(r.journal, "SyncTransfer.cancel").size(), 1);
    // The running push ends with its own message after the queue was emptied.
    emit r.transfer.finished(false, QStringLiteral("cancelled"));
    EXPECT_EQ(r.net.property("syncMsg").toString(), "✗ cancelled");
    EXPECT_FALSE(r.net.property("syncActive").toBool());

    QueueRig q;
    q.net.saveAndSync();
    emit q.transfer.finished(false, QStringLiteral("cancelled by the operator"));
    EXPECT_EQ(q.pushes().size(), 1);
    EXPECT_EQ(q.net.property("syncMsg").toString(), "✕ cancelled on B1  ·  2 more not sent");
    EXPECT_FALSE(q.net.property("syncActive").toBool());
}

TEST(NetLogicQueue, AnUnsavedShowIsNeverSent)
{
    QmlLogCapture log;
    QueueRig r;
    r.project.answers.insert("saveProjectToDir", false);
    r.net.saveAndSync();
    EXPECT_EQ(r.pushes(), QStringList());
    EXPECT_TRUE(callsOf(r.journal, "win.alertShow")
                    .value(0)
                    .startsWith("win.alertShow(Could not save the project "
                                "to:\n/shows/Gala\n\nNothing was sent to the "
                                "backup — it would have carried an OLD show."));

    QueueRig none;
    none.sync.setProperty("peersJson", QStringLiteral("[]"));
    none.net.saveAndSync();
    EXPECT_EQ(callsOf(none.journal, "win.alertShow"),
              QStringList({"win.alertShow(No backup or node found on the network.\nOn the other "
                           "machine: Network ON → role Backup/Node → choose a folder → enter the "
                           "pairing code.)"}));
}

TEST(NetLogicQueue, ASaveAllDuringAPushPushesOnceMoreAtTheEnd)
{
    QueueRig r;
    r.net.syncQueueAll(r.net.syncTargets(), QStringLiteral("quick"));
    r.net.syncPushNext();
    r.project.setProperty("syncAutoAgain", true);
    for (int i = 0; i < 3; ++i)
        emit r.transfer.finished(true, QStringLiteral("sent"));
    EXPECT_FALSE(r.project.property("syncAutoAgain").toBool());
    EXPECT_EQ(callsOf(r.journal, "project.syncAutoPushAfterSave"), QStringList());
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(callsOf(r.journal, "project.syncAutoPushAfterSave").size(), 1);
}

TEST(NetLogicQueue, ChecksVisitTheReceiversInTurnAndDropAnswersAboutAnotherShow)
{
    QueueRig r;
    r.advance(8000 * 4);
    QStringList hosts;
    for (const QString &line : callsOf(r.journal, "SyncTransfer.checkTo"))
        hosts << line.section('(', 1).section(',', 0, 0);
    EXPECT_EQ(hosts, QStringList({"10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.2"}));

    emit r.transfer.checked("10.0.0.3", true, 2, 40, 12.5, "clip.mp4 changed", 900, 2);
    EXPECT_EQ(r.net.property("syncStatus").toMap().value("10.0.0.3").toMap().value("name"), "B2");
    r.net.syncForgetState();
    emit r.transfer.checked("10.0.0.4", true, 0, 40, 0, "", 900, 0);
    EXPECT_TRUE(r.net.property("syncStatus").toMap().isEmpty());

    // Nothing is checked while a transfer runs.
    r.take();
    r.transfer.setProperty("busy", true);
    r.advance(8000);
    EXPECT_EQ(callsOf(r.journal, "SyncTransfer.checkTo"), QStringList());
}

TEST(NetLogicQueue, AReceiveEndsWhenItsShowArrivesOrBreaksOff)
{
    NetRig r;
    r.role(2);
    r.win.setProperty("projectDir", QString());
    r.project.answers.insert("openProjectFile", true);
    emit r.transfer.progress("recv", 3, 10, 40.4, 100.0, "a.mp4");
    EXPECT_TRUE(r.net.property("syncActive").toBool());
    EXPECT_EQ(r.net.property("syncMsg").toString(), "Receiving 3/10  ·  40/100 MB");
    EXPECT_DOUBLE_EQ(r.net.property("syncProg").toDouble(), 0.404);
    emit r.transfer.received("/rx/Gala/Gala.zomo");
    EXPECT_FALSE(r.net.property("syncActive").toBool());

    emit r.transfer.progress("recv", 1, 10, 0, 0, "a.mp4");
    EXPECT_DOUBLE_EQ(r.net.property("syncProg").toDouble(), 0.1);
    r.transfer.setProperty("receiving", false);
    emit r.transfer.stateChanged();
    EXPECT_FALSE(r.net.property("syncActive").toBool());
}

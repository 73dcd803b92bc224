#include "net/netsync.h"
#include "net/nodesnaps.h"
#include "net/pairingcode.h"
#include "net/syncdatagrams.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <vector>

namespace
{

// One fake show network: every machine's datagrams are queued and handed to the others when
// `deliver` runs; every clock is a number the test moves.
struct FakeShowNetwork {
    struct Sent {
        QByteArray datagram;
        QHostAddress to;
        quint16 port;
        int from;
    };
    qint64 elapsed = 0;
    double steady = 50000;
    qint64 wall = 1700000000000;
    std::vector<std::unique_ptr<NetSync>> machines;
    std::deque<Sent> queue;
    int sentBy[16] = {};

    NetSync *add(const QString &name, int role)
    {
        const int index = int(machines.size());
        NetSync::Clocks clocks{[this] { return elapsed; }, [this] { return steady; },
                               [this] { return wall; }};
        machines.push_back(std::make_unique<NetSync>(clocks));
        NetSync *m = machines.back().get();
        m->setMachineName(name);
        m->setRole(role);
        m->runWithoutNetwork([this, index](const QByteArray &d, const QHostAddress &to, quint16 p) {
            queue.push_back({d, to, p, index});
            ++sentBy[index];
            return qint64(d.size());
        });
        return m;
    }
    static QHostAddress addressOf(int index)
    {
        return QHostAddress(QStringLiteral("198.18.0.%1").arg(index + 10));
    }
    void deliver()
    {
        while (!queue.empty()) {
            const Sent s = queue.front();
            queue.pop_front();
            for (size_t i = 0; i < machines.size(); ++i) {
                NetSync *m = machines[i].get();
                if (!m->enabled())
                    continue;
                if (s.to == QHostAddress(QString::fromLatin1(syncGroup)))
                    m->takeSyncDatagram(s.datagram, addressOf(s.from));
                else if (s.to == addressOf(int(i)))
                    m->takeSnapDatagram(s.datagram);
            }
        }
    }
    // Every machine beacons, then the queue is delivered.
    void beaconRound()
    {
        for (auto &m : machines)
            m->sendBeacon();
        deliver();
    }
    void housekeeping()
    {
        for (auto &m : machines)
            if (m->enabled())
                m->housekeeping();
    }
};

QJsonArray peers(NetSync *m)
{
    return QJsonDocument::fromJson(m->peersJson().toUtf8()).array();
}

QJsonObject peerNamed(NetSync *m, const QString &name)
{
    for (const QJsonValue &v : peers(m))
        if (v.toObject().value("name").toString() == name)
            return v.toObject();
    return {};
}

class NetSyncService : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "test_net";
        static char *argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        setCurrentPairingCode(QStringLiteral("W3HB-ZN6T"));
    }
    FakeShowNetwork net;
};

TEST_F(NetSyncService, MasterAndBackupSeeEachOtherAndNotThemselves)
{
    NetSync *master = net.add("MASTER-A", 1);
    NetSync *backup = net.add("BACKUP-B", 2);
    master->publishState("ShowX", 4242, 25, 5.0, 5.0, 3, 0);
    backup->publishState("ShowX", 4242, 25, 0, 0, -1, 0);
    net.beaconRound();
    net.housekeeping();
    const QJsonObject a = peerNamed(backup, "MASTER-A");
    EXPECT_EQ(a.value("role").toInt(), 1);
    EXPECT_EQ(a.value("cue").toInt(), 3);
    EXPECT_TRUE(a.value("showMatch").toBool());
    EXPECT_EQ(a.value("addr").toString(), "198.18.0.10");
    EXPECT_EQ(peerNamed(master, "BACKUP-B").value("role").toInt(), 2);
    EXPECT_TRUE(peerNamed(master, "MASTER-A").isEmpty());
    EXPECT_EQ(master->peerCount(), 1);
    EXPECT_TRUE(backup->masterOnline());
    EXPECT_FALSE(master->masterOnline());
    EXPECT_EQ(backup->status(), "Backup · 1 peer · master ONLINE");
    EXPECT_EQ(master->status(), "Master · 1 peer");
    EXPECT_TRUE(master->masterNow().isEmpty());
    const QVariantMap now = backup->masterNow();
    EXPECT_EQ(now.value("cue").toInt(), 3);
    EXPECT_EQ(now.value("dpos").toDouble(), 5.0);
    EXPECT_FALSE(now.value("playing").toBool());
    EXPECT_FALSE(now.contains("spd"));
}

TEST_F(NetSyncService, TwoMastersAreASplitBrainAndASilentMasterIsLost)
{
    NetSync *a = net.add("MASTER-A", 1);
    NetSync *b = net.add("MASTER-B", 1);
    NetSync *backup = net.add("BACKUP-C", 2);
    net.beaconRound();
    net.housekeeping();
    EXPECT_TRUE(a->splitBrain());
    EXPECT_TRUE(b->splitBrain());
    EXPECT_TRUE(backup->splitBrain());
    EXPECT_EQ(backup->status(), "Backup · 2 peers · master ONLINE · ⚠ SPLIT-BRAIN");
    a->setEnabled(false);
    b->setEnabled(false);
    net.elapsed += 2500;
    net.housekeeping();
    EXPECT_TRUE(backup->masterOnline());
    net.elapsed += 1;
    net.housekeeping();
    EXPECT_FALSE(backup->masterOnline());
    EXPECT_EQ(backup->peerCount(), 0);
    EXPECT_EQ(backup->status(), "Backup · 0 peers · master LOST");
}

TEST_F(NetSyncService, APositionOnlyPublishIsQuietAndACueChangeGoesOutAtOnce)
{
    NetSync *master = net.add("MASTER-A", 1);
    NetSync *backup = net.add("BACKUP-B", 2);
    master->publishState("ShowX", 4242, 25, 0, 0, 3, 4);
    net.beaconRound();
    int air = 0;
    QObject::connect(backup, &NetSync::peerAirChanged, [&air] { ++air; });
    const int sent = net.sentBy[0];
    master->publishState("ShowX", 4242, 25, 1, 1, 3, 4 | 2 | 8 | 16);
    net.deliver();
    EXPECT_EQ(net.sentBy[0], sent);
    net.beaconRound();
    EXPECT_EQ(air, 0);
    const struct {
        const char *what;
        int cue;
        int flags;
        const char *airCue;
    } changes[] = {
        {"new cue", 4, 4, ""}, {"blackout", 4, 5, ""}, {"new on-air cue id", 4, 5, "c9"}};
    for (const auto &c : changes) {
        const int before = net.sentBy[0];
        master->setShowIds("p1", c.airCue);
        master->publishState("ShowX", 4242, 25, 1, 1, c.cue, c.flags);
        EXPECT_EQ(net.sentBy[0], before + 1) << c.what;
        net.deliver();
        EXPECT_EQ(air, 1) << c.what;
        air = 0;
    }
}

TEST_F(NetSyncService, FollowerLocksToTheMastersClock)
{
    NetSync *master = net.add("MASTER-A", 1);
    NetSync *backup = net.add("BACKUP-B", 2);
    NetSync *standalone = net.add("STANDALONE-E", 0);
    master->setClockSkewForTest(12345.6);
    net.beaconRound();
    for (int i = 0; i < 3; ++i) {
        backup->queryClock();
        standalone->queryClock();
        net.steady += 1.5; // on the way to the master
        net.deliver();
        net.elapsed += 500;
        net.housekeeping();
    }
    // The answers came back at once, so every sample has the same offset.
    const QJsonObject a = peerNamed(backup, "MASTER-A");
    EXPECT_TRUE(a.value("clkOk").toBool());
    EXPECT_NEAR(a.value("clkOff").toDouble(), 12345.6 + 1.5 - 0.75, 1e-6);
    EXPECT_NEAR(a.value("clkRtt").toDouble(), 1.5, 1e-9);
    EXPECT_TRUE(backup->masterNow().value("clkOk").toBool());
    EXPECT_FALSE(standalone->masterNow().value("clkOk").toBool());
    EXPECT_FALSE(peerNamed(standalone, "MASTER-A").contains("clkOk"));
    // Position stamps travel on the master's clock; the follower maps them back.
    const double t0 = master->steadyNowMs();
    master->publishState("ShowX", 4242, 25, 5, 5, 3, 4, t0 - 12345.6);
    net.deliver();
    EXPECT_NEAR(backup->masterNow().value("st").toDouble(), t0, 1e-6);
    // Silence: the lock holds 5 s after the last answer, then goes once.
    net.elapsed += 4000;
    net.beaconRound();
    net.housekeeping();
    EXPECT_TRUE(backup->clockLock().locked());
    net.elapsed += 1500;
    net.beaconRound();
    net.housekeeping();
    EXPECT_FALSE(backup->clockLock().locked());
}

TEST_F(NetSyncService, SettersFilterWhatTheyAreGiven)
{
    NetSync *m = net.add("MASTER-A", 1);
    m->setRole(7);
    EXPECT_EQ(m->role(), 3);
    m->setRole(-1);
    EXPECT_EQ(m->role(), 0);
    m->setMachineName("   ");
    EXPECT_EQ(m->machineName(), "MASTER-A");
    m->setMachineName(QString(80, 'x') + "  ");
    EXPECT_EQ(m->machineName().size(), 64);
    EXPECT_FALSE(m->beaconMessage().contains("spd"));
    m->setSpeed(1.23456);
    EXPECT_EQ(m->beaconMessage().value("spd").toDouble(), 1.235);
    m->setSpeed(qQNaN());
    EXPECT_EQ(m->beaconMessage().value("spd").toDouble(), 1.235);
    m->setSpeed(9);
    EXPECT_EQ(m->beaconMessage().value("spd").toDouble(), 4);
    m->setDisplays("[1,2,3,4,5,6,7,8,9,10]");
    EXPECT_EQ(m->beaconMessage().value("disp").toArray().size(), 8);
    m->setDisplays("{\"n\":1}");
    EXPECT_FALSE(m->beaconMessage().contains("disp"));
    m->setMasters(1.5, 0.12345, -1, 1, 0, 1, true);
    EXPECT_EQ(
        QJsonDocument(m->beaconMessage().value("mst").toArray()).toJson(QJsonDocument::Compact),
        "[1,0.123,0,1,0,1,1]");
    m->setNodeOutputs(R"([["NODE-X","OUT LEFT",0],["NODE-Y","",1],"junk"])");
    EXPECT_FALSE(m->beaconMessage().contains("nout")); // only a master sends them
    m->setRole(1);
    EXPECT_EQ(m->beaconMessage().value("nout").toArray().size(), 1);
}

TEST_F(NetSyncService, InterfaceCommandsRideTenSecondsWithRisingStamps)
{
    NetSync *master = net.add("MASTER-A", 1);
    NetSync *node = net.add("NODE-X", 3);
    master->setUiCommand("NODE-X", false);
    master->setUiCommand("NODE-X", true);
    master->setUiCommand(QString(100, 'N'), true);
    net.beaconRound();
    const QVariantList uic = node->masterNow().value("uic").toList();
    ASSERT_EQ(uic.size(), 2);
    QVariantList x;
    for (const QVariant &e : uic)
        if (e.toList().at(0).toString() == "NODE-X")
            x = e.toList();
    ASSERT_EQ(x.size(), 3);
    EXPECT_EQ(x.at(1).toInt(), 1);
    EXPECT_EQ(x.at(2).toDouble(), double(net.wall) + 1); // same millisecond: one apart
    net.elapsed += 10000;
    EXPECT_EQ(master->beaconMessage().value("uic").toArray().size(), 2);
    net.elapsed += 1;
    EXPECT_FALSE(master->beaconMessage().contains("uic"));
}

TEST_F(NetSyncService, SixtyFourPeersAtMost)
{
    NetSync *backup = net.add("BACKUP-B", 2);
    const QByteArray key = currentShowLinkKey();
    for (int k = 0; k < 70; ++k)
        backup->takeSyncDatagram(
            signSyncMessage(
                QJsonObject{{"id", QStringLiteral("n%1").arg(k)}, {"name", "N"}, {"role", 3}}, key,
                {"s", 1, 1}),
            QHostAddress("198.18.0.77"));
    net.housekeeping();
    EXPECT_EQ(backup->peerCount(), 64);
}

TEST_F(NetSyncService, NodePreviewsReachTheMasterOnlyWhileItWantsThem)
{
    NetSync *master = net.add("MASTER-A", 1);
    NetSync *node = net.add("NODE-X", 3);
    QImage image(64, 36, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 60);
    const QString uri = "data:image/jpeg;base64," + QString::fromLatin1(jpeg.toBase64());
    net.beaconRound();
    EXPECT_FALSE(node->masterWantsSnaps());
    const int quiet = net.sentBy[1];
    node->sendSnap(5, uri);
    EXPECT_EQ(net.sentBy[1], quiet);
    master->setWantSnaps(true);
    net.deliver();
    EXPECT_TRUE(node->masterWantsSnaps());
    EXPECT_EQ(master->snapAgeMs(5), -1);
    node->sendSnap(5, uri);
    net.deliver();
    EXPECT_EQ(master->snapRev(), 1);
    EXPECT_EQ(latestNodeSnap(5).size(), QSize(64, 36));
    EXPECT_EQ(node->snapAgeMs(5), -1);
    // The same picture goes out again only after 4 s; another one at once.
    for (int i = 0; i < 39; ++i) {
        net.elapsed += 100;
        node->sendSnap(5, uri);
        net.deliver();
    }
    EXPECT_EQ(master->snapRev(), 1);
    EXPECT_EQ(master->snapAgeMs(5), 3900);
    net.elapsed += 100;
    node->sendSnap(5, uri);
    net.deliver();
    EXPECT_EQ(master->snapRev(), 2);
    QByteArray png;
    QBuffer pngBuffer(&png);
    pngBuffer.open(QIODevice::WriteOnly);
    image.save(&pngBuffer, "PNG");
    const int sentBefore = net.sentBy[1];
    node->sendSnap(5, "data:image/png;base64," + QString::fromLatin1(png.toBase64()));
    EXPECT_EQ(net.sentBy[1], sentBefore + 1);
    node->sendSnap(64, uri);
    node->sendSnap(-1, uri);
    net.deliver();
    EXPECT_EQ(master->snapRev(), 2); // the master takes JPEG pictures only
    net.elapsed += 2000000;
    EXPECT_EQ(master->snapAgeMs(5), 1000000);
    master->setWantSnaps(false);
    net.deliver();
    EXPECT_FALSE(node->masterWantsSnaps());
}

TEST_F(NetSyncService, WithoutACodeOnlyTheNoKeyBeaconGoesOut)
{
    setCurrentPairingCode(QString());
    NetSync *node = net.add("NODE-2", 3);
    NetSync *master = net.add("MASTER-A", 1);
    net.beaconRound();
    setCurrentPairingCode(QStringLiteral("W3HB-ZN6T"));
    EXPECT_EQ(master->peerCount(), 0);
    EXPECT_EQ(node->peerCount(), 0);
    ASSERT_FALSE(net.queue.size());
    node->setEnabled(false);
    setCurrentPairingCode(QString());
    node->runWithoutNetwork([&](const QByteArray &d, const QHostAddress &, quint16) {
        EXPECT_EQ(d, QByteArray(R"({"id":")") + node->nodeId().toLatin1() +
                         R"(","name":"NODE-2","nokey":1,"role":3,"v":2})");
        master->takeSyncDatagram(d, QHostAddress("198.18.0.2"));
        return qint64(d.size());
    });
    EXPECT_TRUE(node->pairProblem().startsWith("no pairing code on this machine"));
    setCurrentPairingCode(QStringLiteral("W3HB-ZN6T"));
    EXPECT_EQ(master->pairProblem(),
              "NODE-2 (198.18.0.2) has no pairing code yet - type the code shown on the master");
    net.elapsed += 5001;
    master->housekeeping();
    EXPECT_TRUE(master->pairProblem().isEmpty());
}

// Problem texts name the sender; one that renames itself with every datagram must not flood
// the log, while the problem shown stays current.
TEST_F(NetSyncService, ProblemsOfAChangingSenderAreLoggedOncePerHoldTime)
{
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &m) {
            if (type == QtWarningMsg && m.startsWith(QLatin1String("[netsync]")))
                warnings.append(m);
        });
    NetSync *master = net.add("MASTER-A", 1);
    const auto older = [&](int n) {
        master->takeSyncDatagram(
            QStringLiteral(R"({"v":1,"id":"old","name":"OLD-%1"})").arg(n).toUtf8(),
            QHostAddress("198.18.0.2"));
    };
    for (int n = 0; n < 200; ++n) {
        older(n);
        net.elapsed += 10;
    }
    EXPECT_EQ(warnings.size(), 1);
    EXPECT_TRUE(master->pairProblem().startsWith("OLD-199 (198.18.0.2) runs an older ZOMO"))
        << qPrintable(master->pairProblem());
    net.elapsed += 3000; // 5 s after the first line
    older(200);
    EXPECT_EQ(warnings.size(), 2);
    // Silence empties the slot; the next report is logged at once.
    net.elapsed += 5001;
    master->housekeeping();
    older(201);
    EXPECT_EQ(warnings.size(), 3);
    qInstallMessageHandler(previous);
    ASSERT_EQ(warnings.size(), 3);
    EXPECT_TRUE(warnings[2].contains("OLD-201"));
}

} // namespace

#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"

#include "net/netadapters.h"
#include "net/netsync.h"
#include "net/nodesnaps.h"
#include "net/pairingcode.h"
#include "net/syncdatagrams.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QNetworkDatagram>
#include <QThread>
#include <QUdpSocket>

#include <cmath>
#include <memory>

namespace
{

constexpr double masterSkewMs = 12345.6;

QJsonObject netPeerByName(const NetSync &machine, const QString &name)
{
    const QJsonDocument doc = QJsonDocument::fromJson(machine.peersJson().toUtf8());
    if (!doc.isArray())
        return {};
    for (const QJsonValue &v : doc.array())
        if (v.toObject().value(QLatin1String("name")).toString() == name)
            return v.toObject();
    return {};
}

QJsonObject makeTestBeacon(const QString &name, int role, int flags)
{
    return {{"v", 1},       {"id", name}, {"name", name}, {"role", role},   {"show", "ShowX"},
            {"hash", 4242}, {"fps", 25},  {"cue", 3},     {"flags", flags}, {"tport", 0}};
}

QByteArray signAsPeer(QJsonObject beacon, const QByteArray &key, int counter)
{
    beacon.insert("v", 2);
    beacon.insert("sid", "forge-session");
    beacon.insert("c", counter);
    beacon.insert("t", double(QDateTime::currentMSecsSinceEpoch()));
    const QByteArray json = QJsonDocument(beacon).toJson(QJsonDocument::Compact);
    return json + '|' + hmacSha256(key, json).toHex();
}

QByteArray unsignedBeacon(const QJsonObject &beacon)
{
    return QJsonDocument(beacon).toJson(QJsonDocument::Compact);
}

const char *okWord(bool ok)
{
    return ok ? "ok" : "BAD";
}

bool invokeOn(NetSync &machine, const char *method, QGenericArgument a,
              QGenericArgument b = QGenericArgument())
{
    return QMetaObject::invokeMethod(&machine, method, Qt::DirectConnection, a, b);
}

struct Flags {
    bool bSeesA = false, aSeesB = false, noSelf = false, masterUp = false, masterNow = false;
    bool clock = false, speed = false, state = false, uicmd = false, nodes = false;
    bool air = false, snap = false, sig = false, masterLost = false;
    int nif = 0;
};

void peersAndMasterState(NetSync &master, NetSync &backup, Flags &f, QVariantMap &firstView)
{
    master.publishState("ShowX", 4242, 25, 5.0, 5.0, 3, 0);
    backup.publishState("ShowX", 4242, 25, 0, 0, -1, 0);
    waitWithEvents(1200);
    const QJsonObject a = netPeerByName(backup, "MASTER-A");
    f.bSeesA = !a.isEmpty() && a.value("role").toInt() == 1 &&
               a.value("show").toString() == "ShowX" && a.value("cue").toInt() == 3 &&
               a.value("showMatch").toBool();
    const QJsonObject b = netPeerByName(master, "BACKUP-B");
    f.aSeesB = !b.isEmpty() && b.value("role").toInt() == 2;
    f.noSelf =
        netPeerByName(master, "MASTER-A").isEmpty() && netPeerByName(backup, "BACKUP-B").isEmpty();
    f.masterUp = backup.masterOnline();

    master.publishState("ShowX", 4242, 25, 5.0, 5.0, 3, 0);
    waitWithEvents(250);
    firstView = backup.masterNow();
    const int cue = firstView.value("cue", 0).toInt();
    const double dpos = firstView.value("dpos", 0).toDouble();
    const int ageMs = firstView.value("ageMs", -1).toInt();
    const bool selfNone = master.masterNow().isEmpty();
    f.masterNow = cue == 3 && std::abs(dpos - 5) < 1e-9 && ageMs >= 1 && ageMs <= 399 && selfNone;
    qInfo("[selftest] netsync masterNow: cue=%d dpos=%.3f ageMs=%d (master itself sees none: %d)",
          cue, dpos, ageMs, int(selfNone));
}

void clockLock(NetSync &master, NetSync &backup, Flags &f)
{
    auto standalone = std::make_unique<NetSync>();
    standalone->setMachineName("STANDALONE-E");
    standalone->setEnabled(true);
    waitWithEvents(2600);
    const QJsonObject a = netPeerByName(backup, "MASTER-A");
    const bool locked = a.value("clkOk").toBool(false);
    const double offset = a.value("clkOff").toDouble(0);
    const double roundTrip = a.value("clkRtt").toDouble(0);
    const double t0 = master.steadyNowMs();
    master.publishState("ShowX", 4242, 25, 5.0, 5.0, 3, 4, t0 - masterSkewMs);
    waitWithEvents(300);
    const QVariantMap m = backup.masterNow();
    const double st = m.value("st", 0).toDouble();
    const double position = m.value("dpos", 0).toDouble();
    const double off = m.value("clkOff", 0).toDouble();
    const double b = backup.steadyNowMs();
    const double estimate = (off + b - st) / 1000 + position;
    const double t1 = master.steadyNowMs();
    const double truth = (t1 - t0) / 1000 + 5;
    const QVariantMap s = standalone->masterNow();
    const bool standaloneOk = !s.isEmpty() && !s.value("clkOk").toBool();
    qInfo("[selftest] netsync clock: locked=%d offset %.2f ms (true %.1f) round trip %.2f ms · "
          "master now by clock %.4f s, true %.4f s · standalone locked=%d",
          int(locked), offset, masterSkewMs, roundTrip, estimate, truth, standaloneOk ? 0 : 1);
    f.clock = locked && std::abs(offset - masterSkewMs) < 3 && st > 0 &&
              std::abs(estimate - truth) < 0.005 && standaloneOk;
    standalone->setEnabled(false);
}

void speedAndStats(NetSync &master, NetSync &backup, Flags &f, const QVariantMap &firstView)
{
    const bool speedBeforeNone = !firstView.contains("spd");
    const bool speedSetter = invokeOn(master, "setSpeed", Q_ARG(double, 2.5));
    master.publishState("ShowX", 4242, 25, 5.0, 5.0, 3, 0);
    waitWithEvents(1200);
    const double viewSpeed = backup.masterNow().value("spd", -1).toDouble();
    const double peerSpeed = netPeerByName(backup, "MASTER-A").value("spd").toDouble(-1);
    f.speed = speedBeforeNone && speedSetter && std::abs(viewSpeed - 2.5) < 1e-9 &&
              std::abs(peerSpeed - 2.5) < 1e-9;
    qInfo("[selftest] netsync speed: before none=%d setter=%d masterNow spd=%.3f peer spd=%.3f "
          "(want 2.5) -> %s",
          int(speedBeforeNone), int(speedSetter), viewSpeed, peerSpeed, okWord(f.speed));
    if (speedSetter)
        invokeOn(master, "setSpeed", Q_ARG(double, 1.0));

    const bool statsBeforeNone = !netPeerByName(backup, "MASTER-A").contains("sys");
    const QString good = QStringLiteral(
        R"({"cpu":12,"ram":40,"gl":64,"vr":23,"t":71,"tw":83,"fa":0,"fps":50,"ver":"1.0.43",)"
        R"("ui":1,"o":[["OUT LEFT",50],["OUT 4",49]],"evil":"x"})");
    const QString garbage =
        QStringLiteral(R"({"cpu":999,"ram":-3,"t":-5,"fa":7,"fps":1e9,)"
                       R"("ver":"<b>1.0.43-and-a-very-long-tail</b>","o":"bad","ui":"yes"})");
    const bool statsSetter = invokeOn(master, "setMachineStats", Q_ARG(QString, good));
    waitWithEvents(1200);
    const QJsonObject s = netPeerByName(backup, "MASTER-A").value("sys").toObject();
    const QJsonArray o = s.value("o").toArray();
    const bool goodOk = s.value("t").toInt() == 71 && s.value("gl").toInt() == 64 &&
                        s.value("fps").toInt() == 50 && s.value("ver").toString() == "1.0.43" &&
                        s.value("ui").toInt() == 1 && o.size() == 2 &&
                        o.at(0).toArray().at(0).toString() == "OUT LEFT" &&
                        o.at(1).toArray().at(1).toInt() == 49 && !s.contains("evil");
    if (statsSetter)
        invokeOn(master, "setMachineStats", Q_ARG(QString, garbage));
    waitWithEvents(1200);
    const QJsonObject g = netPeerByName(backup, "MASTER-A").value("sys").toObject();
    const QString ver = g.value("ver").toString();
    const bool clamped = g.value("cpu").toInt() == 100 && g.value("ram").toInt() == 0 &&
                         !g.contains("t") && g.value("fa").toInt() == 2 &&
                         g.value("fps").toInt() <= 1000 && ver.size() <= 16 && !ver.contains('<') &&
                         g.value("o").toArray().isEmpty() && g.value("ui").toInt() == 0;
    f.state = statsBeforeNone && statsSetter && goodOk && clamped;
    qInfo("[selftest] netsync machine state: before none=%d setter=%d good=%d (t=%d gl=%d outs=%d) "
          "garbage clamped=%d (cpu=%d ver='%s') -> %s",
          int(statsBeforeNone), int(statsSetter), int(goodOk), s.value("t").toInt(),
          s.value("gl").toInt(), int(o.size()), int(clamped), g.value("cpu").toInt(),
          qUtf8Printable(ver), okWord(f.state));
}

void commandsAndOutputs(NetSync &master, NetSync &backup, Flags &f)
{
    const bool uicBeforeNone = !backup.masterNow().contains("uic");
    bool setter = invokeOn(master, "setUiCommand", Q_ARG(QString, "NODE-X"), Q_ARG(bool, false));
    setter =
        invokeOn(master, "setUiCommand", Q_ARG(QString, QString(100, 'N')), Q_ARG(bool, true)) &&
        setter;
    waitWithEvents(1200);
    const QVariantList list = backup.masterNow().value("uic").toList();
    bool off = false, cut = false;
    double t1 = 0;
    for (const QVariant &e : list) {
        const QVariantList entry = e.toList();
        if (entry.size() != 3)
            continue;
        if (entry.at(0).toString() == "NODE-X" && entry.at(1).toInt() == 0) {
            off = true;
            t1 = entry.at(2).toDouble();
        }
        if (entry.at(0).toString().size() == 64 && entry.at(1).toInt() == 1)
            cut = true;
    }
    const int entries = int(list.size());
    invokeOn(master, "setUiCommand", Q_ARG(QString, "NODE-X"), Q_ARG(bool, true));
    waitWithEvents(600);
    bool thenOn = false;
    double t2 = 0;
    for (const QVariant &e : backup.masterNow().value("uic").toList()) {
        const QVariantList entry = e.toList();
        if (entry.size() == 3 && entry.at(0).toString() == "NODE-X") {
            thenOn = entry.at(1).toInt() == 1;
            t2 = entry.at(2).toDouble();
        }
    }
    const bool newer = t1 < t2;
    QJsonArray fixture{QJsonArray{QString(200, 'Z'), 7, 5}, QJsonArray{"N", 1, -3}, "not an entry",
                       QJsonArray{QString(), 1, 9}};
    for (int i = 0; i < 20; ++i)
        fixture.append(QJsonArray{QStringLiteral("N%1").arg(i), 1, double(i + 10)});
    const QJsonArray r = sanitizeUiCommands(fixture);
    const int nameChars = int(r.at(0).toArray().at(0).toString().size());
    const int state = r.at(0).toArray().at(1).toInt(-1);
    const bool filter = r.size() == 16 && nameChars == 64 && state == 0;
    qInfo(
        "[selftest] netsync ui command filter: entries %d (want 16) name %d chars (want 64) state "
        "%d (want 0) -> %s",
        int(r.size()), nameChars, state, okWord(filter));
    f.uicmd = uicBeforeNone && setter && off && t1 > 0 && cut && thenOn && newer && entries == 2 &&
              filter;
    qInfo("[selftest] netsync ui command: before none=%d setter=%d off=%d long name cut=%d "
          "entries=%d then on=%d newer=%d -> %s",
          int(uicBeforeNone), int(setter), int(off), int(cut), entries, int(thenOn), int(newer),
          okWord(f.uicmd));

    const bool noutBeforeNone = !backup.masterNow().contains("nout");
    const bool noutSetter = invokeOn(
        master, "setNodeOutputs",
        Q_ARG(QString,
              R"([["NODE-X","OUT LEFT",0],["NODE-X","OUT RIGHT",1],["NODE-Y","",1],"junk"])"));
    waitWithEvents(1200);
    const QVariantList outs = backup.masterNow().value("nout").toList();
    bool leftOff = false, rightOn = false;
    for (const QVariant &e : outs) {
        const QVariantList entry = e.toList();
        if (entry.size() != 3 || entry.at(0).toString() != "NODE-X")
            continue;
        leftOff = leftOff || (entry.at(1).toString() == "OUT LEFT" && entry.at(2).toInt() == 0);
        rightOn = rightOn || (entry.at(1).toString() == "OUT RIGHT" && entry.at(2).toInt() == 1);
    }
    QJsonArray outFixture{QJsonArray{QString(200, 'Z'), QString(100, 'O'), 7},
                          QJsonArray{"N", 1, 1}, "not an entry"};
    for (int i = 0; i < 40; ++i)
        outFixture.append(QJsonArray{"N", QStringLiteral("OUT %1").arg(i), 1});
    const QJsonArray ro = sanitizeNodeOutputs(outFixture);
    const QJsonArray first = ro.at(0).toArray();
    const int nodeChars = int(first.at(0).toString().size());
    const int outChars = int(first.at(1).toString().size());
    const int outState = first.at(2).toInt(-1);
    const bool outFilter = ro.size() == 32 && nodeChars == 64 && outChars == 64 && outState == 0;
    f.nodes = noutBeforeNone && noutSetter && leftOff && rightOn && outs.size() == 2 && outFilter;
    qInfo("[selftest] netsync node outputs eye: before none=%d setter=%d left off=%d right on=%d "
          "entries=%d (want 2) filter %d/%d chars state %d entries %d -> %s",
          int(noutBeforeNone), int(noutSetter), int(leftOff), int(rightOn), int(outs.size()),
          nodeChars, outChars, outState, int(ro.size()), okWord(f.nodes));
}

void airChanges(NetSync &master, NetSync &backup, Flags &f)
{
    int fired = 0;
    QObject::connect(
        &backup, &NetSync::peerAirChanged, &backup, [&fired] { ++fired; }, Qt::DirectConnection);
    waitWithEvents(300);
    int seen = 0;
    qint64 worst = 0;
    for (int i = 0; i < 6; ++i) {
        const int cue = i % 2 == 0 ? i + 7 : -1;
        const int flags = cue >= 0 ? 4 : 0;
        QElapsedTimer watch;
        watch.start();
        master.publishState("ShowX", 4242, 25, 0, 0, cue, flags);
        qint64 latency = -1;
        if (watch.elapsed() <= 599) {
            for (;;) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
                if (netPeerByName(backup, "MASTER-A").value("cue").toInt(-99) == cue) {
                    latency = watch.elapsed();
                    break;
                }
                QThread::msleep(1);
                if (watch.elapsed() > 599)
                    break;
            }
        }
        qInfo("[selftest] netsync air change %d: cue %d reached the backup in %lld ms", i + 1, cue,
              latency);
        if (latency >= 0)
            ++seen;
        worst = qMax(worst, latency >= 0 ? latency : qint64(999));
        waitWithEvents(37 + 23 * i);
    }
    const int f1 = fired;
    master.publishState("ShowX", 4242, 25, 1.0, 1.0, -1, 0);
    waitWithEvents(400);
    const int f2 = fired;
    f.air = seen == 6 && worst < 60 && f1 >= seen && f1 == f2;
    qInfo("[selftest] netsync air change: seen %d/6, worst %lld ms (want < 60), signal fired %d "
          "(want >= 6), quiet on a position-only publish %d -> %s",
          seen, worst, f1, int(f1 == f2), okWord(f.air));
}

void nodeSnapshots(NetSync &master, NetSync &backup, Flags &f)
{
    QImage image(256, 144, QImage::Format_RGB32);
    image.fill(QColor(200, 30, 40, 255));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 60);
    const QString uri = "data:image/jpeg;base64," + QString::fromLatin1(jpeg.toBase64());

    backup.sendSnap(2, uri);
    waitWithEvents(300);
    const bool quiet = master.snapAgeMs(2) < 0 && !backup.masterWantsSnaps();
    master.setWantSnaps(true);
    waitWithEvents(400);
    const bool wantSeen = backup.masterWantsSnaps();
    backup.sendSnap(2, uri);
    waitWithEvents(300);
    const int age = master.snapAgeMs(2);
    const int r0 = master.snapRev();
    backup.sendSnap(2, uri);
    waitWithEvents(300);
    const bool notResent = master.snapRev() == r0;
    const QImage p = latestNodeSnap(2);
    const QColor c = p.isNull() ? QColor() : p.pixelColor(128, 72);
    const bool senderNone = backup.snapAgeMs(2) < 0;
    qInfo("[selftest] netsync node snapshot: master got out 2 age=%d ms, %dx%d, colour %d,%d,%d · "
          "sender keeps none: %d (jpeg %d bytes)",
          age, p.width(), p.height(), c.red(), c.green(), c.blue(), int(senderNone),
          int(jpeg.size()));
    qInfo("[selftest] netsync node snapshot: quiet while the master does not show the preview %d, "
          "want seen %d, same frame not resent %d",
          int(quiet), int(wantSeen), int(notResent));
    f.snap = age >= 0 && age <= 999 && p.size() == QSize(256, 144) &&
             std::abs(c.red() - 200) < 30 && c.green() < 70 && senderNone && quiet && wantSeen &&
             notResent;
    master.setWantSnaps(false);
}

void signaturesAndLoss(NetSync &master, NetSync &backup, Flags &f)
{
    QUdpSocket capture;
    const QHostAddress group(QString::fromLatin1(syncGroup));
    const bool socketOk = capture.bind(QHostAddress::AnyIPv4, syncPort,
                                       QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint) &&
                          capture.joinMulticastGroup(group);
    const auto sendForged = [&](const QByteArray &d) { capture.writeDatagram(d, group, syncPort); };
    master.publishState("ShowX", 4242, 25, 5.0, 5.0, 3, 0);
    QByteArray captured;
    QElapsedTimer watch;
    watch.start();
    while (captured.isEmpty() && watch.elapsed() <= 1500) {
        waitWithEvents(20);
        while (capture.hasPendingDatagrams()) {
            const QByteArray d = capture.receiveDatagram(syncDatagramMax + 1).data();
            if (d.contains("\"MASTER-A\"") && !d.contains("\"k\""))
                captured = d;
        }
    }
    for (int i = 0; i < 5; ++i) {
        sendForged(unsignedBeacon(makeTestBeacon("FORGE-OLD", 1, 1)));
        waitWithEvents(30);
    }
    const QByteArray foreignKey = deriveShowLinkKey(QStringLiteral("K7Q2M9XP"));
    for (int c = 1; c <= 5; ++c) {
        sendForged(signAsPeer(makeTestBeacon("FORGE-KEY", 1, 1), foreignKey, c));
        waitWithEvents(30);
    }
    waitWithEvents(300);
    const bool oldRejected = netPeerByName(backup, "FORGE-OLD").isEmpty();
    const bool foreignRejected = netPeerByName(backup, "FORGE-KEY").isEmpty();
    const QString problem = backup.pairProblem();
    const bool phrases =
        problem.contains("older ZOMO") && problem.contains("different pairing code");
    for (int j = 0; j < 300; ++j) {
        const QJsonObject b = makeTestBeacon(QStringLiteral("FLOOD-%1").arg(j), 3, 0);
        sendForged(unsignedBeacon(b));
        sendForged(signAsPeer(b, foreignKey, 1));
        if (j % 50 == 0)
            waitWithEvents(10);
    }
    waitWithEvents(400);
    const int forged = backup.peerCount();
    const QByteArray runKey = currentShowLinkKey();
    for (int k = 0; k < 100; ++k) {
        sendForged(signAsPeer(makeTestBeacon(QStringLiteral("NODE-%1").arg(k), 3, 0), runKey, 1));
        if (k % 25 == 0)
            waitWithEvents(10);
    }
    waitWithEvents(400);
    const int crowd = backup.peerCount();
    qInfo("[selftest] netsync signature: captured=%d old rejected=%d (says '%s') foreign code "
          "rejected=%d · peers after 600 forged=%d · after 100 signed=%d",
          int(!captured.isEmpty()), int(oldRejected), qUtf8Printable(problem), int(foreignRejected),
          forged, crowd);
    const bool signature = socketOk && !captured.isEmpty() && oldRejected && foreignRejected &&
                           phrases && forged <= 2 && crowd >= 60 && crowd <= 64;

    master.setEnabled(false);
    waitWithEvents(3000);
    for (int i = 0; i < 5; ++i) {
        sendForged(captured);
        waitWithEvents(40);
    }
    waitWithEvents(200);
    const bool ignored = !backup.masterOnline() && netPeerByName(backup, "MASTER-A").isEmpty();
    qInfo("[selftest] netsync replay of a captured master beacon after it went down: ignored=%d",
          int(ignored));
    f.sig = signature && ignored;
    waitWithEvents(2800);
    f.masterLost = !backup.masterOnline() && netPeerByName(backup, "MASTER-A").isEmpty();
    backup.setEnabled(false);
}

void syncAdapter(Flags &f)
{
    const auto claim = [&f](bool ok, const char *text) {
        qInfo("[selftest] syncnif %s: %s", ok ? "OK  " : "FAIL", text);
        if (!ok)
            ++f.nif;
    };
    const QVariantList adapters = listNetworkAdapters();
    claim(!adapters.isEmpty(),
          "SETUP: there is a usable adapter to name (otherwise the checks below pass for free)");
    if (adapters.isEmpty())
        return;
    const QString key = adapters.first().toMap().value("key").toString();
    {
        NetSync master, backup;
        master.setMachineName("MASTER-C");
        master.setRole(1);
        master.setSyncInterface(key);
        backup.setMachineName("BACKUP-D");
        backup.setRole(2);
        backup.setSyncInterface(key);
        master.setEnabled(true);
        backup.setEnabled(true);
        claim(master.enabled() && backup.enabled(), "sync starts when a specific adapter is named");
        claim(master.syncInterface() == key && master.interfaceProblem().isEmpty(),
              "the named adapter is accepted without complaint");
        master.publishState("ShowY", 77, 25, 1.0, 1.0, 1, 0);
        backup.publishState("ShowY", 77, 25, 0, 0, -1, 0);
        waitWithEvents(1200);
        claim(!netPeerByName(backup, "MASTER-C").isEmpty(),
              "and the backup still SEES the master through that adapter - naming a card must not "
              "silence the beacons");
        master.setEnabled(false);
        backup.setEnabled(false);
    }
    {
        NetSync gone;
        gone.setSyncInterface("no-such-adapter-0000");
        gone.setEnabled(true);
        claim(!gone.enabled(),
              "an adapter that is gone STOPS sync instead of falling back to another card");
        claim(gone.interfaceProblem().contains("not on this machine"),
              "and says which adapter and why, in a sentence");
        gone.setEnabled(false);
    }
    {
        NetSync automatic;
        automatic.setEnabled(true);
        claim(automatic.enabled() && automatic.interfaceProblem().isEmpty(),
              "an empty key means Automatic and still works");
        automatic.setEnabled(false);
    }
}

} // namespace

int zmRunNetSyncTest()
{
    setShowLinkCode(QStringLiteral("W3HB-ZN6T"));
    auto master = std::make_unique<NetSync>();
    auto backup = std::make_unique<NetSync>();
    master->setMachineName("MASTER-A");
    master->setRole(1);
    backup->setMachineName("BACKUP-B");
    backup->setRole(2);
    master->setClockSkewForTest(masterSkewMs);
    master->setEnabled(true);
    backup->setEnabled(true);
    if (!master->enabled() || !backup->enabled()) {
        qInfo("[selftest] NETSYNCTEST RED: bind failed (port 7700 busy?)");
        return 1;
    }
    Flags f;
    QVariantMap firstView;
    peersAndMasterState(*master, *backup, f, firstView);
    clockLock(*master, *backup, f);
    speedAndStats(*master, *backup, f, firstView);
    commandsAndOutputs(*master, *backup, f);
    airChanges(*master, *backup, f);
    nodeSnapshots(*master, *backup, f);
    signaturesAndLoss(*master, *backup, f);
    syncAdapter(f);
    const bool green = f.bSeesA && f.aSeesB && f.noSelf && f.masterUp && f.masterNow && f.speed &&
                       f.state && f.uicmd && f.nodes && f.air && f.clock && f.sig && f.masterLost &&
                       f.snap && f.nif == 0;
    qInfo("[selftest] NETSYNCTEST: bSeesA=%d aSeesB=%d noSelf=%d masterUp=%d masterNow=%d speed=%d "
          "state=%d uicmd=%d air=%d clock=%d signed=%d masterLost=%d nif=%d snap=%d -> %s",
          int(f.bSeesA), int(f.aSeesB), int(f.noSelf), int(f.masterUp), int(f.masterNow),
          int(f.speed), int(f.state), int(f.uicmd), int(f.air), int(f.clock), int(f.sig),
          int(f.masterLost), f.nif, int(f.snap), green ? "GREEN" : "RED");
    return green ? 0 : 1;
}

ZM_SELF_TEST(zmRunNetSyncTest);

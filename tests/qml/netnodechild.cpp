// One machine of the three-machine show network test: the real show sync and transfer services
// under the network logic, with stand-ins for the interface around them. Started by
// NetFailover (netfailover_test.cpp) inside a private network namespace; it reports on stdout
// ("LOG <ms> <line>", "READY ...", "RECEIVED ...", ...) and takes commands on stdin.
//
// With --attack it is the other side: a sender of forged, unsigned, wrong-code and replayed
// datagrams and of pairing attempts from a chosen address.

#include "netfakes.h"

#include "net/netsync.h"
#include "net/nodesnaps.h"
#include "net/pairingcode.h"
#include "net/syncdatagrams.h"
#include "net/synctransfer.h"
#include "net/transferframes.h"

#include <QBuffer>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

#include <chrono>
#include <cstdio>
#include <memory>

#include <unistd.h>

namespace
{

double monoMs()
{
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void out(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    fflush(stdout);
}

void forward(QtMsgType, const QMessageLogContext &, const QString &text)
{
    QString one = text;
    one.replace(QLatin1Char('\n'), QLatin1String(" / "));
    out(QStringLiteral("LOG %1 %2").arg(monoMs(), 0, 'f', 1).arg(one));
}

// Lines of stdin, one command each.
class Commands : public QObject
{
public:
    explicit Commands(std::function<void(const QStringList &)> run)
        : m_run(std::move(run)), m_notifier(STDIN_FILENO, QSocketNotifier::Read)
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, [this] { read(); });
    }

private:
    void read()
    {
        char chunk[4096];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            QCoreApplication::exit(0);
            return;
        }
        m_pending.append(chunk, n);
        qsizetype at;
        while ((at = m_pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(m_pending.left(at)).trimmed();
            m_pending.remove(0, at + 1);
            if (!line.isEmpty())
                m_run(line.split(QLatin1Char(' ')));
        }
    }
    std::function<void(const QStringList &)> m_run;
    QSocketNotifier m_notifier;
    QByteArray m_pending;
};

QString tinyJpegUri(int w = 64, int h = 36)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 55);
    return QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(jpeg.toBase64());
}

// ---- one machine

int runMachine(const QCommandLineParser &args)
{
    const QString name = args.value("machine");
    const int role = args.value("role").toInt();
    const QString code = args.value("code");
    netfakes::NetRig rig;
    NetLogic &net = rig.net;
    net.useClock(nullptr);

    NetSync sync;
    SyncTransfer transfer;
    transfer.setPin(code);
    sync.setMachineName(name);
    sync.setRole(role);
    if (args.isSet("skew"))
        sync.setClockSkewForTest(args.value("skew").toDouble());
    net.setService(QStringLiteral("NetSync"), &sync);
    net.setService(QStringLiteral("SyncTransfer"), &transfer);
    // The engine stamps with the machine's own steady clock: the test's skew is the show
    // network's view only. The master's deck runs from here at one second per second.
    const double skew = args.value("skew").toDouble();
    const double startMs = sync.steadyNowMs() - skew;

    // The same show open everywhere: one cue, on air and playing on the master.
    rig.win.setProperty("projectDir", args.value("show"));
    rig.win.setProperty("projectName", QStringLiteral("Gala"));
    rig.win.setProperty("projectId", QStringLiteral("p-gala"));
    rig.cueRows.append({{"name", "Opening"}, {"cid", "c1"}});
    rig.onair.setProperty("progLayerCue", 0);
    rig.onair.setProperty("deck0Play", true);
    rig.onair.answers.insert("airDeckPlaying", true);
    rig.cuelist.answers.insert("cueById", 0);
    rig.displays.append(netfakes::display(QStringLiteral("LED"), QStringLiteral("N1"), true));
    rig.outputs.answer = [&](const QString &fn, const QVariantList &a) {
        if (fn != QLatin1String("outIsMine"))
            return QVariant();
        const QString owner =
            QmlCall::row(&rig.displays, a.value(0).toInt()).value("nodeOwner").toString();
        return QVariant(role == 3 ? owner == name : owner.isEmpty() || owner == name);
    };
    rig.compositor.answer = [&](const QString &fn, const QVariantList &) {
        const double now = sync.steadyNowMs() - skew;
        if (fn == QLatin1String("deckPosStamped"))
            return QVariant(QVariantList{(now - startMs) / 1000, now});
        if (fn == QLatin1String("deckPos"))
            return QVariant((now - startMs) / 1000);
        if (fn == QLatin1String("snapshotOutput"))
            return QVariant(QVariantMap{{"ok", true}, {"dataUri", tinyJpegUri()}});
        return QVariant();
    };
    rig.project.answer = [&](const QString &fn, const QVariantList &a) {
        if (fn == QLatin1String("openProjectFile")) {
            out(QStringLiteral("OPENED ") + a.value(0).toString());
            return QVariant(true);
        }
        if (fn == QLatin1String("saveProjectToDir"))
            return QVariant(true);
        return QVariant();
    };
    if (args.isSet("outside"))
        rig.win.answers.insert("syncExtraFiles", QStringList{args.value("outside")});
    // The stand-ins' call journal is not read here; it is emptied now and then.
    QTimer forget;
    QObject::connect(&forget, &QTimer::timeout, [&rig] { rig.journal.clear(); });
    forget.start(1000);

    QObject::connect(&transfer, &SyncTransfer::finished, [](bool ok, const QString &message) {
        out(QStringLiteral("FINISHED %1 %2").arg(ok ? 1 : 0).arg(message));
    });
    QObject::connect(&transfer, &SyncTransfer::received,
                     [](const QString &file) { out(QStringLiteral("RECEIVED ") + file); });
    QObject::connect(
        &transfer, &SyncTransfer::progress,
        [](const QString &who, int done, int total, double mbDone, double, const QString &) {
            out(QStringLiteral("PROGRESS %1 %2 %3 %4")
                    .arg(who)
                    .arg(done)
                    .arg(total)
                    .arg(mbDone, 0, 'f', 1));
        });
    QObject::connect(&sync, &NetSync::snapsChanged, [&] {
        const QImage snap = latestNodeSnap(0);
        out(QStringLiteral("SNAP %1 %2x%3")
                .arg(sync.snapRev())
                .arg(snap.width())
                .arg(snap.height()));
    });
    bool readySaid = false;
    QObject::connect(&transfer, &SyncTransfer::stateChanged, [&] {
        if (!readySaid && (role == 1 || transfer.livePort() > 0)) {
            readySaid = true;
            out(QStringLiteral("READY %1").arg(transfer.livePort()));
        }
    });

    net.setProperty("netName", name);
    net.setProperty("netRole", role);
    if (role != 1)
        net.setProperty("netBackupFolder", args.value("rx"));
    sync.setEnabled(true);
    net.setProperty("netEnabled", true);
    net.netApplyBackupServer();
    if (role == 1 && !readySaid) {
        readySaid = true;
        out(QStringLiteral("READY 0"));
    }
    out(QStringLiteral("STARTED %1 %2").arg(startMs + skew, 0, 'f', 3).arg(monoMs(), 0, 'f', 3));

    Commands commands([&](const QStringList &cmd) {
        const QString what = cmd.value(0);
        if (what == QLatin1String("EST")) {
            const QVariantMap m = QmlCall::plain(net.netMasterPeer()).toMap();
            const double local = sync.steadyNowMs();
            const double est = net.netMasterPosNow(m, true);
            out(QStringLiteral("EST %1 %2 %3 %4")
                    .arg(local, 0, 'f', 3)
                    .arg(est, 0, 'f', 6)
                    .arg(m.value("clkOk").toBool() ? 1 : 0)
                    .arg(m.value("clkOff").toDouble(), 0, 'f', 3));
        } else if (what == QLatin1String("STATE")) {
            QStringList names;
            for (const QVariant &p : net.netPeers())
                names << p.toMap().value("name").toString() + QLatin1Char(':') +
                             p.toMap().value("tport").toString();
            const QJsonObject state{{"tookOver", net.property("netTookOver").toBool()},
                                    {"masterBack", net.property("netMasterBackFlag").toBool()},
                                    {"pending", net.property("netPendingProject").toString()},
                                    {"syncMsg", net.property("syncMsg").toString()},
                                    {"peers", QJsonArray::fromStringList(names)},
                                    {"snapRev", sync.snapRev()},
                                    {"clockSamples", sync.clockLock().sampleCount()}};
            out(QStringLiteral("STATE ") +
                QString::fromUtf8(QJsonDocument(state).toJson(QJsonDocument::Compact)));
        } else if (what == QLatin1String("PUSH")) {
            net.saveAndSync();
        } else if (what == QLatin1String("PUSHTO")) {
            QVariantList only;
            for (const QVariant &t : net.syncTargets())
                if (t.toMap().value("name").toString() == cmd.value(1))
                    only << t;
            net.syncQueueAll(only, QStringLiteral("quick"));
            net.syncPushNext();
        } else if (what == QLatin1String("QUIT")) {
            QCoreApplication::exit(0);
        }
    });
    const int rc = QCoreApplication::exec();
    sync.setEnabled(false);
    transfer.stopServer();
    return rc;
}

// ---- the attacker

struct Attacker {
    QUdpSocket group;
    QByteArray masterBeacon;
    QHostAddress masterAddress;
    int previewPort = 0;
    QByteArray ghost;
    quint64 counter = 0;

    bool join()
    {
        if (!group.bind(QHostAddress::AnyIPv4, syncPort,
                        QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint))
            return false;
        return group.joinMulticastGroup(QHostAddress(QString::fromLatin1(syncGroup)));
    }
    void read(const QString &masterName)
    {
        while (group.hasPendingDatagrams()) {
            const QNetworkDatagram d = group.receiveDatagram();
            const QJsonObject o =
                QJsonDocument::fromJson(splitSyncDatagram(d.data()).json).object();
            if (masterBeacon.isEmpty() && o.value("name").toString() == masterName &&
                !o.contains("k")) {
                masterBeacon = d.data();
                masterAddress = d.senderAddress();
                previewPort = o.value("snp").toInt();
                out(QStringLiteral("CAPTURED %1 %2")
                        .arg(plainSenderAddress(masterAddress))
                        .arg(previewPort));
            }
        }
    }
    void send(const QByteArray &bytes)
    {
        group.writeDatagram(bytes, QHostAddress(QString::fromLatin1(syncGroup)), syncPort);
    }
    QJsonObject beacon(const QString &id, const QString &name) const
    {
        return {{"id", id},    {"name", name}, {"role", 0}, {"show", "Gala"},
                {"hash", 0},   {"fps", 25},    {"cue", 0},  {"flags", 4},
                {"dpos", 1.0}, {"sage", 0},    {"st", 1.0}, {"tport", 7701}};
    }
    SyncEnvelope envelope()
    {
        return {QStringLiteral("run-evil"), ++counter,
                std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count()};
    }
    // One kind of bad datagram, n times; returns how many went out.
    int flood(const QString &kind, int n, const QString &goodCode, const QString &otherCode)
    {
        int sent = 0;
        const QByteArray otherKey = deriveShowLinkKey(otherCode);
        for (int i = 0; i < n; ++i) {
            QByteArray bytes;
            const QString id = QStringLiteral("evil-%1-%2").arg(kind).arg(i);
            if (kind == QLatin1String("unsigned")) {
                QJsonObject m = beacon(id, QStringLiteral("EVIL"));
                m.insert("v", syncFormatVersion);
                m.insert("sid", "run-evil");
                m.insert("c", double(++counter));
                m.insert("t", 1.0);
                bytes = QJsonDocument(m).toJson(QJsonDocument::Compact);
            } else if (kind == QLatin1String("wrong")) {
                bytes = signSyncMessage(beacon(id, QStringLiteral("EVIL")), otherKey, envelope());
            } else if (kind == QLatin1String("forged")) {
                // The master's own signed beacon with its name changed.
                bytes = masterBeacon;
                const qsizetype at = bytes.indexOf("\"name\":\"");
                if (at < 0)
                    continue;
                bytes[at + 8] = 'X';
            } else if (kind == QLatin1String("clock")) {
                bytes = signSyncMessage(
                    QJsonObject{{"k", "ca"}, {"id", id}, {"to", "any"}, {"t1", 1.0}, {"t2", 1e9}},
                    otherKey, envelope());
            } else if (kind == QLatin1String("snap")) {
                const QString img = tinyJpegUri(32, 18).section(',', 1);
                bytes =
                    signSyncMessage(QJsonObject{{"k", "sn"}, {"id", id}, {"o", 0}, {"img", img}},
                                    otherKey, envelope());
                group.writeDatagram(bytes, masterAddress, quint16(previewPort));
                ++sent;
                continue;
            }
            Q_UNUSED(goodCode);
            send(bytes);
            ++sent;
        }
        return sent;
    }
};

// A pusher's pairing attempt from one address: what the receiver answered.
QByteArray proofAttempt(int port, const QString &from, const QString &code)
{
    QTcpSocket socket;
    if (!socket.bind(QHostAddress(from)))
        return "no bind";
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    if (!socket.waitForConnected(5000))
        return "no connection";
    QByteArray tag;
    QByteArray payload;
    if (!readFrame(socket, tag, payload, {}, transferFirstFrameMax) || tag != "AUT2")
        return "dropped";
    const QByteArray nonce =
        acceptNonce(payloadObject(payload).value(QStringLiteral("nonce")).toString());
    const QByteArray own = newTransferNonce();
    const QByteArray proof = pairingProof(deriveShowLinkKey(code), transferPusherTag, nonce, own);
    writeFrame(socket, "PRV2",
               compactJson({{QStringLiteral("nonce"), QString::fromLatin1(own)},
                            {QStringLiteral("proof"), QString::fromLatin1(proof.toHex())}}),
               {});
    if (!readFrame(socket, tag, payload, {}, transferFirstFrameMax))
        return "refused";
    return tag;
}

int runAttacker(const QCommandLineParser &args)
{
    const QString code = args.value("code");
    const QString other = args.value("other");
    Attacker a;
    if (!a.join()) {
        out(QStringLiteral("JOIN FAILED"));
        return 1;
    }
    QString wanted;
    QObject::connect(&a.group, &QUdpSocket::readyRead, [&] { a.read(wanted); });
    out(QStringLiteral("READY 0"));
    std::function<void(const QStringList &)> run;
    run = [&](const QStringList &cmd) {
        const QString what = cmd.value(0);
        if (what == QLatin1String("LATER")) {
            const QStringList rest = cmd.mid(2);
            QTimer::singleShot(cmd.value(1).toInt(), &a.group, [&run, rest] { run(rest); });
        } else if (what == QLatin1String("CAPTURE")) {
            wanted = cmd.value(1);
            a.read(wanted);
        } else if (what == QLatin1String("FLOOD")) {
            const int n = cmd.value(2).toInt();
            out(QStringLiteral("SENT %1 %2")
                    .arg(cmd.value(1))
                    .arg(a.flood(cmd.value(1), n, code, other)));
        } else if (what == QLatin1String("GHOST")) {
            a.ghost = signSyncMessage(a.beacon(QStringLiteral("ghost-1"), QStringLiteral("GHOST")),
                                      deriveShowLinkKey(code), a.envelope());
            a.send(a.ghost);
            out(QStringLiteral("SENT ghost 1"));
        } else if (what == QLatin1String("REPLAY")) {
            const int n = cmd.value(1).toInt();
            for (int i = 0; i < n; ++i)
                a.send(a.ghost);
            out(QStringLiteral("SENT replay %1").arg(n));
        } else if (what == QLatin1String("PROOF")) {
            out(QStringLiteral("PROOF %1 %2 %3")
                    .arg(cmd.value(2), cmd.value(3),
                         QString::fromLatin1(
                             proofAttempt(cmd.value(1).toInt(), cmd.value(2),
                                          cmd.value(3) == QLatin1String("good") ? code : other))));
        } else if (what == QLatin1String("PROOFS")) {
            // n attempts, one every gap ms: the receiver refuses a second try within a second.
            auto left = std::make_shared<int>(cmd.value(4).toInt());
            auto timer = new QTimer(&a.group);
            timer->setInterval(cmd.value(5).toInt());
            const QStringList c = cmd;
            const auto once = [c, left, timer, &code, &other] {
                out(QStringLiteral("PROOF %1 %2 %3")
                        .arg(c.value(2), c.value(3),
                             QString::fromLatin1(proofAttempt(
                                 c.value(1).toInt(), c.value(2),
                                 c.value(3) == QLatin1String("good") ? code : other))));
                if (--*left <= 0) {
                    timer->stop();
                    timer->deleteLater();
                    out(QStringLiteral("PROOFS DONE"));
                }
            };
            QObject::connect(timer, &QTimer::timeout, once);
            once();
            if (*left > 0)
                timer->start();
        } else if (what == QLatin1String("QUIT")) {
            QCoreApplication::exit(0);
        }
    };
    Commands commands(run);
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(forward);
    QCommandLineParser args;
    for (const char *option : {"machine", "role", "code", "other", "show", "rx", "skew", "outside"})
        args.addOption(
            QCommandLineOption(QLatin1String(option), QString(), QStringLiteral("value")));
    args.addOption(QCommandLineOption(QStringLiteral("attack")));
    args.process(app);
    return args.isSet("attack") ? runAttacker(args) : runMachine(args);
}

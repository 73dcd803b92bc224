// Cross-check against a real Art-Net and sACN peer: the Open Lighting Architecture daemon, started
// by this test in the peer namespace scripts/netns-exec makes at 198.18.0.2, behind a veth pair
// whose near end (198.18.0.1) carries this namespace's default route. It runs only there
// (ctest entry lighting.ola), which sets ZOMO_OLA_CROSS; elsewhere it is skipped, so that nothing
// is ever sent on the machine's own network.
#include "lighting/artnetpackets.h"
#include "lighting/artnetsender.h"
#include "lighting/dmxrouter.h"
#include "lighting/sacnsender.h"
#include "lightingtesthelpers.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>

namespace
{

const QString ourAddress = QStringLiteral("198.18.0.1");
const QString peerAddress = QStringLiteral("198.18.0.2");
const QString ourLink = QStringLiteral("zmlan0");

// Delivers events for `ms`; the sockets and the child processes need them.
void runEventsFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Delivers events until `done` holds or `ms` have passed; returns `done`.
bool runEventsUntil(const std::function<bool()> &done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        runEventsFor(20);
    }
    return true;
}

struct RunResult {
    int exitCode = -1;
    QString output;
};

RunResult run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    RunResult r;
    if (!p.waitForStarted(5000)) {
        r.output = QStringLiteral("%1 did not start: %2").arg(program, p.errorString());
        return r;
    }
    p.closeWriteChannel();
    if (!p.waitForFinished(15000)) {
        p.kill();
        p.waitForFinished(2000);
        r.output = QStringLiteral("%1 did not finish").arg(program);
        return r;
    }
    r.output = QString::fromLocal8Bit(p.readAll());
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

// Reads a process's output until `text` has appeared or `ms` have passed.
bool waitForOutput(QProcess &p, QByteArray &seen, const QByteArray &text, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!seen.contains(text)) {
        if (deadline.hasExpired() || p.state() == QProcess::NotRunning)
            return false;
        p.waitForReadyRead(
            int(std::max<qint64>(1, std::min<qint64>(200, deadline.remainingTime()))));
        seen += p.readAll();
    }
    return true;
}

// 512 levels that differ in every channel from the other patterns, with 0 and 255 among them.
QByteArray pattern(int seed)
{
    QByteArray b(512, '\0');
    for (int i = 0; i < 512; ++i)
        b[i] = char((i * 7 + seed * 31) % 256);
    return b;
}

QString csv(const QByteArray &levels)
{
    QStringList parts;
    for (char c : levels)
        parts.append(QString::number(uchar(c)));
    return parts.join(QLatin1Char(','));
}

// The last frame of every universe in an ola_recorder show file ("universe v1,...,v512" lines).
QHash<int, QByteArray> lastRecordedFrames(const QString &path)
{
    QHash<int, QByteArray> frames;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return frames;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine().trimmed();
        const int space = line.indexOf(' ');
        if (space <= 0)
            continue;
        bool ok = false;
        const int universe = line.left(space).toInt(&ok);
        if (!ok)
            continue;
        QByteArray levels;
        for (const QByteArray &v : line.mid(space + 1).split(','))
            levels.append(char(v.toInt()));
        frames.insert(universe, levels);
    }
    return frames;
}

// The peer namespace scripts/netns-exec made beside ours, plus everything run inside it.
class PeerNamespace
{
public:
    ~PeerNamespace()
    {
        for (auto it = m_daemons.rbegin(); it != m_daemons.rend(); ++it) {
            (*it)->terminate();
            if (!(*it)->waitForFinished(5000)) {
                (*it)->kill();
                (*it)->waitForFinished(2000);
            }
        }
    }

    QString open()
    {
        const QString path = qEnvironmentVariable("ZM_NETNS_PEER");
        if (path.isEmpty())
            return QStringLiteral("no peer namespace (run under scripts/netns-exec)");
        m_nsPath = QStringLiteral("--net=") + path;
        return {};
    }

    RunResult inside(const QString &program, const QStringList &args) const
    {
        return run(QStringLiteral("nsenter"), QStringList{m_nsPath, program} + args);
    }

    // Starts a long-running program inside; it is ended when this object goes.
    QProcess &start(const QString &program, const QStringList &args)
    {
        m_daemons.push_back(std::make_unique<QProcess>());
        QProcess &p = *m_daemons.back();
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("nsenter"), QStringList{m_nsPath, program} + args);
        p.waitForStarted(5000);
        return p;
    }

private:
    QString m_nsPath;
    std::vector<std::unique_ptr<QProcess>> m_daemons;
};

// The daemon's configuration: only Art-Net and E1.31, both on the peer address, Art-Net
// broadcasting its output so that a node which never subscribed still hears it.
QString writeOlaConfig(const QString &dir)
{
    const QStringList off = {QStringLiteral("dummy"),
                             QStringLiteral("espnet"),
                             QStringLiteral("ftdidmx"),
                             QStringLiteral("gpio"),
                             QStringLiteral("karate"),
                             QStringLiteral("kinet"),
                             QStringLiteral("milinst"),
                             QStringLiteral("opendmx"),
                             QStringLiteral("openpixelcontrol"),
                             QStringLiteral("osc"),
                             QStringLiteral("pathport"),
                             QStringLiteral("renard"),
                             QStringLiteral("sandnet"),
                             QStringLiteral("shownet"),
                             QStringLiteral("spi"),
                             QStringLiteral("stageprofi"),
                             QStringLiteral("uartdmx"),
                             QStringLiteral("usbdmx"),
                             QStringLiteral("usbserial")};
    QHash<QString, QByteArray> files;
    for (const QString &plugin : off)
        files.insert(plugin, "enabled = false\n");
    files.insert(QStringLiteral("artnet"),
                 "enabled = true\nip = " + peerAddress.toLatin1() + "\nalways_broadcast = true\n");
    files.insert(QStringLiteral("e131"), "enabled = true\nip = " + peerAddress.toLatin1() + "\n");
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        QFile f(dir + QStringLiteral("/ola-") + it.key() + QStringLiteral(".conf"));
        if (!f.open(QIODevice::WriteOnly) || f.write(it.value()) != it.value().size())
            return QStringLiteral("cannot write %1").arg(f.fileName());
    }
    // The daemon refuses to run as root and rewrites its configuration.
    const RunResult r =
        run(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("nobody:nogroup"), dir});
    return r.exitCode == 0 ? QString() : r.output;
}

// "Device 1: ArtNet [198.18.0.2]" -> 1, for the device whose name begins with `name`.
int deviceNumber(const QString &devInfo, const QString &name)
{
    for (const QString &line : devInfo.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1String("Device ")))
            continue;
        const int colon = line.indexOf(QLatin1Char(':'));
        if (colon > 0 && line.mid(colon + 2).startsWith(name))
            return line.mid(7, colon - 7).toInt();
    }
    return -1;
}

struct Universe {
    QString proto;
    int number;
    bool operator==(const Universe &o) const { return proto == o.proto && number == o.number; }
};
size_t qHash(const Universe &u, size_t seed = 0)
{
    return ::qHash(u.proto, seed) ^ size_t(u.number);
}

TEST(OlaCross, UniversesTravelByteForByteBothWays)
{
    if (qEnvironmentVariableIsEmpty("ZOMO_OLA_CROSS"))
        GTEST_SKIP() << "runs only inside a private network namespace (ctest -R lighting.ola)";
    ensureLightingTestApp();
    for (const char *tool : {"olad", "ola_recorder", "ola_set_dmx", "ola_streaming_client",
                             "ola_patch", "ola_dev_info", "setpriv", "nsenter", "unshare", "ip"})
        ASSERT_FALSE(QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            << tool << " is missing: scripts/setup installs it";

    PeerNamespace peer;
    const QString problem = peer.open();
    ASSERT_TRUE(problem.isEmpty()) << qPrintable(problem);

    // Our side listens before the daemon starts, so its first node announcement is heard.
    DmxRouter router;
    QHash<Universe, QByteArray> received;
    QObject::connect(&router, &DmxRouter::dmxEvent,
                     [&received](const QString &proto, int universe, int channel, int value) {
                         QByteArray &levels = received[Universe{proto, universe}];
                         if (levels.size() != 512)
                             levels = QByteArray(512, '\0');
                         levels[channel - 1] = char(value);
                     });
    router.setArtnetOn(true);
    router.setSacnOn(true);
    ASSERT_TRUE(router.artnetOn() && router.sacnOn());

    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    const QString configProblem = writeOlaConfig(config.path());
    ASSERT_TRUE(configProblem.isEmpty()) << qPrintable(configProblem);
    QProcess &olad = peer.start(
        QStringLiteral("setpriv"),
        {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
         QStringLiteral("--clear-groups"), QStringLiteral("olad"), QStringLiteral("-c"),
         config.path(), QStringLiteral("--no-http"), QStringLiteral("--no-register-with-dns-sd"),
         QStringLiteral("-l"), QStringLiteral("3")});
    QByteArray oladLog;
    ASSERT_TRUE(waitForOutput(olad, oladLog, "Started ArtNet", 15000) &&
                waitForOutput(olad, oladLog, "Started E1.31", 15000))
        << oladLog.constData();

    RunResult devices;
    ASSERT_TRUE(runEventsUntil(
        [&] {
            devices = peer.inside(QStringLiteral("ola_dev_info"), {});
            return devices.exitCode == 0 &&
                   deviceNumber(devices.output, QStringLiteral("E1.31")) > 0;
        },
        10000))
        << qPrintable(devices.output);
    const QString artnetDevice =
        QString::number(deviceNumber(devices.output, QStringLiteral("ArtNet")));
    const QString sacnDevice =
        QString::number(deviceNumber(devices.output, QStringLiteral("E1.31")));
    // OLA universe 1 hears Art-Net port address 1, 5 hears sACN universe 5; 2 and 3 send on
    // Art-Net port address 2 and sACN universe 3.
    const QList<QStringList> patches = {
        {QStringLiteral("-d"), artnetDevice, QStringLiteral("-p"), QStringLiteral("0"),
         QStringLiteral("-i"), QStringLiteral("-u"), QStringLiteral("1")},
        {QStringLiteral("-d"), sacnDevice, QStringLiteral("-p"), QStringLiteral("0"),
         QStringLiteral("-i"), QStringLiteral("-u"), QStringLiteral("5")},
        {QStringLiteral("-d"), artnetDevice, QStringLiteral("-p"), QStringLiteral("0"),
         QStringLiteral("-u"), QStringLiteral("2")},
        {QStringLiteral("-d"), sacnDevice, QStringLiteral("-p"), QStringLiteral("0"),
         QStringLiteral("-u"), QStringLiteral("3")},
    };
    for (const QStringList &args : patches) {
        const RunResult r = peer.inside(QStringLiteral("ola_patch"), args);
        ASSERT_EQ(r.exitCode, 0) << qPrintable(r.output);
    }

    // Ours to OLA: recorded by ola_recorder.
    const QString showFile = config.path() + QStringLiteral("/recorded.show");
    QProcess &recorder =
        peer.start(QStringLiteral("ola_recorder"),
                   {QStringLiteral("-r"), showFile, QStringLiteral("-u"), QStringLiteral("1,5")});
    QByteArray recorderLog;
    ASSERT_TRUE(waitForOutput(recorder, recorderLog, "Recording", 10000))
        << recorderLog.constData();

    const QByteArray toArtnet = pattern(1);
    const QByteArray toSacn = pattern(5);
    {
        // The senders go before OLA answers: a second socket on the Art-Net port could take its
        // unicast replies from the router.
        ArtNetSender artnet;
        artnet.setTarget(peerAddress);
        artnet.setActive(true);
        SacnSender sacn;
        sacn.setAdapter(ourLink);
        sacn.setActive(true);
        ASSERT_TRUE(artnet.active()) << qPrintable(artnet.problem());
        ASSERT_TRUE(sacn.active()) << qPrintable(sacn.problem());
        // Repeated for a second, so that a daemon slowed down by a busy machine still records
        // the frame before the recorder stops.
        for (int round = 0; round < 10; ++round) {
            EXPECT_TRUE(artnet.sendUniverse(1, toArtnet));
            EXPECT_TRUE(sacn.sendUniverse(5, toSacn));
            runEventsFor(100);
        }
    }
    ::kill(pid_t(recorder.processId()), SIGINT);
    ASSERT_TRUE(recorder.waitForFinished(10000));
    const QHash<int, QByteArray> recorded = lastRecordedFrames(showFile);
    EXPECT_EQ(recorded.value(1), toArtnet) << "OLA universe 1 (our Art-Net port address 1)";
    EXPECT_EQ(recorded.value(5), toSacn) << "OLA universe 5 (our sACN universe 5)";

    // OLA to ours: received by the router.
    const QByteArray fromArtnet = pattern(2);
    const QByteArray fromSacn = pattern(3);
    RunResult sent =
        peer.inside(QStringLiteral("ola_set_dmx"), {QStringLiteral("-u"), QStringLiteral("2"),
                                                    QStringLiteral("-d"), csv(fromArtnet)});
    ASSERT_EQ(sent.exitCode, 0) << qPrintable(sent.output);
    // The streaming client sends without waiting for an answer: given its frame on the command
    // line it may leave before the daemon has read it, so it gets the frame on its input and stays
    // until the frame has arrived.
    QProcess &streaming = peer.start(QStringLiteral("ola_streaming_client"),
                                     {QStringLiteral("-u"), QStringLiteral("3")});
    streaming.write(csv(fromSacn).toLatin1() + '\n');
    const Universe artnetIn{QStringLiteral("ArtNet"), 2};
    const Universe sacnIn{QStringLiteral("sACN"), 3};
    runEventsUntil(
        [&] {
            return received.value(artnetIn) == fromArtnet && received.value(sacnIn) == fromSacn;
        },
        5000);
    EXPECT_EQ(received.value(artnetIn), fromArtnet) << "Art-Net port address 2 from OLA universe 2";
    EXPECT_EQ(received.value(sacnIn), fromSacn) << "sACN universe 3 from OLA universe 3";
    streaming.closeWriteChannel();

    // OLA's node announces itself and answers our poll; our reader takes its reply apart.
    router.discoverNodes();
    const auto olaNode = [&router] {
        for (const QVariant &v : router.discoveredNodes()) {
            const QVariantMap node = v.toMap();
            if (node.value(QStringLiteral("ip")).toString() == peerAddress)
                return node;
        }
        return QVariantMap();
    };
    runEventsUntil([&] { return !olaNode().isEmpty(); }, 3000);
    const QVariantMap node = olaNode();
    EXPECT_EQ(node.value(QStringLiteral("shortName")).toString(),
              QStringLiteral("OLA - ArtNet node"));
    EXPECT_EQ(node.value(QStringLiteral("ports")).toInt(), 4);
}

} // namespace

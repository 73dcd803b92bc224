#include "fakelogic.h"

#include "services/pathtools.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>

// Three machines of one show in their own network namespace (ctest qml.netfailover): a master
// whose clock runs 12345.6 ms ahead, a render node and a backup, each a process with the real
// show sync and transfer services under the network logic, and a fourth process that forges.

namespace
{

constexpr double skewMs = 12345.6;
const QString code = QStringLiteral("7K3MPQ2X");
const QString otherCode = QStringLiteral("7K3MPQ2Y");

double monoMs()
{
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool waitFor(const std::function<bool()> &condition, int limitMs)
{
    QDeadlineTimer deadline(limitMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// One process of the test and the lines it wrote.
struct Machine {
    QString name;
    QStringList args;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    std::unique_ptr<QProcess> proc;
    QStringList lines;
    QByteArray partial;

    void start()
    {
        proc = std::make_unique<QProcess>();
        proc->setProcessEnvironment(env);
        proc->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(proc.get(), &QProcess::readyReadStandardOutput, [this] {
            partial += proc->readAllStandardOutput();
            qsizetype at;
            while ((at = partial.indexOf('\n')) >= 0) {
                lines << QString::fromUtf8(partial.left(at));
                partial.remove(0, at + 1);
            }
        });
        proc->start(QStringLiteral(ZM_NET_NODE_CHILD), args);
        ASSERT_TRUE(proc->waitForStarted(10000)) << qPrintable(name);
    }
    void send(const QString &command) { proc->write(command.toUtf8() + '\n'); }
    // The first line from `from` on that starts with prefix; empty when none came in time.
    QString waitLine(const QString &prefix, int limitMs, qsizetype from = 0)
    {
        QString found;
        waitFor(
            [&] {
                for (qsizetype i = from; i < lines.size(); ++i)
                    if (lines.at(i).startsWith(prefix)) {
                        found = lines.at(i);
                        return true;
                    }
                return false;
            },
            limitMs);
        return found;
    }
    QString ask(const QString &command, const QString &answer)
    {
        const qsizetype from = lines.size();
        send(command);
        return waitLine(answer, 10000, from);
    }
    QJsonObject state()
    {
        return QJsonDocument::fromJson(ask("STATE", "STATE ").mid(6).toUtf8()).object();
    }
    QStringList peers() { return state().value("peers").toVariant().toStringList(); }
    QStringList logsWith(const QString &text) const
    {
        QStringList out;
        for (const QString &l : lines)
            if (l.startsWith("LOG ") && l.contains(text))
                out << l;
        return out;
    }
    void kill()
    {
        if (proc && proc->state() != QProcess::NotRunning) {
            ::kill(pid_t(proc->processId()), SIGKILL);
            proc->waitForFinished(10000);
        }
    }
    ~Machine() { kill(); }
};

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray pattern(qint64 size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 x = quint32(seed) * 2654435761u + 1;
    for (qint64 i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        bytes[i] = char(x >> 24);
    }
    return bytes;
}

QByteArray hashOf(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    QCryptographicHash h(QCryptographicHash::Sha1);
    h.addData(&f);
    return h.result().toHex();
}

// Relative path -> hash of every file under dir, temporary siblings left out.
QMap<QString, QByteArray> tree(const QString &dir)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(".zomotmp"))
            continue;
        out.insert(QDir(dir).relativeFilePath(path), hashOf(path));
    }
    return out;
}

double field(const QString &line, int i)
{
    return line.section(' ', i, i).toDouble();
}

} // namespace

TEST(NetFailover, ThreeMachinesFollowReceiveRefuseAndTakeOver)
{
    if (qEnvironmentVariable("ZOMO_NETFAILOVER").isEmpty())
        GTEST_SKIP()
            << "runs as the ctest entry qml.netfailover, in a network namespace of its own";
    qmlTestApplication();
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString show = work.filePath("show");
    const QString rxNode = work.filePath("rx-node");
    const QString rxBackup = work.filePath("rx-backup");
    const QString outside = work.filePath("outside/logo.bin");
    writeFile(
        show + "/Gala.zomo",
        R"({"ver":65,"pid":"p-gala","displays":[{"name":"LED","nodeOwner":"N1"}],"layerCues":[]})");
    writeFile(show + "/media/clip100.bin", pattern(100 * 1024 * 1024, 1));
    writeFile(show + "/media/sub/deep/still.bin", pattern(3000, 2));
    writeFile(show + "/empty.txt", {});
    writeFile(show + "/notes/readme.txt", "cue sheet");
    writeFile(outside, pattern(200 * 1024, 3));
    QDir().mkpath(rxNode);
    QDir().mkpath(rxBackup);

    const auto machine = [&](const char *name, int role, const QString &rx) {
        auto m = std::make_unique<Machine>();
        m->name = QLatin1String(name);
        m->args = {"--machine", m->name, "--role", QString::number(role), "--code", code};
        if (role == 1)
            m->args << "--show" << show << "--skew" << QString::number(skewMs) << "--outside"
                    << outside;
        else
            m->args << "--show" << QString() << "--rx" << rx;
        m->env.insert("ZOMO_SYNC_PORT", "0");
        return m;
    };

    auto master = machine("M", 1, {});
    master->start();
    const QString masterStarted = master->waitLine("STARTED ", 20000);
    ASSERT_FALSE(masterStarted.isEmpty());
    const double masterT0 = field(masterStarted, 1);

    auto node = machine("N1", 3, rxNode);
    auto backup = machine("B1", 2, rxBackup);
    node->start();
    backup->start();
    const QString nodePort = node->waitLine("READY ", 20000).section(' ', 1);
    const QString backupPort = backup->waitLine("READY ", 20000).section(' ', 1);
    ASSERT_GT(nodePort.toInt(), 0);
    ASSERT_GT(backupPort.toInt(), 0);

    // ---- clock lock and position estimates
    for (Machine *f : {node.get(), backup.get()}) {
        const double started = field(f->waitLine("STARTED ", 20000), 2);
        const QString locked = [&] {
            QString l;
            waitFor(
                [&] {
                    const QStringList found = f->logsWith("[netsync] clock locked to the master");
                    if (!found.isEmpty())
                        l = found.first();
                    return !l.isEmpty();
                },
                10000);
            return l;
        }();
        ASSERT_FALSE(locked.isEmpty()) << qPrintable(f->name);
        EXPECT_LT(field(locked, 1) - started, 3000) << qPrintable(f->name);
        QString est;
        waitFor(
            [&] {
                est = f->ask("EST", "EST ");
                return field(est, 3) == 1;
            },
            5000);
        const double local = field(est, 1);
        const double truth = (local + skewMs - masterT0) / 1000;
        EXPECT_LT(std::abs(field(est, 4) - skewMs), 3.0) << qPrintable(est);
        EXPECT_LT(std::abs(field(est, 2) - truth), 0.005) << qPrintable(est) << " truth " << truth;
        std::printf("[netfailover] %s: clock locked after %.0f ms, offset %.3f ms, position "
                    "estimate off by %.3f ms\n",
                    qPrintable(f->name), field(locked, 1) - started, field(est, 4),
                    (field(est, 2) - truth) * 1000);
    }

    // ---- a node preview lands in the master's store while the master wants them
    EXPECT_FALSE(master->waitLine("SNAP ", 15000).isEmpty());
    EXPECT_TRUE(master->waitLine("SNAP ", 0).endsWith(" 64x36"));

    // ---- forged, unsigned, wrong-code and replayed datagrams admit nothing
    Machine attacker;
    attacker.name = "attacker";
    attacker.args = {"--attack", "--code", code, "--other", otherCode};
    attacker.start();
    ASSERT_FALSE(attacker.waitLine("READY", 10000).isEmpty());
    attacker.send("CAPTURE M");
    ASSERT_FALSE(attacker.waitLine("CAPTURED ", 10000).isEmpty());
    int sent = 0;
    for (const char *kind : {"unsigned 10", "wrong 10", "forged 10", "clock 5", "snap 5"}) {
        const QString line = attacker.ask(QStringLiteral("FLOOD ") + kind, "SENT ");
        sent += line.section(' ', 2).toInt();
    }
    // A genuine beacon behind them shows that they all arrived; after it has gone, its replays
    // must not bring it back.
    attacker.ask("GHOST", "SENT ghost");
    for (Machine *f : {node.get(), backup.get()})
        ASSERT_TRUE(waitFor([&] { return f->peers().join(',').contains("GHOST:"); }, 10000));
    for (Machine *f : {node.get(), backup.get()})
        ASSERT_TRUE(waitFor([&] { return !f->peers().join(',').contains("GHOST:"); }, 10000));
    sent += attacker.ask("REPLAY 10", "SENT replay").section(' ', 2).toInt();
    EXPECT_EQ(sent, 50);
    for (Machine *f : {node.get(), backup.get()}) {
        // Sent after the replays on the same path: when it is here, they were handled.
        const QStringList peers = f->peers();
        EXPECT_FALSE(peers.join(',').contains("EVIL")) << qPrintable(peers.join(','));
        EXPECT_FALSE(peers.join(',').contains("GHOST")) << qPrintable(peers.join(','));
        EXPECT_FALSE(peers.join(',').contains("X:")) << qPrintable(peers.join(','));
        EXPECT_FALSE(
            f->logsWith("uses a different pairing code - type the code shown on the master")
                .isEmpty())
            << qPrintable(f->name);
        const QString est = f->ask("EST", "EST ");
        EXPECT_LT(std::abs(field(est, 4) - skewMs), 3.0) << qPrintable(est);
    }
    for (const QString &l : master->lines)
        EXPECT_FALSE(l.startsWith("SNAP ") && l.endsWith(" 32x18")) << qPrintable(l);

    // Five wrong proofs from 127.0.0.2 lock that address out, not another.
    attacker.send(QStringLiteral("PROOFS %1 127.0.0.2 bad 5 1150").arg(backupPort));
    ASSERT_FALSE(attacker.waitLine("PROOFS DONE", 20000).isEmpty());
    QStringList proofs;
    for (const QString &l : attacker.lines)
        if (l.startsWith("PROOF 127.0.0.2 bad"))
            proofs << l.section(' ', 3);
    EXPECT_EQ(proofs, QStringList({"refused", "refused", "refused", "refused", "refused"}));
    // Past the one-second pause after a failure: the address stays locked out.
    EXPECT_EQ(attacker.ask(QStringLiteral("LATER 1150 PROOF %1 127.0.0.2 good").arg(backupPort),
                           "PROOF 127.0.0.2 good"),
              "PROOF 127.0.0.2 good dropped");
    EXPECT_EQ(attacker.ask(QStringLiteral("PROOF %1 127.0.0.1 good").arg(backupPort), "PROOF "),
              "PROOF 127.0.0.1 good AOK2");
    // Each wrong proof is logged with its address, and nothing else of those connections.
    const QString wrong = QStringLiteral("rejected 127.0.0.2: WRONG PAIRING CODE");
    EXPECT_TRUE(waitFor([&] { return backup->logsWith(wrong).size() >= 5; }, 5000));
    EXPECT_EQ(backup->logsWith(wrong).size(), 5);
    EXPECT_TRUE(backup->logsWith("rejected 127.0.0.1").isEmpty());
    attacker.send("QUIT");

    // ---- a pushed show folder arrives byte-identical on both receivers
    {
        const qsizetype from = master->lines.size();
        master->send("PUSH");
        ASSERT_TRUE(waitFor(
            [&] {
                int done = 0;
                for (qsizetype i = from; i < master->lines.size(); ++i)
                    done += master->lines.at(i).startsWith("FINISHED ") ? 1 : 0;
                return done == 2;
            },
            120000));
        for (qsizetype i = from; i < master->lines.size(); ++i) {
            if (master->lines.at(i).startsWith("FINISHED ")) {
                EXPECT_TRUE(master->lines.at(i).startsWith("FINISHED 1 "))
                    << qPrintable(master->lines.at(i));
            }
        }
        const QMap<QString, QByteArray> sent = tree(show);
        ASSERT_TRUE(sent.contains("node-media.json"));
        for (const QString &rx : {rxNode, rxBackup}) {
            ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(rx + "/Gala/Gala.zomo"); }, 10000));
            QMap<QString, QByteArray> got = tree(rx + "/Gala");
            const QString ext = syncExtRelPath(outside);
            EXPECT_TRUE(ext.startsWith("ext/"));
            EXPECT_EQ(got.take(ext), hashOf(outside)) << qPrintable(rx);
            EXPECT_EQ(got, sent) << qPrintable(rx);
        }
        EXPECT_FALSE(node->waitLine("OPENED " + rxNode + "/Gala/Gala.zomo", 10000).isEmpty());
        EXPECT_FALSE(backup->waitLine("OPENED " + rxBackup + "/Gala/Gala.zomo", 10000).isEmpty());
    }

    // ---- a receiver killed mid-push keeps whole files; after its restart a push completes
    {
        const QMap<QString, QByteArray> before = tree(rxNode + "/Gala");
        writeFile(show + "/media/clip100.bin", pattern(100 * 1024 * 1024, 11));
        writeFile(show + "/media/sub/deep/still.bin", pattern(4000, 12));
        writeFile(show + "/media/zz-late.bin", pattern(2 * 1024 * 1024, 13));
        const qsizetype masterFrom = master->lines.size();
        const qsizetype nodeFrom = node->lines.size();
        master->send("PUSHTO N1");
        ASSERT_TRUE(waitFor(
            [&] {
                for (qsizetype i = nodeFrom; i < node->lines.size(); ++i)
                    if (node->lines.at(i).startsWith("PROGRESS recv") &&
                        field(node->lines.at(i), 4) >= 5)
                        return true;
                return false;
            },
            60000));
        node->kill();
        const QString failed = master->waitLine("FINISHED ", 60000, masterFrom);
        EXPECT_TRUE(failed.startsWith("FINISHED 0 failed after 3 tries: ")) << qPrintable(failed);
        const QMap<QString, QByteArray> after = tree(rxNode + "/Gala");
        const QMap<QString, QByteArray> wanted = tree(show);
        for (auto it = after.cbegin(); it != after.cend(); ++it)
            EXPECT_TRUE(it.value() == before.value(it.key()) ||
                        it.value() == wanted.value(it.key()))
                << qPrintable(it.key()) << " is neither its old nor its new version";

        auto again = machine("N1", 3, rxNode);
        again->start();
        const QString port = again->waitLine("READY ", 20000).section(' ', 1);
        ASSERT_TRUE(waitFor(
            [&] {
                const QStringList peers = master->peers();
                return peers.contains("N1:" + port) && peers.filter("N1:").size() == 1;
            },
            20000));
        const qsizetype from = master->lines.size();
        master->send("PUSHTO N1");
        const QString done = master->waitLine("FINISHED ", 120000, from);
        EXPECT_TRUE(done.startsWith("FINISHED 1 ")) << qPrintable(done);
        QMap<QString, QByteArray> got = tree(rxNode + "/Gala");
        got.remove(syncExtRelPath(outside));
        EXPECT_EQ(got, tree(show));
        node = std::move(again);
    }

    // ---- SIGKILL of the master: the backup takes over 2.4-3.0 s later, the node does not
    {
        const double killedAt = monoMs();
        master->kill();
        QString line;
        ASSERT_TRUE(waitFor(
            [&] {
                const QStringList found = backup->logsWith("[failover] PROMOTE - heartbeat lost");
                if (!found.isEmpty())
                    line = found.first();
                return !line.isEmpty();
            },
            10000));
        const double after = field(line, 1) - killedAt;
        std::printf("[netfailover] backup took over %.0f ms after the master's SIGKILL\n", after);
        EXPECT_GE(after, 2400) << qPrintable(line);
        EXPECT_LE(after, 3000) << qPrintable(line);
        EXPECT_TRUE(node->logsWith("[failover] PROMOTE").isEmpty());
        EXPECT_TRUE(backup->state().value("tookOver").toBool());
    }

    // ---- the master comes back and pushes: the backup keeps that show for standby
    {
        auto back = machine("M", 1, {});
        back->start();
        ASSERT_FALSE(back->waitLine("STARTED ", 20000).isEmpty());
        ASSERT_TRUE(waitFor([&] { return backup->state().value("masterBack").toBool(); }, 10000));
        ASSERT_TRUE(waitFor([&] { return back->peers().filter("B1:").size() == 1; }, 10000));
        const qsizetype from = backup->lines.size();
        back->send("PUSHTO B1");
        EXPECT_TRUE(back->waitLine("FINISHED ", 120000).startsWith("FINISHED 1 "));
        ASSERT_FALSE(backup->waitLine("RECEIVED ", 20000, from).isEmpty());
        const QJsonObject state = backup->state();
        EXPECT_TRUE(state.value("tookOver").toBool());
        EXPECT_TRUE(state.value("masterBack").toBool());
        EXPECT_EQ(state.value("pending").toString(), rxBackup + "/Gala/Gala.zomo");
        EXPECT_EQ(state.value("syncMsg").toString(), "✓ received — will apply on standby");
        for (qsizetype i = from; i < backup->lines.size(); ++i)
            EXPECT_FALSE(backup->lines.at(i).startsWith("OPENED "))
                << qPrintable(backup->lines.at(i));
        back->send("QUIT");
    }
    node->send("QUIT");
    backup->send("QUIT");
}

#include "net/pairingcode.h"
#include "net/synctransfer.h"
#include "net/transferframes.h"
#include "services/pathtools.h"
#include "services/pendingreplacements.h"
#include "services/sharelock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <functional>

namespace
{

const QString goodCode = QStringLiteral("7K3MPQ2X");
const QString otherCode = QStringLiteral("7K3MPQ2Y");

void ensureApp()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "test_net";
    static char *argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

// Records a signal's arguments, one row per emission.
struct Spy {
    QList<QVariantList> rows;
    auto slot()
    {
        return [this](const auto &...args) {
            rows.append(QVariantList{QVariant::fromValue(args)...});
        };
    }
    qsizetype size() const { return rows.size(); }
    const QVariantList &operator[](qsizetype i) const { return rows[i]; }
};

// Runs the event loop until the condition holds or the deadline passes (no fixed waits).
bool waitFor(const std::function<bool()> &condition, int limitMs = 20000)
{
    QDeadlineTimer deadline(limitMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents();
        QThread::yieldCurrentThread();
    }
    return true;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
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

// A receiver on a port of its own (the test switch), with the good code.
struct Receiver {
    QTemporaryDir base;
    SyncTransfer service;
    explicit Receiver(const QString &code = goodCode)
    {
        qputenv("ZOMO_SYNC_PORT", "0");
        service.setPin(code);
        service.startServer(base.path());
    }
    int port()
    {
        waitFor([this] { return service.livePort() > 0; });
        return service.livePort();
    }
};

// A raw pusher for the handshake: reads AUT2 and answers with the proof of the given code.
struct RawPeer {
    QTcpSocket socket;
    QByteArray nonce;
    bool connectTo(int port, const QString &from = QStringLiteral("127.0.0.1"))
    {
        socket.bind(QHostAddress(from));
        socket.connectToHost(QHostAddress::LocalHost, quint16(port));
        return socket.waitForConnected(5000);
    }
    // False when the receiver closed without a first frame.
    bool readGreeting()
    {
        QByteArray tag;
        QByteArray payload;
        if (!readFrame(socket, tag, payload, {}, transferFirstFrameMax) || tag != "AUT2")
            return false;
        nonce = acceptNonce(payloadObject(payload).value(QStringLiteral("nonce")).toString());
        return true;
    }
    QByteArray prove(const QString &code)
    {
        const QByteArray own = newTransferNonce();
        const QByteArray proof =
            pairingProof(deriveShowLinkKey(code), transferPusherTag, nonce, own);
        writeFrame(socket, "PRV2",
                   compactJson({{QStringLiteral("nonce"), QString::fromLatin1(own)},
                                {QStringLiteral("proof"), QString::fromLatin1(proof.toHex())}}),
                   {});
        QByteArray tag;
        QByteArray payload;
        if (!readFrame(socket, tag, payload, {}, transferFirstFrameMax))
            return {};
        return tag;
    }
};

} // namespace

TEST(TransferFrames, HeaderBytesAndRoundTrip)
{
    // "HELO", length 2 big-endian, then the payload.
    const QByteArray frame = encodeTransferFrame("HELO", "{}");
    EXPECT_EQ(frame, QByteArray("HELO\x00\x00\x00\x02{}", 10));
    const QByteArray big = transferFrameHeader("FILE", 0x01020304);
    EXPECT_EQ(big, QByteArray("FILE\x01\x02\x03\x04", 8));
    const auto head = parseTransferFrameHeader(big);
    ASSERT_TRUE(head.has_value());
    EXPECT_EQ(head->tag, QByteArray("FILE"));
    EXPECT_EQ(head->length, 0x01020304u);
    EXPECT_FALSE(parseTransferFrameHeader("DONE\x00\x00\x00").has_value());
    EXPECT_EQ(encodeTransferFrame("DONE", {}), QByteArray("DONE\x00\x00\x00\x00", 8));
}

TEST(TransferFrames, ByteSizeTexts)
{
    const struct {
        qint64 n;
        const char *text;
    } cases[] = {{0, "0 bytes"},         {1023, "1023 bytes"},       {1024, "1 KB"},
                 {1048575, "1024 KB"},   {1048576, "1 MB"},          {1610612736, "1.5 GB"},
                 {1073741824, "1.0 GB"}, {5ll * 1048576 + 1, "5 MB"}};
    for (const auto &c : cases)
        EXPECT_EQ(formatByteSize(c.n), QString::fromLatin1(c.text)) << c.n;
}

TEST(TransferFrames, ContentHash)
{
    QTemporaryDir dir;
    const QString empty = dir.filePath("empty");
    const QString one = dir.filePath("a");
    writeFile(empty, {});
    writeFile(one, "a");
    EXPECT_EQ(contentHash(empty), 0x14650FB0739D0383ull);
    EXPECT_EQ(contentHash(dir.filePath("missing")), 0u);
    EXPECT_EQ(contentHash(one), (0x14650FB0739D0383ull ^ 0x61) * 0x100000001B3ull);
    EXPECT_EQ(contentHash(one, [] { return true; }), 0u);
    // Blocks of 1 MiB: a file just over one block hashes as the bytes in one run.
    const QByteArray bytes = pattern(1024 * 1024 + 3, 5);
    writeFile(dir.filePath("big"), bytes);
    quint64 v = 0x14650FB0739D0383ull;
    for (char c : bytes) {
        v ^= quint8(c);
        v *= 0x100000001B3ull;
    }
    EXPECT_EQ(contentHash(dir.filePath("big")), v);
}

TEST(TransferFrames, PathAndShowNameRules)
{
    const struct {
        const char *rel;
        bool safe;
    } rels[] = {{"a.mp4", true},   {"sub/./b.png", true}, {"sub//c", true},    {"", false},
                {"/etc/x", false}, {"\\x", false},        {"c:/x", false},     {"a:b", false},
                {"../x", false},   {"a/../b", false},     {"a\\..\\b", false}, {"a/..", false},
                {"..a/b..", true}};
    for (const auto &r : rels)
        EXPECT_EQ(isSafeRelativePath(QString::fromLatin1(r.rel)), r.safe) << r.rel;
    const struct {
        QString in;
        QString out;
    } names[] = {{"..", "Show"},
                 {"CON", "_CON"},
                 {"com3.txt", "_com3.txt"},
                 {"CONSOLE", "CONSOLE"},
                 {"  My: Show?. . ", "My_ Show_"},
                 {"a/b\\c", "a_b_c"},
                 {"", "Show"},
                 {QString(100, 'x'), QString(80, 'x')}};
    for (const auto &n : names)
        EXPECT_EQ(sanitizeShowName(n.in), n.out) << qPrintable(n.in);
}

TEST(TransferFrames, NoncesAndProofs)
{
    const QByteArray nonce = newTransferNonce();
    EXPECT_EQ(nonce.size(), 32);
    EXPECT_EQ(nonce, nonce.toLower());
    EXPECT_NE(nonce, newTransferNonce());
    EXPECT_TRUE(acceptNonce(QString(15, 'a')).isEmpty());
    EXPECT_EQ(acceptNonce(QString(16, 'a')).size(), 16);
    EXPECT_EQ(acceptNonce(QString(100, 'b')), QByteArray(64, 'b'));
    const QByteArray key = deriveShowLinkKey(goodCode);
    const QByteArray a = "0123456789abcdef0123456789abcdef";
    const QByteArray b = "fedcba9876543210fedcba9876543210";
    const QByteArray proof = pairingProof(key, transferPusherTag, a, b);
    EXPECT_EQ(proof.size(), 32);
    EXPECT_NE(proof, pairingProof(key, transferReceiverTag, a, b));
    EXPECT_NE(proof, pairingProof(key, transferPusherTag, b, a));
    EXPECT_NE(proof, pairingProof(key, transferPusherTag, a.toUpper(), b));
    EXPECT_NE(proof, pairingProof(deriveShowLinkKey(otherCode), transferPusherTag, a, b));
    EXPECT_EQ(decodeProof(QString::fromLatin1(proof.toHex().toUpper())), proof);
}

TEST(TransferFrames, ManifestEntries)
{
    const QByteArray json =
        R"({"files":[{"rel":"a","size":12.9,"mtime":1700000000,"hash":"18446744073709551615"},
        {"rel":"b","size":1e300,"mtime":"x","hash":"nope"},{"size":-3}]})";
    const auto entries = readManifestEntries(payloadObject(json));
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].size, 12);
    EXPECT_EQ(entries[0].mtime, 1700000000);
    EXPECT_EQ(entries[0].hash, 18446744073709551615ull);
    EXPECT_EQ(entries[1].size, 0);
    EXPECT_EQ(entries[1].mtime, 0);
    EXPECT_EQ(entries[1].hash, 0u);
    EXPECT_EQ(entries[2].rel, QString());
    EXPECT_EQ(entries[2].size, -3);
}

TEST(TransferFrames, ReadLimitRefusesWithoutReadingThePayload)
{
    ensureApp();
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    ASSERT_TRUE(server.waitForNewConnection(5000));
    std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
    ASSERT_TRUE(client.waitForConnected(5000));

    QByteArray tag;
    QByteArray payload;
    // Exactly 4096 is read.
    ASSERT_TRUE(writeFrame(client, "PRV2", QByteArray(4096, 'x'), {}));
    ASSERT_TRUE(readFrame(*peer, tag, payload, {}, transferFirstFrameMax));
    EXPECT_EQ(payload.size(), 4096);
    // 4097 announced: refused after the header; the payload stays unread.
    ASSERT_TRUE(writeFully(client, transferFrameHeader("PRV2", 4097) + "abc", {}));
    EXPECT_FALSE(readFrame(*peer, tag, payload, {}, transferFirstFrameMax));
    ASSERT_TRUE(peer->bytesAvailable() >= 3 || peer->waitForReadyRead(1000));
    EXPECT_EQ(peer->readAll(), QByteArray("abc"));
    // An empty frame needs no payload read.
    ASSERT_TRUE(writeFrame(client, "OKAY", {}, {}));
    ASSERT_TRUE(readFrame(*peer, tag, payload, {}, transferFrameMax));
    EXPECT_EQ(tag, QByteArray("OKAY"));
    EXPECT_TRUE(payload.isEmpty());
    // An abort condition that holds ends a wait at once.
    EXPECT_FALSE(readFrame(
        *peer, tag, payload, [] { return true; }, transferFrameMax));
}

TEST(SyncTransfer, PushedFolderArrivesByteIdentical)
{
    ensureApp();
    Receiver receiver;
    const int port = receiver.port();
    ASSERT_GT(port, 0);
    QTemporaryDir show;
    QTemporaryDir outside;
    const QList<QPair<QString, QByteArray>> files = {
        {"Gala.zomo", "{\"displays\":[]}"},
        {"media/clip.bin", pattern(3 * 1024 * 1024 + 17, 1)},
        {"media/deep/er/still.png", pattern(1000, 2)},
        {"empty.txt", {}},
        {"backups/old.zomo", "skip me"},
        {"PROXY/x.mov", "skip me"},
        {"run.log", "skip me"}};
    // An hour old, so that a copy that did not keep the time shows as changed.
    const QDateTime old = QDateTime::currentDateTimeUtc().addSecs(-3600);
    for (const auto &f : files) {
        writeFile(show.filePath(f.first), f.second);
        QFile file(show.filePath(f.first));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.setFileTime(old, QFileDevice::FileModificationTime);
    }
    const QString extra = outside.filePath("logo.png");
    writeFile(extra, pattern(5000, 3));

    SyncTransfer pusher;
    pusher.setPin(goodCode);
    pusher.setExtraFiles({extra, show.filePath("media/clip.bin")});
    Spy finished;
    QObject::connect(&pusher, &SyncTransfer::finished, finished.slot());
    Spy received;
    QObject::connect(&receiver.service, &SyncTransfer::received, received.slot());
    pusher.pushTo(QStringLiteral("127.0.0.1"), port, show.path(), QStringLiteral("Gala"),
                  QStringLiteral("quick"));
    ASSERT_TRUE(waitFor([&] { return finished.size() == 1 && received.size() == 1; }));
    EXPECT_TRUE(finished[0][0].toBool()) << qPrintable(finished[0][1].toString());
    EXPECT_EQ(finished[0][1].toString(), QStringLiteral("synced 5 changed file(s)"));
    const QString dest = receiver.base.filePath("Gala");
    EXPECT_EQ(received[0][0].toString(), dest + "/Gala.zomo");
    for (const auto &f : files) {
        const bool skipped = f.second == "skip me";
        EXPECT_EQ(QFileInfo::exists(dest + "/" + f.first), !skipped) << qPrintable(f.first);
        if (!skipped) {
            EXPECT_EQ(readAll(dest + "/" + f.first), f.second) << qPrintable(f.first);
        }
    }
    EXPECT_EQ(readAll(dest + "/" + syncExtRelPath(extra)), pattern(5000, 3));
    EXPECT_TRUE(syncExtRelPath(extra).startsWith("ext/"));
    EXPECT_EQ(QFileInfo(dest + "/media/clip.bin").lastModified().toSecsSinceEpoch(),
              QFileInfo(show.filePath("media/clip.bin")).lastModified().toSecsSinceEpoch());
    QDirIterator leftovers(dest, {"*.zomotmp"}, QDir::Files, QDirIterator::Subdirectories);
    EXPECT_FALSE(leftovers.hasNext());

    // Nothing changed: the next push sends nothing; a changed file of the same size and time is
    // found by the hash mode only.
    pusher.pushTo(QStringLiteral("127.0.0.1"), port, show.path(), QStringLiteral("Gala"),
                  QStringLiteral("quick"));
    ASSERT_TRUE(waitFor([&] { return finished.size() == 2; }));
    EXPECT_EQ(finished[1][1].toString(), QStringLiteral("synced 0 changed file(s)"));
    {
        QFile f(dest + "/media/deep/er/still.png");
        const QDateTime t = QFileInfo(f).lastModified();
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.write("Z");
        ASSERT_TRUE(f.flush()); // the time is set after the bytes land, or writing moves it
        f.setFileTime(t, QFileDevice::FileModificationTime);
    }
    Spy checked;
    QObject::connect(&pusher, &SyncTransfer::checked, checked.slot());
    pusher.checkTo(QStringLiteral("127.0.0.1"), port, show.path(), QStringLiteral("Gala"),
                   QStringLiteral("quick"));
    ASSERT_TRUE(waitFor([&] { return checked.size() == 1; }));
    EXPECT_TRUE(checked[0][1].toBool());
    EXPECT_EQ(checked[0][2].toInt(), 0);
    EXPECT_EQ(checked[0][3].toInt(), 5);
    pusher.checkTo(QStringLiteral("127.0.0.1"), port, show.path(), QStringLiteral("Gala"),
                   QStringLiteral("hash"));
    ASSERT_TRUE(waitFor([&] { return checked.size() == 2; }));
    EXPECT_EQ(checked[1][2].toInt(), 1);
    EXPECT_EQ(checked[1][5].toString(), QStringLiteral("media/deep/er/still.png"));
    pusher.pushTo(QStringLiteral("127.0.0.1"), port, show.path(), QStringLiteral("Gala"),
                  QStringLiteral("hash"));
    ASSERT_TRUE(waitFor([&] { return finished.size() == 3; }));
    EXPECT_EQ(finished[2][1].toString(), QStringLiteral("synced 1 changed file(s)"));
    EXPECT_EQ(readAll(dest + "/media/deep/er/still.png"), pattern(1000, 2));
}

TEST(SyncTransfer, PlayingFileIsStagedAndSwappedWhenFree)
{
    ensureApp();
    Receiver receiver;
    const int port = receiver.port();
    QTemporaryDir show;
    writeFile(show.filePath("clip.bin"), pattern(2000, 7));
    const QString target = receiver.base.filePath("Gala/clip.bin");
    writeFile(target, "old version");
    ShareLock playing;
    ASSERT_TRUE(playing.open(target, ShareLock::Mode::Shared));

    SyncTransfer pusher;
    pusher.setPin(goodCode);
    Spy finished;
    QObject::connect(&pusher, &SyncTransfer::finished, finished.slot());
    pusher.pushTo(QStringLiteral("127.0.0.1"), port, show.path(), QStringLiteral("Gala"),
                  QStringLiteral("quick"));
    ASSERT_TRUE(waitFor([&] { return finished.size() == 1; }));
    EXPECT_TRUE(finished[0][0].toBool()) << qPrintable(finished[0][1].toString());
    EXPECT_EQ(readAll(target), QByteArray("old version"));
    EXPECT_EQ(readAll(target + ".zomonext"), pattern(2000, 7));
    EXPECT_TRUE(isPendingReplacement(target));

    receiver.service.swapPendingFiles();
    EXPECT_EQ(readAll(target), QByteArray("old version"));
    playing.close();
    receiver.service.swapPendingFiles();
    EXPECT_EQ(readAll(target), pattern(2000, 7));
    EXPECT_FALSE(QFileInfo::exists(target + ".zomonext"));
    EXPECT_FALSE(isPendingReplacement(target));
}

TEST(SyncTransfer, WrongProofIsRefusedAndRepeatedFailuresLockOutThatAddressOnly)
{
    ensureApp();
    std::atomic<qint64> now{100000};
    QTemporaryDir base;
    SyncTransfer receiver;
    qputenv("ZOMO_SYNC_PORT", "0");
    receiver.setClockForTest([&now] { return now.load(); });
    receiver.setPin(goodCode);
    receiver.startServer(base.path());
    ASSERT_TRUE(waitFor([&] { return receiver.livePort() > 0; }));
    const int port = receiver.livePort();

    const auto attempt = [port](const char *from, const QString &code) -> QByteArray {
        RawPeer peer;
        if (!peer.connectTo(port, QString::fromLatin1(from)))
            return "no connection";
        if (!peer.readGreeting())
            return "dropped";
        return peer.prove(code);
    };
    EXPECT_EQ(attempt("127.0.0.1", otherCode), QByteArray());
    ASSERT_TRUE(waitFor([&] { return receiver.pairState() == 3; }));
    EXPECT_EQ(receiver.pairPeer(), QStringLiteral("127.0.0.1"));
    // Within a second of a failure that address is dropped unanswered; another is served.
    EXPECT_EQ(attempt("127.0.0.1", goodCode), QByteArray("dropped"));
    EXPECT_EQ(attempt("127.0.0.2", goodCode), QByteArray("AOK2"));
    for (int i = 0; i < 4; ++i) {
        now += 1100;
        EXPECT_EQ(attempt("127.0.0.1", otherCode), QByteArray()) << i;
    }
    // Five failures: 30 s for that address only.
    now += 1100;
    EXPECT_EQ(attempt("127.0.0.1", goodCode), QByteArray("dropped"));
    now += 20000;
    EXPECT_EQ(attempt("127.0.0.1", goodCode), QByteArray("dropped"));
    EXPECT_EQ(attempt("127.0.0.2", goodCode), QByteArray("AOK2"));
    now += 10000;
    EXPECT_EQ(attempt("127.0.0.1", goodCode), QByteArray("AOK2"));
    ASSERT_TRUE(waitFor([&] { return receiver.pairState() == 2; }));
    receiver.stopServer();
    EXPECT_EQ(receiver.status(), QStringLiteral("idle"));
}

// The receiver of the kill test, in a process of its own (started by the test below).
TEST(SyncTransferChild, DISABLED_Receiver)
{
    const QString folder = qEnvironmentVariable("ZM_TRANSFER_CHILD_DIR");
    if (folder.isEmpty())
        GTEST_SKIP();
    ensureApp();
    qputenv("ZOMO_SYNC_PORT", "0");
    SyncTransfer receiver;
    receiver.setPin(goodCode);
    receiver.startServer(folder);
    ASSERT_TRUE(waitFor([&] { return receiver.livePort() > 0; }));
    printf("PORT %d\n", receiver.livePort());
    fflush(stdout);
    waitFor([] { return false; }, 60000);
}

TEST(SyncTransfer, KilledReceiverLeavesEachFileOldOrWholeNew)
{
    ensureApp();
    QTemporaryDir base;
    QTemporaryDir show;
    constexpr int count = 8;
    const auto oldBytes = [](int i) { return pattern(1000 + i, 100 + i); };
    const auto newBytes = [](int i) { return pattern(3 * 1024 * 1024 + i, 200 + i); };
    for (int i = 0; i < count; ++i) {
        writeFile(base.filePath(QString("Gala/f%1.bin").arg(i)), oldBytes(i));
        writeFile(show.filePath(QString("f%1.bin").arg(i)), newBytes(i));
    }
    const auto startChild = [&](QProcess &child) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ZM_TRANSFER_CHILD_DIR", base.path());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_also_run_disabled_tests",
                     "--gtest_filter=SyncTransferChild.DISABLED_Receiver"});
        EXPECT_TRUE(child.waitForStarted(5000));
        QByteArray out;
        QDeadlineTimer deadline(20000);
        // The child's output reaches the pipe only with its port line (it is flushed there),
        // which a loaded machine may take seconds to get to.
        while (!out.contains("PORT ") || out.indexOf('\n', out.indexOf("PORT ")) < 0) {
            if (deadline.hasExpired() || child.state() == QProcess::NotRunning)
                break;
            if (child.waitForReadyRead(1000))
                out += child.readAllStandardOutput();
        }
        const int at = out.indexOf("PORT ");
        return at < 0 ? 0 : out.mid(at + 5, out.indexOf('\n', at) - at - 5).toInt();
    };

    QProcess child;
    const int port = startChild(child);
    ASSERT_GT(port, 0);
    SyncTransfer pusher;
    pusher.setPin(goodCode);
    Spy finished;
    QObject::connect(&pusher, &SyncTransfer::finished, finished.slot());
    bool killed = false;
    QObject::connect(&pusher, &SyncTransfer::progress,
                     [&](const QString &, int done, int, double, double, const QString &) {
                         if (!killed && done >= 3) {
                             killed = true;
                             ::kill(pid_t(child.processId()), SIGKILL);
                         }
                     });
    pusher.pushTo(QStringLiteral("127.0.0.1"), port, show.path(), QStringLiteral("Gala"),
                  QStringLiteral("force"));
    ASSERT_TRUE(waitFor([&] { return finished.size() == 1; }, 30000));
    EXPECT_TRUE(killed);
    EXPECT_FALSE(finished[0][0].toBool());
    EXPECT_TRUE(finished[0][1].toString().startsWith("failed after 3 tries: "))
        << qPrintable(finished[0][1].toString());
    child.waitForFinished(5000);
    for (int i = 0; i < count; ++i) {
        const QByteArray got = readAll(base.filePath(QString("Gala/f%1.bin").arg(i)));
        EXPECT_TRUE(got == newBytes(i) || got == oldBytes(i))
            << i << " holds " << got.size() << " bytes";
    }

    // After a restart the push completes.
    QProcess again;
    const int port2 = startChild(again);
    ASSERT_GT(port2, 0);
    pusher.pushTo(QStringLiteral("127.0.0.1"), port2, show.path(), QStringLiteral("Gala"),
                  QStringLiteral("quick"));
    ASSERT_TRUE(waitFor([&] { return finished.size() == 2; }, 30000));
    EXPECT_TRUE(finished[1][0].toBool()) << qPrintable(finished[1][1].toString());
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(readAll(base.filePath(QString("Gala/f%1.bin").arg(i))), newBytes(i)) << i;
    again.kill();
    again.waitForFinished(5000);
}

TEST(SyncTransfer, SilentPeerIsDroppedAfterFiveSecondsAndAPushIsServedAfterIt)
{
    ensureApp();
    std::atomic<qint64> now{100000};
    QTemporaryDir base;
    SyncTransfer receiver;
    qputenv("ZOMO_SYNC_PORT", "0");
    receiver.setClockForTest([&now] { return now.load(); });
    receiver.setPin(goodCode);
    receiver.startServer(base.path());
    ASSERT_TRUE(waitFor([&] { return receiver.livePort() > 0; }));
    Spy lines;
    QObject::connect(&receiver, &SyncTransfer::logLine, lines.slot());

    RawPeer silent;
    ASSERT_TRUE(silent.connectTo(receiver.livePort(), QStringLiteral("127.0.0.2")));
    ASSERT_TRUE(silent.readGreeting());
    QTemporaryDir show;
    writeFile(show.filePath("Gala.zomo"), "{}");
    SyncTransfer pusher;
    pusher.setPin(goodCode);
    Spy finished;
    QObject::connect(&pusher, &SyncTransfer::finished, finished.slot());
    pusher.pushTo(QStringLiteral("127.0.0.1"), receiver.livePort(), show.path(),
                  QStringLiteral("Gala"), QStringLiteral("quick"));
    // 4.9 s of silence: still held.
    now += 4900;
    const auto rejected = [&] {
        for (const QVariantList &row : lines.rows) {
            if (row[0].toString() == QStringLiteral("rejected 127.0.0.2: no pairing proof in time"))
                return true;
        }
        return false;
    };
    EXPECT_FALSE(waitFor(rejected, 600));
    EXPECT_EQ(finished.size(), 0);
    now += 200;
    ASSERT_TRUE(waitFor(rejected));
    ASSERT_TRUE(waitFor([&] { return finished.size() == 1; }));
    EXPECT_TRUE(finished[0][0].toBool()) << qPrintable(finished[0][1].toString());
    EXPECT_EQ(readAll(base.filePath("Gala/Gala.zomo")), QByteArray("{}"));
}

// A master that stops sending in the middle of a file is given up after 20 s without bytes, on
// the receiver's clock: the half-written copy is deleted, the file there stays as it was, and
// the next push is served.
TEST(SyncTransfer, PeerThatStallsMidFileIsDroppedAfterTwentySeconds)
{
    ensureApp();
    std::atomic<qint64> now{100000};
    QTemporaryDir base;
    const QString target = base.filePath("Gala/media/clip.bin");
    writeFile(target, "old version");
    SyncTransfer receiver;
    qputenv("ZOMO_SYNC_PORT", "0");
    receiver.setClockForTest([&now] { return now.load(); });
    receiver.setPin(goodCode);
    receiver.startServer(base.path());
    ASSERT_TRUE(waitFor([&] { return receiver.livePort() > 0; }));
    Spy lines;
    QObject::connect(&receiver, &SyncTransfer::logLine, lines.slot());
    const auto logged = [&](const QString &line) {
        return [&lines, line] {
            for (const QVariantList &row : lines.rows) {
                if (row[0].toString() == line)
                    return true;
            }
            return false;
        };
    };

    RawPeer master;
    ASSERT_TRUE(master.connectTo(receiver.livePort()));
    ASSERT_TRUE(master.readGreeting());
    ASSERT_EQ(master.prove(goodCode), QByteArray("AOK2"));
    const qint64 mib = 1024 * 1024;
    const QByteArray bytes = pattern(mib + 300000, 9);
    ASSERT_TRUE(writeFrame(
        master.socket, "HELO",
        compactJson({{"project", "Gala"}, {"zomo", "Gala.zomo"}, {"mode", "quick"}, {"count", 1}}),
        {}));
    const QJsonObject entry{
        {"rel", "media/clip.bin"}, {"size", double(bytes.size())}, {"mtime", 1700000000.0}};
    ASSERT_TRUE(writeFrame(master.socket, "MANI", compactJson({{"files", QJsonArray{entry}}}), {}));
    QByteArray tag;
    QByteArray payload;
    ASSERT_TRUE(readFrame(master.socket, tag, payload, {}, transferFrameMax));
    ASSERT_EQ(tag, QByteArray("NEED"));
    ASSERT_TRUE(writeFrame(master.socket, "FILE", compactJson(entry), {}));
    // The receiver writes a file in blocks of 1 MiB: the first one on disk shows that it has
    // read every byte sent so far (before the clock moves).
    ASSERT_TRUE(writeFully(master.socket, bytes.left(mib), {}));
    ASSERT_TRUE(waitFor([&] { return QFileInfo(target + ".zomotmp").size() == mib; }));

    const QString aborted = QStringLiteral("receive aborted");
    now += 19900;
    EXPECT_FALSE(waitFor(logged(aborted), 600));
    now += 200;
    // Well before 20 s of real time: the stall is timed on the receiver's clock.
    ASSERT_TRUE(waitFor(logged(aborted), 5000));
    EXPECT_FALSE(QFileInfo::exists(target + ".zomotmp"));
    EXPECT_EQ(readAll(target), QByteArray("old version"));

    QTemporaryDir show;
    writeFile(show.filePath("media/clip.bin"), bytes);
    SyncTransfer pusher;
    pusher.setPin(goodCode);
    Spy finished;
    QObject::connect(&pusher, &SyncTransfer::finished, finished.slot());
    pusher.pushTo(QStringLiteral("127.0.0.1"), receiver.livePort(), show.path(),
                  QStringLiteral("Gala"), QStringLiteral("quick"));
    ASSERT_TRUE(waitFor([&] { return finished.size() == 1; }));
    EXPECT_TRUE(finished[0][0].toBool()) << qPrintable(finished[0][1].toString());
    EXPECT_EQ(readAll(target), bytes);
}

// Typing the code on a machine whose show runs must not stop its interface for the half second
// a key derivation takes: the key is derived elsewhere, and until then the show network keeps
// the code it had. The last code typed wins; a code abandoned meanwhile never comes back.
TEST(SyncTransfer, TheCodesKeyIsDerivedOffTheInterfaceThread)
{
    ensureApp();
    setCurrentPairingCode(goodCode);
    SyncTransfer transfer;
    transfer.setPin(otherCode);
    EXPECT_EQ(transfer.pin(), otherCode);
    EXPECT_TRUE(transfer.pinOk());
    EXPECT_EQ(currentPairingCode(), goodCode) << "derived on the calling thread";
    ASSERT_TRUE(waitFor([] { return currentPairingCode() == otherCode; }));
    EXPECT_EQ(currentShowLinkKey(), deriveShowLinkKey(otherCode));

    // An incomplete code clears the current one at once; the derivation of the complete code
    // typed just before it finishes later and is dropped.
    const QString third = QStringLiteral("H4RD9W2N");
    transfer.setPin(third);
    transfer.setPin(QStringLiteral("H4RD"));
    EXPECT_TRUE(currentPairingCode().isEmpty());
    ASSERT_TRUE(waitFor([&] { return !transfer.derivingKey(); }));
    QCoreApplication::sendPostedEvents(&transfer);
    EXPECT_TRUE(currentPairingCode().isEmpty());

    transfer.setPin(goodCode);
    transfer.setPin(third);
    ASSERT_TRUE(waitFor([&] { return !transfer.derivingKey() && currentPairingCode() == third; }));
    QCoreApplication::sendPostedEvents(&transfer);
    EXPECT_EQ(currentPairingCode(), third);
    setCurrentPairingCode(QString());
}

#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"

#include "net/synctransfer.h"
#include "net/transferframes.h"
#include "services/pathtools.h"
#include "services/pendingreplacements.h"
#include "services/sharelock.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

namespace
{

bool writeTestFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.write(bytes);
    return true;
}

qint64 fileSizeOf(const QString &path)
{
    return QFileInfo(path).size();
}

// Runs the event loop in 50 ms slices until done holds or about 15 s have passed.
void waitSliced(const bool &done)
{
    QElapsedTimer t;
    t.start();
    while (!done && t.elapsed() <= 14999) {
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

struct Run {
    SyncTransfer &sender;
    QString show;
    QString lastMessage;

    bool pushAndWait(const QString &mode)
    {
        bool done = false;
        bool ok = false;
        const auto c = QObject::connect(&sender, &SyncTransfer::finished,
                                        [&](bool good, const QString &message) {
                                            ok = good;
                                            lastMessage = message;
                                            done = true;
                                        });
        sender.pushTo(QStringLiteral("127.0.0.1"), transferPort, show, QStringLiteral("TestShow"),
                      mode);
        waitSliced(done);
        QObject::disconnect(c);
        return ok && done;
    }

    int checkAndWait()
    {
        bool done = false;
        int result = -2;
        const auto c = QObject::connect(
            &sender, &SyncTransfer::checked,
            [&](const QString &, bool good, int behind, int, double, const QString &, double, int) {
                result = good ? behind : -1;
                done = true;
            });
        sender.checkTo(QStringLiteral("127.0.0.1"), transferPort, show, QStringLiteral("TestShow"),
                       QStringLiteral("quick"));
        waitSliced(done);
        QObject::disconnect(c);
        return done ? result : -2;
    }
};

void waitUntilBound(SyncTransfer &receiver)
{
    QElapsedTimer t;
    t.start();
    while (!receiver.bound() && receiver.serverOn() && t.elapsed() < 5000)
        pumpEventsFor(20);
}

} // namespace

int zmRunSyncTest()
{
    QTemporaryDir a;
    QTemporaryDir b;
    if (!a.isValid() || !b.isValid()) {
        qInfo("[selftest] SYNCTEST RED: temp dir");
        return 1;
    }
    int failures = 0;
    const ClaimPrinter claim("[selftest] SYNCTEST ok: %s", "[selftest] SYNCTEST FAIL: %s",
                             failures);
    const QString code = QStringLiteral("W3HBZN6T");
    const QString show = a.path() + QStringLiteral("/TestShow");
    const QString rd = b.path() + QStringLiteral("/TestShow");
    writeTestFile(show + "/TestShow.zomo", "{\"cues\":[]}");
    writeTestFile(show + "/media/a.bin", QByteArray(300000, 'A'));
    writeTestFile(show + "/media/b.bin", QByteArray(200000, 'B'));
    writeTestFile(show + "/recovery.zomo_snap", QByteArray(50000, 'R'));
    writeTestFile(show + "/show.log", QByteArray(540, 'L'));

    SyncTransfer receiver;
    SyncTransfer sender;
    receiver.setPin(code);
    sender.setPin(code);
    receiver.startServer(b.path());
    waitUntilBound(receiver);
    Run run{sender, show, {}};
    const bool up = receiver.bound() && receiver.livePort() == transferPort;
    claim(up, QStringLiteral("the receiver listens on :%1").arg(transferPort));

    // A second receiver on the same port reports the port as busy.
    {
        SyncTransfer scratch;
        scratch.setPin(code);
        scratch.startServer(b.path() + QStringLiteral("/other"));
        QElapsedTimer t;
        t.start();
        while (scratch.serverOn() && t.elapsed() < 5000)
            pumpEventsFor(20);
        claim(!scratch.bound() && scratch.status().startsWith(QStringLiteral("bind failed")),
              QStringLiteral("a second receiver on the port reports '%1'").arg(scratch.status()));
    }

    const int behindAll = run.checkAndWait();
    claim(behindAll == 3,
          QStringLiteral("check before the first push: %1 behind (exp 3)").arg(behindAll));
    const bool push1 = run.pushAndWait(QStringLiteral("quick"));
    const bool full = fileSizeOf(rd + "/media/a.bin") == 300000 &&
                      fileSizeOf(rd + "/media/b.bin") == 200000 &&
                      fileSizeOf(rd + "/TestShow.zomo") == 11;
    const bool skipped =
        !QFileInfo::exists(rd + "/recovery.zomo_snap") && !QFileInfo::exists(rd + "/show.log");
    claim(push1 && full && skipped,
          QStringLiteral("first push '%1': complete %2, snapshot and log left out %3")
              .arg(run.lastMessage)
              .arg(full)
              .arg(skipped));

    writeTestFile(show + "/media/b.bin", QByteArray(210000, 'C'));
    const bool push2 = run.pushAndWait(QStringLiteral("quick"));
    claim(push2 && sender.lastSent() == 1 &&
              run.lastMessage == QStringLiteral("synced 1 changed file(s)") &&
              fileSizeOf(rd + "/media/b.bin") == 210000,
          QStringLiteral("delta push '%1'").arg(run.lastMessage));
    const int behindZero = run.checkAndWait();
    claim(behindZero == 0, QStringLiteral("%1 behind after the push (exp 0)").arg(behindZero));

    // Another code on the sender: refused, nothing written.
    sender.setPin(QStringLiteral("W3HBZN6V"));
    writeTestFile(show + "/media/a.bin", QByteArray(300001, 'D'));
    const bool wrongPushed = run.pushAndWait(QStringLiteral("quick"));
    claim(!wrongPushed && run.lastMessage.contains(QStringLiteral("PAIRING")) &&
              fileSizeOf(rd + "/media/a.bin") == 300000,
          QStringLiteral("another pairing code is refused: '%1'").arg(run.lastMessage));
    sender.setPin(code);

    // No space: refused at once, nothing written, no retries.
    qputenv("ZOMO_SYNC_FAKE_FREE", "1024");
    QElapsedTimer spaceTimer;
    spaceTimer.start();
    const bool spacePushed = run.pushAndWait(QStringLiteral("quick"));
    const qint64 spaceMs = spaceTimer.elapsed();
    qunsetenv("ZOMO_SYNC_FAKE_FREE");
    claim(!spacePushed && run.lastMessage.startsWith(QStringLiteral("no space on the backup")) &&
              spaceMs < 1500 && fileSizeOf(rd + "/media/a.bin") == 300000,
          QStringLiteral("no space: '%1' in %2 ms, nothing written")
              .arg(run.lastMessage)
              .arg(spaceMs));

    // Extra files from outside the show travel under "ext/".
    const QString extra = a.path() + QString::fromUtf8("/EFIR_2/2 ефір/14_clip_loop2.mov");
    writeTestFile(extra, QByteArray(123457, 'X'));
    sender.setExtraFiles({extra, show + "/media/a.bin"});
    const bool extPushed = run.pushAndWait(QStringLiteral("quick"));
    const QString at = syncExtRelPath(extra);
    claim(extPushed && fileSizeOf(rd + "/" + at) == 123457 && run.checkAndWait() == 0,
          QStringLiteral("an outside file arrives at '%1'").arg(at));
    sender.setExtraFiles({});

    // A skip list keeps a file from that host.
    writeTestFile(show + "/media/split_A.mov", QByteArray(4096, 'A'));
    writeTestFile(show + "/media/split_B.mov", QByteArray(4096, 'B'));
    sender.setSkipFor(QStringLiteral("127.0.0.1"), {show + "/media/split_B.mov"});
    const bool skipPushed = run.pushAndWait(QStringLiteral("quick"));
    const bool bHeld = !QFileInfo::exists(rd + "/media/split_B.mov");
    sender.setSkipFor(QStringLiteral("127.0.0.1"), {});
    const int behindB = run.checkAndWait();
    claim(skipPushed && bHeld && behindB == 1,
          QStringLiteral("a skipped file stays home: pushed %1, held %2, without the list %3 "
                         "behind (exp 1)")
              .arg(skipPushed)
              .arg(bHeld)
              .arg(behindB));
    run.pushAndWait(QStringLiteral("quick"));

    // A playing file gets its new version beside it and takes it once free.
    const QString rb = rd + "/media/b.bin";
    bool playing = false;
    {
        ShareLock lock;
        const bool held = lock.open(rb, ShareLock::Mode::Shared);
        writeTestFile(show + "/media/b.bin", QByteArray(220000, 'E'));
        const bool pushed = run.pushAndWait(QStringLiteral("quick"));
        const bool parked = fileSizeOf(rb + ".zomonext") == 220000 && fileSizeOf(rb) == 210000 &&
                            QString::fromUtf8(resolvePendingMedia(rb.toUtf8())) == rb + ".zomonext";
        lock.close();
        QElapsedTimer t;
        t.start();
        while (fileSizeOf(rb) != 220000 && t.elapsed() < 3000)
            pumpEventsFor(50);
        playing = held && pushed && parked && fileSizeOf(rb) == 220000 &&
                  !QFileInfo::exists(rb + ".zomonext");
    }
    claim(playing, QStringLiteral("a playing file gets its new version beside it and takes it once "
                                  "free"));

    // A show name of ".." stays inside the receive folder.
    {
        bool done = false;
        const auto c = QObject::connect(&sender, &SyncTransfer::finished,
                                        [&](bool, const QString &) { done = true; });
        sender.pushTo(QStringLiteral("127.0.0.1"), transferPort, show, QStringLiteral(".."),
                      QStringLiteral("quick"));
        waitSliced(done);
        QObject::disconnect(c);
        const bool dots = done && fileSizeOf(b.path() + "/Show/media/a.bin") > 0 &&
                          !QFileInfo::exists(QFileInfo(b.path()).absolutePath() + "/media/a.bin");
        claim(dots, QStringLiteral("a show named '..' lands in 'Show' inside the receive folder"));
    }

    // A receiver without a valid code does not start.
    {
        SyncTransfer scratch;
        scratch.setPin(QStringLiteral("1234"));
        scratch.startServer(b.path() + QStringLiteral("/weak"));
        claim(!scratch.serverOn() &&
                  scratch.status() ==
                      QStringLiteral("enter the 8-character pairing code from the master first"),
              QStringLiteral("a four-digit code does not start a receiver: '%1'")
                  .arg(scratch.status()));
    }

    // Wrong proofs from another address do not lock out the real master.
    {
        for (int i = 0; i < 5; ++i) {
            QTcpSocket probe;
            probe.bind(QHostAddress(QStringLiteral("127.0.0.2")));
            probe.connectToHost(QHostAddress::LocalHost, transferPort);
            if (!probe.waitForConnected(2000))
                continue;
            QByteArray tag;
            QByteArray payload;
            if (readFrame(probe, tag, payload, {}, transferFirstFrameMax))
                writeFrame(probe, "PRV2",
                           compactJson({{QStringLiteral("nonce"), QString(32, QLatin1Char('a'))},
                                        {QStringLiteral("proof"), QString(64, QLatin1Char('0'))}}),
                           {});
            readFrame(probe, tag, payload, {}, transferFirstFrameMax);
        }
        writeTestFile(show + "/media/a.bin", QByteArray(300002, 'F'));
        const bool pushed = run.pushAndWait(QStringLiteral("quick"));
        claim(pushed && fileSizeOf(rd + "/media/a.bin") == 300002,
              QStringLiteral("after five wrong proofs from 127.0.0.2 the master pushes: '%1'")
                  .arg(run.lastMessage));
    }
    receiver.stopServer();
    return reportVerdict("[selftest] SYNCTEST %s (%d failures)", failures);
}

ZM_SELF_TEST(zmRunSyncTest);

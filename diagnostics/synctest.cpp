#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"
#include "diagnostics/synctestrun.h"

#include "net/synctransfer.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

using namespace synctest;

int zmRunSyncTest()
{
    QTemporaryDir tempA;
    QTemporaryDir tempB;
    if (!tempA.isValid() || !tempB.isValid()) {
        qInfo("[selftest] SYNCTEST RED: temp dir");
        return 1;
    }
    const QString a = tempA.path();
    const QString b = tempB.path();
    const QString s = a + QStringLiteral("/TestShow");
    const QString rd = b + QStringLiteral("/TestShow");
    writeTestFile(s + "/TestShow.zomo", "{\"cues\":[]}");
    writeTestFile(s + "/media/a.bin", QByteArray(300000, 'A'));
    writeTestFile(s + "/media/b.bin", QByteArray(200000, 'B'));
    writeTestFile(s + "/recovery.zomo_snap", QByteArray(50000, 'R'));
    writeTestFile(s + "/show.log", QByteArray(540, 'L'));

    const QString code = QString::fromLatin1(firstCode);
    SyncTransfer receiver;
    SyncTransfer sender;
    auto scratch = std::make_unique<SyncTransfer>();
    Run run{a, b, s, rd, receiver, sender, {}};

    // A receiver without a code stays off but keeps its folder; the code starts it.
    scratch->startServer(b + QStringLiteral("/late"));
    const bool refusedWithoutPin = !scratch->serverOn();
    scratch->setPin(code);
    waitWithEvents(300);
    const bool startedAfterPin = scratch->serverOn();
    scratch->stopServer();
    const bool lateStart = refusedWithoutPin && startedAfterPin;
    if (!lateStart)
        qInfo("[selftest] SYNCTEST lateStart FAILED: refusedWithoutPin=%d startedAfterPin=%d",
              int(refusedWithoutPin), int(startedAfterPin));
    scratch.reset();

    sender.setPin(code);
    receiver.setPin(code);
    receiver.startServer(b);
    waitWithEvents(400);
    const bool portTruthUp = receiver.bound();

    // A second receiver may start its thread but must not claim the port that R holds.
    scratch = std::make_unique<SyncTransfer>();
    scratch->setPin(code);
    scratch->startServer(b + QStringLiteral("/clash"));
    waitWithEvents(400);
    const bool portTruthBusy = !scratch->bound();
    scratch->stopServer();
    scratch.reset();

    // First push: the show file and two media; snapshots and logs stay home.
    const int checkAll = run.checkAndWait();
    const bool volAll = run.mbShow > 0.47 && std::abs(run.mbBehind - run.mbShow) < 1e-9;
    const double showMb = run.mbShow;
    const bool checkDry = !QFileInfo::exists(b + QStringLiteral("/TestShow/TestShow.zomo"));
    const bool push1 = run.pushAndWait(QStringLiteral("quick"));
    const int sent1 = sender.lastSent();
    waitWithEvents(200);
    const bool full = QFileInfo::exists(rd + "/TestShow.zomo") &&
                      fileSizeOf(rd + "/media/a.bin") == 300000 &&
                      fileSizeOf(rd + "/media/b.bin") == 200000;
    const bool snapSkipped = !QFileInfo::exists(rd + "/recovery.zomo_snap");
    const bool logSkipped = !QFileInfo::exists(rd + "/show.log");

    // Changes: only the changed media file travels.
    writeTestFile(s + "/recovery.zomo_snap", QByteArray(70000, 'R'));
    waitWithEvents(1100);
    writeTestFile(s + "/media/a.bin", QByteArray(320000, 'A'));
    const bool push2 = run.pushAndWait(QStringLiteral("quick"));
    const int sent2 = sender.lastSent();
    waitWithEvents(200);
    const bool delta = fileSizeOf(rd + "/media/a.bin") == 320000;
    const int checkZero = run.checkAndWait();
    const bool volZero =
        run.mbBehind == 0 && run.mbShow > 0.47 && std::abs(run.mbShow - showMb) < 0.05;
    waitWithEvents(1100);
    writeTestFile(s + "/show.log", QByteArray(900, 'L'));
    const int logChurn = run.checkAndWait();
    waitWithEvents(1100);
    writeTestFile(s + "/media/b.bin", QByteArray(210000, 'B'));
    const int checkOne = run.checkAndWait();

    // A new pairing code on both sides: the receiver restarts under it.
    sender.setPin(QString::fromLatin1(secondCode));
    receiver.setPin(QString::fromLatin1(secondCode));
    waitWithEvents(600);
    waitWithEvents(1100);
    writeTestFile(s + "/media/a.bin", QByteArray(330000, 'A'));
    const bool pinChanged =
        run.pushAndWait(QStringLiteral("quick")) && fileSizeOf(rd + "/media/a.bin") == 330000;
    const qint64 sizeB0 = fileSizeOf(rd + "/media/b.bin");

    // No space on the receiver: refused at once, not retried, nothing written.
    qputenv("ZOMO_SYNC_FAKE_FREE", "1024");
    waitWithEvents(1100);
    writeTestFile(s + "/media/b.bin", QByteArray(220000, 'B'));
    QElapsedTimer spaceTimer;
    spaceTimer.start();
    const bool spacePushed = run.pushAndWait(QStringLiteral("quick"));
    const qint64 spaceMs = spaceTimer.elapsed();
    qunsetenv("ZOMO_SYNC_FAKE_FREE");
    const bool spaceRefused = !spacePushed && run.lastMessage.contains(QStringLiteral("no space"));
    const bool spaceNoRetry = spaceMs < 4000;
    const bool spaceIntact = fileSizeOf(rd + "/media/b.bin") == sizeB0;

    const bool ext = runExtraFiles(run);
    const bool skip = runSkipList(run);
    const bool playing = runPlayingFile(run);
    const bool dots = runShowNameDots(run);
    const AttackFlags attacks = runPairingAttacks(run);

    const bool green = push1 && sent1 == 3 && full && push2 && sent2 == 1 && delta &&
                       checkAll == 3 && checkDry && checkZero == 0 && checkOne == 1 &&
                       attacks.oldNotHelo && attacks.newNotHelo && attacks.weakRefused &&
                       attacks.silentOk && attacks.probeOk && volAll && volZero && lateStart &&
                       pinChanged && snapSkipped && logSkipped && logChurn == 0 && spaceRefused &&
                       spaceNoRetry && spaceIntact && portTruthUp && portTruthBusy && ext && dots &&
                       skip && playing;
    const char *verdict = green ? "GREEN" : "RED";
    qInfo("[selftest] SYNCTEST: push1=%d sent1=%d(exp %d) full=%d push2=%d sent2=%d(exp 1) "
          "delta=%d checkAll=%d(%d exp %d) checkDry=%d checkZero=%d(%d) checkOne=%d volAll=%d "
          "volZero=%d(show %.3f MB) lateStart=%d pinChanged=%d snapSkipped=%d logSkipped=%d "
          "logChurnNoBehind=%d spaceRefused=%d spaceNoRetry=%d(%lldms) spaceIntact=%d "
          "portTruthUp=%d portTruthBusy=%d -> %s",
          int(push1), sent1, 3, int(full), int(push2), sent2, int(delta), int(checkAll == 3),
          checkAll, 3, int(checkDry), int(checkZero == 0), checkZero, int(checkOne == 1),
          int(volAll), int(volZero), showMb, int(lateStart), int(pinChanged), int(snapSkipped),
          int(logSkipped), int(logChurn == 0), int(spaceRefused), int(spaceNoRetry),
          static_cast<long long>(spaceMs), int(spaceIntact), int(portTruthUp), int(portTruthBusy),
          verdict);
    if (!spaceRefused)
        qInfo("[selftest] SYNCTEST space detail: msg='%s'", qPrintable(run.lastMessage));
    return green ? 0 : 1;
}

ZM_SELF_TEST(zmRunSyncTest);

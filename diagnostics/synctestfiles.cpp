#include "diagnostics/selftestharness.h"
#include "diagnostics/synctestrun.h"

#include "net/synctransfer.h"
#include "services/pathtools.h"
#include "services/pendingreplacements.h"
#include "services/sharelock.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

namespace synctest
{

namespace
{

QString normalisedPath(const QString &path)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(path)).toLower();
}

QString resolvedMedia(const QString &path)
{
    return QString::fromUtf8(resolvePendingMedia(path.toUtf8()));
}

// Every 100 ms until the condition holds or the timer has run 4000 ms.
template <typename Condition> void pollEvery100Ms(const QElapsedTimer &timer, Condition condition)
{
    while (!condition() && timer.elapsed() < 4000) {
        QEventLoop loop;
        QTimer::singleShot(100, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

} // namespace

bool runExtraFiles(Run &run)
{
    const QString extra = run.a + QString::fromUtf8("/EFIR_2/2 ефір/14_clip_loop2.mov");
    writeTestFile(extra, QByteArray(123457, 'X'));
    // Brings the receiver back in step after the refused push.
    run.pushAndWait(QStringLiteral("quick"));

    // A listed file that lies inside the show counts once.
    run.sender.setExtraFiles({extra, run.show + QStringLiteral("/media/a.bin")});
    const int behind = run.checkAndWait();
    const bool pushed = run.pushAndWait(QStringLiteral("quick"));
    const QString at = syncExtRelPath(extra);
    const bool arrived = pushed && fileSizeOf(run.rd + QLatin1Char('/') + at) == 123457;
    const bool inSyncAfter = run.checkAndWait() == 0;
    run.sender.setExtraFiles({});

    const QString project = QStringLiteral("F:/!!!__PROJECT_2026__!!!/SHOW_01");
    const QString urlFixture =
        QString::fromUtf8("file:///F:/!!!__PROJECT_2026__!!!/SHOW_01/2 ефір/B.mov");
    const bool caseRule =
        relativeUnder(QStringLiteral("f:\\!!!__project_2026__!!!\\show_01\\media\\A.mov"),
                      project) == QLatin1String("media/A.mov");
    const bool urlRule = relativeUnder(urlFixture, project) == QString::fromUtf8("2 ефір/B.mov");
    const bool outside =
        relativeUnder(QStringLiteral("F:/!!!__PROJECT_2026__!!!/SHOW_012/media/C.mov"), project)
            .isEmpty() &&
        relativeUnder(QStringLiteral("C:/Users/user/Downloads/mask.png"), project).isEmpty();
    const bool extKey = syncExtRelPath(QString::fromUtf8("f:/x/2 ефір/a.mov")) ==
                            syncExtRelPath(QString::fromUtf8("F:\\X\\2 ефір\\a.mov")) &&
                        syncExtRelPath(QStringLiteral("F:/X/b/same.mov")) !=
                            syncExtRelPath(QStringLiteral("F:/X/a/same.mov"));
    if (!urlRule)
        qInfo("[selftest] SYNCTEST ext url detail: norm='%s' rel='%s'",
              qUtf8Printable(localPathOf(urlFixture)),
              qUtf8Printable(relativeUnder(urlFixture, project)));
    qInfo("[selftest] SYNCTEST ext: behind=%d(exp 1) pushed=%d arrived=%d at '%s' inSyncAfter=%d "
          "· rel: case=%d url=%d outside=%d · extKey stable=%d",
          behind, int(pushed), int(arrived), qUtf8Printable(at), int(inSyncAfter), int(caseRule),
          int(urlRule), int(outside), int(extKey));
    return behind == 1 && arrived && inSyncAfter && caseRule && urlRule && outside && extKey;
}

bool runSkipList(Run &run)
{
    const QString splitA = run.show + QStringLiteral("/media/split_A.mov");
    const QString splitB = run.show + QStringLiteral("/media/split_B.mov");
    writeTestFile(splitA, QByteArray(4096, 'A'));
    writeTestFile(splitB, QByteArray(4096, 'B'));
    run.sender.setSkipFor(QStringLiteral("127.0.0.1"), {splitB});
    const int behind = run.checkAndWait();
    const bool pushed = run.pushAndWait(QStringLiteral("quick"));
    const qint64 sizeA = fileSizeOf(run.rd + QStringLiteral("/media/split_A.mov"));
    const bool bSent = QFileInfo::exists(run.rd + QStringLiteral("/media/split_B.mov"));
    const int behindAfter = run.checkAndWait();

    run.sender.setSkipFor(QStringLiteral("127.0.0.1"), {});
    const int behind2 = run.checkAndWait();
    const bool pushed2 = run.pushAndWait(QStringLiteral("quick"));
    const qint64 sizeB = fileSizeOf(run.rd + QStringLiteral("/media/split_B.mov"));
    qInfo("[selftest] SYNCTEST skip: behind=%d(exp 1) pushed=%d A arrived=%d B not sent=%d "
          "behindAfter=%d(exp 0) · without the list: behind=%d(exp 1) pushed=%d B arrived=%d",
          behind, int(pushed), int(sizeA == 4096), int(!bSent), behindAfter, behind2, int(pushed2),
          int(sizeB == 4096));
    return behind == 1 && pushed && sizeA == 4096 && !bSent && behindAfter == 0 && behind2 == 1 &&
           pushed2 && sizeB == sizeA;
}

bool runPlayingFile(Run &run)
{
    const QString rb = run.rd + QStringLiteral("/media/b.bin");
    const QString nx = rb + QLatin1String(parkedSuffix);
    const QString showB = run.show + QStringLiteral("/media/b.bin");
    int waitingCount = -1;
    const auto c =
        QObject::connect(&run.sender, &SyncTransfer::checked,
                         [&waitingCount](const QString &, bool, int, int, double, const QString &,
                                         double, int waiting) { waitingCount = waiting; });
    const qint64 sizeBefore = fileSizeOf(rb);

    // A decoder plays the receiver's file while a new version arrives.
    ShareLock h1;
    const bool locked = h1.open(rb, ShareLock::Mode::Shared);
    writeTestFile(showB, QByteArray(210000, 'N'));
    const bool pushOk = run.pushAndWait(QStringLiteral("quick"));
    const QString msg = run.lastMessage;
    const int waitingPush = run.sender.lastWaiting();
    const bool oldStays = fileSizeOf(rb) == sizeBefore;
    const int behindCheck = run.checkAndWait();
    const int waitingCheck = waitingCount;
    const QString pending = resolvedMedia(rb);
    const bool newVersion =
        pending.endsWith(QLatin1String(".zomonext")) && fileSizeOf(pending) == 210000;

    h1.close();
    QElapsedTimer t1;
    t1.start();
    pollEvery100Ms(t1, [&] { return fileSizeOf(rb) == 210000; });
    const bool inPlace = fileSizeOf(rb) == 210000 && !QFileInfo::exists(nx);
    const int behindAfter = run.checkAndWait();
    const bool sameFile = normalisedPath(resolvedMedia(rb)) == normalisedPath(rb);

    // The parked version itself goes on air: it stays beside the file until released, and a
    // newer version goes straight into the free file.
    ShareLock h2;
    h2.open(rb, ShareLock::Mode::Shared);
    writeTestFile(showB, QByteArray(230000, '3'));
    const bool v3Pushed = run.pushAndWait(QStringLiteral("quick"));
    ShareLock h3;
    const bool h3Valid = h3.open(nx, ShareLock::Mode::Shared);
    h2.close();
    waitWithEvents(1500);
    const bool held = fileSizeOf(nx) == 230000 && fileSizeOf(rb) == 210000;
    writeTestFile(showB, QByteArray(240000, '4'));
    const bool v4Pushed = run.pushAndWait(QStringLiteral("quick"));
    const bool v4InPlace =
        fileSizeOf(rb) == 240000 && normalisedPath(resolvedMedia(rb)) == normalisedPath(rb);
    h3.close();
    QElapsedTimer staleTimer;
    staleTimer.start();
    pollEvery100Ms(staleTimer, [&] { return !QFileInfo::exists(nx); });
    const bool staleGone = !QFileInfo::exists(nx) && fileSizeOf(rb) == 240000;
    const int behindEnd = run.checkAndWait();
    qInfo("[selftest] SYNCTEST playing file (16.11): decoder opens the new version=%d, after in "
          "place opens the file=%d · stale: v3 next to it pushed=%d held=%d · v4 pushed=%d in "
          "place=%d · stale v3 gone=%d behind=%d(exp 0)",
          int(newVersion), int(sameFile), int(v3Pushed), int(held), int(v4Pushed), int(v4InPlace),
          int(staleGone), behindEnd);

    QObject::disconnect(c);
    qInfo("[selftest] SYNCTEST playing file: locked=%d push ok=%d msg='%s' waiting(push)=%d(exp "
          "0) old stays=%d · check behind=%d(exp 0) waiting=%d(exp 0) · released -> in place=%d "
          "(%lld ms) behind after=%d(exp 0)",
          int(locked), int(pushOk), qUtf8Printable(msg), waitingPush, int(oldStays), behindCheck,
          waitingCheck, int(inPlace), static_cast<long long>(t1.elapsed()), behindAfter);
    return locked && pushOk && waitingPush == 0 && oldStays && behindCheck == 0 &&
           waitingCheck == 0 && inPlace && behindAfter == 0 && newVersion && sameFile && h3Valid &&
           v3Pushed && held && v4Pushed && v4InPlace && staleGone && behindEnd == 0;
}

bool runShowNameDots(Run &run)
{
    run.receiver.stopServer();
    waitWithEvents(200);
    run.receiver.startServer(run.b + QStringLiteral("/inner"));
    waitWithEvents(400);

    bool done = false;
    const auto c = QObject::connect(&run.sender, &SyncTransfer::finished,
                                    [&done](bool, const QString &) { done = true; });
    run.sender.pushTo(QStringLiteral("127.0.0.1"), receiverPort, run.show, QStringLiteral(".."),
                      QStringLiteral("quick"));
    waitSliced(done);
    QObject::disconnect(c);
    const bool escaped = QFileInfo::exists(run.b + QStringLiteral("/TestShow.zomo")) ||
                         QFileInfo::exists(run.b + QStringLiteral("/media/a.bin"));
    qInfo("[selftest] SYNCTEST dots: project \"..\" -> escaped above the receive folder=%d",
          int(escaped));
    return !escaped;
}

} // namespace synctest

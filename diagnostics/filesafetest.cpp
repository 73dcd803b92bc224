#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"

#include "core/runlog.h"
#include "platform/base/uniquefd.h"
#include "platform/crash/crashhandlers.h"
#include "services/atomicfile.h"
#include "services/sharelock.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <fcntl.h>
#include <linux/fs.h>
#include <memory>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace
{

bool writeText(const QString &path, const QByteArray &text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

QByteArray readText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The immutable flag is what makes a file undeletable here (a file's own mode does not).
bool setImmutable(const QString &path, bool on)
{
    const UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    if (!fd.isValid())
        return false;
    int flags = 0;
    if (::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) != 0)
        return false;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    return ::ioctl(fd.get(), FS_IOC_SETFLAGS, &flags) == 0;
}

// A dump that cannot be deleted: immutable where the file system and the account allow it,
// else a non-empty folder under the dump's name, which no file deletion removes either.
struct StuckDump {
    QString path;
    bool immutable = false;

    bool make()
    {
        if (setImmutable(path, true)) {
            immutable = true;
            return true;
        }
        return QFile::remove(path) && QDir().mkpath(path + QStringLiteral("/stuck")) &&
               writeText(path + QStringLiteral("/stuck/dmp"), "dmp");
    }
    void release() const
    {
        if (immutable)
            setImmutable(path, false);
    }
};

void checkCrashDumps(const QString &t, const ClaimPrinter &claim)
{
    for (int n = 1; n <= 7; ++n) {
        const QString base = t + QStringLiteral("/zomo-crash-2026010%1-000000-000").arg(n);
        writeText(base + QStringLiteral(".dmp"), "dmp");
        writeText(base + QStringLiteral(".txt"), "txt");
    }
    StuckDump stuck{t + QStringLiteral("/zomo-crash-20260101-000000-000.dmp")};
    const bool stuckMade = stuck.make();

    // Shared with the prune thread, which may outlive this function if it hangs.
    auto result = std::make_shared<std::atomic<int>>(-1);
    std::thread prune([result, folder = QDir::toNativeSeparators(t)] {
        result->store(pruneCrashDumps(folder, 5));
    });
    QElapsedTimer waited;
    waited.start();
    while (result->load() < 0 && waited.elapsed() < 5000)
        QThread::msleep(20);
    const bool returned = result->load() >= 0;
    if (returned)
        prune.join();
    else
        prune.detach();

    const int dumpsLeft =
        int(QDir(t)
                .entryList({QStringLiteral("zomo-crash-*.dmp")},
                           QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                .size());
    qInfo("[filesafetest]   dump prune: returned=%d removed=%d, .dmp left %d (the read-only one "
          "stays)",
          returned ? 1 : 0, result->load(), dumpsLeft);
    claim(returned && stuckMade,
          QStringLiteral("L110: a dump that cannot be deleted does not hang the start (the prune "
                         "returns)"));
    claim(returned && dumpsLeft == 6 && QFileInfo::exists(stuck.path),
          QStringLiteral("and the others are still pruned down to five plus the stuck one"));
    stuck.release();
}

void checkShaderCopy(const QString &t, const ClaimPrinter &claim)
{
    const QString source = t + QStringLiteral("/show.fs");
    const QString lib = t + QStringLiteral("/lib");
    const QString target = lib + QStringLiteral("/show.fs");
    writeText(source, "/* new */");
    QDir().mkpath(lib);
    writeText(target, "/* LIBRARY VERSION */");

    bool locked = false;
    bool copied = false;
    {
        // Held without sharing: nobody may read it while this lives.
        ShareLock exclusive;
        locked = exclusive.open(source, ShareLock::Mode::Exclusive);
        copied = copyFileAtomic(source, target);
    }
    const QByteArray now = readText(target);
    qInfo("[filesafetest]   isf copy with an unreadable source: copied=%d, library file now '%s'",
          copied ? 1 : 0, now.constData());
    claim(locked && !copied,
          QStringLiteral("setup: the source was locked and the copy reported failure"));
    claim(now == "/* LIBRARY VERSION */",
          QStringLiteral("L04: a copy that fails leaves the library's shader as it was"));
    claim(QDir(lib)
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                  .size() == 1,
          QStringLiteral("and leaves no temporary file in the library"));

    const bool ordinary = copyFileAtomic(source, target);
    claim(ordinary && readText(target) == "/* new */",
          QStringLiteral("an ordinary copy replaces the library's shader"));
}

void checkRunLogs(const QString &t, const ClaimPrinter &claim)
{
    const QString folder = t + QStringLiteral("/LOG");
    QDir().mkpath(folder);
    const QDateTime at(QDate(2026, 11, 6), QTime(18, 30, 5, 0));

    const QString first = openSessionLog(folder, at);
    const QString second = openSessionLog(folder, at);
    claim(QFileInfo(first).fileName() == QLatin1String("zomo-0001_2026-11-06_18-30-05.log"),
          QStringLiteral("the first run log is zomo-0001_<date>_<time>.log"));
    claim(QFileInfo(second).fileName() == QLatin1String("zomo-0002_2026-11-06_18-30-05.log"),
          QStringLiteral("a second launch in the same second gets the next number, not the same "
                         "file"));

    writeText(folder + QStringLiteral("/zomo-0009_2026-01-01_00-00-00.log"), "x");
    const QStringList others = {QStringLiteral("zomo.log"), QStringLiteral("zomo.log.1"),
                                QStringLiteral("zomo-second.log")};
    for (const QString &name : others)
        writeText(folder + QLatin1Char('/') + name, "old");
    writeText(folder + QStringLiteral("/zomo-crash-20260101-000000-000.txt"), "c");
    const QString third = openSessionLog(folder, at);
    claim(sessionLogNumber(QFileInfo(third).fileName()) == 10,
          QStringLiteral("the number follows the HIGHEST one in the folder (9 -> 10), not the "
                         "count"));
    claim(previousSessionLog(folder, third) ==
              folder + QStringLiteral("/zomo-0009_2026-01-01_00-00-00.log"),
          QStringLiteral("the previous run's log is the one with the previous number"));
    claim(previousSessionLog(folder, first).isEmpty(),
          QStringLiteral("the very first run has no previous log"));

    for (int n = 11; n <= 120; ++n)
        writeText(
            folder +
                QStringLiteral("/zomo-%1_2026-11-06_19-00-00.log").arg(n, 4, 10, QLatin1Char('0')),
            "r");
    const int pruned = pruneSessionLogs(
        folder, 100, folder + QStringLiteral("/zomo-0120_2026-11-06_19-00-00.log"));
    const QStringList left = listSessionLogs(folder);
    const int firstLeft =
        left.isEmpty() ? -1 : sessionLogNumber(QFileInfo(left.first()).fileName());
    const int lastLeft = left.isEmpty() ? -1 : sessionLogNumber(QFileInfo(left.last()).fileName());
    qInfo("[filesafetest]   run logs: %d made, pruned %d, %d left (#%d..#%d)", 114, pruned,
          int(left.size()), firstLeft, lastLeft);
    claim(pruned == 14 && left.size() == 100 && firstLeft == 21,
          QStringLiteral("pruning keeps the 100 newest run logs by number (14 oldest removed)"));

    bool othersKept =
        QFileInfo::exists(folder + QStringLiteral("/zomo-crash-20260101-000000-000.txt"));
    for (const QString &name : others)
        othersKept = othersKept && QFileInfo::exists(folder + QLatin1Char('/') + name);
    claim(othersKept, QStringLiteral("pruning leaves files that are not run logs alone (old "
                                     "zomo.log, crash notes)"));
    claim(sessionLogNumber(QStringLiteral("zomo-crash-20260101-000000-000.log")) < 0 &&
              sessionLogNumber(QStringLiteral("zomo-0001.log")) < 0,
          QStringLiteral("only zomo-<number>_<stamp>.log counts as a run log"));
}

} // namespace

int zmRunFileSafeTest()
{
    int failures = 0;
    const ClaimPrinter claim(QStringLiteral("filesafetest"), failures);
    QTemporaryDir t;
    if (!t.isValid()) {
        claim(false, QStringLiteral("SETUP: a temporary folder"));
        return reportVerdict("[selftest] FILESAFETEST %s", failures);
    }
    checkCrashDumps(t.path(), claim);
    checkShaderCopy(t.path(), claim);
    checkRunLogs(t.path(), claim);
    return reportVerdict("[selftest] FILESAFETEST %s", failures);
}

ZM_SELF_TEST(zmRunFileSafeTest);

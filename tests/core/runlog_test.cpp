#include "core/runlog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

void touch(const QString &path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

QStringList fileNames(const QStringList &paths)
{
    QStringList out;
    for (const QString &p : paths)
        out.append(QFileInfo(p).fileName());
    return out;
}

const QDateTime kStart(QDate(2026, 11, 6), QTime(18, 30, 5));

} // namespace

TEST(RunLog, NamesTheFirstLogAndHasNoPrevious)
{
    QTemporaryDir dir;
    const QString log = openSessionLog(dir.path(), kStart);
    EXPECT_EQ(QFileInfo(log).fileName(), "zomo-0001_2026-11-06_18-30-05.log");
    EXPECT_TRUE(QFileInfo(log).exists());
    EXPECT_EQ(QFileInfo(log).size(), 0);
    EXPECT_EQ(previousSessionLog(dir.path(), log), QString());
}

TEST(RunLog, TwoCreationsInTheSameSecondGetTwoNumbers)
{
    QTemporaryDir dir;
    const QString a = openSessionLog(dir.path(), kStart);
    const QString b = openSessionLog(dir.path(), kStart);
    EXPECT_EQ(sessionLogNumber(QFileInfo(a).fileName()), 1);
    EXPECT_EQ(sessionLogNumber(QFileInfo(b).fileName()), 2);
    EXPECT_EQ(previousSessionLog(dir.path(), b), a);
}

TEST(RunLog, NumbersFollowTheHighestAndIgnoreForeignFiles)
{
    QTemporaryDir dir;
    for (const char *name :
         {"zomo-0001_a.log", "zomo-0002_b.log", "zomo-0009_c.log", "zomo.log", "zomo.log.1",
          "zomo-second.log", "zomo-crash-20260101-000000-000.txt", "zomo-0001.log",
          "zomo-crash-20260101-000000-000.log"})
        touch(dir.filePath(name));
    const QString log = openSessionLog(dir.path(), kStart);
    EXPECT_EQ(QFileInfo(log).fileName(), "zomo-0010_2026-11-06_18-30-05.log");
    EXPECT_EQ(QFileInfo(previousSessionLog(dir.path(), log)).fileName(), "zomo-0009_c.log");
    EXPECT_EQ(fileNames(listSessionLogs(dir.path())),
              QStringList({"zomo-0001_a.log", "zomo-0002_b.log", "zomo-0009_c.log",
                           QFileInfo(log).fileName()}));
}

TEST(RunLog, RunNumberOfAName)
{
    const struct {
        const char *name;
        int number;
    } cases[] = {
        {"zomo-0001_2026-11-06_18-30-05.log", 1},
        {"zomo-10000_x.log", 10000},
        {"zomo-1_.log", 1},
        {"zomo-0001.log", -1},
        {"zomo-crash-20260101-000000-000.log", -1},
        {"zomo.log", -1},
        {"zomo-second.log", -1},
        {"Zomo-0001_x.log", -1},
        {"zomo-0001_x.LOG", -1},
        {"zomo-1234567890_x.log", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sessionLogNumber(QString::fromLatin1(c.name)), c.number) << c.name;
}

TEST(RunLog, NumberAboveNineThousandNineHundredNinetyNineGrowsWider)
{
    QTemporaryDir dir;
    touch(dir.filePath("zomo-9999_x.log"));
    const QString log = openSessionLog(dir.path(), kStart);
    EXPECT_EQ(QFileInfo(log).fileName(), "zomo-10000_2026-11-06_18-30-05.log");
    EXPECT_EQ(sessionLogNumber(QFileInfo(log).fileName()), 10000);
}

TEST(RunLog, PruningKeepsTheNewestHundredAcrossGapsAndLeavesOtherFiles)
{
    QTemporaryDir dir;
    QList<int> numbers = {1, 2};
    for (int n = 9; n <= 120; ++n)
        numbers.append(n);
    for (int n : numbers)
        touch(dir.filePath(QStringLiteral("zomo-%1_x.log").arg(n, 4, 10, QLatin1Char('0'))));
    for (const char *other : {"zomo.log", "shutdown-trace.txt", "zomo-crash-20260101-000000-000.dmp"})
        touch(dir.filePath(other));

    const QString thisLog = dir.filePath("zomo-0120_x.log");
    EXPECT_EQ(pruneSessionLogs(dir.path(), 100, thisLog), 14);
    const QStringList left = fileNames(listSessionLogs(dir.path()));
    ASSERT_EQ(left.size(), 100);
    EXPECT_EQ(left.first(), "zomo-0021_x.log");
    EXPECT_EQ(left.last(), "zomo-0120_x.log");
    for (const char *other : {"zomo.log", "shutdown-trace.txt", "zomo-crash-20260101-000000-000.dmp"})
        EXPECT_TRUE(QFile::exists(dir.filePath(other))) << other;
}

TEST(RunLog, PruningNeverRemovesThisRunsLog)
{
    QTemporaryDir dir;
    for (int n = 1; n <= 3; ++n)
        touch(dir.filePath(QStringLiteral("zomo-%1_x.log").arg(n, 4, 10, QLatin1Char('0'))));
    // This run wrote the fallback-numbered oldest log; it stays although it is among the oldest.
    EXPECT_EQ(pruneSessionLogs(dir.path(), 1, dir.filePath("zomo-0001_x.log")), 1);
    EXPECT_EQ(fileNames(listSessionLogs(dir.path())),
              QStringList({"zomo-0001_x.log", "zomo-0003_x.log"}));
}

TEST(RunLog, UnwritableFolderGivesNoLog)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    QTemporaryDir dir;
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
    EXPECT_EQ(openSessionLog(dir.path(), kStart), QString());
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST(RunLog, MissingFolderGivesNoLog)
{
    QTemporaryDir dir;
    EXPECT_EQ(openSessionLog(dir.filePath("missing"), kStart), QString());
}

TEST(RunLog, LogFolderFallsBackWhenTheProgramFolderIsNotWritable)
{
    QTemporaryDir programDir;
    QTemporaryDir dataHome;
    // A file where "LOG" should be makes the folder impossible, as a protected folder does.
    QFile blocker(programDir.filePath("LOG"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
    EXPECT_EQ(prepareLogFolderIn(programDir.path()), dataHome.path() + "/ZOMO/LOG");
    EXPECT_TRUE(QFileInfo(dataHome.path() + "/ZOMO/LOG").isDir());
    qunsetenv("XDG_DATA_HOME");

    QTemporaryDir writable;
    EXPECT_EQ(prepareLogFolderIn(writable.path()), writable.path() + "/LOG");
    EXPECT_FALSE(QFile::exists(writable.path() + "/LOG/.w"));
}

TEST(RunLog, LineFormat)
{
    const QTime t(7, 8, 9);
    const struct {
        QtMsgType type;
        const char *file;
        int line;
        const char *expected;
    } cases[] = {
        {QtDebugMsg, nullptr, 0, "07:08:09 [INFO] [x] m"},
        {QtInfoMsg, nullptr, 0, "07:08:09 [INFO] [x] m"},
        {QtWarningMsg, nullptr, 0, "07:08:09 [WARN] [x] m"},
        {QtCriticalMsg, nullptr, 0, "07:08:09 [CRIT] [x] m"},
        {QtFatalMsg, nullptr, 0, "07:08:09 [FATAL] [x] m"},
        {QtInfoMsg, "a.qml", 12, "07:08:09 [INFO] [x] m  (a.qml:12)"},
        {QtInfoMsg, "a.qml", 0, "07:08:09 [INFO] [x] m"},
        {QtInfoMsg, "", 12, "07:08:09 [INFO] [x] m"},
    };
    for (const auto &c : cases) {
        const QMessageLogContext ctx(c.file, c.line, nullptr, nullptr);
        EXPECT_EQ(formatLogLine(c.type, ctx, QStringLiteral("[x] m"), t), QString::fromLatin1(c.expected));
    }
}

TEST(RunLog, HandlerAppendsOneEntryPerMessageIncludingMultiLine)
{
    QTemporaryDir dir;
    const QString log = dir.filePath("zomo-0001_x.log");
    const QString before = sessionLogPath();
    setSessionLogPath(log);
    const QtMessageHandler old = qInstallMessageHandler(logMessageHandler);
    qInfo("[t] first");
    qWarning("[t] two\nlines \u00e9");
    qInstallMessageHandler(old);
    setSessionLogPath(before);

    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    ASSERT_EQ(lines.size(), 4); // three lines and the empty rest after the last break
    EXPECT_TRUE(lines[0].endsWith(" [INFO] [t] first"));
    EXPECT_TRUE(lines[1].endsWith(" [WARN] [t] two"));
    EXPECT_EQ(lines[2], QString::fromUtf8("lines \u00e9"));
}

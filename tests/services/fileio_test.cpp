#include "fileiotestsupport.h"
#include "testpdf.h"

#include "services/atomicfile.h"
#include "services/fileio.h"
#include "services/sharelock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QThreadPool>
#include <QMetaMethod>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>
#include <sys/stat.h>

using namespace fileiotest;

namespace
{

QString failedLine(const char *op, const QString &path, const char *reason)
{
    return QStringLiteral("[fileio] %1 FAILED: %2 (%3)")
        .arg(QLatin1String(op), path, QLatin1String(reason));
}

const char *const tempCreateFailed =
    "cannot create the temp file - folder missing, read-only or offline";
const char *const lockedTarget = "the target is locked by another program - the old file is intact";

class FileIoTest : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Entries of a folder, so a test sees any temporary sibling left behind.
    static QStringList entries(const QString &folder)
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                      QDir::Name);
    }

    QTemporaryDir m_dir;
    FileIO m_io;
};

TEST_F(FileIoTest, WritesLandWholeAndOverwriteLeavesOnlyTheNewContent)
{
    const QString target = path("SHOW.zomo");
    const QString text = QStringLiteral("{\"cues\":[1]}\nZürich \u00e9t\u00e9 \U0001F3AC\n");

    ASSERT_TRUE(m_io.write(target, text));
    // UTF-8 without a byte-order mark, line ends stored as CR LF, read back as LF.
    EXPECT_EQ(readBytes(target), text.toUtf8().replace("\n", "\r\n"));
    EXPECT_EQ(m_io.read(target), text);

    // An overwrite keeps the file's permissions.
    ASSERT_TRUE(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    ASSERT_TRUE(m_io.write(target, QStringLiteral("{\"cues\":[1,2,3]}")));
    struct stat st {
    };
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(m_io.read(target), QStringLiteral("{\"cues\":[1,2,3]}"));
    EXPECT_EQ(entries(m_dir.path()), QStringList{"SHOW.zomo"});

    // An empty text makes an empty file.
    ASSERT_TRUE(m_io.write(path("empty.txt"), QString()));
    EXPECT_TRUE(QFileInfo(path("empty.txt")).isFile());
    EXPECT_EQ(QFileInfo(path("empty.txt")).size(), 0);
}

// Large replaced files are dropped after the answer; none of them may stay open.
TEST_F(FileIoTest, ReplacingLargeFilesLeavesNoDescriptorOpen)
{
    const auto openDescriptors = [] {
        return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System |
                                                               QDir::NoDotAndDotDot)
            .size();
    };
    const QString target = path("big.zomo");
    const QString big(600 * 1024, QLatin1Char('x'));
    // The second write replaces the first and starts the pool, which keeps a descriptor or two.
    ASSERT_TRUE(m_io.write(target, big));
    ASSERT_TRUE(m_io.write(target, big));
    QThreadPool::globalInstance()->waitForDone();
    const qsizetype before = openDescriptors();
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(m_io.write(target, big + QString::number(i)));
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_EQ(m_io.read(target), big + QStringLiteral("4"));
    EXPECT_EQ(entries(m_dir.path()), QStringList{"big.zomo"});
}

TEST_F(FileIoTest, FileUrlsAndPlainPathsNameTheSameFile)
{
    const QString plain = path("a folder/ä b#1.txt");
    const QString url = QUrl::fromLocalFile(plain).toString();
    ASSERT_TRUE(url.startsWith("file:"));

    EXPECT_TRUE(m_io.mkpath(QUrl::fromLocalFile(path("a folder")).toString()));
    ASSERT_TRUE(m_io.write(url, "one"));
    EXPECT_EQ(m_io.read(plain), "one");
    EXPECT_TRUE(m_io.appendLine(url, "two"));
    EXPECT_EQ(m_io.read(url), "onetwo\n");
    EXPECT_TRUE(m_io.exists(url));
    EXPECT_TRUE(m_io.copy(url, QUrl::fromLocalFile(path("copy.txt")).toString()));
    EXPECT_EQ(readBytes(path("copy.txt")), QByteArray("onetwo\r\n"));
    EXPECT_TRUE(m_io.remove(url));
    EXPECT_FALSE(QFileInfo::exists(plain));
}

TEST_F(FileIoTest, ReadHonoursAByteOrderMarkAndGivesNothingForAMissingFile)
{
    ASSERT_TRUE(writeBytes(path("bom8.txt"), "\xEF\xBB\xBF"
                                             "caf\xC3\xA9\r\nx"));
    EXPECT_EQ(m_io.read(path("bom8.txt")), QStringLiteral("caf\u00e9\nx"));
    ASSERT_TRUE(writeBytes(path("bom16.txt"), QByteArray("\xFF\xFE"
                                                         "h\0i\0",
                                                         6)));
    EXPECT_EQ(m_io.read(path("bom16.txt")), "hi");

    LogCapture log;
    EXPECT_EQ(m_io.read(path("missing.txt")), QString());
    EXPECT_TRUE(LogCapture::warnings().isEmpty());
}

TEST_F(FileIoTest, AppendLineAddsOneLineEachTime)
{
    const QString logFile = path("show.log");
    EXPECT_TRUE(m_io.appendLine(logFile, "first"));
    EXPECT_TRUE(m_io.appendLine(logFile, QStringLiteral("zweite \u00fc")));
    EXPECT_EQ(m_io.read(logFile), QStringLiteral("first\nzweite \u00fc\n"));
}

TEST_F(FileIoTest, CopyMakesOrReplacesTheDestinationAndKeepsItsTime)
{
    ASSERT_TRUE(writeBytes(path("src.mov"), "new media"));
    ASSERT_TRUE(writeBytes(path("old.mov"), "old"));

    EXPECT_TRUE(m_io.copy(path("src.mov"), path("fresh.mov")));
    EXPECT_TRUE(m_io.copy(path("src.mov"), path("old.mov")));
    EXPECT_EQ(readBytes(path("fresh.mov")), QByteArray("new media"));
    EXPECT_EQ(readBytes(path("old.mov")), QByteArray("new media"));
    // A copy is recognised as the same file (size and time), so it is not made twice.
    EXPECT_TRUE(m_io.sameFile(path("src.mov"), path("fresh.mov")));
    EXPECT_EQ(entries(m_dir.path()), (QStringList{"fresh.mov", "old.mov", "src.mov"}));
}

// One failing file-system case per row: the call fails, logs exactly its one line, leaves the
// target as it was and leaves no temporary file.
struct FailureCase {
    const char *name;
    std::function<void(const QString &dir)> setUp;
    std::function<bool(FileIO &, const QString &dir)> call;
    std::function<QString(const QString &dir)> warning; // empty text: no warning at all
    const char *untouched;                              // a file whose content must stay "old"
};

TEST_F(FileIoTest, EveryFailureIsReportedOnceAndLeavesTheOldFile)
{
    const QString d = m_dir.path();
    std::vector<std::unique_ptr<ShareLock>> locks;
    auto lock = [&locks](const QString &file) {
        locks.push_back(std::make_unique<ShareLock>());
        ASSERT_TRUE(locks.back()->open(file, ShareLock::Mode::Shared));
    };

    const std::vector<FailureCase> cases = {
        {"write with an empty path", [](const QString &) {},
         [](FileIO &io, const QString &) { return io.write(QString(), "x"); },
         [](const QString &) { return failedLine("write", QString(), "empty path"); }, nullptr},
        {"write with a URL that names no local file", [](const QString &) {},
         [](FileIO &io, const QString &) { return io.write("file:", "x"); },
         [](const QString &) { return failedLine("write", "file:", "empty path"); }, nullptr},
        {"write into a missing folder", [](const QString &) {},
         [](FileIO &io, const QString &dir) { return io.write(dir + "/no/such/SHOW.zomo", "x"); },
         [](const QString &dir) {
             return failedLine("write", dir + "/no/such/SHOW.zomo", tempCreateFailed);
         },
         nullptr},
        {"write where a file stands for the folder",
         [](const QString &dir) { writeBytes(dir + "/plain", "old"); },
         [](FileIO &io, const QString &dir) { return io.write(dir + "/plain/SHOW.zomo", "x"); },
         [](const QString &dir) {
             return failedLine("write", dir + "/plain/SHOW.zomo", tempCreateFailed);
         },
         "plain"},
        {"write onto a playing file",
         [&](const QString &dir) {
             writeBytes(dir + "/clip.txt", "old");
             lock(dir + "/clip.txt");
         },
         [](FileIO &io, const QString &dir) { return io.write(dir + "/clip.txt", "new"); },
         [](const QString &dir) { return failedLine("write", dir + "/clip.txt", lockedTarget); },
         "clip.txt"},
        {"write onto a folder of that name", [](const QString &dir) { QDir(dir).mkdir("taken"); },
         [](FileIO &io, const QString &dir) { return io.write(dir + "/taken", "new"); },
         [](const QString &dir) { return failedLine("write", dir + "/taken", lockedTarget); },
         nullptr},
        {"appendLine with an empty path", [](const QString &) {},
         [](FileIO &io, const QString &) { return io.appendLine(QString(), "x"); },
         [](const QString &) { return failedLine("appendLine", QString(), "empty path"); },
         nullptr},
        {"appendLine into a missing folder", [](const QString &) {},
         [](FileIO &io, const QString &dir) { return io.appendLine(dir + "/no/show.log", "x"); },
         [](const QString &dir) {
             return failedLine("appendLine", dir + "/no/show.log",
                               "cannot open for append - folder missing or read-only");
         },
         nullptr},
        {"remove a missing file", [](const QString &) {},
         [](FileIO &io, const QString &dir) { return io.remove(dir + "/missing.txt"); },
         [](const QString &) { return QString(); }, nullptr},
        {"remove a playing file",
         [&](const QString &dir) {
             writeBytes(dir + "/playing.mov", "old");
             lock(dir + "/playing.mov");
         },
         [](FileIO &io, const QString &dir) { return io.remove(dir + "/playing.mov"); },
         [](const QString &dir) {
             return failedLine("remove", dir + "/playing.mov",
                               "the file is locked by another program");
         },
         "playing.mov"},
        {"copy onto a playing file",
         [&](const QString &dir) {
             writeBytes(dir + "/src.mov", "new");
             writeBytes(dir + "/on-air.mov", "old");
             lock(dir + "/on-air.mov");
         },
         [](FileIO &io, const QString &dir) {
             return io.copy(dir + "/src.mov", dir + "/on-air.mov");
         },
         [](const QString &dir) {
             return failedLine("copy", dir + "/on-air.mov",
                               "the old file is locked - it is probably playing; the old file "
                               "is intact");
         },
         "on-air.mov"},
        {"copy from a missing source onto a file",
         [](const QString &dir) { writeBytes(dir + "/kept.mov", "old"); },
         [](FileIO &io, const QString &dir) {
             return io.copy(dir + "/gone.mov", dir + "/kept.mov");
         },
         [](const QString &dir) {
             return failedLine("copy", dir + "/kept.mov",
                               "cannot write the copy - the volume is most likely full");
         },
         "kept.mov"},
        {"copy into a missing folder",
         [](const QString &dir) { writeBytes(dir + "/one.mov", "old"); },
         [](FileIO &io, const QString &dir) {
             return io.copy(dir + "/one.mov", dir + "/nowhere/one.mov");
         },
         [](const QString &dir) {
             return failedLine("copy", dir + "/nowhere/one.mov",
                               "cannot write the copy - no space, no folder or no rights");
         },
         "one.mov"},
        {"mkpath through a file", [](const QString &dir) { writeBytes(dir + "/blocker", "old"); },
         [](FileIO &io, const QString &dir) { return io.mkpath(dir + "/blocker/sub"); },
         [](const QString &dir) {
             return failedLine("mkpath", dir + "/blocker/sub",
                               "cannot create the folder - read-only, offline or the name is not "
                               "allowed");
         },
         "blocker"},
    };

    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir caseDir(d + "/case-XXXXXX");
        ASSERT_TRUE(caseDir.isValid());
        c.setUp(caseDir.path());
        const QStringList before = entries(caseDir.path());
        {
            LogCapture log;
            EXPECT_FALSE(c.call(m_io, caseDir.path()));
            const QString expected = c.warning(caseDir.path());
            EXPECT_EQ(LogCapture::warnings(),
                      expected.isEmpty() ? QStringList() : QStringList{expected});
        }
        EXPECT_EQ(entries(caseDir.path()), before) << "no temporary file stays behind";
        if (c.untouched) {
            EXPECT_EQ(readBytes(caseDir.filePath(c.untouched)), QByteArray("old"));
        }
        locks.clear();
    }
}

// A folder whose names cannot be moved (append-only): the temporary file is written but cannot
// take the new name.
TEST_F(FileIoTest, AWriteWhereNamesCannotBeMovedFailsWithItsOneLine)
{
    const QString folder = path("appendonly");
    ASSERT_TRUE(QDir().mkpath(folder));
    if (!setInodeFlag(folder, FS_APPEND_FL, true))
        GTEST_SKIP() << "this file system or account allows no append-only folders";
    bool wrote = true;
    QStringList warnings;
    {
        LogCapture log;
        wrote = m_io.write(folder + "/new.txt", "x");
        warnings = LogCapture::warnings();
    }
    setInodeFlag(folder, FS_APPEND_FL, false);
    EXPECT_FALSE(wrote);
    EXPECT_EQ(warnings, QStringList{failedLine("write", folder + "/new.txt",
                                               "cannot rename the temp file into place")});
    // Such a folder does not let the temporary file go either; cleared for the check.
    QFile::remove(folder + "/new.txt.zomotmp");
    EXPECT_EQ(entries(folder), QStringList()) << "the new name never appeared";
}

// Failures that need a file system that really refuses: a read-only volume and a full one. They
// run in a child with a tmpfs of its own; without the right to mount, an immutable folder stands
// for the read-only volume and a file-size limit of 0 for the full one.
enum class Volume { ReadOnly, Full };

struct VolumeCase {
    const char *name;
    Volume volume;
    std::function<bool(FileIO &, const QString &dir)> call;
    const char *op;
    const char *target; // the path in the warning, relative to the volume
    const char *reason;
    bool keepsOld = true; // appending is not atomic: a full volume may take part of the line
};

TEST_F(FileIoTest, ReadOnlyAndFullVolumesGiveTheirOwnReasons)
{
    const QString big(100000, QLatin1Char('x'));
    const std::vector<VolumeCase> cases = {
        {"write on a read-only volume", Volume::ReadOnly,
         [](FileIO &io, const QString &v) { return io.write(v + "/SHOW.zomo", "new"); }, "write",
         "SHOW.zomo", tempCreateFailed},
        {"appendLine on a read-only volume", Volume::ReadOnly,
         [](FileIO &io, const QString &v) { return io.appendLine(v + "/SHOW.zomo", "new"); },
         "appendLine", "SHOW.zomo", "cannot open for append - folder missing or read-only"},
        {"remove on a read-only volume", Volume::ReadOnly,
         [](FileIO &io, const QString &v) { return io.remove(v + "/SHOW.zomo"); }, "remove",
         "SHOW.zomo", "the file is locked by another program"},
        {"mkpath on a read-only volume", Volume::ReadOnly,
         [](FileIO &io, const QString &v) { return io.mkpath(v + "/new/folder"); }, "mkpath",
         "new/folder", "cannot create the folder - read-only, offline or the name is not allowed"},
        {"copy onto a file of a read-only volume", Volume::ReadOnly,
         [](FileIO &io, const QString &v) {
             return io.copy(v + "/../source.mov", v + "/SHOW.zomo");
         },
         "copy", "SHOW.zomo", "cannot write the copy - the volume is most likely full"},
        {"copy a new file onto a read-only volume", Volume::ReadOnly,
         [](FileIO &io, const QString &v) { return io.copy(v + "/../source.mov", v + "/new.mov"); },
         "copy", "new.mov", "cannot write the copy - no space, no folder or no rights"},
        {"small write on a full volume", Volume::Full,
         [](FileIO &io, const QString &v) { return io.write(v + "/SHOW.zomo", "{\"cues\":[9]}"); },
         "write", "SHOW.zomo", "flush failed - disk full or the volume went away"},
        {"large write on a full volume", Volume::Full,
         [big](FileIO &io, const QString &v) { return io.write(v + "/SHOW.zomo", big); }, "write",
         "SHOW.zomo", "stream error while writing - the volume is most likely full"},
        {"appendLine on a full volume", Volume::Full,
         [](FileIO &io, const QString &v) {
             return io.appendLine(v + "/SHOW.zomo", QString(8000, QLatin1Char('l')));
         },
         "appendLine", "SHOW.zomo", "stream error while appending - the volume is most likely full",
         false},
        {"copy onto a file of a full volume", Volume::Full,
         [](FileIO &io, const QString &v) {
             return io.copy(v + "/../source.mov", v + "/SHOW.zomo");
         },
         "copy", "SHOW.zomo", "cannot write the copy - the volume is most likely full"},
    };
    ASSERT_TRUE(writeBytes(path("source.mov"), QByteArray(200000, 's')));

    for (const VolumeCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString volume = path(QStringLiteral("volume"));
        ASSERT_TRUE(QDir(volume).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(volume));

        const ChildReport report = runInChild([&](QString &how) {
            const bool mounted = !how.isEmpty() && mountTmpfs(volume, "size=64k,mode=0755");
            if (!writeBytes(volume + "/SHOW.zomo", "old"))
                return false;
            if (c.volume == Volume::ReadOnly) {
                if (mounted && remountReadOnly(volume))
                    how = "read-only tmpfs";
                else if (setInodeFlag(volume + "/SHOW.zomo", FS_IMMUTABLE_FL, true) &&
                         setInodeFlag(volume, FS_IMMUTABLE_FL, true))
                    how = "immutable folder";
                else
                    return false;
            } else if (mounted) {
                fillVolume(volume);
                how = "full tmpfs";
            } else {
                forbidFileGrowth();
                how = "file size limit";
            }
            FileIO io;
            const bool failed = !c.call(io, volume);
            const bool intact = !c.keepsOld || readBytes(volume + "/SHOW.zomo") == "old";
            const bool noTemp = !QFileInfo::exists(volume + "/SHOW.zomo.zomotmp") &&
                                !QFileInfo::exists(volume + "/SHOW.zomo.zomo_tmp") &&
                                !QFileInfo::exists(volume + "/new.mov.zomo_tmp");
            if (how == "immutable folder") {
                setInodeFlag(volume, FS_IMMUTABLE_FL, false);
                setInodeFlag(volume + "/SHOW.zomo", FS_IMMUTABLE_FL, false);
            }
            return failed && intact && noTemp;
        });

        ASSERT_TRUE(report.exited);
        std::printf("[ fileio   ] %s: %s\n", c.name, qPrintable(report.how));
        EXPECT_TRUE(report.ok) << "the call failed, the old file is intact, no temporary file";
        EXPECT_EQ(report.warnings.join('\n'), failedLine(c.op, volume + "/" + c.target, c.reason));
    }
}

TEST_F(FileIoTest, AVolumeThatGoesAwayBeforeTheSyncLeavesTheOldFile)
{
    // Simulated: the data was accepted but cannot be brought to disk (EIO from fsync).
    const QString target = path("SHOW.zomo");
    ASSERT_TRUE(writeBytes(target, "old"));
    setFileSyncHookForTest([](int) {
        errno = EIO;
        return -1;
    });
    bool wrote = true;
    {
        LogCapture log;
        wrote = m_io.write(target, "new");
        EXPECT_EQ(LogCapture::warnings(),
                  QStringList{failedLine("write", target,
                                         "flush failed - disk full or the volume went away")});
    }
    setFileSyncHookForTest(nullptr);
    EXPECT_FALSE(wrote);
    EXPECT_EQ(readBytes(target), QByteArray("old"));
    EXPECT_EQ(entries(m_dir.path()), QStringList{"SHOW.zomo"});
}

TEST_F(FileIoTest, AWriterKilledBeforeTheRenameLeavesTheOldFileAndTheNextWriteCleansUp)
{
    const QString target = path("SHOW.zomo");
    const QString temp = target + ".zomotmp";
    ASSERT_TRUE(m_io.write(target, "{\"cues\":[1]}"));

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    UniqueFd readEnd(ready[0]);
    UniqueFd writeEnd(ready[1]);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        readEnd.reset();
        setBeforeReplaceHookForTest([&](const QString &) {
            (void)!::write(writeEnd.get(), "R", 1);
            for (;;)
                ::pause();
        });
        FileIO io;
        io.write(target, "{\"cues\":[1,2,3]}");
        ::_exit(3); // not reached: the parent kills the writer at the hook
    }
    writeEnd.reset();
    char byte = 0;
    ASSERT_EQ(::read(readEnd.get(), &byte, 1), 1);
    readEnd.reset();
    // The temporary sibling is complete and the rename has not happened.
    EXPECT_TRUE(QFileInfo::exists(temp));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    EXPECT_EQ(m_io.read(target), "{\"cues\":[1]}");
    ASSERT_TRUE(m_io.write(target, "{\"cues\":[9]}"));
    EXPECT_EQ(m_io.read(target), "{\"cues\":[9]}");
    EXPECT_FALSE(QFileInfo::exists(temp));
}

TEST_F(FileIoTest, AtomicCopyReplacesOrLeavesTheTargetAsItWas)
{
    ASSERT_TRUE(writeBytes(path("show.fs"), "/* new */"));
    const QString lib = path("lib/show.fs");

    EXPECT_FALSE(copyFileAtomic(path("missing.fs"), lib));
    EXPECT_TRUE(QDir(path("lib")).isEmpty()) << "no temporary file, no target";

    ASSERT_TRUE(writeBytes(lib, "/* LIBRARY VERSION */"));
    {
        ShareLock exclusive;
        ASSERT_TRUE(exclusive.open(path("show.fs"), ShareLock::Mode::Exclusive));
        EXPECT_FALSE(copyFileAtomic(path("show.fs"), lib));
    }
    EXPECT_EQ(readBytes(lib), QByteArray("/* LIBRARY VERSION */"));
    EXPECT_EQ(QDir(path("lib")).entryList(QDir::Files | QDir::Hidden), QStringList{"show.fs"});

    EXPECT_TRUE(copyFileAtomic(path("show.fs"), lib));
    EXPECT_EQ(readBytes(lib), QByteArray("/* new */"));
}

TEST(FileIoSurfaceTest, ShorterFormsAreEntriesOfTheirOwnWithTheDefaults)
{
    const QMetaObject &mo = FileIO::staticMetaObject;
    auto counts = [&mo](const char *name) {
        QList<int> arities;
        for (int i = mo.methodOffset(); i < mo.methodCount(); ++i) {
            if (mo.method(i).name() == name)
                arities.append(mo.method(i).parameterCount());
        }
        return arities;
    };
    EXPECT_EQ(counts("mediaGlob"), (QList<int>{2, 1, 0}));
    EXPECT_EQ(counts("listMediaFiles"), (QList<int>{3, 2}));
    EXPECT_EQ(counts("findFilesByNames"), (QList<int>{4, 3}));
    EXPECT_EQ(counts("write"), (QList<int>{2}));
    EXPECT_EQ(counts("freeGbReady"), (QList<int>{2}));
    EXPECT_EQ(counts("imageResized"), (QList<int>{3}));
}

class FileIoVectorTest : public FileIoTest
{
protected:
    void SetUp() override
    {
        const QByteArray exe = qgetenv("ZOMO_EXE");
        if (!exe.isEmpty())
            FileIO::setVectorProgramForTest(QString::fromLocal8Bit(exe));
    }
    void TearDown() override { FileIO::setVectorProgramForTest(QString()); }
};

TEST_F(FileIoVectorTest, FilesThatAreNoPdfAreTurnedAwayBeforeAnyChildRuns)
{
    ASSERT_TRUE(writeBytes(path("pic.pdf"), "\x89PNG\r\n\x1a\n"));
    ASSERT_TRUE(writeBytes(path("old.ai"), "%!PS-Adobe-3.0"));
    const struct {
        QString file;
        QString err;
    } rows[] = {
        {path("art.EPS"), "EPS is PostScript, and ZOMO does not read PostScript. In Illustrator: "
                          "File > Save As > Adobe PDF, then import the PDF."},
        {path("missing.pdf"), "the file cannot be opened"},
        {path("pic.pdf"), "this is not a PDF file"},
        {path("old.ai"),
         "this .ai file has no PDF inside (an old Illustrator version, or Create PDF Compatible "
         "File was off). In Illustrator: File > Save As > Adobe PDF, then import the PDF."},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(qPrintable(row.file));
        const QVariantMap info = m_io.vectorInfo(row.file);
        EXPECT_EQ(info.value("ok"), QVariant(false));
        EXPECT_EQ(info.value("err").toString(), row.err);
    }
    EXPECT_EQ(m_io.vectorRender(path("a.pdf"), 0, 16385, 10, false, path("o.png")),
              "the size must be 1..16384 px on each side");
    EXPECT_EQ(m_io.vectorRender(QString(), 0, 10, 10, false, path("o.png")), "no file");
}

TEST_F(FileIoVectorTest, PagesAreReadAndRenderedByTheChildRun)
{
    if (qEnvironmentVariableIsEmpty("ZOMO_EXE"))
        GTEST_SKIP() << "ZOMO_EXE names no program";
    const QByteArray pdf =
        makeTestPdf({TestPdfPage({0, 0, 595, 842}),
                     TestPdfPage({0, 0, 200, 100}, {}, TestPdfBox{10, 10, 60, 40}, 0,
                                 "1 0 0 rg 10 10 50 30 re f")});
    ASSERT_TRUE(writeBytes(path("doc.pdf"), pdf));

    const QVariantMap info = m_io.vectorInfo(path("doc.pdf"));
    ASSERT_EQ(info.value("ok"), QVariant(true)) << qPrintable(info.value("err").toString());
    EXPECT_EQ(info.value("pages").toInt(), 2);
    EXPECT_NEAR(info.value("pw").toList().at(0).toDouble(), 595, 1);
    EXPECT_NEAR(info.value("ph").toList().at(0).toDouble(), 842, 1);
    EXPECT_EQ(info.value("ah").toList().size(), 2);

    const QString out = path("VECTORS/doc p2.png");
    EXPECT_EQ(m_io.vectorRender(path("doc.pdf"), 1, 40, 20, true, out), QString());
    EXPECT_EQ(QImage(out).size(), QSize(40, 20));
    const QVariantMap meta = m_io.vectorMeta(out);
    EXPECT_EQ(meta.value("src").toString(), path("doc.pdf"));
    EXPECT_EQ(meta.value("page").toInt(), 1);
    EXPECT_EQ(meta.value("art"), QVariant(true));
    EXPECT_EQ(meta.value("w").toInt(), 40);
    EXPECT_EQ(m_io.vectorRender(path("doc.pdf"), 7, 40, 20, false, out), "there is no such page");
    EXPECT_FALSE(QFileInfo::exists(out + ".part"));

    // No exchange file of these calls stays in the temporary folder.
    const QString mine = QStringLiteral("zomo-vec-%1-*").arg(QCoreApplication::applicationPid());
    EXPECT_TRUE(QDir(QDir::tempPath()).entryList({mine}, QDir::Files).isEmpty());
}

} // namespace

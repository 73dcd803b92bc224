#include "fileiotestsupport.h"

#include "services/fileio.h"
#include "services/pathtools.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QUrl>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

using namespace fileiotest;

namespace
{

class PathsTest : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
    FileIO m_io;
};

TEST_F(PathsTest, UrlToPathTurnsOnlyFileUrlsIntoLocalPaths)
{
    const struct {
        QString in;
        QString out;
    } rows[] = {
        {"file:///media/a%20b/c.mov", "/media/a b/c.mov"},
        {QUrl::fromLocalFile(QStringLiteral("/shows/M\u00fcsik/\u00e4.mov"))
             .toString(QUrl::FullyEncoded),
         QStringLiteral("/shows/M\u00fcsik/\u00e4.mov")},
        {"C:\\x.mov", "C:\\x.mov"},
        // A drive path written as a URL by a show made on Windows.
        {"file:///F:/a%20b/c.mov", "F:/a b/c.mov"},
        {"file:///F:", "/F:"},
        {"/plain/x.mov", "/plain/x.mov"},
        {"ndi://CAM", "ndi://CAM"},
        {"FILE:///x.mov", "FILE:///x.mov"}, // the prefix is case-sensitive
        {"", ""},
    };
    for (const auto &row : rows)
        EXPECT_EQ(m_io.urlToPath(row.in), row.out) << qPrintable(row.in);
}

TEST_F(PathsTest, RelativeUnderComparesCleanPathsWithoutCase)
{
    const QString nonAscii = QStringLiteral("/shows/M\u00fcsik");
    const struct {
        QString path;
        QString dir;
        QString rel;
    } rows[] = {
        {"f:\\Show\\media\\A.mov", "F:/SHOW", "media/A.mov"},
        {QUrl::fromLocalFile(nonAscii + QStringLiteral("/b/\u00e9.mov"))
             .toString(QUrl::FullyEncoded),
         nonAscii, QStringLiteral("b/\u00e9.mov")},
        {"/show//media/./x/../A.mov", "/show/", "media/A.mov"},
        {QString::fromUtf8("file:///F:/SHOW/2 ефір/B.mov"), "F:/SHOW",
         QString::fromUtf8("2 ефір/B.mov")},
        {"F:/SHOW2/media/C.mov", "F:/SHOW", ""},
        {"F:/SHOW", "F:/SHOW", ""},
        {"F:/SHOW/", "F:/SHOW", ""},
        {"ndi://CAM/x", "ndi:", ""},
        {"/show/a.mov", "", ""},
        {"", "/show", ""},
        // Steps that cleaning cannot take stay in front and lead out of the folder.
        {"../../x.mov", "..", ""},
        {"/a/../../../etc/x.mov", "/..", ""},
        {"/show/a..b/..c.mov", "/show", "a..b/..c.mov"},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(m_io.relUnder(row.path, row.dir), row.rel)
            << qPrintable(row.path) << " under " << qPrintable(row.dir);
    }
}

TEST_F(PathsTest, ExternalMediaPathsDependOnTheFolderWithoutCaseAndOnTheNameWithCase)
{
    // SHA-1 of "f:/x/2 a" begins 5748af80.
    EXPECT_EQ(m_io.syncExtRel("f:/x/2 a/a.mov"), "ext/5748af80/a.mov");
    EXPECT_EQ(m_io.syncExtRel("F:\\X\\2 a\\a.mov"), "ext/5748af80/a.mov");
    EXPECT_EQ(m_io.syncExtRel("F:/X//2 a/./a.mov"), "ext/5748af80/a.mov");
    EXPECT_EQ(m_io.syncExtRel("file:///F:/X/2%20a/a.mov"), "ext/5748af80/a.mov");
    EXPECT_EQ(m_io.syncExtRel("F:/X/2 a/A.mov"), "ext/5748af80/A.mov");
    EXPECT_NE(m_io.syncExtRel("F:/X/a/same.mov"), m_io.syncExtRel("F:/X/b/same.mov"));
}

TEST_F(PathsTest, AbsoluteReferencesAreTheOnesThatNeedNoProjectFolder)
{
    for (const char *abs : {"", "D:x", "/x", "\\\\server\\x", "ndi://CAM", "file:x", "C:\\a"})
        EXPECT_TRUE(m_io.isAbsRef(abs)) << abs;
    for (const char *rel : {"media/a.mov", "a", "ab:c", "x/file:"})
        EXPECT_FALSE(m_io.isAbsRef(rel)) << rel;
}

TEST_F(PathsTest, NamesFoldersAndTimes)
{
    EXPECT_EQ(m_io.baseName("/a/a.b.mov"), "a.b");
    EXPECT_EQ(m_io.baseName(QUrl::fromLocalFile("/a/clip.mov").toString()), "clip");
    EXPECT_EQ(m_io.dirOf("/a/b/c.mov"), "/a/b");
    EXPECT_EQ(m_io.dirOf("rel/c.mov"), QDir::currentPath() + "/rel");

    ASSERT_TRUE(writeBytes(path("a.mov"), "same"));
    ASSERT_TRUE(writeBytes(path("b.mov"), "same"));
    ASSERT_TRUE(writeBytes(path("c.mov"), "diff"));
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000123);
    for (const char *name : {"a.mov", "b.mov", "c.mov"}) {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
    }
    EXPECT_EQ(m_io.fileModifiedMs(path("a.mov")), 1700000000123.0);
    EXPECT_EQ(m_io.fileModifiedMs(path("missing.mov")), 0);
    // Same size and time count as the same file; the bytes are not compared.
    EXPECT_TRUE(m_io.sameFile(path("a.mov"), path("b.mov")));
    EXPECT_TRUE(m_io.sameFile(path("a.mov"), path("c.mov")));
    {
        QFile f(path("b.mov"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(when.addMSecs(1), QFileDevice::FileModificationTime));
    }
    EXPECT_FALSE(m_io.sameFile(path("a.mov"), path("b.mov")));
    EXPECT_FALSE(m_io.sameFile(path("a.mov"), path("missing.mov")));

    EXPECT_TRUE(m_io.exists(m_dir.path()));
    EXPECT_TRUE(m_io.isDir(m_dir.path()));
    EXPECT_FALSE(m_io.isDir(path("a.mov")));
    EXPECT_FALSE(m_io.exists(QString()));
}

TEST_F(PathsTest, ListFilesGivesPlainVisibleFilesBySuffixSortedByName)
{
    for (const char *name : {"b.MOV", "a.mov", "C.mov", ".hidden.mov", "x.txt", "amov"})
        ASSERT_TRUE(writeBytes(path(name), "x"));
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("folder.mov"));
    ASSERT_TRUE(QFile::link(path("gone"), path("broken.mov")));

    EXPECT_EQ(m_io.listFiles(m_dir.path(), ".mov"), (QStringList{"C.mov", "a.mov", "b.MOV"}));
    EXPECT_EQ(m_io.listFiles(QUrl::fromLocalFile(m_dir.path()).toString(), ".txt"),
              QStringList{"x.txt"});
    EXPECT_TRUE(m_io.listFiles(path("missing"), ".mov").isEmpty());
}

TEST_F(PathsTest, FreeSpaceIsMeasuredOrMinusOne)
{
    EXPECT_EQ(m_io.freeGb(QString()), -1);
    EXPECT_EQ(m_io.freeGb(path("no/such/folder")), -1);
    EXPECT_GT(m_io.freeGb(m_dir.path()), 0);
}

TEST_F(PathsTest, RevealOpensTheFolderWithoutAShell)
{
    EXPECT_EQ(m_io.revealArgs(path("missing")), QString());
    EXPECT_FALSE(m_io.reveal(path("missing")));

    // A stand-in file browser records the arguments it receives.
    const QString bin = path("bin");
    const QString record = path("record.txt");
    ASSERT_TRUE(QDir().mkpath(bin));
    ASSERT_TRUE(writeBytes(bin + "/xdg-open",
                           "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                               QFile::encodeName(record) + ".part\"\nmv \"" +
                               QFile::encodeName(record) + ".part\" \"" +
                               QFile::encodeName(record) + "\"\n"));
    ASSERT_TRUE(QFile::setPermissions(bin + "/xdg-open", QFileDevice::ReadOwner |
                                                             QFileDevice::WriteOwner |
                                                             QFileDevice::ExeOwner));
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin) + ":" + oldPath);

    const QString nasty = path("show \"$(touch pwned)\"; touch pwned2 'x'");
    ASSERT_TRUE(QDir().mkpath(nasty));
    ASSERT_TRUE(writeBytes(nasty + "/clip.mov", "x"));

    EXPECT_EQ(m_io.revealArgs(nasty + "/clip.mov"), nasty);
    EXPECT_EQ(m_io.revealArgs(nasty), nasty);
    const bool started = m_io.reveal(QUrl::fromLocalFile(nasty + "/clip.mov").toString());
    qputenv("PATH", oldPath);
    ASSERT_TRUE(started);

    QDeadlineTimer deadline(10000);
    while (!QFileInfo::exists(record) && !deadline.hasExpired())
        QThread::msleep(5);
    EXPECT_EQ(readBytes(record), QFile::encodeName(nasty) + "\n");
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath("pwned")));
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath("pwned2")));
}

// Holds the free-space worker inside its measurement until released.
class ProbeGate
{
public:
    double probe(const QString &path)
    {
        std::unique_lock lock(m_mutex);
        m_asked.append(path);
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
        ++m_returned;
        m_changed.notify_all();
        return 12.5;
    }
    void waitReturned(int n)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this, n] { return m_returned >= n; });
    }
    void close()
    {
        std::lock_guard lock(m_mutex);
        m_open = false;
    }
    void waitAsked(int n)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this, n] { return m_asked.size() >= n; });
    }
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    QStringList asked()
    {
        std::lock_guard lock(m_mutex);
        return m_asked;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    QStringList m_asked;
    int m_returned = 0;
    bool m_open = false;
};

class FreeGbRequestTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QCoreApplication::instance())
            m_app = std::make_unique<QCoreApplication>(m_argc, m_argv);
        FileIO::setFreeGbProbeForTest([this](const QString &p) { return m_gate.probe(p); });
    }
    void TearDown() override { FileIO::setFreeGbProbeForTest(nullptr); }

    // Processes events until cond holds or 5 s pass.
    static bool waitFor(const std::function<bool()> &cond)
    {
        QDeadlineTimer deadline(5000);
        while (!cond() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return cond();
    }

    int m_argc = 1;
    char m_arg0[8] = "test";
    char *m_argv[1] = {m_arg0};
    std::unique_ptr<QCoreApplication> m_app;
    ProbeGate m_gate;
};

TEST_F(FreeGbRequestTest, ARequestWhileOneRunsIsDroppedAndTheFirstIsAnswered)
{
    FileIO io;
    QList<std::pair<QString, double>> answers;
    QObject::connect(&io, &FileIO::freeGbReady, &io, [&](const QString &p, double gb) {
        answers.append({p, gb});
    });

    io.requestFreeGb("file:///first");
    m_gate.waitAsked(1);
    io.requestFreeGb("/second");
    m_gate.open();

    ASSERT_TRUE(waitFor([&] { return !answers.isEmpty(); }));
    EXPECT_EQ(answers.first(), std::make_pair(QStringLiteral("file:///first"), 12.5));
    EXPECT_EQ(m_gate.asked(), QStringList{"file:///first"});

    // The flag is free again: a later request is answered.
    io.requestFreeGb("/third");
    ASSERT_TRUE(waitFor([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers.last().first, "/third");
}

TEST_F(FreeGbRequestTest, AnAnswerForAServiceThatIsGoneIsDropped)
{
    auto gone = std::make_unique<FileIO>();
    int goneAnswers = 0;
    QObject::connect(gone.get(), &FileIO::freeGbReady, [&] { ++goneAnswers; });
    gone->requestFreeGb("/a");
    m_gate.waitAsked(1);
    gone.reset();
    m_gate.open();
    m_gate.waitReturned(1);
    m_gate.close();

    FileIO io;
    int answers = 0;
    QObject::connect(&io, &FileIO::freeGbReady, &io, [&] { ++answers; });
    // Requests are dropped until the first worker has cleared the flag; then one starts a
    // worker of its own, which waits at the closed gate, so no further one can start.
    ASSERT_TRUE(waitFor([&] {
        if (m_gate.asked().size() >= 2)
            return true;
        io.requestFreeGb("/b");
        return false;
    }));
    m_gate.open();
    ASSERT_TRUE(waitFor([&] { return answers > 0; }));
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(goneAnswers, 0);
}

// The measurement is a job of the process's pool (which the application waits for at its end),
// not a thread of its own that nobody waits for.
TEST_F(FreeGbRequestTest, TheMeasurementIsAJobOfTheProcessPool)
{
    std::atomic<int> runningJobs{-1};
    FileIO::setFreeGbProbeForTest([&runningJobs](const QString &) {
        runningJobs = QThreadPool::globalInstance()->activeThreadCount();
        return 1.5;
    });
    FileIO io;
    double answer = 0;
    QObject::connect(&io, &FileIO::freeGbReady, &io,
                     [&](const QString &, double gb) { answer = gb; });
    io.requestFreeGb("/x");
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_GE(runningJobs.load(), 1) << "measured outside the pool";
    ASSERT_TRUE(waitFor([&] { return answer > 0; }));
    EXPECT_EQ(answer, 1.5);
}

TEST(PathToolsTest, CleanLocalPathsUseSlashesAndNoDotSegments)
{
    EXPECT_EQ(cleanLocalPath("C:\\a\\.\\b\\..\\c\\"), "C:/a/c");
    EXPECT_EQ(cleanLocalPath("file:///x//y/./z"), "/x/y/z");
    EXPECT_EQ(cleanLocalPath(QString()), QString());
    EXPECT_EQ(localPathOf("ndi://CAM"), "ndi://CAM");
}

// A show written on another machine names drive paths as file URLs; they read as the drive path
// itself, so the copy of an outside file travels under the same "ext/" name as the plain path.
TEST(PathToolsTest, DriveFileUrlsReadAsDrivePaths)
{
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"file:///F:/show/clip.mp4", "F:/show/clip.mp4"},
        {"file:///c:/a b/x.png", "c:/a b/x.png"},
        {"file:///F:", "/F:"},
        {"file:///Fx/y", "/Fx/y"},
        {"file:///1:/y", "/1:/y"},
        {"file:///home/a/x.mp4", "/home/a/x.mp4"},
        {"F:/show/clip.mp4", "F:/show/clip.mp4"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(localPathOf(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    EXPECT_EQ(syncExtRelPath("file:///F:/Show/clip.mp4"), syncExtRelPath("F:/show/clip.mp4"));
}

} // namespace

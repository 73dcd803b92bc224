#include "fileiotestsupport.h"

#include "services/agentpathcheck.h"
#include "services/fileio.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <sys/stat.h>

using namespace fileiotest;

namespace
{

const QString networkOrDevice =
    "network and device paths (\\\\server\\...) are not read for an agent - copy the file to "
    "this machine first";
const QString fullPath = "give the full path of a file on this machine (/...)";

class AgentPathTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char *name : {"notes.txt", "x.ZOMO", "show.zomo", "list.EDL", "movie.mov",
                                 "noext", "a b/cue list.csv"}) {
            QDir().mkpath(QFileInfo(path(name)).absolutePath());
            ASSERT_TRUE(writeBytes(path(name), "1,2"));
        }
        ASSERT_TRUE(QDir().mkpath(path("folder.txt")));
        ASSERT_EQ(::mkfifo(QFile::encodeName(path("fifo.txt")).constData(), 0600), 0);
        sized("max.csv", agentListMaxBytes);
        sized("over.csv", agentListMaxBytes + 1);
        // Symlinks: one that stays on this disk, ones that lead into the kernel's trees.
        ASSERT_TRUE(QFile::link(path("notes.txt"), path("inside.txt")));
        ASSERT_TRUE(QFile::link("/proc/self/environ", path("env.txt")));
        ASSERT_TRUE(QFile::link("/dev/zero", path("zero.csv")));
        ASSERT_TRUE(QFile::link("/proc/self", path("self")));
        ASSERT_TRUE(QFile::link(path("gone.txt"), path("dangling.txt")));
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }
    void sized(const char *name, qint64 bytes)
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(bytes));
    }

    QTemporaryDir m_dir;
};

TEST_F(AgentPathTest, OnlyExistingListsAndShowsOnThisMachinesDisksPass)
{
    const QString d = m_dir.path();
    const struct {
        QString path;
        QString kind;
        QString problem;
    } rows[] = {
        // Accepted.
        {d + "/notes.txt", "text", ""},
        {"  " + d + "/notes.txt \t", "text", ""},
        {QUrl::fromLocalFile(d + "/a b/cue list.csv").toString(), "text", ""},
        {d + "/list.EDL", "text", ""},
        {d + "/x.ZOMO", "show", ""},
        {d + "/inside.txt", "text", ""},
        {d + "/a b/../notes.txt", "text", ""},
        {d + "/max.csv", "text", ""},
        // Nothing to judge.
        {"", "text", "no path given"},
        {"   ", "show", "no path given"},
        // Shares and devices in their own forms.
        {"\\\\server\\share\\notes.txt", "text", networkOrDevice},
        {"//server/share/notes.txt", "text", networkOrDevice},
        {"\\\\.\\PhysicalDrive0", "text", networkOrDevice},
        {"\\\\?\\C:\\notes.txt", "text", networkOrDevice},
        // Absolute paths outside the local disks: the kernel's trees, also reached through
        // ".." steps or symlinks.
        {"/proc/self/status", "text", networkOrDevice},
        {"/proc/self/environ", "text", networkOrDevice},
        {"/dev/null", "text", networkOrDevice},
        {"/sys/kernel/notes", "text", networkOrDevice},
        {"/run/user.txt", "text", networkOrDevice},
        {d + "/../../../../../../../proc/self/status", "text", networkOrDevice},
        {d + "/env.txt", "text", networkOrDevice},
        {d + "/zero.csv", "text", networkOrDevice},
        {d + "/self/cmdline", "text", networkOrDevice},
        {QUrl::fromLocalFile(d + "/env.txt").toString(), "text", networkOrDevice},
        // Not a full path.
        {"notes.txt", "text", fullPath},
        {"../notes.txt", "text", fullPath},
        {"./" + QFileInfo(d).fileName() + "/notes.txt", "text", fullPath},
        {"C:\\shows\\notes.txt", "text", fullPath},
        {"~/notes.txt", "text", fullPath},
        {"https://example.com/notes.txt", "text", fullPath},
        // Not a plain file.
        {d + "/missing.txt", "text", "no such file"},
        {d + "/dangling.txt", "text", "no such file"},
        {d + "/folder.txt", "text", "no such file"},
        {d, "show", "no such file"},
        {d + "/fifo.txt", "text", "no such file"},
        // Wrong kind or size.
        {d + "/notes.txt", "show", "a ZOMO show is a .zomo file"},
        {d + "/x.ZOMO", "Show",
         "only a marker or timecode list export is read (.txt .csv .tsv .edl .xml .fcpxml), not "
         ".zomo"},
        {d + "/movie.mov", "text",
         "only a marker or timecode list export is read (.txt .csv .tsv .edl .xml .fcpxml), not "
         ".mov"},
        {d + "/noext", "text",
         "only a marker or timecode list export is read (.txt .csv .tsv .edl .xml .fcpxml), not ."},
        {d + "/over.csv", "text",
         "the file is too big for a marker or timecode list (8 MB at most)"},
    };
    FileIO io;
    for (const auto &row : rows) {
        EXPECT_EQ(io.agentPathProblem(row.path, row.kind), row.problem)
            << qPrintable(row.path) << " as " << qPrintable(row.kind);
    }
}

class FindFilesTest : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    void make(const QString &name, const QByteArray &bytes = "x")
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path(name)).absolutePath()));
        ASSERT_TRUE(writeBytes(path(name), bytes));
    }
    static QVariantMap empty()
    {
        return {{"matches", QVariantMap()}, {"scanned", 0}, {"capped", false}};
    }

    QTemporaryDir m_dir;
    FileIO m_io;
};

TEST_F(FindFilesTest, NamesMatchWithoutCaseAndEverySpellingIsReported)
{
    make("media/a.mov", "12345");
    make("other/deep/A.MOV", "1");
    make("other/b.mov");
    make(".hidden/a.mov");
    make("media/.a.mov");

    const QVariantMap found =
        m_io.findFilesByNames(m_dir.path(), {"A.mov", "a.MOV", "c.mov"}, true, 0);
    const QVariantMap matches = found.value("matches").toMap();
    EXPECT_EQ(matches.keys(), (QStringList{"A.mov", "a.MOV"}));
    for (const char *name : {"A.mov", "a.MOV"}) {
        QStringList paths;
        for (const QVariant &e : matches.value(name).toList())
            paths.append(e.toMap().value("path").toString());
        paths.sort();
        EXPECT_EQ(paths, (QStringList{path("media/a.mov"), path("other/deep/A.MOV")})) << name;
    }
    for (const QVariant &e : matches.value("A.mov").toList()) {
        const QVariantMap entry = e.toMap();
        EXPECT_EQ(entry.value("size").typeId(), QMetaType::Double);
        EXPECT_EQ(entry.value("size").toDouble(), QFileInfo(entry.value("path").toString()).size());
    }
    EXPECT_EQ(found.value("scanned"), QVariant(3)) << "hidden files and folders are not walked";
    EXPECT_EQ(found.value("capped"), QVariant(false));

    const QVariantMap flat = m_io.findFilesByNames(path("other"), {"b.mov", "A.MOV"}, false);
    EXPECT_EQ(flat.value("matches").toMap().keys(), QStringList{"b.mov"});
    EXPECT_EQ(flat.value("scanned"), QVariant(1));
}

TEST_F(FindFilesTest, TheLimitCapsTheWalk)
{
    for (int i = 0; i < 25; ++i)
        make(QStringLiteral("many/f%1.mov").arg(i));
    for (int i = 0; i < 10; ++i)
        make(QStringLiteral("ten/f%1.mov").arg(i));

    const QVariantMap capped = m_io.findFilesByNames(path("many"), {"x.mov"}, true, 10);
    EXPECT_EQ(capped.value("scanned"), QVariant(10));
    EXPECT_EQ(capped.value("capped"), QVariant(true));
    const QVariantMap exact = m_io.findFilesByNames(path("ten"), {"x.mov"}, true, 10);
    EXPECT_EQ(exact.value("scanned"), QVariant(10));
    EXPECT_EQ(exact.value("capped"), QVariant(false));
    EXPECT_EQ(m_io.findFilesByNames(path("many"), {"x.mov"}, true).value("scanned"), QVariant(25));
}

TEST_F(FindFilesTest, NothingToSearchGivesAnEmptyAnswer)
{
    make("a.mov");
    EXPECT_EQ(m_io.findFilesByNames(path("missing"), {"a.mov"}, true), empty());
    EXPECT_EQ(m_io.findFilesByNames(m_dir.path(), {}, true), empty());
    EXPECT_EQ(m_io.findFilesByNames(QUrl::fromLocalFile(m_dir.path()).toString(), {"a.mov"}, true)
                  .value("scanned"),
              QVariant(1));
}

} // namespace

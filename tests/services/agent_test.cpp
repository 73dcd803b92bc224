#include "fileiotestsupport.h"

#include "services/agentpathcheck.h"
#include "services/fileio.h"
#include "services/userdatadir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace fileiotest;

namespace
{

const QString networkOrDevice =
    "network and device paths (\\\\server\\...) are not read for an agent - copy the file to "
    "this machine first";
const QString fullPath = "give the full path of a file on this machine (/...)";
const QString outside = "files outside the show, data, home and removable-media folders are not "
                        "read for an agent - copy the file into the show folder first";
const QString hidden =
    "hidden files and folders (names that start with \".\") are not read for an agent";
const QString wrongList =
    "only a marker or timecode list export is read (.txt .csv .tsv .edl .xml .fcpxml), not .";

// Three folders: the open show's folder (d), a stand-in home folder (h) and a folder that is
// neither (o), plus one file in the user data folder.
class AgentPathTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_show.isValid() && m_home.isValid() && m_other.isValid());
        m_dataFile = userDataDir() + QStringLiteral("/agent-test-%1.csv").arg(::getpid());
        ASSERT_TRUE(writeBytes(m_dataFile, "1,2"));
        m_oldHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(m_home.path()));
        setAgentAllowedFolders({m_show.path()});

        for (const char *name : {"notes.txt", "x.ZOMO", "show.zomo", "list.EDL", "movie.mov",
                                 "noext", "a b/cue list.csv", ".cache/cues.csv"})
            make(d(name));
        for (const char *name : {"notes.txt", "docs/cues.csv", ".ssh/id.txt", ".config/zomo.csv",
                                 "docs/.old.csv"})
            make(h(name));
        make(o("list.txt"));
        ASSERT_TRUE(QDir().mkpath(o("sub")));
        ASSERT_TRUE(QDir().mkpath(d("folder.txt")));
        ASSERT_EQ(::mkfifo(QFile::encodeName(d("fifo.txt")).constData(), 0600), 0);
        sized(d("max.csv"), agentListMaxBytes);
        sized(d("over.csv"), agentListMaxBytes + 1);

        const struct {
            QString link;
            QString target;
        } links[] = {
            {d("inside.txt"), d("notes.txt")},        // stays in the show folder
            {d("home.csv"), h("docs/cues.csv")},      // into another readable folder
            {d("out.txt"), o("list.txt")},            // leaves every readable folder
            {d("keys.txt"), h(".ssh/id.txt")},        // into a hidden folder of home
            {d("passwd.txt"), "/etc/passwd"},         // to a system file
            {d("outdir"), m_other.path()},            // a folder that leads out
            {d("outsub"), o("sub")},
            {h("docs/leak.txt"), o("list.txt")},      // from home to outside
            {h("ssh"), h(".ssh")},                    // a visible name for a hidden folder
            {d("env.txt"), "/proc/self/environ"},     // into the kernel's trees
            {d("zero.csv"), "/dev/zero"},
            {d("self"), "/proc/self"},
            {d("dangling.txt"), d("gone.txt")},
        };
        for (const auto &l : links)
            ASSERT_TRUE(QFile::link(l.target, l.link)) << qPrintable(l.link);
    }

    void TearDown() override
    {
        setAgentAllowedFolders({});
        qputenv("HOME", m_oldHome);
        QFile::remove(m_dataFile);
    }

    QString d(const QString &name) const { return m_show.filePath(name); }
    QString h(const QString &name) const { return m_home.filePath(name); }
    QString o(const QString &name) const { return m_other.filePath(name); }
    static void make(const QString &path)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        ASSERT_TRUE(writeBytes(path, "1,2"));
    }
    static void sized(const QString &path, qint64 bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(bytes));
    }

    QTemporaryDir m_show;
    QTemporaryDir m_home;
    QTemporaryDir m_other;
    QString m_dataFile;
    QByteArray m_oldHome;
};

struct Case {
    QString path;
    QString kind;
    QString problem;
};

void expectCases(const std::vector<Case> &cases)
{
    FileIO io;
    for (const Case &c : cases) {
        EXPECT_EQ(io.agentPathProblem(c.path, c.kind), c.problem)
            << qPrintable(c.path) << " as " << qPrintable(c.kind);
    }
}

TEST_F(AgentPathTest, OnlyListsAndShowsInTheReadableFoldersPass)
{
    const QString dn = QFileInfo(m_show.path()).fileName();
    const QString on = QFileInfo(m_other.path()).fileName();
    expectCases({
        // Accepted: the show folder, home, the data folder, by path, URL or inside symlink.
        {d("notes.txt"), "text", ""},
        {"  " + d("notes.txt") + " \t", "text", ""},
        {QUrl::fromLocalFile(d("a b/cue list.csv")).toString(), "text", ""},
        {d("list.EDL"), "text", ""},
        {d("x.ZOMO"), "show", ""},
        {d("inside.txt"), "text", ""},
        {d("home.csv"), "text", ""},
        {d("a b/../notes.txt"), "text", ""},
        {d("max.csv"), "text", ""},
        {h("notes.txt"), "text", ""},
        {h("docs/cues.csv"), "text", ""},
        {m_dataFile, "text", ""},
        // Removable media are readable folders: these fail only because nothing is there.
        {"/media/zomo-agent-test/cues.csv", "text", "no such file"},
        {"/mnt/zomo-agent-test/cues.csv", "text", "no such file"},
        {"/run/media/user/zomo-agent-test/cues.csv", "text", "no such file"},
        // Nothing to judge.
        {"", "text", "no path given"},
        {"   ", "show", "no path given"},
        // Shares and devices in their own forms.
        {"\\\\server\\share\\notes.txt", "text", networkOrDevice},
        {"//server/share/notes.txt", "text", networkOrDevice},
        {"\\\\.\\PhysicalDrive0", "text", networkOrDevice},
        {"\\\\?\\C:\\notes.txt", "text", networkOrDevice},
        // Absolute paths outside the readable folders, whether the file exists or not.
        {"/etc/passwd", "text", outside},
        {"/etc/hosts.txt", "text", outside},
        {"/root/cues.txt", "text", outside},
        {"/usr/share/doc/cues.csv", "text", outside},
        {"/", "text", outside},
        {o("list.txt"), "text", outside},
        {QUrl::fromLocalFile(o("list.txt")).toString(), "show", outside},
        // ".." steps that climb out, from the show folder and from home.
        {d("../" + on + "/list.txt"), "text", outside},
        {d("../../../../../../../etc/passwd"), "text", outside},
        {h("../" + on + "/list.txt"), "text", outside},
        {d("a b/../../" + dn + "/notes.txt"), "text", ""},
        // Symlinks that leave: judged by the file they lead to.
        {d("out.txt"), "text", outside},
        {d("passwd.txt"), "text", outside},
        {d("outdir/list.txt"), "text", outside},
        {h("docs/leak.txt"), "text", outside},
        // Written, this is the show folder's list.txt; the kernel climbs from the link's target.
        {d("outsub/../list.txt"), "text", outside},
        // Hidden names below the folder, written or reached through a link.
        {h(".ssh/id.txt"), "text", hidden},
        {h(".config/zomo.csv"), "text", hidden},
        {h("docs/.old.csv"), "text", hidden},
        {h("docs/../.ssh/id.txt"), "text", hidden},
        {h("ssh/id.txt"), "text", hidden},
        {d("keys.txt"), "text", hidden},
        {d(".cache/cues.csv"), "text", hidden},
        // The kernel's trees, also reached through ".." steps or symlinks.
        {"/proc/self/status", "text", networkOrDevice},
        {"/dev/null", "text", networkOrDevice},
        {"/sys/kernel/notes", "text", networkOrDevice},
        {"/run/user.txt", "text", networkOrDevice},
        {d("../../../../../../../proc/self/status"), "text", networkOrDevice},
        {d("env.txt"), "text", networkOrDevice},
        {d("zero.csv"), "text", networkOrDevice},
        {d("self/cmdline"), "text", networkOrDevice},
        // Not a full path.
        {"notes.txt", "text", fullPath},
        {"../notes.txt", "text", fullPath},
        {"./" + dn + "/notes.txt", "text", fullPath},
        {"C:\\shows\\notes.txt", "text", fullPath},
        {"~/notes.txt", "text", fullPath},
        {"https://example.com/notes.txt", "text", fullPath},
        // Not a plain file.
        {d("missing.txt"), "text", "no such file"},
        {d("dangling.txt"), "text", "no such file"},
        {d("folder.txt"), "text", "no such file"},
        {m_show.path(), "show", "no such file"},
        {d("fifo.txt"), "text", "no such file"},
        // Wrong kind or size.
        {d("notes.txt"), "show", "a ZOMO show is a .zomo file"},
        {d("x.ZOMO"), "Show", wrongList + "zomo"},
        {d("movie.mov"), "text", wrongList + "mov"},
        {d("noext"), "text", wrongList},
        {d("over.csv"), "text", "the file is too big for a marker or timecode list (8 MB at most)"},
    });
}

TEST_F(AgentPathTest, TheShowFolderIsReadableOnlyWhileItIsSet)
{
    setAgentAllowedFolders({});
    expectCases({{d("notes.txt"), "text", outside}, {h("notes.txt"), "text", ""}});

    setAgentAllowedFolders({QUrl::fromLocalFile(m_other.path()).toString()});
    expectCases({{o("list.txt"), "text", ""}, {d("notes.txt"), "text", outside}});

    // Entries that would open everything or name no place are dropped.
    setAgentAllowedFolders({"", "relative/show", "/", "//", " " + d("a b/..") + "/ "});
    EXPECT_EQ(agentAllowedFolders(), QStringList{m_show.path()});
    expectCases({{d("notes.txt"), "text", ""}, {"/etc/passwd", "text", outside}});
}

TEST_F(AgentPathTest, AHomeThatIsTheWholeFileSystemOpensNothing)
{
    qputenv("HOME", "/");
    expectCases({{"/etc/passwd", "text", outside}, {h("notes.txt"), "text", outside}});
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

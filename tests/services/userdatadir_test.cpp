#include "services/userdatadir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace
{

// Sets an environment variable for one test and puts the old value back.
class EnvGuard
{
public:
    EnvGuard(const char *name, const QByteArray &value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~EnvGuard()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

TEST(UserDataDirTest, SelfTestRunsUseTheTestFolderBesideTheProgram)
{
    QTemporaryDir program;
    for (const char *option : {"--selftest", "--aitooltest"}) {
        SCOPED_TRACE(option);
        const QString dir = decideUserDataDir(program.path(), {"zomo", "--x", option});
        EXPECT_EQ(dir, program.path() + "/ZOMO-test");
        EXPECT_TRUE(QFileInfo(dir).isDir());
    }
    // Only the exact switch counts.
    EXPECT_EQ(decideUserDataDir(program.path(), {"zomo", "--SELFTEST", "--selftest=1"}),
              program.path() + "/ZOMO");
}

TEST(UserDataDirTest, WritableProgramFolderHoldsTheDataFolderWithoutLeavingTheProbe)
{
    QTemporaryDir program;

    const QString dir = decideUserDataDir(program.path(), {"zomo"});

    EXPECT_EQ(dir, program.path() + "/ZOMO");
    EXPECT_TRUE(QFileInfo(dir).isDir());
    EXPECT_FALSE(QFile::exists(dir + "/.wtest"));
}

TEST(UserDataDirTest, UnusableProgramFolderFallsBackToTheUserDataLocation)
{
    QTemporaryDir scratch;
    // A plain file where the program folder would be: nothing can be made inside it.
    const QString blocked = scratch.filePath("not-a-folder");
    QFile(blocked).open(QIODevice::WriteOnly);
    const QString xdg = scratch.filePath("xdg/data");
    EnvGuard env("XDG_DATA_HOME", QFile::encodeName(xdg));

    const QString dir = decideUserDataDir(blocked, {"zomo"});

    EXPECT_EQ(QDir::cleanPath(dir), QDir::cleanPath(xdg + "/ZOMO"));
    EXPECT_TRUE(QFileInfo(dir).isDir());
}

TEST(UserDataDirTest, FirstDecisionIsKeptForTheRun)
{
    const QString first = userDataDir();
    EXPECT_EQ(first, decideUserDataDir(
                         QFileInfo(QFileInfo("/proc/self/exe").canonicalFilePath()).absolutePath(),
                         {"test_services"}));
    EnvGuard env("XDG_DATA_HOME", "/nonexistent-elsewhere");
    EXPECT_EQ(userDataDir(), first);
}

} // namespace

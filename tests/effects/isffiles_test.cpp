#include "effects/isffiles.h"
#include "services/atomicfile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(IsfFiles, NameRules)
{
    const struct {
        QString name;
        QString refusal; // start; empty: accepted
    } cases[] = {
        {"", "empty name"},
        {"   ", "empty name"},
        {QString(48, 'a'), ""},
        {QString(49, 'a'), "name longer than 48 characters"},
        {" glow", "name must not start or end with a space"},
        {"glow!", "name may only contain letters, digits, spaces, '-' and '_' (got '!')"},
        {"../evil", "name may only contain"},
        {"a.b", "name may only contain"},
        {"lpt1", "'lpt1' is a reserved file name on Windows"},
        {"Con", "'Con' is a reserved file name on Windows"},
        {"COM5", ""},
        {"LPT4", ""},
        {"123", "a name of digits only"},
        {"2024b", ""},
        {QString::fromUtf8("Über Жар-птица_2"), ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString got = isfNameRuleError(c.name);
        if (c.refusal.isEmpty())
            EXPECT_TRUE(got.isEmpty()) << got.toStdString();
        else
            EXPECT_TRUE(got.startsWith(c.refusal)) << got.toStdString();
    }
}

TEST(IsfFiles, CopyReplacesWholeOrNotAtAll)
{
    QTemporaryDir dir;
    const QString from = dir.filePath("a.fs");
    const QString to = dir.filePath("sub/b.fs");
    {
        QFile f(from);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("new");
    }
    ASSERT_TRUE(copyFileAtomic(from, to));
    ASSERT_TRUE(copyFileAtomic(from, to)); // onto an existing file
    QFile out(to);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), "new");
    EXPECT_FALSE(copyFileAtomic(dir.filePath("missing.fs"), dir.filePath("c.fs")));
    EXPECT_FALSE(QFile::exists(dir.filePath("c.fs")));
    EXPECT_FALSE(QFile::exists(dir.filePath("c.fs.zomo_tmp")));
}

TEST(IsfFiles, GeneratedMarkerCountsInTheFirst600Characters)
{
    EXPECT_TRUE(isfTextIsGenerated("// Generated in ZOMO by the assistant\n/*{}*/"));
    EXPECT_FALSE(isfTextIsGenerated(QString(600, ' ') + "Generated in ZOMO"));
}

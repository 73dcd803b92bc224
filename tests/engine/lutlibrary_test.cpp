#include "engine/builtinlooks.h"
#include "engine/lutlibrary.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

void writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

QByteArray goodCube()
{
    QByteArray text = "LUT_3D_SIZE 2\n";
    for (int k = 0; k < 8; ++k)
        text += "0.25 0.5 0.75\n";
    return text;
}

class LutLibraryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_folder = m_dir.path() + QStringLiteral("/LUT");
    }
    QTemporaryDir m_dir;
    QString m_folder;
};

} // namespace

TEST_F(LutLibraryTest, EmptyFolderListsTheBuiltInLooks)
{
    LutLibrary library;
    EXPECT_EQ(library.names(), QStringList{QStringLiteral("— none —")});
    int changed = 0;
    QObject::connect(&library, &LutLibrary::changed, [&] { ++changed; });
    EXPECT_EQ(library.scan(m_folder), 50);
    EXPECT_EQ(changed, 1);
    EXPECT_TRUE(QDir(m_folder).exists());
    EXPECT_EQ(library.count(), 50);
    EXPECT_EQ(library.folder(), m_folder);
    const QStringList names = library.names();
    ASSERT_EQ(names.size(), 51);
    EXPECT_EQ(names[0], QStringLiteral("— none —"));
    EXPECT_EQ(names[1], QStringLiteral("ZOMO · Teal & Orange"));
    EXPECT_EQ(names[50], QStringLiteral("ZOMO · Night Vision"));
    EXPECT_TRUE(library.failures().isEmpty());
    EXPECT_EQ(library.builtinCount(), 50);
}

TEST_F(LutLibraryTest, ListsCubeFilesOnlyInCharacterOrder)
{
    QDir().mkpath(m_folder + QStringLiteral("/x.cube"));
    writeFile(m_folder + QStringLiteral("/b.cube"), goodCube());
    writeFile(m_folder + QStringLiteral("/Look.CUBE"), goodCube());
    writeFile(m_folder + QStringLiteral("/Night.Grade.cube"), goodCube());
    writeFile(m_folder + QStringLiteral("/Look.cube.bak"), goodCube());
    writeFile(m_folder + QStringLiteral("/a.txt"), goodCube());
    LutLibrary library;
    EXPECT_EQ(library.scan(m_folder), 53);
    const QStringList names = library.names();
    EXPECT_EQ(names.mid(51), (QStringList{QStringLiteral("Look"), QStringLiteral("Night.Grade"),
                                          QStringLiteral("b")}));
    EXPECT_EQ(library.indexOfName(QStringLiteral("Night.Grade")), 51);
}

TEST_F(LutLibraryTest, IndexOfNameAndTheEmptyEntry)
{
    QDir().mkpath(m_folder);
    writeFile(m_folder + QStringLiteral("/ZOMO · Matte.cube"), goodCube());
    LutLibrary library;
    library.scan(m_folder);
    EXPECT_EQ(library.indexOfName(QStringLiteral("— none —")), -1);
    EXPECT_EQ(library.indexOfName(QStringLiteral("ZOMO · Matte")), 20);
    EXPECT_EQ(library.indexOfName(QStringLiteral("zomo · matte")), -1);
    EXPECT_EQ(library.indexOfName(QStringLiteral("ZOMO · Teal & Orange")), 0);
    for (int index : {-1, library.count()}) {
        const LutEntry e = library.loadedEntry(index);
        EXPECT_EQ(e.size, 0);
        EXPECT_EQ(e.builtin, -1);
        EXPECT_TRUE(e.name.isEmpty());
    }
}

TEST_F(LutLibraryTest, LoadsOnceAndFailuresLeaveTheNames)
{
    QDir().mkpath(m_folder);
    writeFile(m_folder + QStringLiteral("/Bad.cube"), "LUT_3D_SIZE 2\n0 0 0\n");
    writeFile(m_folder + QStringLiteral("/Good.cube"), goodCube());
    LutLibrary library;
    library.scan(m_folder);
    const int bad = library.indexOfName(QStringLiteral("Bad"));
    const int good = library.indexOfName(QStringLiteral("Good"));
    EXPECT_TRUE(library.names().contains(QStringLiteral("Bad")));

    const LutEntry failed = library.loadedEntry(bad);
    EXPECT_EQ(failed.size, 0);
    EXPECT_FALSE(library.names().contains(QStringLiteral("Bad")));
    EXPECT_EQ(library.count(), 52);
    const QVariantList failures = library.failures();
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures[0].toMap().value(QStringLiteral("name")).toString(), QStringLiteral("Bad"));
    EXPECT_EQ(failures[0].toMap().value(QStringLiteral("error")).toString(),
              QStringLiteral("truncated: 1 of 8 entries"));

    // Fixing the file on disk changes nothing until the next scan.
    writeFile(m_folder + QStringLiteral("/Bad.cube"), goodCube());
    EXPECT_EQ(library.loadedEntry(bad).size, 0);
    library.scan(m_folder);
    EXPECT_EQ(library.loadedEntry(bad).size, 2);

    const LutEntry loaded = library.loadedEntry(good);
    EXPECT_EQ(loaded.size, 2);
    EXPECT_EQ(loaded.path, m_folder + QStringLiteral("/Good.cube"));
    EXPECT_FLOAT_EQ(loaded.data[2], 0.75f);

    const LutEntry look = library.loadedEntry(3);
    EXPECT_EQ(look.size, 33);
    EXPECT_EQ(look.builtin, 3);
    EXPECT_EQ(look.data, buildBuiltinLookTable(3, 33));
}

TEST_F(LutLibraryTest, ScansRaiseTheGenerationAndRegisterTheInstance)
{
    LutLibrary library;
    EXPECT_EQ(LutLibrary::instance(), &library);
    const quint32 before = LutLibrary::instanceGeneration();
    library.scan(m_folder);
    library.scan(m_folder);
    EXPECT_EQ(LutLibrary::instanceGeneration(), before + 2);
    EXPECT_EQ(LutLibrary::instanceLoadedEntry(0).size, 33);
    {
        LutLibrary second;
        EXPECT_EQ(LutLibrary::instance(), &library);
    }
    EXPECT_EQ(LutLibrary::instance(), &library);
}

TEST(LutLibraryRegistration, GoneLibraryServesNothing)
{
    {
        LutLibrary library;
    }
    EXPECT_EQ(LutLibrary::instance(), nullptr);
    EXPECT_EQ(LutLibrary::instanceGeneration(), 0u);
    EXPECT_EQ(LutLibrary::instanceLoadedEntry(0).size, 0);
}

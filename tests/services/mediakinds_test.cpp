#include "services/fileio.h"
#include "services/mediakinds.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMetaMethod>
#include <QTemporaryDir>
#include <QUrl>

namespace
{

const QStringList videoExts{"mov", "mp4", "avi", "mkv", "webm", "m4v"};
const QStringList imageExts{"png", "jpg", "jpeg", "bmp", "tif", "tiff", "webp", "gif"};
const QStringList audioExts{"mp3", "wav", "flac", "aac", "m4a", "ogg", "opus"};
const QStringList vectorExts{"pdf", "ai"};

QString globs(const QStringList &exts, const QString &sep = QStringLiteral(" "))
{
    QStringList out;
    for (const QString &ext : exts)
        out << "*." + ext;
    return out.join(sep);
}

// A kinds text and the list expected for it.
struct KindsCase {
    const char *kinds;
    QStringList expected;
};

class MediaExtensionsTest : public ::testing::TestWithParam<KindsCase>
{
};

TEST_P(MediaExtensionsTest, ParsedKindsGiveTheirListsInOrder)
{
    FileIO io;
    EXPECT_EQ(io.mediaExtensions(QString::fromUtf8(GetParam().kinds)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Kinds, MediaExtensionsTest,
                         ::testing::Values(KindsCase{"", videoExts + imageExts + audioExts},
                                           KindsCase{"   ", videoExts + imageExts + audioExts},
                                           KindsCase{"vector", vectorExts},
                                           KindsCase{" Video , AUDIO ", videoExts + audioExts},
                                           KindsCase{"audio,,video", audioExts + videoExts},
                                           KindsCase{"image,image", imageExts + imageExts},
                                           KindsCase{"foo", {}}, KindsCase{",", {}}));

TEST(MediaKindsTest, ParsingKeepsOrderRepeatsAndUnknownWords)
{
    EXPECT_EQ(parseMediaKinds(" \t"), (QStringList{"video", "image", "audio"}));
    EXPECT_EQ(parseMediaKinds(" Foo ,image,,IMAGE"), (QStringList{"foo", "image", "image"}));
    EXPECT_TRUE(extensionsOfKind("Video").isEmpty()) << "the lookup takes exact lower-case words";
    EXPECT_EQ(mediaKindLabel("vector"), "Vector graphics");
    EXPECT_EQ(mediaKindLabel("eps"), QString());
}

TEST(MediaKindsTest, GlobsJoinWithTheSeparator)
{
    FileIO io;
    EXPECT_EQ(io.mediaGlob("image"), globs(imageExts));
    EXPECT_EQ(io.mediaGlob("", ";"), globs(videoExts + imageExts + audioExts, ";"));
    EXPECT_EQ(io.mediaGlob(), io.mediaGlob(QString(), QStringLiteral(" ")));
    EXPECT_EQ(io.mediaGlob("foo"), QString());
}

class MediaNameFiltersTest : public ::testing::TestWithParam<KindsCase>
{
};

TEST_P(MediaNameFiltersTest, CombinedEntryThenOnePerKnownKind)
{
    FileIO io;
    EXPECT_EQ(io.mediaNameFilters(QString::fromUtf8(GetParam().kinds)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, MediaNameFiltersTest,
    ::testing::Values(
        KindsCase{"image",
                  {"Media (" + globs(imageExts) + ")", "Images (" + globs(imageExts) + ")",
                   "All files (*)"}},
        KindsCase{"video,image",
                  {"Media (" + globs(videoExts + imageExts) + ")",
                   "Video (" + globs(videoExts) + ")", "Images (" + globs(imageExts) + ")",
                   "All files (*)"}},
        KindsCase{"",
                  {"All media (" + globs(videoExts + imageExts + audioExts) + ")",
                   "Video (" + globs(videoExts) + ")", "Images (" + globs(imageExts) + ")",
                   "Audio (" + globs(audioExts) + ")", "All files (*)"}},
        KindsCase{"video,image,audio,vector",
                  {"All media (" + globs(videoExts + imageExts + audioExts + vectorExts) + ")",
                   "Video (" + globs(videoExts) + ")", "Images (" + globs(imageExts) + ")",
                   "Audio (" + globs(audioExts) + ")", "Vector graphics (*.pdf *.ai)",
                   "All files (*)"}},
        KindsCase{"foo", {"Media ()", "All files (*)"}},
        // Three words make "All media" even though only one of them is a kind.
        KindsCase{"video,foo,bar",
                  {"All media (" + globs(videoExts) + ")", "Video (" + globs(videoExts) + ")",
                   "All files (*)"}}));

TEST(MediaKindsTest, NativeFilterSpecIsSixLabelPatternPairs)
{
    FileIO io;
    const QStringList spec = io.mediaFilterSpecWin();
    EXPECT_EQ(
        spec,
        (QStringList{"All media", globs(videoExts + imageExts + audioExts + vectorExts, ";"),
                     "Video", globs(videoExts, ";"), "Images", globs(imageExts, ";"), "Audio",
                     globs(audioExts, ";"), "Vector graphics", "*.pdf;*.ai", "All files", "*.*"}));
    EXPECT_EQ(spec[1].split(';').size(), 23);
}

struct PathCase {
    QString path;
    bool media;
    bool audio;
    bool vector;
};

class MediaPathTest : public ::testing::TestWithParam<PathCase>
{
};

TEST_P(MediaPathTest, SuffixDecidesTheKind)
{
    FileIO io;
    const PathCase &c = GetParam();
    EXPECT_EQ(io.isMediaFile(c.path), c.media) << qPrintable(c.path);
    EXPECT_EQ(io.isAudioFile(c.path), c.audio) << qPrintable(c.path);
    EXPECT_EQ(io.isVectorFile(c.path), c.vector) << qPrintable(c.path);
}

INSTANTIATE_TEST_SUITE_P(Paths, MediaPathTest,
                         ::testing::Values(PathCase{"/show/clip.mov", true, false, false},
                                           PathCase{
                                               QUrl::fromLocalFile("/show/Big Clip.MOV").toString(),
                                               true, false, false},
                                           PathCase{"/show/song.Mp3", true, true, false},
                                           PathCase{"/show/still.webp", true, false, false},
                                           PathCase{"/show/plan.pdf", false, false, true},
                                           PathCase{"/show/logo.ai", false, false, true},
                                           PathCase{"/show/LOGO.EPS", false, false, true},
                                           PathCase{"/show/README", false, false, false},
                                           PathCase{"/show.mov/README", false, false, false},
                                           PathCase{"/show/archive.mov.txt", false, false, false},
                                           PathCase{"/show/trailing.", false, false, false},
                                           PathCase{"", false, false, false}));

TEST(MediaKindsTest, AudioExtensionIsABareTrimmedWord)
{
    FileIO io;
    EXPECT_TRUE(io.isAudioExt(" MP3 "));
    EXPECT_TRUE(io.isAudioExt("opus"));
    EXPECT_FALSE(io.isAudioExt(".mp3"));
    EXPECT_FALSE(io.isAudioExt(""));
    EXPECT_FALSE(io.isAudioExt("mov"));
}

// The documents call the shorter forms through the meta-object; each must be its own entry.
TEST(MediaKindsTest, ShorterFormsAreMetaMethodsWithTheDefaults)
{
    FileIO io;
    const QMetaObject *mo = io.metaObject();
    for (const char *signature :
         {"mediaExtensions()", "mediaExtensions(QString)", "mediaNameFilters()",
          "mediaNameFilters(QString)", "mediaGlob()", "mediaGlob(QString)",
          "mediaGlob(QString,QString)", "listMediaFiles(QString,bool)",
          "listMediaFiles(QString,bool,int)", "mediaFilterSpecWin()"}) {
        EXPECT_GE(mo->indexOfMethod(signature), 0) << signature;
    }

    QStringList extensions;
    ASSERT_TRUE(QMetaObject::invokeMethod(&io, "mediaExtensions", Qt::DirectConnection,
                                          Q_RETURN_ARG(QStringList, extensions)));
    EXPECT_EQ(extensions, videoExts + imageExts + audioExts);
    QString glob;
    ASSERT_TRUE(QMetaObject::invokeMethod(&io, "mediaGlob", Qt::DirectConnection,
                                          Q_RETURN_ARG(QString, glob)));
    EXPECT_EQ(glob, globs(videoExts + imageExts + audioExts));
    ASSERT_TRUE(QMetaObject::invokeMethod(&io, "mediaGlob", Qt::DirectConnection,
                                          Q_RETURN_ARG(QString, glob),
                                          Q_ARG(QString, QStringLiteral("audio"))));
    EXPECT_EQ(glob, globs(audioExts));
    QStringList filters;
    ASSERT_TRUE(QMetaObject::invokeMethod(&io, "mediaNameFilters", Qt::DirectConnection,
                                          Q_RETURN_ARG(QStringList, filters)));
    EXPECT_EQ(filters.size(), 5);
}

class ListMediaFilesTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString touch(const QString &relative)
    {
        const QString path = m_dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(path);
        return path;
    }

    QTemporaryDir m_dir;
    FileIO m_io;
};

TEST_F(ListMediaFilesTest, MissingFolderGivesNothing)
{
    EXPECT_TRUE(m_io.listMediaFiles(m_dir.filePath("missing"), true).isEmpty());
    EXPECT_TRUE(m_io.listMediaFiles(QString(), true).isEmpty());
    touch("file.mov");
    EXPECT_TRUE(m_io.listMediaFiles(m_dir.filePath("file.mov"), true).isEmpty());
}

TEST_F(ListMediaFilesTest, ListsMediaOnlySortedWithoutCase)
{
    const QStringList expected{touch("a.mp4"), touch("B.PNG"), touch("c.wav"), touch("d.JPEG")};
    touch("notes.txt");
    touch("plan.pdf");
    touch("noext");
    touch(".hidden.mov");
    QDir(m_dir.path()).mkdir("folder.mov");
    EXPECT_EQ(m_io.listMediaFiles(m_dir.path(), false), expected);
    EXPECT_EQ(m_io.listMediaFiles(QUrl::fromLocalFile(m_dir.path()).toString(), false), expected);
}

TEST_F(ListMediaFilesTest, RecursionSkipsHiddenFoldersAndFolderLinks)
{
    const QString top = touch("top.mov");
    const QString deep = touch("sub/deeper/Deep.mp3");
    touch(".secret/hidden.mov");
    QTemporaryDir outside;
    ASSERT_TRUE(QFile(outside.filePath("far.png")).open(QIODevice::WriteOnly));
    ASSERT_TRUE(QFile::link(outside.path(), m_dir.filePath("sub/link")));

    EXPECT_EQ(m_io.listMediaFiles(m_dir.path(), false), QStringList{top});
    EXPECT_EQ(m_io.listMediaFiles(m_dir.path(), true), (QStringList{deep, top}));
}

TEST_F(ListMediaFilesTest, LimitCutsTheWalkThenSorts)
{
    for (int i = 0; i < 10; ++i)
        touch(QStringLiteral("clip%1.mov").arg(i));
    // The trailing separator must not double: entries are folder + "/" + name.
    const QStringList three = m_io.listMediaFiles(m_dir.path() + "/", false, 3);
    ASSERT_EQ(three.size(), 3);
    QStringList sorted = three;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(three, sorted);
    for (const QString &path : three) {
        EXPECT_FALSE(path.contains('\\'));
        EXPECT_FALSE(path.contains("//")) << qPrintable(path);
        EXPECT_TRUE(QFileInfo(path).isFile()) << qPrintable(path);
    }
    for (int limit : {0, -5})
        EXPECT_EQ(m_io.listMediaFiles(m_dir.path(), true, limit).size(), 10) << limit;
    EXPECT_EQ(m_io.listMediaFiles(m_dir.path(), true).size(), 10);
}

} // namespace

#include "bake/folderlisting.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>

namespace
{

class FolderListingTest : public ::testing::Test
{
protected:
    QString touch(const QString &relative)
    {
        const QString path = QDir(m_dir.path()).filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        (void)f.open(QIODevice::WriteOnly);
        return path;
    }
    QJsonArray listing(const QStringList &items, int cap)
    {
        const QString text = listFolderWithSequences(items, cap);
        return QJsonDocument::fromJson(text.toUtf8()).array();
    }
    QTemporaryDir m_dir;
};

TEST_F(FolderListingTest, SequencesMoviesAndTheCap)
{
    for (int n = 1; n <= 8; ++n)
        touch(QStringLiteral("vseq/f%1.png").arg(n));
    touch("vseq/clip.MOV");
    const QString folder = QDir(m_dir.path()).filePath("vseq");
    const QJsonArray whole = listing({folder}, 5000);
    ASSERT_EQ(whole.size(), 2);
    QJsonObject seq;
    for (const QJsonValue &v : whole)
        if (v.toObject().value("type") == "seq")
            seq = v.toObject();
    EXPECT_EQ(seq.value("path").toString(), folder + "/f%01d.png");
    EXPECT_EQ(seq.value("name").toString(), "f#.png");
    EXPECT_EQ(seq.value("start").toInt(), 1);
    EXPECT_EQ(seq.value("count").toInt(), 8);
    EXPECT_EQ(seq.value("dir").toString(), folder);

    // Cut short: the movie is still listed when it was reached, the sequence never.
    const QString cut = listFolderWithSequences({folder}, 5);
    EXPECT_TRUE(cut.endsWith("{\"type\":\"truncated\",\"limit\":5}]"));
    EXPECT_FALSE(cut.contains("\"seq\""));
}

TEST_F(FolderListingTest, OnlyWholeRunsOfOneDigitCountBecomeSequences)
{
    for (const char *name : {"gap/f1.png", "gap/f2.png", "gap/f4.png", "one/x7.png",
                             "mixed/img01.png", "mixed/img1.png", "upper/FRAME0001.PNG",
                             "upper/FRAME0002.PNG", "plain/a.png", "plain/b.png"})
        touch(name);
    const QString text = listFolderWithSequences({m_dir.path()}, 5000);
    const QJsonArray entries = QJsonDocument::fromJson(text.toUtf8()).array();
    ASSERT_EQ(entries.size(), 1) << text.toStdString();
    EXPECT_TRUE(entries[0].toObject().value("path").toString().endsWith("/FRAME%04d.png"));
    EXPECT_EQ(listFolderWithSequences({}, 10), "[]");
}

TEST_F(FolderListingTest, UrlsBecomePaths)
{
    touch("a b/clip.mov");
    const QString url =
        QString::fromUtf8(QUrl::fromLocalFile(QDir(m_dir.path()).filePath("a b")).toEncoded());
    ASSERT_TRUE(url.contains("%20"));
    EXPECT_TRUE(listFolderWithSequences({url}, 5000).contains("a b/clip.mov"));
    EXPECT_EQ(dropUrlToPath("file://server/share/clip.mov"), "//server/share/clip.mov");
    EXPECT_EQ(dropUrlToPath("FILE:///tmp/x%20y"), "/tmp/x y");
    EXPECT_EQ(dropUrlToPath("/plain/path"), "/plain/path");
    EXPECT_EQ(dropUrlToPath("file:"), "file:");
}

TEST_F(FolderListingTest, QuotesAndBackslashesAreEscaped)
{
    const QString path = touch("q\"b\\s/clip.mp4");
    const QJsonArray entries = listing({path}, 10);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].toObject().value("path").toString(), path);
}

} // namespace

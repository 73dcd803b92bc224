#include "fileiotestsupport.h"
#include "tests/media/reloadgenerationcases.h"

#include "services/atomicfile.h"
#include "services/fileio.h"
#include "services/pendingreplacements.h"
#include "services/sharelock.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

using namespace fileiotest;

namespace
{

class ShareTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(writeBytes(target(), "playing"));
        ASSERT_TRUE(writeBytes(incoming(), "received"));
    }
    void TearDown() override { setPendingReplacement(target(), false); }

    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString target() const { return path("clip.mov"); }
    QString incoming() const { return path("received.part"); }
    QString parked() const { return path("clip.mov.zomonext"); }

    QTemporaryDir m_dir;
};

// With nothing pending, resolving is the media side's reload-tag rule and nothing else.
TEST(GenerationTagTest, ResolvingCutsTheReloadTagLikeTheMediaSide)
{
    for (const ReloadGenerationCase &row : reloadGenerationCases)
        EXPECT_EQ(resolvePendingMedia(row.reference), QByteArray(row.file)) << row.reference;
}

TEST_F(ShareTest, AMarkedFileResolvesToItsParkedVersionWhileThatExists)
{
    // Another spelling of the same path: backslashes, doubled separators and dot segments.
    QString spelled = m_dir.path() + "/x/../clip.mov";
    spelled.replace('/', '\\');
    spelled.insert(1, '\\');
    setPendingReplacement(spelled, true);
    EXPECT_TRUE(isPendingReplacement(target()));

    const QByteArray tagged = (target() + "#g3").toUtf8();
    EXPECT_EQ(resolvePendingMedia(tagged), target().toUtf8()) << "marked, but nothing parked";
    ASSERT_TRUE(writeBytes(parked(), "next"));
    EXPECT_EQ(resolvePendingMedia(tagged), parked().toUtf8());
    EXPECT_EQ(pendingReplacementFor(target()), parked());
    // File names are case-sensitive here: another name is another file.
    EXPECT_EQ(pendingReplacementFor(path("CLIP.mov")), QString());

    setPendingReplacement(path("never-marked.mov"), false);
    EXPECT_TRUE(isPendingReplacement(target()));
    setPendingReplacement(target(), false);
    EXPECT_EQ(resolvePendingMedia(tagged), target().toUtf8());
}

TEST_F(ShareTest, APlayingFileCanBeReadButNotReplacedOrDeleted)
{
    FileIO io;
    {
        ShareLock playing;
        ASSERT_TRUE(playing.open(target(), ShareLock::Mode::Shared));
        EXPECT_EQ(readBytes(target()), QByteArray("playing"));
        EXPECT_FALSE(ShareLock::blocksRead(target()));
        ShareLock secondPlayer;
        EXPECT_TRUE(secondPlayer.open(target(), ShareLock::Mode::Shared));

        LogCapture log;
        EXPECT_FALSE(moveFileReplace(incoming(), target()));
        EXPECT_FALSE(io.write(target(), "new"));
        EXPECT_FALSE(io.remove(target()));
        EXPECT_FALSE(io.copy(incoming(), target()));
        EXPECT_EQ(readBytes(target()), QByteArray("playing"));
        EXPECT_EQ(LogCapture::warnings().size(), 3);
    }
    EXPECT_TRUE(moveFileReplace(incoming(), target()));
    EXPECT_EQ(readBytes(target()), QByteArray("received"));
}

TEST_F(ShareTest, AFileHeldWithoutSharingCannotEvenBeRead)
{
    ShareLock exclusive;
    ASSERT_TRUE(exclusive.open(target(), ShareLock::Mode::Exclusive));
    EXPECT_TRUE(ShareLock::blocksRead(target()));
    EXPECT_FALSE(copyFileAtomic(target(), path("lib/clip.mov")));
    ShareLock player;
    EXPECT_FALSE(player.open(target(), ShareLock::Mode::Shared));
    exclusive.close();
    EXPECT_TRUE(player.open(target(), ShareLock::Mode::Shared));
    ShareLock late;
    EXPECT_FALSE(late.open(target(), ShareLock::Mode::Exclusive)) << "someone plays it";
}

TEST_F(ShareTest, LocksAreSharedWithOtherProcessesThroughFlock)
{
    const QString flockTool = QStandardPaths::findExecutable("flock");
    if (flockTool.isEmpty())
        GTEST_SKIP() << "the flock program is not installed";

    // Our lock, seen by another process: it cannot take the file for writing.
    {
        ShareLock playing;
        ASSERT_TRUE(playing.open(target(), ShareLock::Mode::Shared));
        EXPECT_EQ(QProcess::execute(flockTool, {"-n", "-x", target(), "true"}), 1);
    }
    EXPECT_EQ(QProcess::execute(flockTool, {"-n", "-x", target(), "true"}), 0);

    // Another process's lock, seen by us.
    QProcess holder;
    // flock keeps the lock until its command (cat, reading our pipe) ends; -o keeps the lock
    // out of that command.
    holder.start(flockTool, {"-s", "-o", target(), "cat"});
    ASSERT_TRUE(holder.waitForStarted());
    QDeadlineTimer deadline(10000);
    while (!ShareLock::blocksReplace(target()) && !deadline.hasExpired())
        QThread::msleep(5);
    EXPECT_FALSE(moveFileReplace(incoming(), target()));
    EXPECT_EQ(readBytes(target()), QByteArray("playing"));
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished());
    EXPECT_TRUE(moveFileReplace(incoming(), target()));
}

TEST_F(ShareTest, TheReceivedVersionWaitsBesideAPlayingFileAndTakesItsPlaceWhenFree)
{
    auto playing = std::make_unique<ShareLock>();
    ASSERT_TRUE(playing->open(target(), ShareLock::Mode::Shared));

    QString message;
    EXPECT_EQ(placeReceivedFile(incoming(), target(), &message), Placement::Parked);
    EXPECT_EQ(message, "playing here - the new version goes on air now; the file itself is "
                       "replaced once it is free: " +
                           target());
    EXPECT_EQ(readBytes(target()), QByteArray("playing"));
    EXPECT_EQ(readBytes(parked()), QByteArray("received"));
    // Every new open takes the new version at once.
    EXPECT_EQ(resolvePendingMedia((target() + "#g7").toUtf8()), parked().toUtf8());

    EXPECT_FALSE(settleParkedFile(target(), &message)) << "still playing";
    EXPECT_TRUE(isPendingReplacement(target()));

    playing.reset();
    EXPECT_TRUE(settleParkedFile(target(), &message));
    EXPECT_EQ(message, "the file that was playing is free now - the received version is in "
                       "place: " +
                           target());
    EXPECT_EQ(readBytes(target()), QByteArray("received"));
    EXPECT_FALSE(QFileInfo::exists(parked()));
    EXPECT_FALSE(isPendingReplacement(target()));
    EXPECT_EQ(resolvePendingMedia(target().toUtf8()), target().toUtf8());
}

// A decoder that opened the file while a version was parked plays that parked version: it is
// neither moved over the file nor deleted under the decoder, and a newer version goes straight
// into the free file past it.
TEST_F(ShareTest, AParkedVersionThatIsPlayingStaysUntilReleased)
{
    auto playingFile = std::make_unique<ShareLock>();
    ASSERT_TRUE(playingFile->open(target(), ShareLock::Mode::Shared));
    QString message;
    ASSERT_EQ(placeReceivedFile(incoming(), target(), &message), Placement::Parked);
    ShareLock playingParked;
    ASSERT_TRUE(playingParked.open(QString::fromUtf8(resolvePendingMedia(target().toUtf8())),
                                   ShareLock::Mode::Shared));
    playingFile.reset();

    EXPECT_FALSE(settleParkedFile(target(), &message));
    EXPECT_EQ(readBytes(target()), QByteArray("playing"));
    EXPECT_EQ(readBytes(parked()), QByteArray("received"));

    ASSERT_TRUE(writeBytes(incoming(), "newer"));
    EXPECT_EQ(placeReceivedFile(incoming(), target(), &message), Placement::Replaced);
    EXPECT_EQ(readBytes(target()), QByteArray("newer"));
    EXPECT_EQ(resolvePendingMedia(target().toUtf8()), target().toUtf8());
    EXPECT_FALSE(settleParkedFile(target(), &message)) << "the stale copy still plays";
    EXPECT_EQ(readBytes(parked()), QByteArray("received"));

    playingParked.close();
    EXPECT_TRUE(settleParkedFile(target(), &message));
    EXPECT_FALSE(QFileInfo::exists(parked()));
    EXPECT_EQ(readBytes(target()), QByteArray("newer"));
}

TEST_F(ShareTest, ReceivedFilesOfFreeTargetsGoStraightInAndStaleParkedFilesAreDropped)
{
    QString message = "x";
    EXPECT_EQ(placeReceivedFile(incoming(), target(), &message), Placement::Replaced);
    EXPECT_EQ(message, QString());
    EXPECT_EQ(readBytes(target()), QByteArray("received"));

    // A parked file whose mark was cleared is deleted, not moved in.
    ASSERT_TRUE(writeBytes(parked(), "stale"));
    EXPECT_TRUE(settleParkedFile(target(), &message));
    EXPECT_FALSE(QFileInfo::exists(parked()));
    EXPECT_EQ(readBytes(target()), QByteArray("received"));
}

TEST_F(ShareTest, AReceivedFileThatFitsNowhereIsDroppedAndTheOldOneStays)
{
    ShareLock playing;
    ASSERT_TRUE(playing.open(target(), ShareLock::Mode::Shared));
    // The parked name is taken by a folder with something in it, so nothing can move there.
    ASSERT_TRUE(QDir().mkpath(parked() + "/inside"));

    QString message;
    EXPECT_EQ(placeReceivedFile(incoming(), target(), &message), Placement::Failed);
    EXPECT_EQ(message, "could not put the received file in place (locked?), the old one is "
                       "intact: " +
                           target());
    EXPECT_FALSE(QFileInfo::exists(incoming()));
    EXPECT_EQ(readBytes(target()), QByteArray("playing"));
    EXPECT_FALSE(isPendingReplacement(target()));
}

TEST_F(ShareTest, AFileThatCannotBeLockedStillPlaysWithOneWarning)
{
    LogCapture log;
    auto lock = openWithShareLock(path("missing.mov").toUtf8());
    EXPECT_EQ(lock, nullptr);
    EXPECT_EQ(LogCapture::warnings(),
              QStringList{QStringLiteral("[dec] the file plays without the write lock (error 2) - "
                                         "another program can still overwrite it: %1")
                              .arg(path("missing.mov"))});

    auto held = openWithShareLock(target().toUtf8());
    ASSERT_NE(held, nullptr);
    EXPECT_TRUE(ShareLock::blocksReplace(target()));
    closeShareLock(held);
    EXPECT_EQ(held, nullptr);
    EXPECT_FALSE(ShareLock::blocksReplace(target()));
}

} // namespace

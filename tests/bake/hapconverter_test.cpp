#include "bake/hapconverter.h"
#include "bake/hapframefeed.h"
#include "baketestapp.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

namespace
{

// Stand-in encoders: each takes the converter's argument list and acts on its last argument,
// the temporary output.
const QByteArray lastArg = "for last; do :; done\n";
const QByteArray writesAndSucceeds = lastArg +
                                     "printf 'out_time=00:00:00.500000\\nout_time=N/A\\n'\n"
                                     "echo new > \"$last\"\nexit 0";
const QByteArray succeedsWithoutOutput = "exit 0";
const QByteArray diskFills =
    lastArg + "echo partial > \"$last\"\n"
              "echo \"av_interleaved_write_frame(): No space left on device\" >&2\nexit 1";
const QByteArray hangsAfterWriting = lastArg + "echo partial > \"$last\"\nexec cat > /dev/null";
const QByteArray copiesInput = lastArg + "cat > \"$last\"";

class HapConverterTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ensureBakeTestApp(); }
    void TearDown() override { hapFeedFactory() = nullptr; }

    QString fakeProgram(const QByteArray &body)
    {
        const QString path = m_dir.filePath(QStringLiteral("encoder%1.sh").arg(++m_programs));
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) {
            f.write("#!/bin/sh\n" + body + "\n");
            f.close();
            f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
        }
        return path;
    }

    QString file(const QString &name, const QByteArray &content = {})
    {
        const QString path = m_dir.filePath(name);
        if (!content.isNull()) {
            QFile f(path);
            if (f.open(QIODevice::WriteOnly))
                f.write(content);
        }
        return path;
    }

    static QByteArray contentOf(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QStringList partFiles() const
    {
        return QDir(m_dir.path()).entryList({QStringLiteral("*.part.*")}, QDir::Files);
    }

    // Runs the event loop until the condition holds; false when the limit passed first.
    static bool waitFor(const std::function<bool()> &condition, int limitMs = 10000)
    {
        QTimer tick;
        tick.start(5);
        for (QDeadlineTimer deadline(limitMs); !condition();) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
        return true;
    }

    QTemporaryDir m_dir;
    int m_programs = 0;
};

TEST_F(HapConverterTest, SuccessReplacesTheFinalFileAndLeavesNoTemporary)
{
    HapConverter converter;
    converter.setEncoderProgramForTest(fakeProgram(writesAndSucceeds));
    QSignalSpy finished(&converter, &HapConverter::finished);
    QSignalSpy progress(&converter, &HapConverter::progress);
    const QString src = file(QStringLiteral("clip.mov"), "source");
    const QString out = file(QStringLiteral("clip_hap.mov"), "old");

    converter.convertTo(QStringLiteral("file://") + src, QStringLiteral("hap"), 1.0, out);
    ASSERT_EQ(converter.activeJobs(), 1);
    const QString temp = converter.tempPathsForTest(src).value(0);
    EXPECT_TRUE(QRegularExpression(QRegularExpression::escape(m_dir.path()) +
                                   "/clip_hap\\.\\d{13}\\.part\\.mov$")
                    .match(temp)
                    .hasMatch())
        << temp.toStdString();
    ASSERT_TRUE(waitFor([&] { return finished.size() == 1; }));

    EXPECT_EQ(finished[0][0].toString(), src);
    EXPECT_EQ(finished[0][1].toString(), out);
    EXPECT_TRUE(finished[0][2].toBool());
    EXPECT_EQ(contentOf(out), "new\n");
    EXPECT_TRUE(partFiles().isEmpty());
    EXPECT_EQ(contentOf(src), "source");
    EXPECT_EQ(converter.activeJobs(), 0);
    // One progress for the out_time line, none for N/A, then the closing (1, 0).
    ASSERT_EQ(progress.size(), 2);
    EXPECT_DOUBLE_EQ(progress[0][1].toDouble(), 0.5);
    EXPECT_DOUBLE_EQ(progress[1][1].toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(progress[1][2].toDouble(), 0.0);
}

TEST_F(HapConverterTest, FailuresKeepTheFinalFileRemoveTemporariesAndSayWhy)
{
    struct Case {
        const char *name;
        QByteArray script;
        const char *error;
    };
    const Case cases[] = {
        {"full disk", diskFills, "the disk is full"},
        {"exit 0 without output", succeedsWithoutOutput,
         "ffmpeg stopped (exit 0) without saying why"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HapConverter converter;
        converter.setEncoderProgramForTest(fakeProgram(c.script));
        QSignalSpy finished(&converter, &HapConverter::finished);
        const QString src = file(QStringLiteral("clip.mov"), "source");
        const QString out = file(QStringLiteral("clip_hap.mov"), "old");
        converter.convertTo(src, QStringLiteral("hap"), 1.0, out);
        ASSERT_TRUE(waitFor([&] { return finished.size() == 1; }));
        EXPECT_FALSE(finished[0][2].toBool());
        EXPECT_EQ(converter.lastError(src), QLatin1String(c.error));
        EXPECT_EQ(contentOf(out), "old");
        EXPECT_TRUE(partFiles().isEmpty());
    }
}

TEST_F(HapConverterTest, StoppedJobsEndOnceAsStopped)
{
    struct Case {
        const char *name;
        bool cancel;
    };
    for (const Case c : {Case{"cancel", true}, Case{"watchdog", false}}) {
        SCOPED_TRACE(c.name);
        HapConverter converter;
        converter.setEncoderProgramForTest(fakeProgram(hangsAfterWriting));
        if (!c.cancel)
            converter.setWatchdogMsForTest(200);
        QSignalSpy finished(&converter, &HapConverter::finished);
        const QString src = file(QStringLiteral("clip.mov"), "source");
        const QString out = file(QStringLiteral("clip_hap.mov"), "old");
        converter.convertTo(src, QStringLiteral("hap"), 1.0, out);
        const QString temp = converter.tempPathsForTest(src).value(0);
        ASSERT_TRUE(waitFor([&] { return QFile::exists(temp); }));
        if (c.cancel)
            converter.cancel(QStringLiteral("file://") + src);
        ASSERT_TRUE(waitFor([&] { return finished.size() == 1; }));
        // The killed process's own end comes later and must not report a second time.
        QCoreApplication::processEvents();
        EXPECT_EQ(finished.size(), 1);
        EXPECT_FALSE(finished[0][2].toBool());
        EXPECT_EQ(converter.lastError(src), QStringLiteral("the conversion was stopped"));
        EXPECT_EQ(contentOf(out), "old");
        EXPECT_TRUE(partFiles().isEmpty());
    }
}

TEST_F(HapConverterTest, AdmissionRefusesCompetingJobs)
{
    HapConverter converter;
    converter.setEncoderProgramForTest(fakeProgram("exec cat > /dev/null"));
    QSignalSpy finished(&converter, &HapConverter::finished);
    const QString a = file(QStringLiteral("a.mov"), "a");
    const QString b = file(QStringLiteral("b.mov"), "b");
    const QString out = m_dir.filePath(QStringLiteral("same_hap.mov"));

    converter.convertTo(a, QStringLiteral("hap"), 1.0, out);
    // The same request again is silently the running job.
    converter.convertTo(a, QStringLiteral("hap"), 1.0, out);
    EXPECT_EQ(finished.size(), 0);
    // The same source into another output or format is refused at once, without an error entry.
    converter.convertTo(a, QStringLiteral("hap_q"), 1.0, out);
    ASSERT_EQ(finished.size(), 1);
    EXPECT_FALSE(finished[0][2].toBool());
    EXPECT_TRUE(converter.lastError(a).isEmpty());
    // Another source into the same name, spelled in other letter case.
    converter.convertTo(b, QStringLiteral("hap"), 1.0,
                        m_dir.filePath(QStringLiteral("SAME_HAP.mov")));
    ASSERT_EQ(finished.size(), 2);
    EXPECT_EQ(finished[1][0].toString(), b);
    EXPECT_EQ(converter.lastError(b),
              QStringLiteral("another file is already being converted to this name"));
    EXPECT_EQ(converter.activeJobs(), 1);

    converter.cancel(a);
    ASSERT_TRUE(waitFor([&] { return finished.size() == 3; }));
    EXPECT_EQ(finished[2][0].toString(), a);
}

TEST_F(HapConverterTest, AnEncoderThatCannotStartIsReported)
{
    HapConverter converter;
    converter.setEncoderProgramForTest(m_dir.filePath(QStringLiteral("no-such-encoder")));
    QSignalSpy finished(&converter, &HapConverter::finished);
    const QString src = file(QStringLiteral("clip.mov"), "source");
    converter.convertTo(src, QStringLiteral("hap"), 1.0, m_dir.filePath(QStringLiteral("out.mov")));
    ASSERT_TRUE(waitFor([&] { return finished.size() == 1; }));
    EXPECT_EQ(converter.lastError(src), QStringLiteral("ffmpeg could not be started"));
    EXPECT_EQ(converter.activeJobs(), 0);
}

class ScriptedFeed : public HapFrameFeed
{
public:
    ScriptedFeed(int frames, bool failAtEnd) : m_left(frames), m_failAtEnd(failAtEnd)
    {
        width = 4;
        height = 2;
        rate = QStringLiteral("25/1");
    }
    FeedStep nextFrame(QByteArray &frame) override
    {
        if (m_left > 0) {
            --m_left;
            frame = QByteArray(width * height * 4, char(m_left));
            return FrameReady;
        }
        return m_failAtEnd ? FeedFailed : EndOfStream;
    }
    QString errorText() const override { return QStringLiteral("a frame could not be converted"); }

private:
    int m_left;
    bool m_failAtEnd;
};

TEST_F(HapConverterTest, AFeedWritesEveryFrameThenClosesTheEncodersInput)
{
    hapFeedFactory() = [](const QString &) { return std::make_unique<ScriptedFeed>(3, false); };
    HapConverter converter;
    converter.setEncoderProgramForTest(fakeProgram(copiesInput));
    QSignalSpy finished(&converter, &HapConverter::finished);
    const QString src = file(QStringLiteral("ycgco.mkv"), "source");
    const QString out = m_dir.filePath(QStringLiteral("ycgco_hap.mov"));
    converter.convertTo(src, QStringLiteral("hap_alpha"), 1.0, out, 0,
                        {QStringLiteral("-ignored")});
    ASSERT_TRUE(waitFor([&] { return finished.size() == 1; }));
    EXPECT_TRUE(finished[0][2].toBool());
    EXPECT_EQ(contentOf(out).size(), 3 * 4 * 2 * 4);
}

TEST_F(HapConverterTest, AFailingFeedStopsTheJob)
{
    hapFeedFactory() = [](const QString &) { return std::make_unique<ScriptedFeed>(1, true); };
    HapConverter converter;
    converter.setEncoderProgramForTest(fakeProgram(copiesInput));
    QSignalSpy finished(&converter, &HapConverter::finished);
    const QString src = file(QStringLiteral("ycgco.mkv"), "source");
    const QString out = file(QStringLiteral("ycgco_hap.mov"), "old");
    converter.convertTo(src, QStringLiteral("hap"), 1.0, out);
    ASSERT_TRUE(waitFor([&] { return finished.size() == 1; }));
    EXPECT_FALSE(finished[0][2].toBool());
    EXPECT_EQ(converter.lastError(src), QStringLiteral("the conversion was stopped"));
    EXPECT_EQ(contentOf(out), "old");
    EXPECT_TRUE(partFiles().isEmpty());
}

TEST_F(HapConverterTest, SplitRefusalsWriteNothing)
{
    HapConverter converter;
    converter.setEncoderProgramForTest(fakeProgram(writesAndSucceeds));
    QSignalSpy finished(&converter, &HapConverter::finished);
    const QString src = file(QStringLiteral("pano.mov"), "source");
    const QString dir = m_dir.filePath(QStringLiteral("pano_split"));
    const QVariantMap good{
        {"file", "LEFT"}, {"w", 160}, {"h", 360}, {"cropW", 160}, {"cropH", 360}};
    QVariantMap odd = good;
    odd["file"] = "MID";
    odd["w"] = 203;

    converter.splitTo(src, QStringLiteral("hap"), 1.0, {}, dir);
    EXPECT_EQ(converter.lastError(src), QStringLiteral("there is nothing to split"));
    converter.splitTo(src, QStringLiteral("hap"), 1.0, {good, odd}, dir);
    EXPECT_EQ(converter.lastError(src), QStringLiteral("the piece MID has a wrong size"));
    ASSERT_EQ(finished.size(), 2);
    EXPECT_FALSE(finished[1][2].toBool());
    EXPECT_EQ(finished[1][1].toString(), dir);
    EXPECT_TRUE(QDir(dir).isEmpty());
    EXPECT_EQ(converter.activeJobs(), 0);
}

TEST_F(HapConverterTest, SplittingAMissingSourceNamesTheFile)
{
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty())
        GTEST_SKIP() << "no ffmpeg program";
    HapConverter converter;
    converter.setEncoderProgramForTest(ffmpeg);
    QSignalSpy finished(&converter, &HapConverter::finished);
    const QString src = m_dir.filePath(QStringLiteral("gone.mov"));
    const QVariantMap piece{
        {"file", "LEFT"}, {"w", 160}, {"h", 360}, {"cropW", 160}, {"cropH", 360}};
    converter.splitToFolder(src, QStringLiteral("hap"), 1.0, {piece}, QString(), true);
    ASSERT_TRUE(waitFor([&] { return finished.size() == 1; }, 30000));
    EXPECT_FALSE(finished[0][2].toBool());
    EXPECT_TRUE(converter.lastError(src).contains(QStringLiteral("gone.mov")))
        << converter.lastError(src).toStdString();
    EXPECT_TRUE(QDir(m_dir.filePath(QStringLiteral("gone"))).isEmpty());
}

TEST_F(HapConverterTest, SettingsAreBounded)
{
    HapConverter converter;
    struct Case {
        int given, stored;
    };
    for (const Case c : {Case{3, 5}, Case{80, 50}, Case{5, 5}, Case{6, 6}, Case{20, 20}}) {
        converter.setH264Mbps(c.given);
        EXPECT_EQ(converter.h264Mbps(), c.stored) << c.given;
    }
    // Linux has no hardware encoder to probe: one answer for the whole process.
    EXPECT_FALSE(converter.h264Hardware());
    EXPECT_FALSE(converter.h264Hardware());
}

} // namespace

namespace
{

// Run by fulldisk.sh with ZM_FULLDISK_DIR on a 64 KiB tmpfs: the real encoder runs out of room.
TEST_F(HapConverterTest, AFullDiskLeavesTheFinalFileAlone)
{
    const QString full = qEnvironmentVariable("ZM_FULLDISK_DIR");
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (full.isEmpty() || ffmpeg.isEmpty())
        GTEST_SKIP() << "runs through fulldisk.sh, with the ffmpeg program";
    const QString src = m_dir.filePath(QStringLiteral("big.mov"));
    QProcess make;
    make.start(ffmpeg, {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                        "testsrc2=size=640x360:rate=25:duration=2", "-c:v", "libx264", "-pix_fmt",
                        "yuv420p", "-y", src});
    ASSERT_TRUE(make.waitForFinished(60000));
    const QString out = QDir(full).filePath(QStringLiteral("big_hap.mov"));
    {
        QFile old(out);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    HapConverter converter;
    converter.setEncoderProgramForTest(ffmpeg);
    QSignalSpy finished(&converter, &HapConverter::finished);
    converter.convertTo(src, QStringLiteral("hap"), 2.0, out);
    ASSERT_TRUE(waitFor([&] { return finished.size() == 1; }, 60000));
    EXPECT_FALSE(finished[0][2].toBool());
    EXPECT_EQ(converter.lastError(src), QStringLiteral("the disk is full"));
    EXPECT_EQ(contentOf(out), "old");
    EXPECT_EQ(QDir(full).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("big_hap.mov")});
}

} // namespace

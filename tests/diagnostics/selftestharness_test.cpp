#include "diagnostics/selftestharness.h"
#include "logcapture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <gtest/gtest.h>

#include <array>
#include <memory>

TEST(ClaimPrinter, PrintsOkAndFailLinesAndCountsOnlyFailures)
{
    int failures = 0;
    const ClaimPrinter claim("atlas", failures);
    LogCapture log;
    claim(true, "a still solid is still redrawn");
    claim(false, "SETUP: the engine started");
    claim(true, QString::fromUtf8("the title reads \"Grüße – ✓\""));
    claim(false, QString::fromUtf8("CONTROL: a judge that tells 50% from 51% ≠ pass-all"));
    EXPECT_EQ(failures, 2);
    EXPECT_EQ(claim.failures(), 2);
    EXPECT_EQ(
        log.messages(),
        (QStringList{"[atlas]   ok: a still solid is still redrawn",
                     "[atlas] FAIL: SETUP: the engine started",
                     QString::fromUtf8("[atlas]   ok: the title reads \"Grüße – ✓\""),
                     QString::fromUtf8(
                         "[atlas] FAIL: CONTROL: a judge that tells 50% from 51% ≠ pass-all")}));
}

TEST(ClaimPrinter, OtherFormsKeepTheirOwnWording)
{
    int failures = 0;
    const ClaimPrinter whole("[freezetest]   ok: %s", "[freezetest] FAIL: %s", failures);
    const ClaimPrinter older = ClaimPrinter::wordFirst("[selftest] decksrctest %s: %s", failures);
    const ClaimPrinter percentTag("50%", failures);
    LogCapture log;
    EXPECT_TRUE(whole.failOnly(true, "not printed"));
    EXPECT_FALSE(whole.failOnly(false, "the output froze"));
    older(true, "device list read");
    older(false, "frame arrived");
    percentTag(true, "tag kept");
    EXPECT_EQ(failures, 2);
    EXPECT_EQ(log.messages(),
              (QStringList{"[freezetest] FAIL: the output froze",
                           "[selftest] decksrctest OK  : device list read",
                           "[selftest] decksrctest FAIL: frame arrived", "[50%]   ok: tag kept"}));
}

TEST(Verdict, GreenOnlyWithoutFailuresAndExitCodeFollows)
{
    int failures = 0;
    const ClaimPrinter claim("savetest", failures);
    LogCapture log;
    EXPECT_EQ(reportVerdict("[selftest] SAVETEST %s (%d failures)", failures), 0);
    claim(false, "SETUP: a temporary folder exists");
    EXPECT_EQ(reportVerdict("[freezetest] FREEZETEST: %s (%d failed)", failures), 1);
    EXPECT_EQ(log.messages(), (QStringList{"[selftest] SAVETEST GREEN (0 failures)",
                                           "[savetest] FAIL: SETUP: a temporary folder exists",
                                           "[freezetest] FREEZETEST: RED (1 failed)"}));
    EXPECT_STREQ(verdictWord(3), "RED");
    EXPECT_EQ(verdictExitCode(3), 1);
}

TEST(SelfTestLog, WritesTheLogAndTheOpenReport)
{
    QString reportText;
    QTextStream report(&reportText);
    LogCapture log;
    setSelfTestReportStream(&report);
    selfTestLog(QString::fromUtf8("ZOMO SELFTEST — headless engine soak"));
    setSelfTestReportStream(nullptr);
    selfTestLog("VERDICT: RED");
    EXPECT_EQ(reportText, QString::fromUtf8("ZOMO SELFTEST — headless engine soak\n"));
    EXPECT_EQ(log.messages(),
              (QStringList{QString::fromUtf8("[selftest] ZOMO SELFTEST — headless engine soak"),
                           "[selftest] VERDICT: RED"}));
}

TEST(ColorNear, ToleranceIsInclusivePerChannel)
{
    struct Case {
        QColor color;
        int tolerance;
        bool near;
    };
    const Case cases[] = {
        {QColor(100, 150, 200), 0, true},  {QColor(101, 150, 200), 0, false},
        {QColor(100, 150, 199), 0, false}, {QColor(104, 146, 204), 4, true},
        {QColor(105, 150, 200), 4, false}, {QColor(100, 145, 200), 4, false},
        {QColor(100, 150, 205), 4, false}, {QColor(0, 0, 0), 255, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(colorNear(c.color, 100, 150, 200, c.tolerance), c.near)
            << qPrintable(c.color.name());
}

TEST(Fixtures, NeutralLayerAndSolidLayer)
{
    const QList<double> layer = defaultPackedLayers();
    ASSERT_EQ(layer.size(), 34);
    QList<double> expected(34, 0.0);
    expected[2] = expected[3] = expected[4] = 100; // sx, sy, op
    expected[9] = 1;                               // vis
    expected[14] = -1;                             // no effect
    expected[16] = 1;                              // normal speed
    EXPECT_EQ(layer, expected);

    const QVariantMap solid = makeSolidTestLayer("blur");
    EXPECT_EQ(solid.size(), 16);
    EXPECT_EQ(solid.value("src").toString(), QStringLiteral("solid://#FF0000"));
    EXPECT_EQ(solid.value("fx").toString(), QStringLiteral("blur"));
    EXPECT_EQ(solid.value("speed").typeId(), QMetaType::Double);
    EXPECT_EQ(solid.value("speed").toDouble(), 100.0);
    EXPECT_EQ(solid.value("vis").typeId(), QMetaType::Bool);
    EXPECT_EQ(solid.value("loop"), QVariant(false));
}

TEST(Fixtures, PumpingDeliversTimersAndQueuedSignalsAndCountsEmissions)
{
    int timeouts = 0;
    int renames = 0;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, countingSlotImpl(timeouts));
    QObject sender;
    QObject::connect(&sender, &QObject::objectNameChanged, &sender, countingSlotImpl(renames),
                     Qt::QueuedConnection);
    timer.start();
    sender.setObjectName("one");
    sender.setObjectName("two");
    EXPECT_EQ(renames, 0);
    pumpEventsFor(60);
    EXPECT_EQ(renames, 2);
    EXPECT_GE(timeouts, 2);
}

TEST(Fixtures, RecordersKeepWhatTheSignalsCarried)
{
    QHash<QString, NameRecord> names;
    auto name = nameRecorder(names);
    name("piece_1", "first", false);
    name("piece_1", "second", true);
    name("piece_2", "only", false);
    EXPECT_EQ(names.value("piece_1").emissions, 2);
    EXPECT_TRUE(names.value("piece_1").lastFlag);
    EXPECT_EQ(names.value("piece_1").lastText, QStringLiteral("second"));
    EXPECT_EQ(names.value("piece_2").emissions, 1);

    ResultCatch result;
    resultCatcher(result)(true, "sent");
    EXPECT_TRUE(result.done && result.ok);
    EXPECT_EQ(result.text, QStringLiteral("sent"));

    QList<RecordedRow> rows;
    auto row = rowRecorder(rows);
    row("a", 1, 2, 3);
    row("b", 4, 5, 6);
    EXPECT_EQ(rows, (QList<RecordedRow>{{"a", 1, 2, 3}, {"b", 4, 5, 6}}));

    FinishCatch finish;
    finishCatcher(finish)(false, "disk full", qint64(1) << 40);
    EXPECT_TRUE(finish.done);
    EXPECT_FALSE(finish.ok);
    EXPECT_EQ(finish.value, qint64(1) << 40);
}

TEST(Fixtures, ShaderConstantFillerLeavesTheCallersSlots)
{
    std::array<float, 32> block;
    block.fill(-1.0f);
    shaderConstantFiller(0.25f, 0.75f)(block);
    const std::array<float, 32> expected = {
        70,    1,     0.45f, 0.25f, -1, -1, -1, -1, -1,   -1,   -1, -1, 0.18f, 1,  0.55f, 0.75f,
        0.55f, 0.22f, 1,     0.72f, 0,  0,  0,  0,  0.5f, 0.6f, 1,  0,  -1,    -1, -1,    -1};
    EXPECT_EQ(block, expected);

    std::array<float, 27> tooShort;
    tooShort.fill(-1.0f);
    shaderConstantFiller(0.25f, 0.75f)(tooShort);
    EXPECT_EQ(tooShort[0], -1.0f);
}

namespace
{

// Clips made once for the media probes; nothing binary lives in the source tree.
class MediaProbeTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_ffmpeg = ffmpegProgramPath();
        if (s_ffmpeg.isEmpty())
            return;
        s_dir = std::make_unique<QTemporaryDir>();
        const QString testsrc = "testsrc=size=64x36:rate=25";
        s_made = make({"-f", "lavfi", "-i", testsrc, "-t", "2", "-c:v", "libx264", "-pix_fmt",
                       "yuv420p", clip("video.mp4")}) &&
                 make({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "aac",
                       clip("audio.m4a")})
                 // A raw MJPEG stream knows no average rate, only its base rate, and no duration.
                 && make({"-f", "lavfi", "-i", testsrc, "-t", "1", "-c:v", "mjpeg", "-f", "mjpeg",
                          clip("video.mjpeg")});
    }
    static void TearDownTestSuite() { s_dir.reset(); }

    void SetUp() override
    {
        if (s_ffmpeg.isEmpty())
            GTEST_SKIP() << "ffmpeg is not installed";
        ASSERT_TRUE(s_made) << "ffmpeg could not make the test clips";
    }

    static QString clip(const QString &name) { return s_dir->filePath(name); }

    static bool make(QStringList args)
    {
        args.prepend("-y");
        args = QStringList{"-hide_banner", "-loglevel", "error"} + args;
        QProcess ffmpeg;
        ffmpeg.start(s_ffmpeg, args);
        return ffmpeg.waitForFinished(30000) && ffmpeg.exitStatus() == QProcess::NormalExit &&
               ffmpeg.exitCode() == 0;
    }

    static inline QString s_ffmpeg;
    static inline std::unique_ptr<QTemporaryDir> s_dir;
    static inline bool s_made = false;
};

} // namespace

TEST_F(MediaProbeTest, VideoClipGivesItsRateSizeAndDuration)
{
    MediaFileProbe probe;
    ASSERT_TRUE(probeMediaFile(clip("video.mp4"), probe));
    EXPECT_DOUBLE_EQ(probe.fps, 25.0);
    EXPECT_NEAR(probe.durationSec, 2.0, 0.05);
    EXPECT_EQ(probe.width, 64);
    EXPECT_EQ(probe.height, 36);
}

TEST_F(MediaProbeTest, MissingAverageRateFallsBackToTheBaseRate)
{
    MediaFileProbe probe;
    ASSERT_TRUE(probeMediaFile(clip("video.mjpeg"), probe));
    EXPECT_DOUBLE_EQ(probe.fps, 25.0);
    EXPECT_EQ(probe.durationSec, 0.0);
    EXPECT_EQ(probe.width, 64);
}

TEST_F(MediaProbeTest, NoVideoNoFile)
{
    MediaFileProbe probe;
    EXPECT_FALSE(probeMediaFile(clip("audio.m4a"), probe));
    EXPECT_FALSE(probeMediaFile(clip("absent.mp4"), probe));
}

TEST_F(MediaProbeTest, ProgramReportsCodecAndSizeOfTheFirstVideoStream)
{
    EXPECT_EQ(probeVideoInfo(s_ffmpeg, clip("video.mp4")), QStringLiteral("h264 64x36"));
    EXPECT_EQ(probeVideoInfo(s_ffmpeg, clip("audio.m4a")), QStringLiteral("?"));
    EXPECT_EQ(probeVideoInfo(s_dir->filePath("no-ffmpeg-here"), clip("video.mp4")),
              QStringLiteral("?"));
}

TEST(FfmpegProgram, MissingProgramIsAFailedClaim)
{
    if (QFileInfo::exists(QCoreApplication::applicationDirPath() + "/ffmpeg"))
        GTEST_SKIP() << "an ffmpeg lies beside the program";
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", "/nonexistent");
    int failures = 0;
    LogCapture log;
    const QString found = requireFfmpeg(ClaimPrinter("conformtest", failures));
    qputenv("PATH", path);
    EXPECT_TRUE(found.isEmpty());
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(log.messages(),
              QStringList{"[conformtest] FAIL: ffmpeg is not next to the app or on PATH"});
}

TEST(HttpStatus, ReadsTheThreeBytesAfterTheFirstBlank)
{
    const struct {
        QByteArray answer;
        int status;
    } rows[] = {
        {"HTTP/1.1 101 Switching Protocols\r\n", 101},
        {"HTTP/1.1 404 Not Found", 404},
        {"HTTP/1.1 200", 200},
        {"", 0},
        {"HTTP/1.1", 0},
        {" 200 OK", 0},
        {"HTTP/1.1 abc", 0},
    };
    for (const auto &r : rows)
        EXPECT_EQ(httpStatusOf(r.answer), r.status) << r.answer.constData();
}

TEST(Fixtures, WaitingWithEventsDeliversTimersAndLastsItsInterval)
{
    if (!QCoreApplication::instance())
        GTEST_SKIP() << "needs the application object of the media tests";
    int fired = 0;
    QTimer::singleShot(10, [&] { ++fired; });
    QElapsedTimer clock;
    clock.start();
    waitWithEvents(60);
    EXPECT_EQ(fired, 1);
    EXPECT_GE(clock.elapsed(), 59);
}

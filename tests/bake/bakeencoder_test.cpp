#include "baketestapp.h"
#include "bake/bakeaudio.h"
#include "bake/bakeencoder.h"
#include "bake/bakejob.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace
{

class BakeEncoderTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ensureBakeTestApp(); }

    // A stand-in encoder: a shell script with the given body.
    QString fakeProgram(const QString &name, const QByteArray &body)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return QString();
        f.write("#!/bin/sh\n" + body + "\n");
        f.close();
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
        return path;
    }

    static QString ffmpeg() { return QStandardPaths::findExecutable(QStringLiteral("ffmpeg")); }

    // "codec,width,height,frames" of the first video stream, as ffprobe counts them.
    static QString probeVideo(const QString &path)
    {
        QProcess p;
        p.start(QStandardPaths::findExecutable(QStringLiteral("ffprobe")),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                 QStringLiteral("-select_streams"), QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                 QStringLiteral("stream=codec_name,width,height,nb_read_frames"), QStringLiteral("-of"),
                 QStringLiteral("csv=p=0"), path});
        p.waitForFinished(20000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    QTemporaryDir m_dir;
};

QStringList inputPart(const QString &size, const QString &fps)
{
    return {"-hide_banner", "-loglevel", "error", "-nostats", "-y", "-f", "rawvideo", "-pix_fmt", "rgba",
            "-s", size, "-r", fps, "-i", "pipe:0"};
}

BakePiece piece(const QString &path, int x, int y, int w, int h, int cropW, int cropH)
{
    BakePiece p;
    p.path = path;
    p.x = x;
    p.y = y;
    p.w = w;
    p.h = h;
    p.cropW = cropW;
    p.cropH = cropH;
    return p;
}

TEST_F(BakeEncoderTest, FrameRatesAreWrittenShort)
{
    const struct {
        double fps;
        const char *text;
    } cases[] = {{25.0, "25"},         {29.97, "29.97"}, {24000.0 / 1001.0, "23.976"},
                 {60000.0 / 1001.0, "59.9401"}, {50.0, "50"},      {12.5, "12.5"},
                 {1e7, "1e+07"}};
    for (const auto &c : cases)
        EXPECT_EQ(BakeEncoder::fpsText(c.fps), QLatin1String(c.text)) << c.fps;
}

TEST_F(BakeEncoderTest, ArgumentListsOfNormalAndSplitBakes)
{
    const QString hapTail1919 = QStringLiteral("pad=ceil(iw/4)*4:ceil(ih/4)*4");
    const struct {
        const char *name;
        std::function<void(BakeJob &)> setUp;
        QString tempWav;
        QString size;
        QStringList rest; // everything after the input part
    } cases[] = {
        {"hap_q 1919x1081 is padded to multiples of 4",
         [](BakeJob &j) { j.w = 1919, j.h = 1081, j.hapFmt = "hap_q"; },
         {},
         "1919x1081",
         {"-c:v", "hap", "-format", "hap_q", "-chunks", "16", "-vf", hapTail1919, "/out/a.mov"}},
        {"a job without a format is HAP Q",
         [](BakeJob &j) { j.hapFmt.clear(); },
         {},
         "1920x1080",
         {"-c:v", "hap", "-format", "hap_q", "-chunks", "16", "-vf", hapTail1919, "/out/a.mov"}},
        {"hap_alpha with sound carries 16-bit PCM",
         [](BakeJob &j) { j.hapFmt = "hap_alpha"; },
         "/out/a.mov.tmp.wav",
         "1920x1080",
         {"-i", "/out/a.mov.tmp.wav", "-c:v", "hap", "-format", "hap_alpha", "-chunks", "16", "-vf",
          hapTail1919, "-c:a", "pcm_s16le", "-shortest", "/out/a.mov"}},
        {"h264 3840x2160 under a 1920 cap",
         [](BakeJob &j) { j.w = 3840, j.h = 2160, j.hapFmt = "h264", j.prevMaxW = 1920; },
         {},
         "3840x2160",
         {"-c:v", "libx264", "-b:v", "6000k", "-vf", "scale=1920:1080,format=nv12", "/out/a.mov"}},
        {"h264 3840x2160 without a cap",
         [](BakeJob &j) { j.w = 3840, j.h = 2160, j.hapFmt = "h264", j.prevMaxW = 0; },
         {},
         "3840x2160",
         {"-c:v", "libx264", "-b:v", "6000k", "-vf", "scale=3840:2160,format=nv12", "/out/a.mov"}},
        {"h264 odd sides are made even",
         [](BakeJob &j) { j.w = 1001, j.h = 601, j.hapFmt = "h264"; },
         {},
         "1001x601",
         {"-c:v", "libx264", "-b:v", "6000k", "-vf", "scale=1000:600,format=nv12", "/out/a.mov"}},
        {"h264 capped height rounds, then becomes even",
         [](BakeJob &j) { j.w = 2000, j.h = 1001, j.hapFmt = "h264"; },
         {},
         "2000x1001",
         {"-c:v", "libx264", "-b:v", "6000k", "-vf", "scale=1920:960,format=nv12", "/out/a.mov"}},
        {"h264 of one pixel is raised to 2x2",
         [](BakeJob &j) { j.w = 1, j.h = 1, j.hapFmt = "h264"; },
         {},
         "1x1",
         {"-c:v", "libx264", "-b:v", "6000k", "-vf", "scale=2:2,format=nv12", "/out/a.mov"}},
        {"h264 at 8000 kbit/s with AAC sound",
         [](BakeJob &j) { j.hapFmt = "h264", j.prevKbps = 8000; },
         "/t.wav",
         "1920x1080",
         {"-i", "/t.wav", "-c:v", "libx264", "-b:v", "8000k", "-vf", "scale=1920:1080,format=nv12", "-c:a",
          "aac", "-b:a", "192k", "-shortest", "/out/a.mov"}},
        {"split: crop alone, crop with pad, then the draft; no WAV",
         [](BakeJob &j) {
             j.w = 3840, j.h = 1080, j.hapFmt = "hap";
             j.pieces = {piece("/out/L.mov", 0, 0, 1920, 1080, 1920, 1080),
                         piece("/out/R.mov", 1920, 0, 1920, 1088, 1920, 1080)};
             j.draftPath = "/out/draft.mov", j.draftW = 960, j.draftH = 272;
         },
         "/out/show.wav.tmp.wav",
         "3840x1080",
         {"-map", "0:v:0", "-c:v", "hap", "-format", "hap", "-chunks", "16", "-vf", "crop=1920:1080:0:0:exact=1",
          "/out/L.mov", "-map", "0:v:0", "-c:v", "hap", "-format", "hap", "-chunks", "16", "-vf",
          "crop=1920:1080:1920:0:exact=1,pad=1920:1088:0:0", "/out/R.mov", "-map", "0:v:0", "-c:v", "hap",
          "-format", "hap", "-chunks", "8", "-vf", "scale=960:272:flags=area", "/out/draft.mov"}},
        {"split without a draft, pad when only the width is short",
         [](BakeJob &j) {
             j.w = 1000, j.h = 600, j.hapFmt = "hap_q";
             j.pieces = {piece("/out/A.mov", 10, 20, 504, 300, 500, 300)};
         },
         {},
         "1000x600",
         {"-map", "0:v:0", "-c:v", "hap", "-format", "hap_q", "-chunks", "16", "-vf",
          "crop=500:300:10:20:exact=1,pad=504:300:0:0", "/out/A.mov"}},
    };
    for (const auto &c : cases) {
        BakeJob job;
        job.outPath = "/out/a.mov";
        job.hapFmt = "hap_q";
        c.setUp(job);
        EXPECT_EQ(BakeEncoder::bakeArguments(job, c.tempWav), inputPart(c.size, "25") + c.rest) << c.name;
    }
}

TEST_F(BakeEncoderTest, TheFrameRateGoesIntoTheInputPart)
{
    BakeJob job;
    job.fps = 30000.0 / 1001.0;
    job.outPath = "/o.mov";
    job.hapFmt = "hap";
    EXPECT_EQ(BakeEncoder::bakeArguments(job, {}).mid(0, 15), inputPart("1920x1080", "29.97"));
}

TEST_F(BakeEncoderTest, LiveRecordingArguments)
{
    EXPECT_EQ(BakeEncoder::liveRecordArguments(true, 1281, 721, 25.0, "/rec/cam.mp4"),
              QStringList({"-hide_banner", "-loglevel", "error", "-nostats", "-y", "-f", "rawvideo", "-pix_fmt",
                           "uyvy422", "-s", "1281x721", "-r", "25", "-i", "pipe:0", "-c:v", "libx264", "-preset",
                           "ultrafast", "-b:v",
                           "30000k", "-vf", "scale=1280:720,format=nv12", "/rec/cam.mp4"}));
    const QStringList rgba = BakeEncoder::liveRecordArguments(false, 1920, 1080, 29.97, "/rec/b.mp4");
    EXPECT_EQ(rgba.at(8), "rgba");
    EXPECT_EQ(rgba.at(12), "29.97");
    EXPECT_EQ(rgba.at(22), "scale=1920:1080,format=nv12");
}

TEST_F(BakeEncoderTest, ProgramPathFallsBackToThePath)
{
    // No encoder sits beside the test binary, so the one on PATH is taken.
    if (QFileInfo(QCoreApplication::applicationDirPath() + "/ffmpeg").isExecutable())
        GTEST_SKIP() << "an ffmpeg lies beside the test binary";
    if (ffmpeg().isEmpty())
        EXPECT_EQ(BakeEncoder::encoderProgramPath(), QCoreApplication::applicationDirPath() + "/ffmpeg");
    else
        EXPECT_EQ(BakeEncoder::encoderProgramPath(), ffmpeg());
}

TEST_F(BakeEncoderTest, AMissingProgramDoesNotStart)
{
    BakeEncoder encoder;
    EXPECT_FALSE(encoder.start(m_dir.filePath("nothing-here/ffmpeg"), {}));
    EXPECT_FALSE(encoder.running());
    const uchar row[4] = {};
    EXPECT_FALSE(encoder.writeFrame(row, 4, 4, 1));
}

TEST_F(BakeEncoderTest, AnErrorExitIsReportedWithTheEndOfItsErrorOutput)
{
    const QString program =
        fakeProgram("enc", "cat >/dev/null\necho 'Error while filtering: bad layout' >&2\nexit 1");
    BakeEncoder encoder;
    ASSERT_TRUE(encoder.start(program, {}));
    std::vector<uchar> frame(16 * 4 * 8, 0x55);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(encoder.writeFrame(frame.data(), 16 * 4, 16 * 4, 8));
    EXPECT_EQ(encoder.finish(), "bake: ffmpeg exit 1: Error while filtering: bad layout\n");
}

TEST_F(BakeEncoderTest, OnlyTheLast400BytesOfTheErrorOutputAreQuoted)
{
    const QString program =
        fakeProgram("chatty", "cat >/dev/null\nhead -c 1000 /dev/zero | tr '\\0' x >&2\necho END >&2\nexit 7");
    BakeEncoder encoder;
    ASSERT_TRUE(encoder.start(program, {}));
    const QString text = encoder.finish();
    const QString prefix = "bake: ffmpeg exit 7: ";
    ASSERT_TRUE(text.startsWith(prefix)) << text.toStdString();
    EXPECT_EQ(text.size(), prefix.size() + 400);
    EXPECT_TRUE(text.endsWith("xxEND\n"));
}

TEST_F(BakeEncoderTest, AnEncoderThatDiesIsSeenWhileFeeding)
{
    const QString program = fakeProgram("dies", "echo 'Invalid frame size' >&2\nexit 3");
    BakeEncoder encoder;
    ASSERT_TRUE(encoder.start(program, {}));
    std::vector<uchar> frame(64 * 4 * 4, 1);
    bool stillRunning = true;
    for (QDeadlineTimer deadline(10000); stillRunning && !deadline.hasExpired();)
        stillRunning = encoder.writeFrame(frame.data(), 64 * 4, 64 * 4, 4);
    EXPECT_FALSE(stillRunning);
    EXPECT_EQ(encoder.tailText(), "Invalid frame size\n");
    EXPECT_EQ(encoder.finish(), "bake: ffmpeg exit 3: Invalid frame size\n");
}

TEST_F(BakeEncoderTest, AnEncoderThatNeverEndsIsKilled)
{
    const QString program = fakeProgram("stuck", "exec sleep 30");
    BakeEncoder encoder;
    ASSERT_TRUE(encoder.start(program, {}));
    encoder.setFinishTimeoutMsForTest(200);
    EXPECT_EQ(encoder.finish(), "bake: ffmpeg did not finish");
    EXPECT_FALSE(encoder.running());
}

TEST_F(BakeEncoderTest, RealHapEncodeOfThreeFrames)
{
    if (ffmpeg().isEmpty())
        GTEST_SKIP() << "the ffmpeg program is not on PATH";
    BakeJob job;
    job.w = 30;
    job.h = 18;
    job.hapFmt = "hap_q";
    job.outPath = m_dir.filePath("out.mov");
    BakeEncoder encoder;
    ASSERT_TRUE(encoder.start(BakeEncoder::encoderProgramPath(), BakeEncoder::bakeArguments(job, {})));
    // Rows sit further apart than their length, as in a mapped texture.
    const qsizetype rowBytes = 30 * 4;
    const qsizetype pitch = rowBytes + 24;
    std::vector<uchar> pixels(size_t(pitch) * 18, 0);
    for (int frame = 0; frame < 3; ++frame) {
        for (int y = 0; y < 18; ++y)
            for (int x = 0; x < 30; ++x) {
                uchar *px = pixels.data() + y * pitch + x * 4;
                px[0] = uchar(frame * 80), px[1] = uchar(x * 8), px[2] = uchar(y * 12), px[3] = 255;
            }
        ASSERT_TRUE(encoder.writeFrame(pixels.data(), pitch, rowBytes, 18));
    }
    EXPECT_EQ(encoder.finish(), QString());
    EXPECT_EQ(probeVideo(job.outPath), "hap,32,20,3");
}

TEST_F(BakeEncoderTest, RealH264EncodeWithSound)
{
    if (ffmpeg().isEmpty())
        GTEST_SKIP() << "the ffmpeg program is not on PATH";
    const QString wav = m_dir.filePath("out.mp4.tmp.wav");
    QString error;
    ASSERT_TRUE(mixBakeAudio({}, 0.12, 25.0, wav, &error, nullptr)) << error.toStdString();
    BakeJob job;
    job.w = 65;
    job.h = 37;
    job.hapFmt = "h264";
    job.outPath = m_dir.filePath("out.mp4");
    BakeEncoder encoder;
    ASSERT_TRUE(encoder.start(BakeEncoder::encoderProgramPath(), BakeEncoder::bakeArguments(job, wav)));
    std::vector<uchar> pixels(65 * 4 * 37, 200);
    for (int frame = 0; frame < 3; ++frame)
        ASSERT_TRUE(encoder.writeFrame(pixels.data(), 65 * 4, 65 * 4, 37));
    EXPECT_EQ(encoder.finish(), QString());
    EXPECT_EQ(probeVideo(job.outPath), "h264,64,36,3");
}

} // namespace

#include "bake/bakeaudio.h"
#include "platform/base/uniquefd.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVariantMap>
#include <QtEndian>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <limits>
#include <memory>

namespace
{

struct Wav {
    QByteArray header;
    std::vector<qint16> samples; // interleaved left, right
};

Wav readWav(const QString &path)
{
    QFile f(path);
    Wav wav;
    if (!f.open(QIODevice::ReadOnly))
        return wav;
    const QByteArray all = f.readAll();
    wav.header = all.left(44);
    for (qsizetype at = 44; at + 1 < all.size(); at += 2)
        wav.samples.push_back(qFromLittleEndian<qint16>(all.constData() + at));
    return wav;
}

quint32 le32(const QByteArray &b, int at)
{
    return qFromLittleEndian<quint32>(b.constData() + at);
}
quint16 le16(const QByteArray &b, int at)
{
    return qFromLittleEndian<quint16>(b.constData() + at);
}

QVariantMap clip(const QString &src, double start, double len, double sourceIn, const QVariantList &env = {})
{
    return {{"src", src}, {"start", start}, {"len", len}, {"sourceIn", sourceIn}, {"env", env}};
}

class BakeAudioTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_clips = std::make_unique<QTemporaryDir>();
        if (QStandardPaths::findExecutable("ffmpeg").isEmpty())
            return;
        // The value of every sample is its own time in the file divided by 8: a read sample
        // tells where in the file it came from.
        s_ramp = make("ramp.wav", {"-f", "lavfi", "-i", "aevalsrc=exprs='t/8|t/8':s=48000:d=6", "-c:a",
                                   "pcm_f32le"});
        s_half = make("half.wav", {"-f", "lavfi", "-i", "aevalsrc=exprs='0.5|0.5':s=48000:d=1", "-c:a",
                                   "pcm_f32le"});
        s_silentVideo = make("picture.mov", {"-f", "lavfi", "-i", "color=c=red:s=32x32:r=25:d=0.2", "-c:v",
                                             "mpeg4"});
        s_aacRamp = make("ramp.m4a", {"-f", "lavfi", "-i", "aevalsrc=exprs='t/8':s=44100:d=6", "-c:a", "aac",
                                      "-b:a", "192k"});
    }
    static void TearDownTestSuite() { s_clips.reset(); }

    void SetUp() override
    {
        if (s_ramp.isEmpty() || s_half.isEmpty() || s_silentVideo.isEmpty() || s_aacRamp.isEmpty())
            GTEST_SKIP() << "the ffmpeg program is not on PATH or could not make the clips";
    }

    static QString make(const QString &name, const QStringList &args)
    {
        const QString path = s_clips->filePath(name);
        QProcess p;
        p.start(QStandardPaths::findExecutable("ffmpeg"),
                QStringList{"-v", "error", "-y"} + args + QStringList{path});
        return p.waitForFinished(30000) && p.exitCode() == 0 ? path : QString();
    }

    static inline std::unique_ptr<QTemporaryDir> s_clips;
    static inline QString s_ramp, s_half, s_silentVideo, s_aacRamp;
    QTemporaryDir m_dir;
};

TEST(BakeAudioMath, TargetSampleRoundsEachProductHalvesAwayFromZero)
{
    const struct {
        double start, sourceIn, frameTime;
        qint64 i;
        int rate;
        qint64 expected;
    } cases[] = {
        {2.0, 1.0, 1.0, 0, 48000, 96000},  // the first sample of a clip lands on its start
        {2.0, 1.0, 1.5, 7, 48000, 120007},
        {0.25, 1.25, 0.75, 0, 2, 0},       // 0.5 -> 1, 1.5 -> 2, 2.5 -> 3
        {-0.25, 0.0, 0.0, 0, 2, -1},       // -0.5 -> -1
        {0.0, 0.0, 0.0, 5, 48000, 5},
        {0.0, 3.0, 0.5, 0, 48000, -120000}, // before sourceIn: a negative slot
    };
    for (const auto &c : cases)
        EXPECT_EQ(mixTargetSample(c.start, c.sourceIn, c.frameTime, c.i, c.rate), c.expected)
            << c.start << " " << c.sourceIn << " " << c.frameTime << " " << c.i;
}

TEST(BakeAudioWav, HeaderAndSampleConversion)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("s.wav");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> samples = {0.0f, 1.5f, -1.5f, 1.0f, -1.0f, 0.5f, -0.5f, 0.25f, nan, 1e-6f};
    QString error;
    ASSERT_TRUE(writeWav16(path, samples, 48000, &error)) << error.toStdString();
    const Wav wav = readWav(path);
    ASSERT_EQ(wav.header.size(), 44);
    EXPECT_EQ(wav.header.mid(0, 4), "RIFF");
    EXPECT_EQ(le32(wav.header, 4), 20u + 36u);
    EXPECT_EQ(wav.header.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(wav.header, 16), 16u);
    EXPECT_EQ(le16(wav.header, 20), 1);
    EXPECT_EQ(le16(wav.header, 22), 2);
    EXPECT_EQ(le32(wav.header, 24), 48000u);
    EXPECT_EQ(le32(wav.header, 28), 192000u);
    EXPECT_EQ(le16(wav.header, 32), 4);
    EXPECT_EQ(le16(wav.header, 34), 16);
    EXPECT_EQ(wav.header.mid(36, 4), "data");
    EXPECT_EQ(le32(wav.header, 40), 20u);
    // 0.5 x 32767 = 16383.5 rounds to the even 16384; NaN is silence.
    const std::vector<qint16> expected = {0, 32767, -32767, 32767, -32767, 16384, -16384, 8192, 0, 0};
    EXPECT_EQ(wav.samples, expected);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"s.wav"});
}

TEST(BakeAudioWav, ReplacesAnOldFileAndReportsAnUnwritableFolder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("s.wav");
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(1000, 'x'));
    old.close();
    QString error;
    ASSERT_TRUE(writeWav16(path, {0.1f, 0.2f}, 44100, &error));
    EXPECT_EQ(QFileInfo(path).size(), 48);
    EXPECT_EQ(le32(readWav(path).header, 24), 44100u);

    const QString nowhere = dir.filePath("missing/s.wav");
    EXPECT_FALSE(writeWav16(nowhere, {0.1f}, 48000, &error));
    EXPECT_EQ(error, "WAV: could not open " + nowhere);
}

TEST_F(BakeAudioTest, TenFramesAt25FpsGiveExactly76800DataBytes)
{
    const QString path = m_dir.filePath("mix.wav");
    QString error;
    ASSERT_TRUE(mixBakeAudio({}, 0.4, 25.0, path, &error, nullptr)) << error.toStdString();
    const Wav wav = readWav(path);
    EXPECT_EQ(le32(wav.header, 40), 76800u);
    EXPECT_EQ(QFileInfo(path).size(), 44 + 76800);
    EXPECT_EQ(wav.samples, std::vector<qint16>(38400, 0));
}

TEST_F(BakeAudioTest, TheMixIsAsLongAsTheFrames)
{
    // 0.41 s at 25 fps is 10 frames (0.4 s); 29.97 fps keeps 1001/30000 s per frame.
    const struct {
        double seconds, fps;
        quint32 dataBytes;
    } cases[] = {{0.41, 25.0, 76800}, {1.0, 30000.0 / 1001.0, 48048 * 4}, {0.001, 25.0, 1920 * 4}};
    for (const auto &c : cases) {
        const QString path = m_dir.filePath("len.wav");
        QString error;
        ASSERT_TRUE(mixBakeAudio({}, c.seconds, c.fps, path, &error, nullptr)) << error.toStdString();
        EXPECT_EQ(le32(readWav(path).header, 40), c.dataBytes) << c.seconds << " @ " << c.fps;
    }
}

TEST_F(BakeAudioTest, RefusalsLeaveNoFile)
{
    const QString dir = m_dir.path();
    const auto missing = [&](const char *name) { return QVariant(clip(dir + "/gone/" + name, 0, 1, 0)); };
    const struct {
        const char *name;
        QVariantList jobs;
        double seconds;
        QString error;
    } cases[] = {
        {"zero duration", {}, 0.0, "audio: zero duration"},
        {"negative duration", {}, -2.0, "audio: zero duration"},
        {"a missing file, named without its reload marker",
         {clip(dir + "/gone/nothere.wav#g12", 0, 1, 0)},
         1.0,
         "could not read audio from: nothere.wav"},
        {"five unreadable clips, two of one name",
         {missing("a.wav"), missing("b.wav"), missing("a.wav"), missing("c.wav"), missing("d.wav")},
         1.0,
         "could not read audio from: a.wav, b.wav, c.wav (+1 more)"},
        {"a readable clip does not save the mix",
         {clip(s_half, 0, 1, 0), missing("e.wav")},
         1.0,
         "could not read audio from: e.wav"},
    };
    for (const auto &c : cases) {
        const QString path = m_dir.filePath("refused.wav");
        QString error;
        EXPECT_FALSE(mixBakeAudio(c.jobs, c.seconds, 25.0, path, &error, nullptr)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_FALSE(QFileInfo::exists(path)) << c.name;
    }
}

TEST_F(BakeAudioTest, AClipIsPlacedAtItsStartFromItsSourceIn)
{
    // start 2, sourceIn 1, len 3: cue 2.0 .. 5.0 plays file 1.0 .. 4.0.
    const QString path = m_dir.filePath("placed.wav");
    QString error;
    ASSERT_TRUE(mixBakeAudio({clip(s_ramp, 2.0, 3.0, 1.0)}, 6.0, 25.0, path, &error, nullptr))
        << error.toStdString();
    const Wav wav = readWav(path);
    ASSERT_EQ(wav.samples.size(), size_t(6 * 48000 * 2));
    const auto left = [&](qint64 s) { return wav.samples[size_t(s) * 2]; };
    const auto right = [&](qint64 s) { return wav.samples[size_t(s) * 2 + 1]; };
    // File time t holds t / 8, stored as round(t / 8 x 32767).
    const auto expected = [](double fileTime) { return qint16(std::nearbyint(fileTime / 8.0 * 32767.0)); };
    EXPECT_EQ(left(0), 0);
    EXPECT_EQ(left(95999), 0);
    EXPECT_NEAR(left(96000), expected(1.0), 1);
    EXPECT_NEAR(right(96000), expected(1.0), 1);
    EXPECT_NEAR(left(168000), expected(2.5), 1);
    EXPECT_NEAR(left(239999), expected(4.0 - 1.0 / 48000), 1);
    EXPECT_EQ(left(240000), 0);
    EXPECT_EQ(left(6 * 48000 - 1), 0);
}

TEST_F(BakeAudioTest, ACompressedMonoClipOfAnotherRateIsConvertedAndPlaced)
{
    const QString path = m_dir.filePath("aac.wav");
    QString error;
    ASSERT_TRUE(mixBakeAudio({clip(s_aacRamp, 2.0, 3.0, 1.0)}, 6.0, 25.0, path, &error, nullptr))
        << error.toStdString();
    const Wav wav = readWav(path);
    ASSERT_EQ(wav.samples.size(), size_t(6 * 48000 * 2));
    const auto at = [&](double cueTime, int channel) { return wav.samples[size_t(cueTime * 48000) * 2 + channel]; };
    EXPECT_EQ(at(1.9, 0), 0);
    EXPECT_EQ(at(5.1, 1), 0);
    // Mono reaches both sides alike; the ramp tells the file time that was read.
    for (const double cueTime : {2.2, 3.5, 4.8}) {
        EXPECT_EQ(at(cueTime, 0), at(cueTime, 1)) << cueTime;
        const double fileTime = (cueTime - 2.0) + 1.0;
        EXPECT_GT(at(cueTime, 0), 0) << cueTime;
        // Whatever level the upmix gives, the ratio between two places is the ratio of their times.
        EXPECT_NEAR(double(at(cueTime, 0)) / at(3.5, 0), fileTime / 2.5, 0.01) << cueTime;
    }
}

TEST_F(BakeAudioTest, TheEnvelopeRampsBetweenFrames)
{
    // env [0, 1] at 25 fps: 0 at time 0, 1 from 0.04 s on; the clip itself is 0.5.
    const QString path = m_dir.filePath("env.wav");
    QString error;
    ASSERT_TRUE(mixBakeAudio({clip(s_half, 0.0, 1.0, 0.0, {0.0, 1.0})}, 0.2, 25.0, path, &error, nullptr))
        << error.toStdString();
    const Wav wav = readWav(path);
    const auto left = [&](qint64 s) { return wav.samples[size_t(s) * 2]; };
    EXPECT_EQ(left(0), 0);
    EXPECT_NEAR(left(960), 8192, 1);   // 0.02 s: gain 0.5
    EXPECT_NEAR(left(1920), 16384, 1); // 0.04 s: gain 1
    EXPECT_NEAR(left(9000), 16384, 1);
}

TEST_F(BakeAudioTest, AFileWithoutSoundIsSkippedAndClipsAddUp)
{
    const QString path = m_dir.filePath("sum.wav");
    QString error;
    ASSERT_TRUE(mixBakeAudio({clip(s_silentVideo, 0, 1, 0), clip(s_half, 0, 1, 0), clip(s_half, 0.5, 1, 0),
                              clip(QString(), 0, 1, 0)},
                             1.0, 25.0, path, &error, nullptr))
        << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    const Wav wav = readWav(path);
    EXPECT_NEAR(wav.samples[2 * 1000], 16384, 1);
    // Two halves overlap from 0.5 s and add up to full scale.
    EXPECT_EQ(wav.samples[2 * 30000], 32767);
}

TEST_F(BakeAudioTest, CancelEndsTheMixWithoutAFile)
{
    const QString path = m_dir.filePath("cancelled.wav");
    std::atomic<bool> cancel{true};
    QString error;
    EXPECT_FALSE(mixBakeAudio({clip(s_ramp, 0, 6, 0)}, 6.0, 25.0, path, &error, &cancel));
    EXPECT_EQ(error, "cancelled");
    EXPECT_FALSE(QFileInfo::exists(path));

    // A flag that is not set changes nothing.
    cancel = false;
    EXPECT_TRUE(mixBakeAudio({clip(s_ramp, 0, 6, 0)}, 0.2, 25.0, path, &error, &cancel));
}

TEST_F(BakeAudioTest, CancelEndsABlockingReadOfAnEndlessClip)
{
    // A clip that never ends: a pipe fed with a WAV of silence for as long as the test likes.
    const QString fifo = m_dir.filePath("endless.wav");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    UniqueFd fd(::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK));
    ASSERT_TRUE(fd.isValid());
    std::atomic<bool> stopFeeding{false};
    std::atomic<qint64> fed{0};
    std::thread feeder([&] {
        QByteArray header(44, 0);
        header.replace(0, 4, "RIFF");
        qToLittleEndian<quint32>(0xFFFFFFF0u, header.data() + 4);
        header.replace(8, 8, "WAVEfmt ");
        qToLittleEndian<quint32>(16, header.data() + 16);
        qToLittleEndian<quint16>(1, header.data() + 20);
        qToLittleEndian<quint16>(2, header.data() + 22);
        qToLittleEndian<quint32>(48000, header.data() + 24);
        qToLittleEndian<quint32>(192000, header.data() + 28);
        qToLittleEndian<quint16>(4, header.data() + 32);
        qToLittleEndian<quint16>(16, header.data() + 34);
        header.replace(36, 4, "data");
        qToLittleEndian<quint32>(0xFFFFFFCCu, header.data() + 40);
        QByteArray pending = header;
        const QByteArray silence(4096, 0);
        while (!stopFeeding) {
            if (pending.isEmpty())
                pending = silence;
            const ssize_t n = ::write(fd.get(), pending.constData(), size_t(pending.size()));
            if (n > 0) {
                pending.remove(0, n);
                fed += n;
            }
            // A trickle once the mix is reading, so that it mostly waits inside a read.
            if (n <= 0 || fed > 256 * 1024)
                std::this_thread::sleep_for(std::chrono::milliseconds(fed > 256 * 1024 ? 5 : 1));
        }
    });
    std::atomic<bool> cancel{false};
    const QString out = m_dir.filePath("never.wav");
    QString error;
    bool ok = true;
    std::atomic<bool> mixEnded{false};
    std::thread mixer([&] {
        ok = mixBakeAudio({clip(fifo, 0, 60, 0)}, 60.0, 25.0, out, &error, &cancel);
        mixEnded = true;
    });
    for (QDeadlineTimer deadline(10000); fed < 320 * 1024 && !mixEnded && !deadline.hasExpired();)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(mixEnded.load()) << "the endless clip was not being read";
    cancel = true;
    // At this trickle the 60 s of the mix would take many seconds to arrive: only the
    // interrupted read ends the mix this soon.
    for (QDeadlineTimer deadline(2000); !mixEnded && !deadline.hasExpired();)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(mixEnded.load()) << "cancel did not end the read promptly";
    stopFeeding = true;
    feeder.join();
    fd.reset(); // the end of the pipe also ends a mix that is still reading
    mixer.join();
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "cancelled");
    EXPECT_FALSE(QFileInfo::exists(out));
}

} // namespace

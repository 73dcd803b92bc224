#include "media/mediaprobe.h"
#include "media/thumbnails.h"
#include "media/wavepeaks.h"

#include "mediatesthelpers.h"
#include "probeclips.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QUrl>

extern "C" {
#include <libavutil/log.h>
}

#include <memory>
#include <random>

namespace
{

class MediaProbeTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!ProbeClips::available())
            return;
        s_clips = std::make_unique<ProbeClips>();
        ProbeClips &c = *s_clips;
        const QStringList tone = {"-f", "lavfi", "-i", "sine=f=440:sample_rate=48000:d=2"};
        const QStringList made = c.makeAll({
            {"Clip25.mp4",
             QStringList{"-f", "lavfi", "-i", "testsrc=s=64x36:r=25:d=2"} + tone +
                 QStringList{"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"}},
            {"Clip30.mp4",
             {"-f", "lavfi", "-i", "testsrc=s=48x32:r=30:d=2", "-c:v", "libx264", "-pix_fmt",
              "yuv420p"}},
            {"top.mpg",
             {"-f", "lavfi", "-i", "testsrc=s=64x36:r=25:d=2.5", "-c:v", "mpeg2video", "-flags",
              "+ilme+ildct", "-top", "1"}},
            {"bottom.mpg",
             {"-f", "lavfi", "-i", "testsrc=s=64x36:r=25:d=1", "-c:v", "mpeg2video", "-flags",
              "+ilme+ildct", "-top", "0"}},
            {"still.png", {"-f", "lavfi", "-i", "color=c=red:s=80x60", "-frames:v", "1"}},
            {"stereo48.wav",
             {"-f", "lavfi", "-i", "sine=f=440:sample_rate=48000:d=65", "-ac", "2", "-c:a",
              "pcm_s16le"}},
            {"mono44.wav",
             {"-f", "lavfi", "-i", "sine=f=440:sample_rate=44100:d=1", "-ac", "1", "-c:a",
              "pcm_s16le"}},
            {"six.wav",
             {"-f", "lavfi", "-i", "sine=f=440:sample_rate=32000:d=1", "-ac", "6", "-c:a",
              "pcm_s16le"}},
            {"hap.mov", {"-f", "lavfi", "-i", "testsrc=s=64x32:r=25:d=0.2", "-c:v", "hap"}},
            {"hapalpha.mov",
             {"-f", "lavfi", "-i", "testsrc=s=64x32:r=25:d=0.2", "-pix_fmt", "rgba", "-c:v", "hap",
              "-format", "hap_alpha"}},
        });
        s_h264 = made[0];
        s_h30 = made[1];
        s_top = made[2];
        s_bottom = made[3];
        s_png = made[4];
        s_wav48 = made[5];
        s_wav44 = made[6];
        s_wav6 = made[7];
        s_hap = made[8];
        s_hapAlpha = made[9];
    }
    static void TearDownTestSuite() { s_clips.reset(); }

    void SetUp() override
    {
        if (!s_clips)
            GTEST_SKIP() << "the ffmpeg program is not on PATH";
        replaceConformTable({});
    }
    void TearDown() override { replaceConformTable({}); }

    static inline std::unique_ptr<ProbeClips> s_clips;
    static inline QString s_h264, s_h30, s_top, s_bottom, s_png, s_wav48, s_wav44, s_wav6, s_hap,
        s_hapAlpha;
    MediaProbe m_probe;
};

TEST_F(MediaProbeTest, DescribesEachKindOfFile)
{
    struct Case {
        QString path;
        QString info;
        double duration;
    };
    const Case cases[] = {
        {s_h264, QStringLiteral("64×36 · 00:02 · 25fps · h264 · audio"), 2.0},
        {s_h30, QStringLiteral("48×32 · 00:02 · 30fps · h264 · no audio"), 2.0},
        {s_top, QStringLiteral("64×36 · 00:02 · 25fps · mpeg2video · no audio · interlaced"), 2.5},
        {s_png, QStringLiteral("80×60 · Still · png"), 0.0},
        {s_wav48, QStringLiteral("Audio · 01:05 · 48 kHz · stereo · pcm_s16le"), 65.0},
        {s_wav44, QStringLiteral("Audio · 00:01 · 44.1 kHz · mono · pcm_s16le"), 1.0},
        {s_wav6, QStringLiteral("Audio · 00:01 · 32 kHz · 6 ch · pcm_s16le"), 1.0},
    };
    for (const Case &c : cases) {
        ASSERT_FALSE(c.path.isEmpty());
        const MediaDescription d = describeMedia(c.path);
        EXPECT_EQ(d.info, c.info) << qPrintable(c.path);
        EXPECT_NEAR(d.duration, c.duration, 0.1) << qPrintable(c.path);
        const QVariantMap meta = m_probe.probeMeta(c.path);
        EXPECT_EQ(meta.value("info").toString(), c.info);
        EXPECT_DOUBLE_EQ(meta.value("dur").toDouble(), d.duration);
        EXPECT_EQ(m_probe.probeInfo(QUrl::fromLocalFile(c.path).toString()), c.info)
            << "a file: URL names the same file";
    }
}

TEST_F(MediaProbeTest, SizeRateAndInterlacing)
{
    struct Case {
        QString path;
        QString size;
        double fps;
        bool interlaced;
        int order;
    };
    const Case cases[] = {
        {s_h264, "64x36", 25, false, 0}, {s_h30, "48x32", 30, false, 0},
        {s_top, "64x36", 25, true, 1},   {s_bottom, "64x36", 25, true, 2},
        {s_png, "80x60", 0, false, 0},   {s_wav48, "", 0, false, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(m_probe.probeSize(c.path), c.size) << qPrintable(c.path);
        EXPECT_NEAR(m_probe.probeFps(c.path), c.fps, 1e-6) << qPrintable(c.path);
        EXPECT_EQ(m_probe.probeInterlaced(c.path), c.interlaced) << qPrintable(c.path);
        EXPECT_EQ(m_probe.probeFieldOrder(c.path), c.order) << qPrintable(c.path);
    }
    EXPECT_NEAR(m_probe.probeDuration(s_h30), 2.0, 0.05);
    EXPECT_DOUBLE_EQ(m_probe.probeDuration(s_png), 0.0);
}

TEST_F(MediaProbeTest, AlphaIsPossibleOnlyWhereTheFormatCarriesIt)
{
    EXPECT_FALSE(probeMayHaveAlpha(s_h264));
    EXPECT_FALSE(probeMayHaveAlpha(s_hap));
    EXPECT_TRUE(probeMayHaveAlpha(s_hapAlpha));
    EXPECT_TRUE(probeMayHaveAlpha(s_wav48)) << "no video stream";
    EXPECT_TRUE(probeMayHaveAlpha(s_clips->path("missing.mov")));
}

TEST_F(MediaProbeTest, UnreadableFilesGiveClearEmptyAnswers)
{
    const QString empty = s_clips->damaged(s_h264, "empty.mp4", 0);
    const QString truncated = s_clips->damaged(s_h264, "cut.mp4", 600);
    QString noise = s_clips->path("noise.mov");
    {
        QFile f(noise);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        std::mt19937 rng(7);
        QByteArray bytes(4096, 0);
        for (char &b : bytes)
            b = char(rng());
        f.write(bytes);
    }
    const QString missing = s_clips->path("missing.mp4");
    const QString dash = QStringLiteral("\u2014");
    for (const QString &path : {missing, empty, truncated, noise, s_clips->folder()}) {
        LogCapture log;
        EXPECT_EQ(m_probe.probeInfo(path), dash) << qPrintable(path);
        EXPECT_DOUBLE_EQ(m_probe.probeDuration(path), 0.0);
        EXPECT_EQ(m_probe.probeSize(path), QString());
        EXPECT_DOUBLE_EQ(m_probe.probeFps(path), 0.0);
        EXPECT_FALSE(m_probe.probeInterlaced(path));
        EXPECT_EQ(m_probe.probeFieldOrder(path), 0);
        EXPECT_LE(log.count(QStringLiteral("[probe] cannot open")), 1);
    }
    LogCapture log;
    m_probe.probeInfo(missing);
    m_probe.probeSize(missing);
    ASSERT_EQ(log.count(QStringLiteral("[probe] cannot open")), 1) << "only describing warns";
    EXPECT_TRUE(log.lines().first().startsWith(QStringLiteral("[probe] cannot open ") + missing +
                                               QStringLiteral(": ")));
}

TEST_F(MediaProbeTest, ConformTableFactors)
{
    m_probe.setConformTable({{s_h30, 25}});
    EXPECT_NEAR(m_probe.conformK(s_h30), 25.0 / 30.0, 1e-9);
    EXPECT_NEAR(m_probe.probeDuration(s_h30), 2.4, 0.05);
    EXPECT_NEAR(m_probe.probeFps(s_h30), 30.0, 1e-9) << "the file's own rate is reported";
    EXPECT_NEAR(describeMedia(s_h30).duration, 2.0, 0.05) << "the description is not conformed";

    // One file under every spelling the interface uses.
    const QString upper = s_h30.toUpper();
    for (const QString &spelling :
         {QUrl::fromLocalFile(s_h30).toString(), s_h30 + QStringLiteral("#g4"), upper,
          QString(s_h30).replace('/', '\\')})
        EXPECT_NEAR(conformFactorOf(spelling), 25.0 / 30.0, 1e-9) << qPrintable(spelling);
    EXPECT_DOUBLE_EQ(conformFactorOf(s_h30 + QStringLiteral("#gx")), 1.0)
        << "only digits make a reload tag";
    double a = 0, b = 0;
    conformTimes(s_h30, 3.0, 6.0, &a, &b);
    EXPECT_NEAR(a, 2.5, 1e-9);
    EXPECT_NEAR(b, 5.0, 1e-9);

    struct Entry {
        double target;
        double k;
    };
    const Entry entries[] = {{30, 1.0}, {0.5, 1.0}, {300, 1.0}, {60, 2.0}, {1, 1.0 / 30}};
    for (const Entry &e : entries) {
        m_probe.setConformTable({{s_h30, e.target}});
        EXPECT_NEAR(m_probe.conformK(s_h30), e.k, 1e-9) << e.target;
    }
    m_probe.setConformTable({{s_png, 25}, {s_clips->path("missing.mp4"), 25}, {s_h30, "fast"}});
    EXPECT_DOUBLE_EQ(m_probe.conformK(s_png), 1.0) << "a still has no rate of its own";
    EXPECT_DOUBLE_EQ(m_probe.conformK(s_h30), 1.0);
    m_probe.setConformTable({});
    EXPECT_DOUBLE_EQ(conformFactorOf(s_h30), 1.0);
}

TEST_F(MediaProbeTest, ProxyUsesTheFactorOfItsMediaFile)
{
    const QString proxy = s_clips->path("proxy/Clip30_proxy.mp4");
    m_probe.setConformTable({{s_h30, 60}, {s_h264, 50}});
    setConformAlias(proxy, s_h30);
    EXPECT_NEAR(conformFactorOf(proxy), 2.0, 1e-9);
    setConformAlias(s_h264, s_h30);
    EXPECT_NEAR(conformFactorOf(s_h264), 2.0, 1e-9) << "its own entry is not used";
    setConformAlias(s_h264, s_h264); // the same file: nothing changes
    EXPECT_NEAR(conformFactorOf(s_h264), 2.0, 1e-9);
}

TEST(MediaPathTest, Normalisation)
{
    struct Case {
        QString in;
        QString normalised;
        QString local;
    };
    const Case cases[] = {
        {"/Media/Clip.MOV", "/media/clip.mov", "/Media/Clip.MOV"},
        {"file:///Media/Clip.mov#g12", "/media/clip.mov", "/Media/Clip.mov"},
        {"/Media/Clip.mov#g4", "/media/clip.mov", "/Media/Clip.mov"},
        {"/Media/Clip.mov#g", "/media/clip.mov#g", "/Media/Clip.mov#g"},
        {"/Media/a#g1b.mov", "/media/a#g1b.mov", "/Media/a#g1b.mov"},
        {"C:\\Media\\Ä.mov", "c:/media/Ä.mov", "C:\\Media\\Ä.mov"},
        {"", "", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(normaliseMediaPath(c.in), c.normalised) << qPrintable(c.in);
        EXPECT_EQ(localMediaPath(c.in), c.local) << qPrintable(c.in);
    }
}

// Damaged copies of every clip: the probe, the thumbnails and the waveforms answer each within
// the time limit and never crash.
TEST_F(MediaProbeTest, DamagedCopiesNeitherCrashNorHang)
{
    // FFmpeg's own complaints about the damage would bury the test's output.
    const int logLevel = av_log_get_level();
    av_log_set_level(AV_LOG_QUIET);
    const auto restoreLog = qScopeGuard([&] { av_log_set_level(logLevel); });
    std::mt19937 rng(20261216);
    int copies = 0;
    for (const QString &clip : {s_h264, s_top, s_png, s_wav44, s_hap}) {
        const qint64 size = QFileInfo(clip).size();
        ASSERT_GT(size, 0);
        for (int i = 0; i < 12; ++i) {
            QList<QPair<qint64, int>> flips;
            qint64 keep = -1;
            if (i % 3 == 0) {
                keep = qint64(rng() % quint64(size));
            } else {
                const int count = 1 + int(rng() % 24);
                for (int f = 0; f < count; ++f)
                    flips.append({qint64(rng() % quint64(size)), int(rng() % 8)});
            }
            const QString copy = s_clips->damaged(
                clip, QStringLiteral("fuzz%1.%2").arg(copies++).arg(QFileInfo(clip).suffix()), keep,
                flips);
            ASSERT_FALSE(copy.isEmpty());
            QElapsedTimer timer;
            timer.start();
            describeMedia(copy);
            bool interlaced = false;
            int order = 0;
            probeInterlace(copy, &interlaced, &order);
            EXPECT_GE(order, 0);
            EXPECT_LE(order, 2);
            m_probe.probeDuration(copy);
            m_probe.probeSize(copy);
            m_probe.probeFps(copy);
            probeMayHaveAlpha(copy);
            EXPECT_LT(timer.elapsed(), 5000) << qPrintable(copy);
            // The thumbnail and waveform readers meet the same files.
            timer.restart();
            const QImage thumbnail = Thumbnails::decodeThumbnail(copy, 0.5, 16, 9);
            EXPECT_TRUE(thumbnail.isNull() || thumbnail.size() == QSize(16, 9));
            EXPECT_TRUE(computePeaks(copy, nullptr));
            EXPECT_LT(timer.elapsed(), 5000) << qPrintable(copy);
        }
    }
}

} // namespace

#include "media/mediaprobe.h"
#include "media/wavecache.h"

#include "mediatesthelpers.h"
#include "probeclips.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <sched.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace
{

QByteArray le32(quint32 v)
{
    QByteArray b(4, 0);
    for (int i = 0; i < 4; ++i)
        b[i] = char(v >> (8 * i));
    return b;
}

QByteArray leDouble(double d)
{
    quint64 bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    return le32(quint32(bits)) + le32(quint32(bits >> 32));
}

// A .peaks file written field by field.
QByteArray peaksBytes(const QByteArray &magic, qint32 version, qint32 rate, qint32 hasSound,
                      double seconds, qint32 count, const QByteArray &data)
{
    return magic + le32(quint32(version)) + le32(quint32(rate)) + le32(quint32(hasSound)) +
           leDouble(seconds) + le32(quint32(count)) + data;
}

TEST(WavePeaksFileTest, LayoutAndRoundTrip)
{
    ZmWavePeaks peaks;
    peaks.peaks = QByteArray("\x00\x7f\xff", 3);
    peaks.seconds = 0.015;
    const QByteArray bytes = encodePeaksFile(peaks);
    EXPECT_EQ(bytes, peaksBytes("ZMWV", 1, 200, 1, 0.015, 3, peaks.peaks));
    const WavePeaksPtr back = decodePeaksFile(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->peaks, peaks.peaks);
    EXPECT_DOUBLE_EQ(back->seconds, 0.015);
    EXPECT_TRUE(back->hasSound);

    ZmWavePeaks silent;
    silent.hasSound = false;
    const WavePeaksPtr none = decodePeaksFile(encodePeaksFile(silent));
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->hasSound);
    EXPECT_TRUE(none->peaks.isEmpty());
}

TEST(WavePeaksFileTest, DamagedFilesAreRejected)
{
    const QByteArray data(10, '\x40');
    struct Case {
        const char *what;
        QByteArray bytes;
        bool accepted;
    };
    const Case cases[] = {
        {"good", peaksBytes("ZMWV", 1, 200, 1, 0.05, 10, data), true},
        {"longer than declared", peaksBytes("ZMWV", 1, 200, 1, 0.05, 10, data + "xx"), true},
        {"wrong magic", peaksBytes("ZMWX", 1, 200, 1, 0.05, 10, data), false},
        {"version 2", peaksBytes("ZMWV", 2, 200, 1, 0.05, 10, data), false},
        {"100 a second", peaksBytes("ZMWV", 1, 100, 1, 0.05, 10, data), false},
        {"data short", peaksBytes("ZMWV", 1, 200, 1, 0.05, 11, data), false},
        {"too many", peaksBytes("ZMWV", 1, 200, 1, 0.05, 200000001, data), false},
        {"negative count", peaksBytes("ZMWV", 1, 200, 1, 0.05, -1, data), false},
        {"not a number", peaksBytes("ZMWV", 1, 200, 1, std::nan(""), 10, data), false},
        {"header cut", peaksBytes("ZMWV", 1, 200, 1, 0.05, 10, data).left(20), false},
        {"empty", QByteArray(), false},
    };
    QTemporaryDir dir;
    for (const Case &c : cases) {
        keepMediaFuzzSeed("peaks", c.bytes);
        EXPECT_EQ(bool(decodePeaksFile(c.bytes)), c.accepted) << c.what;
        const QString path = dir.filePath(QStringLiteral("x.peaks"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.bytes);
        f.close();
        EXPECT_EQ(bool(loadPeaksFile(path)), c.accepted) << c.what;
    }
}

TEST(WavePeaksDrawTest, ColumnsFollowThePeaks)
{
    ZmWavePeaks peaks;
    // One second at full scale, then one of silence.
    peaks.peaks = QByteArray(200, '\xff') + QByteArray(200, '\0');
    peaks.seconds = 2;
    const quint32 colour = 0x204080;
    const QImage loud = drawWavePeaks(peaks, 0, 1, 10, 40, colour);
    ASSERT_EQ(loud.size(), QSize(10, 40));
    for (int y = 0; y < 40; ++y)
        EXPECT_EQ(loud.pixel(3, y), qRgba(0x20, 0x40, 0x80, 255)) << y;

    // Silence draws rows 19 and 20 only (the centre of 0..39).
    const QImage quiet = drawWavePeaks(peaks, 1, 1, 10, 40, colour);
    for (int y = 0; y < 40; ++y)
        EXPECT_EQ(qAlpha(quiet.pixel(5, y)), (y == 19 || y == 20) ? 255 : 0) << y;

    // Past the end nothing is drawn; a range half past the end draws its first half.
    const QImage after = drawWavePeaks(peaks, 5, 1, 10, 40, colour);
    EXPECT_EQ(qAlpha(after.pixel(5, 20)), 0);
    const QImage straddle = drawWavePeaks(peaks, 1.5, 1, 10, 40, colour);
    EXPECT_EQ(qAlpha(straddle.pixel(2, 20)), 255);
    EXPECT_EQ(qAlpha(straddle.pixel(7, 20)), 0);

    EXPECT_TRUE(drawWavePeaks(peaks, 0, 0, 10, 40, colour).isNull());
    EXPECT_TRUE(drawWavePeaks(peaks, std::nan(""), 1, 10, 40, colour).isNull());
    EXPECT_TRUE(drawWavePeaks(ZmWavePeaks{}, 0, 1, 10, 40, colour).isNull());
}

class WaveCacheTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "test_media";
            static char *argv[] = {name, nullptr};
            s_app = std::make_unique<QCoreApplication>(argc, argv);
        }
        if (!ProbeClips::available())
            return;
        s_clips = std::make_unique<ProbeClips>();
        const QStringList made = s_clips->makeAll({
            // One second of a tone at half scale, then half a second of silence.
            {"tone.wav",
             {"-f", "lavfi", "-i", "aevalsrc=0.5*sin(2*PI*1000*t):s=48000:d=1,apad=pad_dur=0.5",
              "-c:a", "pcm_s16le"}},
            {"mute.mp4",
             {"-f", "lavfi", "-i", "testsrc=s=32x16:r=25:d=0.4", "-c:v", "libx264", "-pix_fmt",
              "yuv420p"}},
        });
        s_tone = made[0];
        s_mute = made[1];
    }
    static void TearDownTestSuite()
    {
        s_clips.reset();
        s_app.reset(); // before the exit handlers, which Qt's statics do not survive
    }

    void SetUp() override
    {
        if (!s_clips)
            GTEST_SKIP() << "the ffmpeg program is not on PATH";
        m_folder = m_dir.filePath(QStringLiteral("cache/wave"));
    }

    // A file of the test's own with some bytes in it.
    QString plainFile(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("not sound");
        return path;
    }

    static inline std::unique_ptr<QCoreApplication> s_app;
    static inline std::unique_ptr<ProbeClips> s_clips;
    static inline QString s_tone, s_mute;
    QTemporaryDir m_dir;
    QString m_folder;
};

TEST_F(WaveCacheTest, PeaksOfAToneClip)
{
    const WavePeaksPtr peaks = computePeaks(s_tone + QStringLiteral("#g3"), nullptr);
    ASSERT_TRUE(peaks);
    EXPECT_TRUE(peaks->hasSound);
    EXPECT_NEAR(peaks->seconds, 1.5, 0.01);
    ASSERT_NEAR(peaks->peaks.size(), 300, 1);
    const auto level = [&](int i) { return int(quint8(peaks->peaks.at(i))); };
    for (int i = 2; i < 198; ++i)
        EXPECT_NEAR(level(i), 128, 4) << i;
    for (int i = 203; i < peaks->peaks.size(); ++i)
        EXPECT_LE(level(i), 1) << i;

    const WavePeaksPtr none = computePeaks(s_mute, nullptr);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->hasSound);
    EXPECT_TRUE(none->peaks.isEmpty());
    EXPECT_FALSE(computePeaksIfSound(s_mute));
    EXPECT_TRUE(computePeaksIfSound(s_tone));
}

TEST_F(WaveCacheTest, ComputesOnceWritesAtomicallyAndLoadsInTheNextRun)
{
    LogCapture log;
    QString diskPath;
    {
        WaveCache cache(m_folder, &computePeaks);
        EXPECT_EQ(WaveCache::instance(), &cache);
        EXPECT_EQ(cache.state(s_tone), WaveCache::Unknown);
        cache.want(s_tone);
        cache.want(QUrl::fromLocalFile(s_tone).toString());
        EXPECT_EQ(log.count(QStringLiteral("[wave] asked for")), 1) << "the same path";
        ASSERT_TRUE(cache.waitIdle(10000));
        EXPECT_EQ(cache.state(s_tone), WaveCache::Ready);
        EXPECT_EQ(cache.queued(), 0);
        diskPath = cache.diskPathFor(s_tone);
        EXPECT_TRUE(QFileInfo(diskPath).isFile());
        EXPECT_EQ(QFileInfo(diskPath).absolutePath(), QDir(m_folder).absolutePath());
        // Nothing but the finished file is left in the folder.
        EXPECT_EQ(QDir(m_folder).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QFileInfo(diskPath).fileName()});
        const WavePeaksPtr fromDisk = loadPeaksFile(diskPath);
        ASSERT_TRUE(fromDisk);
        EXPECT_EQ(fromDisk->peaks, cache.peaksFor(s_tone)->peaks);
    }
    EXPECT_EQ(WaveCache::instance(), nullptr);
    EXPECT_EQ(log.count(QStringLiteral("[wave] tone.wav: 1.5 s of sound in ")), 1);

    int computed = 0;
    WaveCache next(m_folder, [&](const QString &, const std::atomic<bool> *) {
        ++computed;
        return WavePeaksPtr{};
    });
    EXPECT_EQ(next.state(s_tone), WaveCache::Ready) << "read back from disk";
    next.want(s_tone);
    EXPECT_TRUE(next.waitIdle(2000));
    EXPECT_EQ(computed, 0);
    ASSERT_TRUE(next.peaksFor(s_tone));
    EXPECT_NEAR(next.peaksFor(s_tone)->seconds, 1.5, 0.01);
}

TEST_F(WaveCacheTest, CorruptFileIsComputedAgainAndReplaced)
{
    WaveCache cache(m_folder, &computePeaks);
    const QString diskPath = cache.diskPathFor(s_tone);
    QDir().mkpath(m_folder);
    QFile damaged(diskPath);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write(peaksBytes("ZMWV", 1, 200, 1, 1.5, 300, QByteArray(100, '\x10')));
    damaged.close();

    struct stat before {
    };
    ASSERT_EQ(::stat(QFile::encodeName(diskPath).constData(), &before), 0);
    EXPECT_EQ(cache.state(s_tone), WaveCache::Unknown) << "a damaged file counts as absent";
    cache.want(s_tone);
    ASSERT_TRUE(cache.waitIdle(10000));
    EXPECT_EQ(cache.state(s_tone), WaveCache::Ready);
    const WavePeaksPtr rewritten = loadPeaksFile(diskPath);
    ASSERT_TRUE(rewritten);
    EXPECT_NEAR(rewritten->peaks.size(), 300, 1);
    // A new file took the old one's place (a reader never sees a half-written file).
    struct stat after {
    };
    ASSERT_EQ(::stat(QFile::encodeName(diskPath).constData(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(QDir(m_folder).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(WaveCacheTest, FilesWithoutSoundAndNonFiles)
{
    LogCapture log;
    WaveCache cache(m_folder, &computePeaks);
    cache.want(s_mute);
    ASSERT_TRUE(cache.waitIdle(10000));
    EXPECT_EQ(cache.state(s_mute), WaveCache::Silent);
    EXPECT_EQ(log.count(QStringLiteral("[wave] mute.mp4: no sound in ")), 1);
    EXPECT_TRUE(QFileInfo(cache.diskPathFor(s_mute)).isFile()) << "remembered across runs";
    EXPECT_FALSE(cache.peaksFor(s_mute));

    const QString missing = m_dir.filePath(QStringLiteral("gone.wav"));
    for (const QString &src : {missing, QStringLiteral("ndi://camera"), m_dir.path(), QString()}) {
        EXPECT_EQ(cache.state(src), WaveCache::Silent) << qPrintable(src);
        EXPECT_EQ(cache.diskPathFor(src), QString());
    }
    cache.want(missing);
    cache.want(missing);
    EXPECT_EQ(log.count(QStringLiteral("[wave] asked for ") + missing +
                        QStringLiteral(" -> no such file")),
              1);
    EXPECT_EQ(cache.queued(), 0);
}

TEST_F(WaveCacheTest, NewModificationTimeGivesANewKey)
{
    const QString path = plainFile(QStringLiteral("touched.wav"));
    const QString before = WaveCache::cacheKeyFor(path);
    ASSERT_FALSE(before.isEmpty());
    EXPECT_TRUE(before.startsWith(QDir::cleanPath(path).toLower() + QLatin1Char('|')));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                              QFileDevice::FileModificationTime));
    f.close();
    const QString after = WaveCache::cacheKeyFor(path);
    EXPECT_NE(after, before);
    WaveCache cache(m_folder, [](const QString &, const std::atomic<bool> *) {
        return std::make_shared<const ZmWavePeaks>();
    });
    EXPECT_NE(cache.diskPathFor(path), QString());
    EXPECT_TRUE(cache.diskPathFor(path).endsWith(QStringLiteral(".peaks")));
}

TEST_F(WaveCacheTest, PauseStopsTheJobAndKeepsItFirst)
{
    std::atomic<int> starts{0};
    std::atomic<bool> finish{false};
    LogCapture log;
    WaveCache cache(m_folder, [&](const QString &, const std::atomic<bool> *cancel) {
        ++starts;
        while (!finish) {
            if (cancel->load())
                return WavePeaksPtr{};
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        auto peaks = std::make_shared<ZmWavePeaks>();
        peaks->peaks = QByteArray(10, '\x20');
        peaks->seconds = 0.05;
        return WavePeaksPtr(peaks);
    });
    const QString first = plainFile(QStringLiteral("first.wav"));
    const QString second = plainFile(QStringLiteral("second.wav"));
    cache.want(first);
    ASSERT_TRUE(waitUntil([&] { return starts == 1; }));
    cache.want(second);
    EXPECT_EQ(cache.queued(), 2);

    cache.setPaused(true);
    EXPECT_TRUE(cache.paused());
    ASSERT_TRUE(waitUntil([&] { return log.count(QStringLiteral("paused after")) == 1; }));
    EXPECT_TRUE(
        log.has(QStringLiteral("[wave] SHOW MODE - waveforms wait, nothing new is computed")));
    EXPECT_EQ(cache.queued(), 2) << "the stopped job waits at the front";
    EXPECT_EQ(cache.state(first), WaveCache::Queued);
    EXPECT_FALSE(cache.waitIdle(50));

    cache.setPaused(false);
    EXPECT_TRUE(log.has(QStringLiteral("[wave] computing waveforms again")));
    ASSERT_TRUE(waitUntil([&] { return starts == 2; })) << "it starts again from the beginning";
    finish = true;
    ASSERT_TRUE(cache.waitIdle(5000));
    EXPECT_EQ(starts, 3);
    EXPECT_EQ(cache.state(first), WaveCache::Ready);
    EXPECT_EQ(cache.state(second), WaveCache::Ready);
    EXPECT_FALSE(cache.waitIdle(0)) << "a limit of 0 answers false even when idle";
}

TEST_F(WaveCacheTest, DropMemoryKeepsFilesAndReloads)
{
    int computed = 0;
    WaveCache cache(m_folder, [&](const QString &, const std::atomic<bool> *) {
        ++computed;
        auto peaks = std::make_shared<ZmWavePeaks>();
        peaks->peaks = QByteArray(4, '\x40');
        return WavePeaksPtr(peaks);
    });
    const QString path = plainFile(QStringLiteral("drop.wav"));
    cache.want(path);
    ASSERT_TRUE(cache.waitIdle(5000));
    const WavePeaksPtr held = cache.peaksFor(path);
    ASSERT_TRUE(held);
    cache.dropMemory();
    EXPECT_EQ(held->peaks.size(), 4) << "a user keeps its waveform";
    EXPECT_EQ(cache.state(path), WaveCache::Ready);
    EXPECT_EQ(computed, 1);
}

TEST_F(WaveCacheTest, ChangesAreAnnouncedOnTheOwnersThread)
{
    WaveCache cache(m_folder, [](const QString &, const std::atomic<bool> *) {
        return std::make_shared<const ZmWavePeaks>();
    });
    QThread *seenOn = nullptr;
    QObject::connect(
        &cache, &WaveCache::changed, &cache, [&] { seenOn = QThread::currentThread(); },
        Qt::DirectConnection);
    const int rev = cache.rev();
    cache.want(plainFile(QStringLiteral("signal.wav")));
    EXPECT_TRUE(waitUntil([&] { return cache.rev() >= rev + 2; })) << "queued, then computed";
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return seenOn != nullptr;
    }));
    EXPECT_EQ(seenOn, QThread::currentThread());
}

TEST_F(WaveCacheTest, WorkerRunsAtTheLowestPriority)
{
    WaveCache cache(m_folder, &computePeaks);
    int policy = -1;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    // The worker names and lowers itself as it starts.
    waitUntil([&] {
        for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
            if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "zm-wavecache")
                policy = sched_getscheduler(tid.toInt());
        }
        return policy == SCHED_IDLE;
    });
    EXPECT_EQ(policy, SCHED_IDLE);
}

TEST_F(WaveCacheTest, TilesOfTheWaveProvider)
{
    WaveCache cache(m_folder, [](const QString &, const std::atomic<bool> *) {
        auto peaks = std::make_shared<ZmWavePeaks>();
        peaks->peaks = QByteArray(200, '\xff') + QByteArray(200, '\0');
        peaks->seconds = 2;
        return WavePeaksPtr(peaks);
    });
    const QString path = plainFile(QStringLiteral("tile.wav"));
    const QString encoded = QString::fromUtf8(QUrl::toPercentEncoding(path));
    QSize size;
    const QImage notReady = waveTileImage("0/1/ff0000/0/" + encoded, &size, QSize(20, 10));
    EXPECT_EQ(size, QSize(20, 10));
    EXPECT_EQ(qAlpha(notReady.pixel(10, 5)), 0);
    cache.want(path);
    ASSERT_TRUE(cache.waitIdle(5000));

    struct Case {
        QString id;
        QSize requested;
        QSize size;
        QPoint probe;
        QRgb expected;
    };
    const QRgb none = qRgba(0, 0, 0, 0);
    const Case cases[] = {
        {"0/1/ff0000/1/" + encoded, QSize(20, 10), QSize(20, 10), {10, 0}, qRgba(255, 0, 0, 255)},
        {"0/1/zz/1/" + encoded, QSize(), QSize(400, 40), {5, 0}, qRgba(0x9f, 0xd8, 0xff, 255)},
        {"1/1/ff0000/1/" + encoded, QSize(20, 11), QSize(20, 11), {10, 5}, qRgba(255, 0, 0, 255)},
        {"1/1/ff0000/1/" + encoded, QSize(20, 11), QSize(20, 11), {10, 0}, none},
        {"3/1/ff0000/1/" + encoded, QSize(20, 10), QSize(20, 10), {10, 5}, none},
        {"0/1/ff0000/" + encoded, QSize(20, 10), QSize(20, 10), {10, 0}, none},
        {"0/1/ff0000/1/" + encoded, QSize(9000, 4), QSize(8192, 4), {0, 0}, qRgba(255, 0, 0, 255)},
        {"0/1/ff0000/1/" + encoded, QSize(2, 3000), QSize(2, 2048), {0, 0}, qRgba(255, 0, 0, 255)},
    };
    for (const Case &c : cases) {
        const QImage tile = waveTileImage(c.id, &size, c.requested);
        EXPECT_EQ(size, c.size) << qPrintable(c.id);
        ASSERT_EQ(tile.size(), c.size) << qPrintable(c.id);
        EXPECT_EQ(tile.pixel(c.probe), c.expected) << qPrintable(c.id);
    }

    // Show time is file time / k: at k = 2 the loud second of the file fills half a second.
    replaceConformTable({{normaliseMediaPath(path), 2.0}});
    const QImage conformed = waveTileImage("0.75/0.5/ff0000/2/" + encoded, &size, QSize(10, 10));
    replaceConformTable({});
    EXPECT_EQ(qAlpha(conformed.pixel(2, 0)), 0) << "file time 1.5..2 s is silent";
}

} // namespace

namespace
{

QStringList ownMembers(const QMetaObject &mo)
{
    QStringList names;
    for (int i = mo.methodOffset(); i < mo.methodCount(); ++i)
        names << QString::fromLatin1(mo.method(i).name());
    for (int i = mo.propertyOffset(); i < mo.propertyCount(); ++i)
        names << QStringLiteral("property ") + QString::fromLatin1(mo.property(i).name());
    return names;
}

// What the interface documents reach, in the order the interface expects.
TEST(ServiceSurfaceTest, MembersSeenFromQml)
{
    EXPECT_EQ(ownMembers(WaveCache::staticMetaObject),
              QStringList({"changed", "state", "want", "diskPathFor", "dropMemory", "waitIdle",
                           "property rev", "property paused", "property queued"}));
    EXPECT_EQ(
        ownMembers(MediaProbe::staticMetaObject),
        QStringList({"probeInfo", "probeDuration", "probeMeta", "probeSize", "probeInterlaced",
                     "probeFieldOrder", "probeFps", "setConformTable", "conformK"}));
    const QMetaObject &wave = WaveCache::staticMetaObject;
    EXPECT_FALSE(wave.property(wave.indexOfProperty("rev")).isWritable());
    EXPECT_TRUE(wave.property(wave.indexOfProperty("paused")).isWritable());
    EXPECT_FALSE(wave.property(wave.indexOfProperty("queued")).isWritable());
    EXPECT_EQ(QString::fromLatin1(wave.classInfo(wave.indexOfClassInfo("QML.Singleton")).value()),
              QStringLiteral("true"));
}

} // namespace

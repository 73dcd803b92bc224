#include "control/audioltccapture.h"
#include "control/ltcreader.h"
#include "control/mtccodec.h"

#include "controltestapp.h"
#include "tests/media/mediatesthelpers.h"
#include "tests/media/pulsedaemon.h"

#include <gtest/gtest.h>

#ifdef ZM_TEST_HAVE_LIBLTC
#include <ltc.h>
#endif

#include <algorithm>
#include <atomic>
#include <thread>

// The LTC reader capturing from a private sound server: what is played into a null sink is read
// back from its monitor, the same path a sound card's input takes.

namespace
{

class AudioLtcCaptureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureControlTestApp();
        if (!daemon.ok())
            GTEST_SKIP() << "no pulseaudio daemon could be started here";
        setLtcCaptureFactory(
            [] { return std::make_unique<AudioLtcCapture>(&makePulseAudioBackend); });
    }
    void TearDown() override { setLtcCaptureFactory(nullptr); }

    // Record streams the server has open: a reader that opened nothing leaves none.
    int recordStreams()
    {
        QString out;
        if (!daemon.pactl(
                {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")},
                &out))
            return -1;
        return int(out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size());
    }

    PulseDaemon daemon;
};

TEST_F(AudioLtcCaptureTest, SourcesAreListedByNameAndDescription)
{
    LtcReader reader;
    const QVariantList devices = reader.devices();
    QStringList ids;
    for (const QVariant &d : devices) {
        const QVariantMap m = d.toMap();
        ids.append(m.value(QStringLiteral("id")).toString());
        EXPECT_FALSE(m.value(QStringLiteral("name")).toString().isEmpty());
    }
    EXPECT_TRUE(ids.contains(QStringLiteral("zmtest_out.monitor")))
        << ids.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(ids.contains(QStringLiteral("zmtest_in.monitor")));
}

#ifdef ZM_TEST_HAVE_LIBLTC
// 25 fps LTC from libltc on the right channel, silence on the left, as float stereo at 48 kHz.
std::vector<float> libLtcStereo(int seconds, SMPTETimecode start)
{
    LTCEncoder *enc = ltc_encoder_create(48000, 25, LTC_TV_625_50, 0);
    ltc_encoder_set_timecode(enc, &start);
    ltc_encoder_set_volume(enc, -6.0);
    std::vector<float> stereo;
    for (int f = 0; f < seconds * 25; ++f) {
        ltc_encoder_encode_frame(enc);
        ltcsnd_sample_t *buf = nullptr;
        const int n = ltc_encoder_get_bufferptr(enc, &buf, 1);
        for (int i = 0; i < n; ++i) {
            stereo.push_back(0.0f);
            stereo.push_back((float(buf[i]) - 128.0f) / 127.0f);
        }
        ltc_encoder_inc_timecode(enc);
    }
    ltc_encoder_free(enc);
    return stereo;
}

TEST_F(AudioLtcCaptureTest, LibLtcPlayedIntoTheNullSinkLocksTheReaderOnItsMonitor)
{
    LtcReader reader;
    reader.setChannel(1);
    reader.start(QStringLiteral("zmtest_out.monitor"));
    ASSERT_TRUE(processEventsUntil([&] { return reader.running(); }));
    EXPECT_EQ(reader.deviceName(), QStringLiteral("Monitor of Null Output"));
    EXPECT_EQ(reader.channels(), 2);

    SMPTETimecode start{};
    start.hours = 10;
    start.mins = 20;
    start.secs = 30;
    const std::vector<float> stereo = libLtcStereo(6, start);
    std::atomic<bool> played{false};
    std::atomic<bool> enough{false};
    std::thread player([&] {
        PulseSimple out("zmtest_out", false);
        // 100 ms at a time, so the test ends as soon as the reader has what it needs.
        constexpr size_t chunk = 4800 * 2;
        for (size_t at = 0; at < stereo.size() && !enough.load(); at += chunk)
            out.write(std::vector<float>(stereo.begin() + std::ptrdiff_t(at),
                                         stereo.begin() +
                                             std::ptrdiff_t(std::min(at + chunk, stereo.size()))));
        played.store(true);
    });
    bool sawLock = false;
    const bool locked = processEventsUntil(
        [&] {
            sawLock = sawLock || reader.locked();
            return (sawLock && reader.seconds() >= 10 * 3600 + 20 * 60 + 32) || played.load();
        },
        30000);
    enough.store(true);
    player.join();
    EXPECT_TRUE(locked);
    EXPECT_TRUE(sawLock);
    EXPECT_EQ(reader.fps(), 25);
    EXPECT_TRUE(reader.tc().startsWith(QStringLiteral("10:20:3"))) << reader.tc().toStdString();
    EXPECT_GT(reader.level(), 0.2);
    reader.stop();
    EXPECT_FALSE(reader.running());
    EXPECT_EQ(recordStreams(), 0) << "stopping closes the record stream";
}
#endif

TEST_F(AudioLtcCaptureTest, AMissingSourceIsNamedAndTheDefaultIsNeverOpened)
{
    LogCapture log;
    LtcReader reader;
    reader.start(QStringLiteral("zmtest_gone.monitor"));
    reader.stop();
    EXPECT_FALSE(reader.running());
    EXPECT_EQ(reader.state(), 0);
    EXPECT_EQ(reader.deviceName(), QStringLiteral("(selected input not available)"));
    EXPECT_EQ(log.count(QStringLiteral("[ltc] the selected LTC input is not available - NOT "
                                       "falling back to the system default")),
              1);
    EXPECT_EQ(log.count(QStringLiteral("[ltc] capture init FAILED")), 1);
    EXPECT_EQ(recordStreams(), 0);
}

TEST_F(AudioLtcCaptureTest, AnUnpluggedSourceEndsTheCaptureAndAnotherStartWorks)
{
    LogCapture log;
    LtcReader reader;
    reader.start(QStringLiteral("zmtest_in.monitor"));
    ASSERT_TRUE(processEventsUntil([&] { return reader.running(); }));
    const QString module = daemon.moduleOf(QStringLiteral("zmtest_in"));
    ASSERT_FALSE(module.isEmpty());
    ASSERT_TRUE(daemon.pactl({QStringLiteral("unload-module"), module}));
    ASSERT_TRUE(processEventsUntil([&] { return !reader.running(); }));
    EXPECT_EQ(reader.state(), 0);
    EXPECT_EQ(log.count(QStringLiteral("[ltc] capture STOPPED")), 1);
    reader.start(QString());
    ASSERT_TRUE(processEventsUntil([&] { return reader.running(); }))
        << "the default source still captures";
    reader.stop();
}

TEST_F(AudioLtcCaptureTest, NoSoundServerFailsTheStartWithoutACrash)
{
    const QByteArray server = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/zomo-no-server");
    LogCapture log;
    LtcReader reader;
    EXPECT_TRUE(reader.devices().isEmpty());
    reader.start(QString());
    reader.stop();
    qputenv("PULSE_SERVER", server);
    EXPECT_FALSE(reader.running());
    EXPECT_EQ(log.count(QStringLiteral("[ltc] capture init FAILED")), 1);
}

} // namespace

#include "onairfakes.h"
#include "windowclocktick.h"

#include "control/audioltccapture.h"
#include "control/ltccapture.h"
#include "control/ltcreader.h"
#include "platform/audio/audiobackend.h"
#include "qml/timecodelogic.h"
#include "tests/media/pulsedaemon.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <ltc.h>

#include <algorithm>
#include <atomic>
#include <thread>

// LTC played into a private sound server is read by the real LTC reader, and the show clock
// built from it moves the cue list on air exactly as the main window's show-clock timer does.

namespace
{

// 25 fps LTC from libltc on both channels, as float stereo at 48 kHz.
std::vector<float> ltcStereo(int frames, SMPTETimecode start)
{
    LTCEncoder *enc = ltc_encoder_create(48000, 25, LTC_TV_625_50, 0);
    ltc_encoder_set_timecode(enc, &start);
    ltc_encoder_set_volume(enc, -6.0);
    std::vector<float> stereo;
    for (int f = 0; f < frames; ++f) {
        ltc_encoder_encode_frame(enc);
        ltcsnd_sample_t *buf = nullptr;
        const int n = ltc_encoder_get_bufferptr(enc, &buf, 1);
        for (int i = 0; i < n; ++i) {
            const float v = (float(buf[i]) - 128.0f) / 127.0f;
            stereo.push_back(v);
            stereo.push_back(v);
        }
        ltc_encoder_inc_timecode(enc);
    }
    ltc_encoder_free(enc);
    return stereo;
}

class LtcChaseTest : public ::testing::Test, public OnAirHarness
{
protected:
    void SetUp() override
    {
        if (!daemon.ok())
            GTEST_SKIP() << "no pulseaudio daemon could be started here";
        setLtcCaptureFactory(
            [] { return std::make_unique<AudioLtcCapture>(&makePulseAudioBackend); });
        timecode.setService(QStringLiteral("LtcReader"), &reader);
        timecode.setService(QStringLiteral("MtcReader"), nullptr);
        timecode.setService(QStringLiteral("MidiRouter"), nullptr);
        timecode.setService(QStringLiteral("Ui"), nullptr);
        timecode.useClock(&clock);
        timecode.setProperty("win", QVariant::fromValue<QObject *>(&win));
        win.setProperty("tcs", QVariant::fromValue<QObject *>(&timecode));
    }
    void TearDown() override
    {
        win.setProperty(
            "tcs", QVariant::fromValue<QObject *>(static_cast<QObject *>(&(OnAirHarness::tcs))));
        reader.stop();
        setLtcCaptureFactory(nullptr);
    }

    PulseDaemon daemon;
    LtcReader reader;
    TimecodeLogic timecode;
};

TEST_F(LtcChaseTest, ACueMarkedToChaseGoesOnAirAtItsTimecodeWithinOneFrame)
{
    // 01:00:01:00 is 3601 s; the LTC starts 1.2 s before it.
    constexpr double mark = 3601.0;
    addCue("Before", {{"timecode", 3590}, {"dur", 5}, {"onEnd", 0}});
    addCue("Marked", {{"timecode", mark}, {"dur", 30}, {"onEnd", 0}});
    addCue("After", {{"timecode", 3700}});

    timecode.setProperty("ltcDevId", QStringLiteral("zmtest_out.monitor"));
    timecode.tcSetMode(2);
    ASSERT_TRUE(timecode.tcChase());
    QElapsedTimer waited;
    waited.start();
    while (!reader.running() && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_TRUE(reader.running()) << "the timecode mode started the reader on the monitor";

    SMPTETimecode start{};
    start.hours = 0;
    start.mins = 59;
    start.secs = 59;
    start.frame = 20;
    const std::vector<float> stereo = ltcStereo(25 * 3, start);
    std::atomic<bool> played{false};
    std::atomic<bool> enough{false};
    std::thread player([&] {
        PulseSimple out("zmtest_out", false);
        constexpr size_t chunk = 960 * 2; // 20 ms at a time
        for (size_t at = 0; at < stereo.size() && !enough.load(); at += chunk)
            out.write(std::vector<float>(stereo.begin() + std::ptrdiff_t(at),
                                         stereo.begin() +
                                             std::ptrdiff_t(std::min(at + chunk, stereo.size()))));
        played.store(true);
    });

    double lastClock = -1;
    double clockBeforeGo = -1;
    double clockAtGo = -1;
    double readerBeforeGo = -1;
    double readerAfterGo = -1;
    bool sawLock = false;
    waited.restart();
    while (!played.load() && waited.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        sawLock = sawLock || reader.state() > 0;
        const int before = air.progLayerCue();
        const double readerBefore = reader.seconds();
        windowClockTick(timecode, air);
        const double now = timecode.property("showClock").toDouble();
        if (before != 1 && air.progLayerCue() == 1) {
            clockBeforeGo = lastClock;
            clockAtGo = now;
            readerBeforeGo = readerBefore;
            readerAfterGo = reader.seconds();
            break;
        }
        lastClock = now;
    }
    enough.store(true);
    player.join();

    ASSERT_TRUE(sawLock) << "the reader never locked to the LTC";
    ASSERT_GE(clockAtGo, 0) << "the marked cue never went on air; the clock reached " << lastClock;
    // The ticks come faster than LTC frames, so the first reading at or past the mark is within
    // one frame of it; the go must come on that reading, not before it and not a step later.
    EXPECT_GE(clockAtGo, mark);
    EXPECT_LT(clockBeforeGo, mark) << "the step before the go had not reached the mark";
    EXPECT_GT(clockBeforeGo, mark - 1.5) << "the clock followed the LTC up to the mark";
    EXPECT_GE(clockAtGo, readerBeforeGo) << "the show clock is the reader's time, without lag";
    EXPECT_LE(clockAtGo, readerAfterGo);
    const double ph = air.live() == 0 ? air.deck0Ph() : air.deck1Ph();
    EXPECT_NEAR(ph, clockAtGo - mark, 1e-9) << "the cue starts where the timecode stands in it";
    EXPECT_TRUE(air.live() == 0 ? air.deck0Play() : air.deck1Play());
    EXPECT_EQ(journal.filter(QStringLiteral("logShowEvent(GO")),
              QStringList{QStringLiteral("win.logShowEvent(GO,cue 02  \"Marked\")")})
        << "the cue whose window had passed stayed off air";
}

} // namespace

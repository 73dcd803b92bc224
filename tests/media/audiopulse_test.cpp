#include "audiotesthelpers.h"
#include "mediatesthelpers.h"
#include "pulsedaemon.h"

#include "core/shutdowntrace.h"
#include "media/audioengine.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

// The audio engine against a private sound server: what it plays is read back from the null
// sink's monitor.

namespace
{

void ensureApp()
{
    static int argc = 1;
    static char name[] = "test_media";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

std::vector<float> channel(const std::vector<float> &stereo, int c)
{
    std::vector<float> v(stereo.size() / 2);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = stereo[i * 2 + size_t(c)];
    return v;
}

float peakOf(const std::vector<float> &v)
{
    float p = 0;
    for (float s : v)
        p = std::max(p, std::fabs(s));
    return p;
}

// Frequency from the median distance between rising zero crossings, so that a gap the loaded
// machine leaves in the monitor's recording does not bend it.
double frequencyOf(const std::vector<float> &v, int rate)
{
    std::vector<double> periods;
    double last = -1;
    for (size_t i = 1; i < v.size(); ++i) {
        if (v[i - 1] < 0 && v[i] >= 0) {
            // The crossing between the two samples, interpolated.
            const double at = double(i - 1) + double(-v[i - 1]) / double(v[i] - v[i - 1]);
            if (last >= 0)
                periods.push_back(at - last);
            last = at;
        }
    }
    if (periods.empty())
        return 0;
    std::nth_element(periods.begin(), periods.begin() + std::ptrdiff_t(periods.size() / 2),
                     periods.end());
    return rate / periods[periods.size() / 2];
}

// Sample indices at which the signal rises above half scale after at least `gap` quiet samples.
std::vector<long> clicksOf(const std::vector<float> &v, long gap)
{
    std::vector<long> at;
    long quiet = gap;
    for (size_t i = 0; i < v.size(); ++i) {
        if (std::fabs(v[i]) > 0.5f) {
            if (quiet >= gap)
                at.push_back(long(i));
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return at;
}

class AudioPulseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureApp();
        daemon.emplace();
        if (!daemon->ok())
            GTEST_SKIP() << "no pulseaudio program to start a private server";
    }
    void TearDown() override { daemon.reset(); }
    std::optional<PulseDaemon> daemon;
};

} // namespace

TEST_F(AudioPulseTest, TheToneReadsBackAt440HzAndTwoTenthsOfMaster)
{
    AudioEngine engine;
    engine.setOutputDevice(QStringLiteral("zmtest_out"));
    engine.setTestTone(true);
    engine.setMaster(0.5);
    engine.start();
    ASSERT_TRUE(engine.ready()) << engine.status().toStdString();
    EXPECT_TRUE(engine.status().startsWith(QStringLiteral("audio: 48000 Hz, 2 ch, float32, buf ")))
        << engine.status().toStdString();
    const QVariantList outputs = engine.listOutputDevices();
    ASSERT_EQ(outputs.size(), 2);
    EXPECT_TRUE(outputs[0].toMap().value("isDefault").toBool());

    PulseSimple monitor("zmtest_out.monitor", true);
    ASSERT_TRUE(monitor.ok());
    monitor.read(4800); // whatever the sink held before the tone settled
    const std::vector<float> got = monitor.read(24000);
    ASSERT_EQ(got.size(), 48000u);
    for (int c = 0; c < 2; ++c) {
        const auto v = channel(got, c);
        EXPECT_NEAR(peakOf(v), 0.1, 0.002) << "0.2 x master 0.5 on channel " << c;
        EXPECT_NEAR(frequencyOf(v, 48000), 440.0, 0.5);
    }
    EXPECT_GT(engine.meterL(), 0.09);
}

TEST_F(AudioPulseTest, HushAtQuitIsSilentFromTheNextPeriod)
{
    AudioEngine engine;
    engine.setOutputDevice(QStringLiteral("zmtest_out"));
    engine.setTestTone(true);
    engine.start();
    ASSERT_TRUE(engine.ready());
    PulseSimple monitor("zmtest_out.monitor", true);
    ASSERT_TRUE(monitor.ok());
    monitor.read(4800);
    ASSERT_GT(peakOf(monitor.read(2400)), 0.15f);
    const int bufferFrames = engine.outputBufferFrames();
    hushAudioOnQuit(); // what the application's aboutToQuit runs
    EXPECT_TRUE(engine.hushed());
    // What was queued before the hush plays out (one buffer plus a period); then nothing.
    const std::vector<float> after = monitor.read(bufferFrames * 2 + 4800 + 9600);
    const std::vector<float> tail(after.begin() + std::ptrdiff_t((bufferFrames * 2 + 4800) * 2),
                                  after.end());
    EXPECT_EQ(peakOf(tail), 0.0f) << "buffer " << bufferFrames << " frames";
    EXPECT_EQ(engine.meterL(), 0.0);
}

TEST_F(AudioPulseTest, LipSyncMovesAClickByTheSetMilliseconds)
{
    // A click every 250 ms, looping; its phase at the monitor moves with the delay.
    QTemporaryDir dir;
    std::vector<float> clicks(12000 * 2, 0.0f);
    clicks[0] = clicks[1] = 0.9f;
    const QString file = dir.filePath(QStringLiteral("click.wav"));
    ASSERT_TRUE(writeFile(file, wavBytes(clicks, 48000, 2)));

    AudioEngine engine;
    engine.setOutputDevice(QStringLiteral("zmtest_out"));
    engine.start();
    ASSERT_TRUE(engine.ready());
    engine.syncDeck(QStringLiteral("matrix"), {QVariantMap{{"asrc", file}}}, 0, true, true);
    ASSERT_TRUE(waitForEvents([&] { return engine.activeTrackCount() == 1; }, 3000));

    PulseSimple monitor("zmtest_out.monitor", true);
    ASSERT_TRUE(monitor.ok());
    monitor.read(4800);
    // One continuous recording across each change: the monitor keeps every frame while the
    // test is not reading. Every change of the delay holds the sound back once more by 30 ms =
    // 1440 frames (from 0 the ring starts silent, between two delays the read position jumps);
    // every other click keeps its 250 ms spacing. A gap that a loaded machine leaves in the
    // stream shows as a second odd spacing, and the change is measured again.
    std::vector<long> odd;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        std::vector<float> heard = monitor.read(36000);
        engine.setLipSyncMs(30 * attempt);
        const std::vector<float> rest = monitor.read(48000);
        heard.insert(heard.end(), rest.begin(), rest.end());
        const auto at = clicksOf(channel(heard, 0), 2400);
        odd.clear();
        for (size_t i = 1; i < at.size(); ++i) {
            if (at[i] - at[i - 1] != 12000)
                odd.push_back(at[i] - at[i - 1]);
        }
        if (at.size() >= 6 && odd == std::vector<long>{12000 + 1440})
            break;
    }
    EXPECT_EQ(odd, (std::vector<long>{12000 + 1440}));
}

TEST_F(AudioPulseTest, AnInputFedFromASecondSinkDrivesTheBands)
{
    AudioEngine engine;
    engine.setReactSource(1);
    engine.setInputDevice(QStringLiteral("zmtest_in.monitor"));
    ASSERT_TRUE(engine.inputActive()) << engine.inputStatus().toStdString();
    EXPECT_EQ(engine.inputStatus(), QStringLiteral("input: listening · 48000 Hz · 2 ch"));
    EXPECT_EQ(engine.audioLow(), 0.0);

    std::vector<float> tone(48000 * 2);
    for (size_t i = 0; i < 48000; ++i)
        tone[i * 2] = tone[i * 2 + 1] = float(0.8 * std::sin(2 * M_PI * 100 * double(i) / 48000));
    PulseSimple mic("zmtest_in", false);
    ASSERT_TRUE(mic.ok());
    ASSERT_TRUE(mic.write(tone));
    const bool heard = waitForEvents([&] { return engine.audioLow() > 0.3; }, 3000);
    ASSERT_TRUE(heard) << "low " << engine.audioLow() << " level " << engine.inputLevel()
                       << " status " << engine.inputStatus().toStdString();
    EXPECT_GT(engine.inputLevel(), 0.5);
    EXPECT_GT(engine.audioLow(), engine.audioHigh());
}

TEST_F(AudioPulseTest, UnloadingTheSinkIsLostInAboutASecondAndRepickingRestarts)
{
    AudioEngine engine;
    engine.setOutputDevice(QStringLiteral("zmtest_out"));
    engine.start();
    ASSERT_TRUE(engine.ready());
    LogCapture log;
    const QString module = daemon->moduleOf(QStringLiteral("zmtest_out"));
    ASSERT_FALSE(module.isEmpty());
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(daemon->pactl({QStringLiteral("unload-module"), module}));
    ASSERT_TRUE(waitForEvents([&] { return !engine.ready(); }, 5000));
    EXPECT_GT(clock.elapsed(), 800);
    EXPECT_LT(clock.elapsed(), 4000) << "200 retries 5 ms apart, however loaded the machine";
    EXPECT_TRUE(waitForEvents(
        [&] { return log.count(QStringLiteral("[audio] OUTPUT DEVICE LOST (")) == 1; }, 1000));
    EXPECT_EQ(engine.status(),
              QStringLiteral("audio: OUTPUT DEVICE LOST — pick it again in SETUP → Audio"));

    ASSERT_TRUE(daemon->pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                               QStringLiteral("sink_name=zmtest_out"), QStringLiteral("rate=48000"),
                               QStringLiteral("channels=2"), QStringLiteral("format=float32le")}));
    engine.setOutputDevice(QStringLiteral("zmtest_out"));
    EXPECT_TRUE(engine.ready()) << engine.status().toStdString();
}

TEST(AudioNoServer, StatusTextOneWarningAndAnAtOnceReturn)
{
    ensureApp();
    QTemporaryDir dir;
    qputenv("PULSE_SERVER", ("unix:" + dir.filePath(QStringLiteral("none"))).toUtf8());
    LogCapture log;
    QElapsedTimer clock;
    clock.start();
    {
        AudioEngine engine;
        engine.setInputDevice(QStringLiteral("default"));
        engine.start();
        EXPECT_LT(clock.elapsed(), 1000);
        EXPECT_EQ(engine.status(), QStringLiteral("audio: no enumerator"));
        EXPECT_EQ(engine.inputStatus(), QStringLiteral("input: no device enumerator"));
        EXPECT_FALSE(engine.ready());
    }
    qunsetenv("PULSE_SERVER");
    EXPECT_EQ(log.count(QStringLiteral("[audio]")), 1) << log.lines().join('\n').toStdString();
    EXPECT_EQ(log.count(QStringLiteral("[audio] no sound server: ")), 1);
}

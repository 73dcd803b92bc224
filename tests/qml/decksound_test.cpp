#include "onairfakes.h"

#include "../media/audiotesthelpers.h"
#include "../media/pulsedaemon.h"

#include "engine/compositorengine.h"
#include "media/audioengine.h"
#include "qml/audiodecksync.h"
#include "qml/serviceonairsink.h"
#include "qml/showcontrollogic.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

// The show's sound at a private sound server: the on-air logic and the deck sync feed the real
// audio engine, whose output is read back from the null sink's monitor.

namespace
{

constexpr float kClipLevel = 0.5f;

float peakOf(const std::vector<float> &v)
{
    float p = 0;
    for (float s : v)
        p = std::max(p, std::fabs(s));
    return p;
}

// A steady 440 Hz tone at half scale, long enough for every test.
QString writeToneClip(const QTemporaryDir &dir)
{
    constexpr int rate = 48000;
    std::vector<float> s(size_t(rate) * 12 * 2);
    for (size_t i = 0; i < s.size() / 2; ++i)
        s[i * 2] = s[i * 2 + 1] = kClipLevel * float(std::sin(2 * M_PI * 440.0 * double(i) / rate));
    const QString path = dir.filePath(QStringLiteral("tone.wav"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(wavBytes(s, rate, 2));
    return path;
}

class DeckSoundTest : public ::testing::Test, public OnAirHarness
{
protected:
    void SetUp() override
    {
        daemon.emplace();
        if (!daemon->ok())
            GTEST_SKIP() << "no pulseaudio program to start a private server";
        ASSERT_TRUE(dir.isValid());
        clip = writeToneClip(dir);
        ASSERT_FALSE(clip.isEmpty());
        engine.emplace();
        engine->setOutputDevice(QStringLiteral("zmtest_out"));
        engine->start();
        ASSERT_TRUE(engine->ready()) << engine->status().toStdString();
        monitor.emplace("zmtest_out.monitor", true);
        ASSERT_TRUE(monitor->ok());
        // The decks reach the compositor's layer lists, which the sync reads back as sound.
        airSink.setEngine(&compositor);
        air.setSink(&airSink);
        sync.setProperty("cue", QVariant::fromValue<QObject *>(&cue));
        sync.setProperty("onair", QVariant::fromValue<QObject *>(&air));
        sync.setProperty("audio", QVariant::fromValue<QObject *>(&*engine));
        sync.setProperty("compositor", QVariant::fromValue<QObject *>(&compositor));
        sync.useClock(&clock);
        sync.setRunning(true);
    }

    void TearDown() override
    {
        sync.setRunning(false);
        air.setSink(&sink);
        monitor.reset();
        engine.reset();
        daemon.reset();
    }

    // Runs the show clock in render periods, so the sync runs as it does in the program.
    void play(double ms)
    {
        for (double t = 0; t < ms; t += 20)
            advance(20);
    }

    // The peak the sink plays once it has settled: reads 0.1 s stretches until two in a row agree
    // within `tol` (a starting track or a new gain lands within a period or two), at most 3 s.
    float settledPeak(float tol = 0.01f)
    {
        float last = -1;
        for (int i = 0; i < 30; ++i) {
            const float p = peakOf(monitor->read(4800));
            if (last >= 0 && std::fabs(p - last) <= tol)
                return p;
            last = p;
        }
        return last;
    }

    std::optional<PulseDaemon> daemon;
    QTemporaryDir dir;
    QString clip;
    std::optional<AudioEngine> engine;
    std::optional<PulseSimple> monitor;
    CompositorEngine compositor;
    ServiceOnAirSink airSink;
    AudioDeckSync sync;
};

} // namespace

TEST_F(DeckSoundTest, ALayersSoundPlaysPausesAndFollowsTheDeckGain)
{
    cues.append(QVariantMap{
        {"name", "A"}, {"cid", "CA"}, {"dur", 10}, {"snap", onairSnap({onairLayer(clip)})}});
    // Cue B's layer has no sound, so during the cross-fade the sink hears cue A alone.
    cues.append(QVariantMap{{"name", "B"},
                            {"cid", "CB"},
                            {"dur", 10},
                            {"transition", 1},
                            {"transDur", 4},
                            {"snap", onairSnap({onairLayer(dir.filePath("none.mp4"))})}});
    EXPECT_LT(settledPeak(), 0.01f) << "nothing on air";

    air.goCueLive(0);
    play(100);
    EXPECT_NEAR(settledPeak(), kClipLevel, 0.02f) << "cue A on air";

    air.toggleDeckPause();
    play(100);
    EXPECT_LT(settledPeak(), 0.01f) << "paused";

    air.toggleDeckPause();
    play(100);
    EXPECT_NEAR(settledPeak(), kClipLevel, 0.02f) << "resumed";

    // A second into a four-second cross-fade to B, the deck of A sounds at the fade's gain.
    const int deckA = air.live();
    air.goCueLive(1);
    play(1000);
    const double gain = air.deckAudioGain(deckA);
    ASSERT_GT(gain, 0.2);
    ASSERT_LT(gain, 0.9);
    EXPECT_NEAR(settledPeak(), kClipLevel * gain, 0.02f) << "deck gain " << gain;
}

TEST_F(DeckSoundTest, TheToneMovesTheMetersAndTheAudioMasterScalesWhatTheSinkHears)
{
    // The AUDIO fader's moves go through the show control, which keeps them inside the limits.
    ShowControlLogic showctl;
    showctl.setService(QStringLiteral("AudioEngine"), &*engine);
    EXPECT_LT(settledPeak(), 0.01f);
    EXPECT_LT(engine->meterL(), 0.01);

    engine->setTestTone(true);
    struct Case {
        const char *what;
        double lo, hi, fader, heard;
    };
    const Case cases[] = {
        {"full", 0, 1, 1.0, 1.0},
        {"half", 0, 1, 0.5, 0.5},
        {"a quarter", 0, 1, 0.25, 0.25},
        {"above the upper limit", 0, 0.4, 0.9, 0.4},
        {"below the lower limit", 0.6, 1, 0.1, 0.6},
    };
    for (const Case &c : cases) {
        showctl.setMasterLimits(QStringLiteral("audio"), c.lo, c.hi);
        showctl.setAudioMaster(c.fader);
        // The tone plays at a fifth of full scale, times the master.
        const float want = float(0.2 * c.heard);
        EXPECT_NEAR(settledPeak(0.003f), want, 0.005f) << c.what;
        // The meters read the peak of the buffers the engine writes.
        QCoreApplication::processEvents();
        EXPECT_NEAR(engine->meterL(), want, 0.01) << c.what;
        EXPECT_NEAR(engine->meterR(), want, 0.01) << c.what;
    }
}

#include "audiotesthelpers.h"
#include "mediatesthelpers.h"
#include "testclips.h"

#include "core/shutdowntrace.h"
#include "media/audioengine.h"
#include "media/audiotrack.h"
#include "platform/audio/fakeaudiobackend.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>

namespace
{

QCoreApplication &app()
{
    static int argc = 1;
    static char name[] = "test_media";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *instance =
        QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    return instance ? *instance : *QCoreApplication::instance();
}

// Every test starts from a fresh fake server.
class AudioEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app();
        FakeAudioServer &s = fakeAudioServer();
        std::lock_guard lock(s.mutex);
        s.script = FakeAudioScript{};
        s.written.clear();
        s.captureSignal.clear();
        s.unplugged = false;
        s.silentReleases = 0;
        s.periods = 0;
        s.connects = 0;
        s.paced = false;
        s.clock = nullptr;
        s.releasedFrames = 0;
        s.underruns = 0;
        s.maxWritten = 48000 * 2 * 4;
    }
    void TearDown() override
    {
        fakeAudioServer().paced = false;
        fakeAudioServer().clock = nullptr;
    }
    static FakeAudioScript &script() { return fakeAudioServer().script; }
};

int dominantZeroCrossingsPerSecond(const std::vector<float> &mono, int rate)
{
    int crossings = 0;
    for (size_t i = 1; i < mono.size(); ++i)
        crossings += (mono[i - 1] < 0) != (mono[i] < 0);
    return int(std::lround(crossings / 2.0 * rate / double(mono.size())));
}

} // namespace

TEST_F(AudioEngineTest, StartFailuresNameTheirStepAndTheInputStillStarts)
{
    const struct {
        const char *step;
        const char *status;
    } rows[] = {
        {"activate", "audio: activate failed"},     {"mixFormat", "audio: no mix format"},
        {"initialize", "audio: init failed"},       {"bufferFrames", "audio: bufsize failed"},
        {"openService", "audio: no render client"}, {"start", "audio: start failed"},
    };
    for (const auto &r : rows) {
        script().failRender = r.step;
        AudioEngine engine(&makeFakeAudioBackend);
        engine.setInputDevice(QStringLiteral("fake-in"));
        engine.start();
        EXPECT_EQ(engine.status(), QString::fromUtf8(r.status));
        EXPECT_FALSE(engine.ready());
        EXPECT_TRUE(engine.inputActive()) << "a failed output keeps the input going";
    }
    script().failRender.clear();
    script().render = {{"other", "", false}};
    AudioEngine none(&makeFakeAudioBackend);
    none.start();
    EXPECT_EQ(none.status(), QStringLiteral("audio: no endpoint"));
}

TEST_F(AudioEngineTest, NoServerGivesItsStatusAndOneWarningAndReturnsAtOnce)
{
    script().serverUp = false;
    LogCapture log;
    AudioEngine engine(&makeFakeAudioBackend);
    engine.start();
    EXPECT_EQ(engine.status(), QStringLiteral("audio: no enumerator"));
    EXPECT_EQ(log.count(QStringLiteral("[audio]")), 1);
    EXPECT_EQ(log.count(QStringLiteral("Connection refused")), 1);
    EXPECT_TRUE(engine.listOutputDevices().isEmpty());
    engine.syncDeck(QStringLiteral("progA"), {QVariantMap{{"asrc", "a.wav"}}}, 0, true, true);
    EXPECT_EQ(engine.deckTrackCount(QStringLiteral("progA")), 0);
}

TEST_F(AudioEngineTest, StatusTextsOfARunningOutput)
{
    {
        AudioEngine engine(&makeFakeAudioBackend);
        engine.start();
        EXPECT_TRUE(engine.ready());
        EXPECT_EQ(engine.status(),
                  QStringLiteral("audio: 48000 Hz, 2 ch, float32, buf 480 fr · Fake Speakers"));
    }
    // What the float output released before it went is its own: only the PCM stream's counts.
    {
        std::lock_guard lock(fakeAudioServer().mutex);
        fakeAudioServer().written.clear();
        fakeAudioServer().periods = 0;
    }
    script().friendlyName.clear();
    script().renderFormat.isFloat = false;
    script().renderFormat.bitsPerSample = 16;
    AudioEngine pcm(&makeFakeAudioBackend);
    pcm.setTestTone(true);
    pcm.start();
    EXPECT_EQ(pcm.status(), QStringLiteral("audio: 48000 Hz, 2 ch, PCM(silence), buf 480 fr"));
    ASSERT_TRUE(waitForEvents([] { return fakeAudioServer().periods.load() > 3; }, 3000));
    std::lock_guard lock(fakeAudioServer().mutex);
    EXPECT_TRUE(fakeAudioServer().written.empty()) << "a PCM stream plays nothing, not the tone";
}

TEST_F(AudioEngineTest, SettersClampAndNotifyOnlyOnChange)
{
    AudioEngine engine(&makeFakeAudioBackend);
    int master = 0, lip = 0, react = 0, meters = 0;
    QObject::connect(&engine, &AudioEngine::masterChanged, [&] { ++master; });
    QObject::connect(&engine, &AudioEngine::lipSyncChanged, [&] { ++lip; });
    QObject::connect(&engine, &AudioEngine::reactSourceChanged, [&] { ++react; });
    QObject::connect(&engine, &AudioEngine::metersChanged, [&] { ++meters; });
    LogCapture log;

    engine.setMaster(1.5);
    EXPECT_EQ(engine.master(), 1.0);
    EXPECT_EQ(master, 0) << "1.5 stores 1.0, the value already held";
    engine.setMaster(-0.2);
    EXPECT_EQ(engine.master(), 0.0);
    engine.setMaster(0.0);
    EXPECT_EQ(master, 1);

    engine.setLipSyncMs(900);
    EXPECT_EQ(engine.lipSyncMs(), 500);
    engine.setLipSyncMs(900);
    engine.setLipSyncMs(-5);
    EXPECT_EQ(engine.lipSyncMs(), 0);
    EXPECT_EQ(lip, 2);
    EXPECT_EQ(log.lines(),
              (QStringList{"[audio] lip-sync 500 ms (audio held back to match the video chain)",
                           "[audio] lip-sync 0 ms (audio held back to match the video chain)"}));

    const struct {
        double in, stored;
    } speeds[] = {{-1, 0}, {0, 0}, {NAN, 0}, {10, 4}, {4, 4}, {1.5, 1.5}};
    for (const auto &r : speeds) {
        engine.setGlobalSpeed(r.in);
        EXPECT_EQ(engine.globalSpeed(), r.stored) << r.in;
    }

    engine.setReactSource(2);
    EXPECT_EQ(engine.reactSource(), 0);
    EXPECT_EQ(react, 0);
    engine.setReactSource(1);
    EXPECT_EQ(react, 1);
    EXPECT_EQ(meters, 1);
    EXPECT_EQ(&engine.reactAnalyzer(), &engine.inputAnalyzer());
}

TEST_F(AudioEngineTest, DeviceListsAndSwitchingBeforeStart)
{
    script().render = {{"a", "Speakers A", false}, {"b", "", true}};
    AudioEngine engine(&makeFakeAudioBackend);
    const QVariantList before = engine.listOutputDevices();
    ASSERT_EQ(before.size(), 2);
    EXPECT_EQ(before[1].toMap().value("name").toString(), QStringLiteral("b")) << "id when unnamed";
    EXPECT_TRUE(before[1].toMap().value("isDefault").toBool());
    EXPECT_FALSE(before[0].toMap().value("isDefault").toBool());

    int outputChanged = 0;
    QObject::connect(&engine, &AudioEngine::outputDeviceChanged, [&] { ++outputChanged; });
    engine.setOutputDevice(QStringLiteral("a"));
    EXPECT_EQ(outputChanged, 1);
    EXPECT_FALSE(engine.ready()) << "before start the id is only stored";
    engine.setInputDevice(QStringLiteral("fake-in"));
    EXPECT_TRUE(engine.inputActive()) << "an input opens at once, started or not";
    EXPECT_EQ(engine.inputStatus(), QStringLiteral("input: listening · 48000 Hz · 2 ch"));
    engine.start();
    EXPECT_TRUE(engine.ready());
    EXPECT_EQ(engine.listOutputDevices(), before);
    const int connects = fakeAudioServer().connects.load();
    engine.start();
    EXPECT_EQ(fakeAudioServer().connects.load(), connects) << "a running output starts once";
    engine.setOutputDevice(QStringLiteral("a"));
    EXPECT_EQ(outputChanged, 1) << "the same id while running does nothing";
    engine.setInputDevice(QString());
    EXPECT_EQ(engine.inputStatus(), QStringLiteral("input: off"));
}

TEST_F(AudioEngineTest, InputFailuresNameTheirStep)
{
    const struct {
        const char *id;
        const char *step;
        const char *status;
    } rows[] = {
        {"nothere", "", "input: device not found"},
        {"fake-in", "activate", "input: cannot open (in use?)"},
        {"fake-in", "mixFormat", "input: no mix format"},
        {"fake-in", "initialize", "input: initialize failed"},
        {"fake-in", "openService", "input: no capture service"},
        {"fake-in", "start", "input: start failed"},
        {"default", "", "input: listening · 48000 Hz · 2 ch"},
    };
    for (const auto &r : rows) {
        script().failCapture = r.step;
        AudioEngine engine(&makeFakeAudioBackend);
        engine.setInputDevice(QString::fromUtf8(r.id));
        EXPECT_EQ(engine.inputStatus(), QString::fromUtf8(r.status)) << r.id << " " << r.step;
    }
    script().failCapture.clear();
    script().serverUp = false;
    AudioEngine engine(&makeFakeAudioBackend);
    engine.setInputDevice(QStringLiteral("fake-in"));
    EXPECT_EQ(engine.inputStatus(), QStringLiteral("input: no device enumerator"));
}

TEST_F(AudioEngineTest, ARenderPeriodCarriesTheToneThroughMetersAndClamp)
{
    AudioEngine engine(&makeFakeAudioBackend);
    engine.setTestTone(true);
    engine.setMaster(0.5);
    std::vector<float> buf(48000 * 2, 0.0f);
    engine.renderPeriod(buf.data(), 48000);
    std::vector<float> left(48000);
    float peak = 0;
    for (int i = 0; i < 48000; ++i) {
        left[size_t(i)] = buf[size_t(i) * 2];
        peak = std::max(peak, std::fabs(buf[size_t(i) * 2]));
        ASSERT_EQ(buf[size_t(i) * 2], buf[size_t(i) * 2 + 1]);
    }
    EXPECT_NEAR(peak, 0.1, 1e-4);
    EXPECT_EQ(dominantZeroCrossingsPerSecond(left, 48000), 440);
    EXPECT_NEAR(engine.meterL(), 0.1, 1e-4);
    EXPECT_EQ(engine.meterL(), engine.meterR());

    // The phase runs on across periods: no jump at the seam.
    std::vector<float> next(2, 0.0f);
    engine.renderPeriod(next.data(), 1);
    EXPECT_NEAR(next[0], 0.1 * std::sin(2 * M_PI * 440 * 48000 / 48000.0), 1e-3);

    // Beyond full scale is clamped before the meters.
    engine.setMaster(1);
    std::vector<float> hot(64, 1.5f);
    engine.renderPeriod(hot.data(), 32);
    EXPECT_EQ(engine.meterL(), 1.0f);
    EXPECT_LE(*std::max_element(hot.begin(), hot.end()), 1.0f);
}

TEST_F(AudioEngineTest, HushAtQuitSilencesTheNextPeriodsAndKeepsTheMeters)
{
    AudioEngine engine(&makeFakeAudioBackend);
    engine.setTestTone(true);
    engine.start();
    ASSERT_TRUE(waitForEvents([] { return fakeAudioServer().periods.load() > 2; }, 3000));
    EXPECT_FALSE(engine.hushed());
    hushAudioOnQuit();
    EXPECT_TRUE(engine.hushed());
    const int silentBefore = fakeAudioServer().silentReleases.load();
    ASSERT_TRUE(waitForEvents(
        [&] { return fakeAudioServer().silentReleases.load() > silentBefore + 2; }, 3000));
    EXPECT_EQ(engine.meterL(), 0.0f);
    size_t written = 0;
    {
        std::lock_guard lock(fakeAudioServer().mutex);
        written = fakeAudioServer().written.size();
    }
    const int silentNow = fakeAudioServer().silentReleases.load();
    ASSERT_TRUE(waitForEvents(
        [&] { return fakeAudioServer().silentReleases.load() > silentNow + 2; }, 3000));
    std::lock_guard lock(fakeAudioServer().mutex);
    EXPECT_EQ(fakeAudioServer().written.size(), written) << "only silent periods after the hush";
}

TEST_F(AudioEngineTest, AnUnpluggedOutputIsLostAfterItsRetriesAndPickingItAgainRestarts)
{
    AudioEngine engine(&makeFakeAudioBackend);
    engine.start();
    ASSERT_TRUE(engine.ready());
    LogCapture log;
    int statusChanges = 0;
    QObject::connect(&engine, &AudioEngine::statusChanged, [&] { ++statusChanges; });
    QElapsedTimer clock;
    clock.start();
    fakeAudioServer().unplugged = true;
    ASSERT_TRUE(waitForEvents([&] { return statusChanges > 0; }, 5000));
    const qint64 lostAfterMs = clock.elapsed();
    EXPECT_GT(lostAfterMs, 900) << "200 retries 5 ms apart";
    EXPECT_LT(lostAfterMs, 4000);
    EXPECT_FALSE(engine.ready());
    EXPECT_EQ(engine.status(),
              QStringLiteral("audio: OUTPUT DEVICE LOST — pick it again in SETUP → Audio"));
    EXPECT_EQ(log.count(QStringLiteral("[audio] OUTPUT DEVICE LOST (GetCurrentPadding) — render "
                                       "thread stopped, SETUP shows it")),
              1);
    engine.syncDeck(QStringLiteral("progA"), {QVariantMap{{"asrc", "a.wav"}}}, 0, true, true);
    EXPECT_EQ(engine.deckTrackCount(QStringLiteral("progA")), 0) << "syncDeck waits for a restart";

    fakeAudioServer().unplugged = false;
    engine.setOutputDevice(engine.outputDevice());
    EXPECT_TRUE(engine.ready());
    EXPECT_TRUE(engine.status().startsWith(QStringLiteral("audio: 48000 Hz")));
}

TEST_F(AudioEngineTest, AnUnpluggedInputIsLostAndPickingItAgainRestarts)
{
    AudioEngine engine(&makeFakeAudioBackend);
    engine.setInputDevice(QStringLiteral("fake-in"));
    ASSERT_TRUE(engine.inputActive());
    LogCapture log;
    fakeAudioServer().unplugged = true;
    ASSERT_TRUE(waitForEvents([&] { return !engine.inputActive(); }, 3000));
    EXPECT_EQ(engine.inputStatus(), QStringLiteral("input: DEVICE LOST — pick it again"));
    EXPECT_TRUE(waitForEvents(
        [&] {
            return log.count(
                       QStringLiteral("[audio] INPUT DEVICE LOST — capture thread stopped")) == 1;
        },
        1000));
    fakeAudioServer().unplugged = false;
    engine.setInputDevice(QStringLiteral("fake-in"));
    EXPECT_TRUE(engine.inputActive());
}

TEST_F(AudioEngineTest, TheInputDrivesTheBandsWhenItIsTheReactSource)
{
    std::vector<float> tone(4800 * 2);
    for (size_t i = 0; i < 4800; ++i)
        tone[i * 2] = tone[i * 2 + 1] = float(0.8 * std::sin(2 * M_PI * 100 * double(i) / 48000));
    fakeAudioServer().captureSignal = tone;
    AudioEngine engine(&makeFakeAudioBackend);
    engine.setReactSource(1);
    engine.setInputDevice(QStringLiteral("fake-in"));
    ASSERT_TRUE(waitForEvents([&] { return engine.audioLow() > 0.3; }, 3000));
    EXPECT_GT(engine.inputLevel(), 0.7);
    EXPECT_GT(engine.audioLow(), engine.audioHigh());
    engine.setReactSource(0);
    EXPECT_EQ(engine.audioLow(), 0.0) << "the output has played nothing";
}

TEST_F(AudioEngineTest, SyncDeckKeepsOneTrackPerFileSourceAndDropsTheRest)
{
    QTemporaryDir dir;
    const QString dc = dir.filePath(QStringLiteral("dc.wav"));
    const QString empty = dir.filePath(QStringLiteral("picture.wav"));
    ASSERT_TRUE(writeFile(dc, wavBytes(std::vector<float>(48000 * 2, 0.5f), 48000, 2)));
    ASSERT_TRUE(writeFile(empty, QByteArray("not a sound file at all")));
    keepMediaFuzzSeed("audiodecode", wavBytes(std::vector<float>(480 * 2, 0.5f), 48000, 2));
    AudioEngine engine(&makeFakeAudioBackend);
    engine.start();
    LogCapture log;
    const QVariantList layers = {
        QVariantMap{{"asrc", dc}, {"vol", 0.5}},
        QVariantMap{{"asrc", dc}, {"vol", 0.25}},
        QVariantMap{{"asrc", "ndi://cam"}},
        QVariantMap{{"asrc", dir.filePath(QStringLiteral("missing.wav"))}},
        QVariantMap{{"asrc", empty}},
    };
    engine.syncDeck(QStringLiteral("progA"), layers, 0, true, true);
    EXPECT_EQ(engine.deckTrackCount(QStringLiteral("progA")), 3);
    AudioTrack *track = engine.deckTrack(QStringLiteral("progA"), dc);
    ASSERT_TRUE(track);
    EXPECT_FLOAT_EQ(track->volume.load(), 0.5f);
    ASSERT_TRUE(waitForEvents([&] { return track->isOpen(); }, 3000));
    EXPECT_TRUE(
        waitForEvents([&] { return log.count(QStringLiteral("[audio] cannot open ")) == 2; }, 3000))
        << log.lines().join('\n').toStdString();
    EXPECT_EQ(log.count(QStringLiteral("retrying every 2 s while the layer plays")), 2);

    // The playing file reaches the output at its volume while the broken ones stay silent.
    ASSERT_TRUE(waitForEvents(
        [&] {
            std::lock_guard lock(fakeAudioServer().mutex);
            const auto &w = fakeAudioServer().written;
            return std::any_of(w.begin(), w.end(),
                               [](float v) { return std::fabs(v - 0.25f) < 0.01f; });
        },
        3000));

    engine.setGlobalSpeed(0.03);
    engine.syncDeck(QStringLiteral("progA"), layers, 0.1, true, true);
    EXPECT_FALSE(track->playing.load()) << "a frozen show pauses its tracks";
    engine.setGlobalSpeed(1);

    engine.syncDeck(QStringLiteral("progA"), {}, 0, true, true);
    EXPECT_EQ(engine.deckTrackCount(QStringLiteral("progA")), 0);
    EXPECT_EQ(engine.activeTrackCount(), 0);
    engine.syncDeck(QStringLiteral("edit"), {}, 0, false, false);
    EXPECT_EQ(engine.deckTrackCount(QStringLiteral("edit")), 0);
}

TEST_F(AudioEngineTest, AFileThatAppearsOpensAtTheNextAttempt)
{
    QTemporaryDir dir;
    const QString late = dir.filePath(QStringLiteral("late.wav"));
    AudioEngine engine(&makeFakeAudioBackend);
    engine.start();
    LogCapture log;
    engine.syncDeck(QStringLiteral("matrix"), {QVariantMap{{"asrc", late}}}, 0, true, true);
    AudioTrack *track = engine.deckTrack(QStringLiteral("matrix"), late);
    ASSERT_TRUE(track);
    ASSERT_TRUE(waitForEvents([&] { return log.count(QStringLiteral("cannot open")) == 1; }, 3000));
    ASSERT_TRUE(writeFile(late, wavBytes(std::vector<float>(4800 * 2, 0.1f), 48000, 2)));
    ASSERT_TRUE(waitForEvents([&] { return track->isOpen(); }, 5000));
    EXPECT_EQ(log.count(QStringLiteral("opened on attempt 2")), 1);
}

namespace
{

std::atomic<qint64> g_fakeNowNs{0};
qint64 fakeNowNs()
{
    return g_fakeNowNs.load();
}

// Every frame says where it is: left = frame mod 32768, right = 1 + frame / 32768, both in steps
// of 1/32768, which 16-bit PCM and the float mix carry exactly (a silent frame has right 0).
QByteArray positionWav(int seconds)
{
    std::vector<float> samples(size_t(seconds) * 48000 * 2);
    for (size_t f = 0; f < samples.size() / 2; ++f) {
        samples[f * 2] = float(f % 32768) / 32767.0f;
        samples[f * 2 + 1] = float(1 + f / 32768) / 32767.0f;
    }
    return wavBytes(samples, 48000, 2);
}

// A deck playing one file on a fake device that plays by a fake clock: nothing is rendered until
// the test moves the clock, and each render period knows exactly when it ran.
class StartRig
{
public:
    explicit StartRig(const QString &file) : m_file(file)
    {
        g_fakeNowNs = 1'000'000'000;
        {
            std::lock_guard lock(fakeAudioServer().mutex);
            fakeAudioServer().written.clear();
        }
        fakeAudioServer().releasedFrames = 0;
        fakeAudioServer().paced = true;
        fakeAudioServer().clock = &fakeNowNs;
        fakeAudioServer().maxWritten = 48000 * 2 * 20;
        engine.setClockForTest(&fakeNowNs);
        engine.start();
    }

    // The deck's playhead as a call of the interface reports it now.
    void sync(double pos, bool playing)
    {
        m_pos = pos;
        m_rate = playing ? engine.globalSpeed() : 0.0;
        m_atNs = g_fakeNowNs.load();
        const QVariantList layers{QVariantMap{{"asrc", m_file}, {"loop", false}, {"vol", 1.0}}};
        engine.syncDeck(QStringLiteral("progA"), layers, pos, playing, true);
        if (track()->isOpen())
            return;
        // The interface calls again 33 ms later; the first call after opening places the track.
        ASSERT_TRUE(waitForEvents([&] { return track()->isOpen(); }, 3000));
        engine.syncDeck(QStringLiteral("progA"), layers, pos, playing, true);
    }
    double deckSecNow() const { return m_pos + m_rate * double(g_fakeNowNs.load() - m_atNs) / 1e9; }
    AudioTrack *track() const { return engine.deckTrack(QStringLiteral("progA"), m_file); }

    // Lets the decoder settle with its next sound standing at `sec` or up to `before` seconds
    // earlier (a seek lands on the packet at or before its target); a bounded wait: a track that
    // never gets there is measured as it stands.
    void settleAt(double sec, double before = 0.1)
    {
        waitForEvents(
            [&] {
                AudioTrack *t = track();
                if (!t || !t->isOpen())
                    return false;
                const double head = t->queuedFromSec();
                return head > sec - before && head < sec + 0.001 && t->queuedSamples() > 4800 * 2;
            },
            2000);
    }

    // Moves the clock and waits until the device has been filled up to it again.
    void advanceMs(int ms)
    {
        g_fakeNowNs += qint64(ms) * 1'000'000;
        m_playedFrames += qint64(ms) * 48;
        const long long want = m_playedFrames + engine.outputBufferFrames();
        ASSERT_TRUE(
            waitForEvents([&] { return fakeAudioServer().releasedFrames.load() >= want; }, 3000))
            << fakeAudioServer().releasedFrames.load() << " of " << want << " frames released";
    }

    // File time of the first frame heard at or after sample `from` of what the device got.
    static std::optional<double> firstHeardSec(size_t from)
    {
        std::lock_guard lock(fakeAudioServer().mutex);
        const auto &w = fakeAudioServer().written;
        for (size_t i = from - from % 2; i + 1 < w.size(); i += 2) {
            const long coarse = std::lround(w[i + 1] * 32768.0f);
            if (coarse == 0)
                continue;
            const double fine = double(w[i]) * 32768.0;
            return (double(coarse - 1) * 32768.0 + fine) / 48000.0;
        }
        return std::nullopt;
    }
    static size_t writtenSamples()
    {
        std::lock_guard lock(fakeAudioServer().mutex);
        return fakeAudioServer().written.size();
    }

    AudioEngine engine{&makeFakeAudioBackend};

private:
    QString m_file;
    double m_pos = 0;
    double m_rate = 0;
    qint64 m_atNs = 0;
    long long m_playedFrames = 0;
};

} // namespace

// Whenever a track starts playing, its first sample is the deck's position at the render period
// that takes it, however late the interface's call came and whatever the track held before;
// more than half a second away it seeks first.
TEST_F(AudioEngineTest, ATrackThatStartsPlayingStartsWhereTheDeckIs)
{
    TestClips clips;
    ASSERT_TRUE(clips.ok()) << "the ffmpeg program is needed";
    const QString file = clips.path(QStringLiteral("positions.wav"));
    ASSERT_TRUE(writeFile(file, positionWav(8)));
    // The same sound in packets and seek points one second apart: a seek lands up to a second
    // before its target.
    const QString coarse = clips.make(
        QStringLiteral("positions.mkv"),
        {QStringLiteral("-i"), file, QStringLiteral("-af"), QStringLiteral("asetnsamples=48000"),
         QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"), QStringLiteral("-cluster_time_limit"),
         QStringLiteral("1000")});
    ASSERT_FALSE(coarse.isEmpty());
    const auto playFrom = [](StartRig &rig, double sec) {
        rig.sync(sec, true);
        rig.settleAt(sec);
        rig.advanceMs(10);
        rig.advanceMs(10);
    };
    const struct {
        const char *name;
        // Brings the deck to the call that starts the track; answers where the track's sound
        // then stands.
        std::function<double(StartRig &)> leadIn;
        int periodAfterMs;         // from that call to the render period that takes the track
        bool onePerSecond = false; // the file of one-second packets
    } rows[] = {
        {"first play: the deck moved 60 ms before the first call saw it",
         [](StartRig &rig) {
             rig.sync(0, false);
             rig.settleAt(0);
             rig.advanceMs(100);
             rig.sync(0.060, true);
             return 0.0;
         },
         15},
        {"resume: the deck played on 30 ms before the call saw it",
         [&](StartRig &rig) {
             playFrom(rig, 2.0); // it started at 2.01 and played two periods
             rig.sync(2.02, false);
             rig.advanceMs(500);
             rig.sync(2.05, true);
             return 2.03;
         },
         10},
        {"a seek while playing lands on the target, taken 30 ms later",
         [&](StartRig &rig) {
             playFrom(rig, 1.0);
             rig.sync(4.0, true);
             return 4.0;
         },
         30},
        {"a speed change: what was decoded ran a quarter second ahead of the deck",
         [&](StartRig &rig) {
             playFrom(rig, 1.0);
             rig.engine.setGlobalSpeed(1.5);
             rig.sync(1.2, true);
             return 1.2;
         },
         10},
        {"the deck is 0.6 s past the held sound: a seek first",
         [](StartRig &rig) {
             rig.sync(0, false);
             rig.settleAt(0);
             rig.sync(0.45, true);
             return 0.0;
         },
         150},
        {"a seek lands 0.6 s before its target (one-second seek points): the sound the deck "
         "has passed is dropped",
         [&](StartRig &rig) {
             playFrom(rig, 1.0);
             rig.sync(4.6, true);
             return 4.0;
         },
         30, true},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        StartRig rig(r.onePerSecond ? coarse : file);
        ASSERT_TRUE(rig.engine.ready());
        rig.settleAt(r.leadIn(rig));
        std::optional<double> heard;
        double deck = 0;
        // A track waiting for a seek stays silent for some periods: the clock moves on 10 ms a
        // period until it is heard.
        QElapsedTimer waited;
        waited.start();
        for (int period = 0; !heard && waited.elapsed() < 5000; ++period) {
            if (period > 0)
                rig.settleAt(rig.deckSecNow(), 1.0);
            const size_t from = StartRig::writtenSamples();
            rig.advanceMs(period == 0 ? r.periodAfterMs : 10);
            deck = rig.deckSecNow();
            heard = StartRig::firstHeardSec(from);
        }
        ASSERT_TRUE(heard.has_value()) << "the track never started";
        EXPECT_NEAR(*heard * 48000, deck * 48000, 2.0) << "frames: first heard against the deck";
    }
}

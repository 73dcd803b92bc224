#include "media/audioengine.h"

#include "core/qmltypes.h"
#include "core/shutdowntrace.h"
#include "media/audiobands.h"
#include "media/audiodeckplan.h"
#include "media/audiotrack.h"
#include "media/mediaprobe.h"
#include "media/reloadgeneration.h"

#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>

ZM_QML_TYPE(AudioEngine);

namespace
{

std::atomic<AudioEngine *> g_instance{nullptr};

// The shortest device buffer that stays free of underruns while the render thread sleeps 8 ms
// between top-ups on a loaded machine.
constexpr int outputBufferMs = 100;
constexpr int captureBufferMs = 20;
constexpr int maxLipSyncMs = 500;

const char *lostOutputText = "audio: OUTPUT DEVICE LOST — pick it again in SETUP → Audio";
const char *lostInputText = "input: DEVICE LOST — pick it again";

float reactBand(int band)
{
    const AudioEngine *engine = g_instance.load();
    return engine ? engine->reactAnalyzer().band(band) : 0.0f;
}

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

qint64 threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

} // namespace

AudioEngine *audioEngineInstance()
{
    return g_instance.load();
}

namespace
{
std::atomic<AudioEngine::BackendFactory> g_defaultBackend{&makePulseAudioBackend};
} // namespace

void AudioEngine::setDefaultBackend(BackendFactory factory)
{
    g_defaultBackend.store(factory ? factory : &makePulseAudioBackend);
}

AudioEngine::BackendFactory AudioEngine::defaultBackend()
{
    return g_defaultBackend.load();
}

AudioEngine::AudioEngine(QObject *parent) : AudioEngine(g_defaultBackend.load(), parent) {}

AudioEngine::AudioEngine(BackendFactory factory, QObject *parent)
    : QObject(parent), m_factory(factory)
{
    m_delay.setup(48000, 2, 0);
    g_instance.store(this);
    registerAudioHushFlag(&m_hushed);
    setAudioBandReader(&reactBand);
    m_meterTimer.setInterval(33);
    connect(&m_meterTimer, &QTimer::timeout, this, &AudioEngine::metersChanged);
}

AudioEngine::~AudioEngine()
{
    AudioEngine *self = this;
    if (g_instance.compare_exchange_strong(self, nullptr))
        setAudioBandReader(nullptr);
    releaseAudioHushFlag(&m_hushed);
    shutdown();
}

bool AudioEngine::ready() const
{
    return m_outputRunning.load() && !m_outputLost.load();
}

QString AudioEngine::status() const
{
    return m_outputLost.load() ? QString::fromUtf8(lostOutputText) : m_statusText;
}

void AudioEngine::setMaster(double v)
{
    const float g = float(std::clamp(std::isfinite(v) ? v : 0.0, 0.0, 1.0));
    if (m_master.exchange(g) == g)
        return;
    emit masterChanged();
}

void AudioEngine::setTestTone(bool on)
{
    if (m_testTone.exchange(on) == on)
        return;
    emit testToneChanged();
}

void AudioEngine::setLipSyncMs(int ms)
{
    const int d = std::clamp(ms, 0, maxLipSyncMs);
    if (m_lipSyncMs.exchange(d) == d)
        return;
    qInfo("[audio] lip-sync %d ms (audio held back to match the video chain)", d);
    emit lipSyncChanged();
}

void AudioEngine::setReactSource(int source)
{
    const int s = source == 1 ? 1 : 0;
    if (m_reactSource.exchange(s) == s)
        return;
    emit reactSourceChanged();
    emit metersChanged();
}

const AudioAnalyzer &AudioEngine::reactAnalyzer() const
{
    return m_reactSource.load() == 1 ? m_inputAnalyzer : m_outputAnalyzer;
}

bool AudioEngine::inputActive() const
{
    return m_inputRunning.load() && !m_inputLost.load();
}

QString AudioEngine::inputStatus() const
{
    return m_inputLost.load() ? QString::fromUtf8(lostInputText) : m_inputStatusText;
}

qint64 AudioEngine::clockNs() const
{
    if (m_clock)
        return m_clock();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int AudioEngine::outputUnderruns() const
{
    return m_outClient ? m_outClient->underruns() : 0;
}

void AudioEngine::hushOutput(bool on)
{
    m_hushed.store(on);
}

void AudioEngine::setGlobalSpeed(double s)
{
    m_globalSpeed.store(!(s > 0) ? 0.0 : std::min(s, 4.0));
}

QVariantList AudioEngine::listEndpoints(AudioFlow flow)
{
    QVariantList list;
    std::unique_ptr<AudioBackend> temporary;
    AudioBackend *backend = m_backend.get();
    if (!backend) {
        temporary = m_factory ? m_factory() : nullptr;
        std::string error;
        if (!temporary || !temporary->connect(&error))
            return list;
        backend = temporary.get();
    }
    const std::string fallback = backend->defaultEndpoint(flow);
    for (const AudioEndpoint &e : backend->endpoints(flow)) {
        QVariantMap m;
        m.insert(QStringLiteral("id"), QString::fromStdString(e.id));
        m.insert(QStringLiteral("name"), QString::fromStdString(e.name.empty() ? e.id : e.name));
        m.insert(QStringLiteral("isDefault"), e.id == fallback);
        list.append(m);
    }
    return list;
}

QVariantList AudioEngine::listOutputDevices()
{
    return listEndpoints(AudioFlow::Render);
}

QVariantList AudioEngine::listInputDevices()
{
    return listEndpoints(AudioFlow::Capture);
}

void AudioEngine::start()
{
    if (m_started) {
        if (m_outputRunning.load() && !m_outputLost.load())
            return;
        const QString input = m_inputId;
        shutdown();
        m_inputId = input;
    }
    m_started = true;
    startOutput();
    if (!m_inputId.isEmpty() && !m_inputRunning.load())
        startCapture();
    m_meterTimer.start();
    emit statusChanged();
}

void AudioEngine::setOutputDevice(const QString &id)
{
    if (id == m_outputId && !m_outputLost.load())
        return;
    m_outputId = id;
    emit outputDeviceChanged();
    if (!m_started)
        return;
    m_meterTimer.stop();
    const QString input = m_inputId;
    shutdown();
    if (!startOutput())
        qWarning("[audio] output device did not start - meters keep running for the input");
    m_meterTimer.start();
    m_inputId = input;
    if (!m_inputId.isEmpty() && !startCapture())
        qWarning("[audio] capture not restored after output switch");
    emit inputDeviceChanged();
    emit statusChanged();
}

void AudioEngine::setInputDevice(const QString &id)
{
    if (id == m_inputId && m_inputRunning.load() && !m_inputLost.load())
        return;
    m_inputId = id;
    stopCapture();
    m_inputAnalyzer.reset();
    if (id.isEmpty())
        m_inputStatusText = QStringLiteral("input: off");
    else
        startCapture();
    emit inputDeviceChanged();
}

bool AudioEngine::startOutput()
{
    m_outputLost.store(false);
    const auto fail = [this](const char *text) {
        m_statusText = QString::fromUtf8(text);
        return false;
    };
    m_backend = m_factory ? m_factory() : nullptr;
    std::string error;
    if (!m_backend || !m_backend->connect(&error)) {
        m_backend.reset();
        qWarning("[audio] no sound server: %s", error.empty() ? "unknown" : error.c_str());
        return fail("audio: no enumerator");
    }
    std::string id = m_outputId.toStdString();
    if (id.empty() || !m_backend->hasEndpoint(AudioFlow::Render, id))
        id = m_backend->defaultEndpoint(AudioFlow::Render);
    if (id.empty())
        return fail("audio: no endpoint");
    m_outClient = m_backend->activate(AudioFlow::Render, id);
    if (!m_outClient)
        return fail("audio: activate failed");
    AudioStreamFormat format;
    if (!m_outClient->mixFormat(&format) || format.sampleRate <= 0 || format.channels <= 0)
        return fail("audio: no mix format");
    m_outFormat = format;
    m_delay.setup(format.sampleRate, format.channels, maxLipSyncMs);
    m_delay.setDelayMs(m_lipSyncMs.load());
    m_delay.reset();
    if (!m_outClient->initialize(format, outputBufferMs))
        return fail("audio: init failed");
    m_bufferFrames = m_outClient->bufferFrames();
    if (m_bufferFrames <= 0)
        return fail("audio: bufsize failed");
    if (!m_outClient->openService())
        return fail("audio: no render client");
    if (m_outClient->acquireBuffer(m_bufferFrames))
        m_outClient->releaseBuffer(m_bufferFrames, true);
    if (!m_outClient->start())
        return fail("audio: start failed");
    m_outputRunning.store(true);
    m_renderStop.store(false);
    m_renderThread = std::thread([this] { renderLoop(); });
    const std::string name = m_outClient->friendlyName();
    m_statusText =
        QStringLiteral("audio: %1 Hz, %2 ch, %3, buf %4 fr%5")
            .arg(format.sampleRate)
            .arg(format.channels)
            .arg(format.isFloat ? QStringLiteral("float32") : QStringLiteral("PCM(silence)"))
            .arg(m_bufferFrames)
            .arg(name.empty() ? QString() : QStringLiteral(" · ") + QString::fromStdString(name));
    return true;
}

void AudioEngine::renderPeriod(float *buffer, int frames)
{
    const int ch = m_outFormat.channels;
    const size_t count = size_t(frames) * size_t(ch);
    const float master = m_master.load();
    if (m_testTone.load()) {
        const double step = 2764.601535159018 / m_outFormat.sampleRate;
        const float gain = 0.2f * master;
        for (int i = 0; i < frames; ++i) {
            const float s = float(std::sin(m_tonePhase));
            m_tonePhase += step;
            if (m_tonePhase >= 2 * M_PI)
                m_tonePhase -= 2 * M_PI;
            for (int c = 0; c < ch; ++c)
                buffer[size_t(i) * size_t(ch) + size_t(c)] += s * gain;
        }
    }
    {
        const qint64 periodNs = clockNs();
        std::lock_guard lock(m_mixMutex);
        for (AudioTrack *track : m_activeTracks)
            track->mixInto(buffer, frames, master, periodNs);
    }
    float peakL = 0.0f, peakR = 0.0f;
    for (size_t i = 0; i < count; ++i)
        buffer[i] = std::clamp(buffer[i], -1.0f, 1.0f);
    for (int i = 0; i < frames; ++i) {
        const float *frame = buffer + size_t(i) * size_t(ch);
        peakL = std::max(peakL, std::fabs(frame[0]));
        peakR = std::max(peakR, std::fabs(frame[ch > 1 ? 1 : 0]));
    }
    m_meterL.store(peakL);
    m_meterR.store(peakR);
    m_outputAnalyzer.analyze(buffer, frames, ch, m_outFormat.sampleRate);
    const int lipSync = m_lipSyncMs.load();
    if (lipSync != m_delay.delayMs())
        m_delay.setDelayMs(lipSync);
    m_delay.process(buffer, frames);
}

void AudioEngine::renderLoop()
{
    int failures = 0;
    const qint64 cpuStart = threadCpuNs();
    while (!m_renderStop.load()) {
        m_renderCpuNs.store(threadCpuNs() - cpuStart);
        const char *failed = nullptr;
        int queued = 0;
        void *data = nullptr;
        int space = 0;
        if (!m_outClient->queuedFrames(&queued)) {
            failed = "GetCurrentPadding";
        } else {
            space = m_bufferFrames - queued;
            if (space <= 0) {
                sleepMs(5);
                continue;
            }
            data = m_outClient->acquireBuffer(space);
            if (!data)
                failed = "GetBuffer";
        }
        if (failed) {
            if (failures == 199) {
                markOutputLost(failed);
                return;
            }
            ++failures;
            sleepMs(5);
            continue;
        }
        failures = 0;
        if (m_hushed.load()) {
            m_outClient->releaseBuffer(space, true);
            m_meterL.store(0.0f);
            m_meterR.store(0.0f);
        } else if (!m_outFormat.isFloat) {
            std::memset(data, 0, size_t(space) * size_t(m_outFormat.blockAlign()));
            m_outClient->releaseBuffer(space, false);
        } else {
            auto *buffer = static_cast<float *>(data);
            std::fill(buffer, buffer + size_t(space) * size_t(m_outFormat.channels), 0.0f);
            renderPeriod(buffer, space);
            m_outClient->releaseBuffer(space, false);
        }
        sleepMs(8);
    }
    m_renderCpuNs.store(threadCpuNs() - cpuStart);
}

void AudioEngine::markOutputLost(const char *call)
{
    m_outputLost.store(true);
    m_outputRunning.store(false);
    qWarning("[audio] OUTPUT DEVICE LOST (%s) — render thread stopped, SETUP shows it", call);
    QMetaObject::invokeMethod(this, &AudioEngine::statusChanged, Qt::QueuedConnection);
}

bool AudioEngine::startCapture()
{
    m_inputLost.store(false);
    const auto fail = [this](const char *text) {
        m_inputStatusText = QString::fromUtf8(text);
        return false;
    };
    std::unique_ptr<AudioBackend> backend = m_factory ? m_factory() : nullptr;
    std::string error;
    if (!backend || !backend->connect(&error))
        return fail("input: no device enumerator");
    std::string id = m_inputId.toStdString();
    if (id.empty() || id == "default")
        id = backend->defaultEndpoint(AudioFlow::Capture);
    else if (!backend->hasEndpoint(AudioFlow::Capture, id))
        id.clear();
    if (id.empty())
        return fail("input: device not found");
    m_inClient = backend->activate(AudioFlow::Capture, id);
    backend.reset();
    const auto failOpen = [&](const char *text) {
        stopCapture();
        return fail(text);
    };
    if (!m_inClient)
        return failOpen("input: cannot open (in use?)");
    AudioStreamFormat format;
    if (!m_inClient->mixFormat(&format) || format.sampleRate <= 0 || format.channels <= 0)
        return failOpen("input: no mix format");
    m_inFormat = format;
    if (!m_inClient->initialize(format, captureBufferMs))
        return failOpen("input: initialize failed");
    if (!m_inClient->openService())
        return failOpen("input: no capture service");
    if (!m_inClient->start())
        return failOpen("input: start failed");
    m_captureStop.store(false);
    m_inputRunning.store(true);
    m_inputStatusText = QStringLiteral("input: listening · %1 Hz · %2 ch")
                            .arg(format.sampleRate)
                            .arg(format.channels);
    m_captureThread = std::thread([this] { captureLoop(); });
    qInfo("[audio] capture on: %s", qPrintable(m_inputStatusText));
    return true;
}

void AudioEngine::stopCapture()
{
    appendShutdownTrace("audio capture: stopping input thread");
    m_captureStop.store(true);
    if (m_captureThread.joinable())
        m_captureThread.join();
    appendShutdownTrace("audio capture: input thread stopped");
    if (m_inClient)
        m_inClient->stop();
    m_inClient.reset();
    m_inputRunning.store(false);
}

void AudioEngine::captureLoop()
{
    std::vector<float> mono;
    const int ch = m_inFormat.channels;
    bool failed = false;
    while (!m_captureStop.load() && !failed) {
        int next = 0;
        if (!m_inClient->nextPacketFrames(&next)) {
            failed = true;
            break;
        }
        if (next == 0) {
            sleepMs(5);
            continue;
        }
        while (!m_captureStop.load()) {
            const void *data = nullptr;
            int frames = 0;
            bool silent = false;
            if (!m_inClient->readPacket(&data, &frames, &silent))
                break;
            if (frames > 0) {
                mono.assign(size_t(frames), 0.0f);
                if (!silent && data) {
                    if (m_inFormat.isFloat) {
                        const auto *in = static_cast<const float *>(data);
                        for (int i = 0; i < frames; ++i) {
                            float sum = 0.0f;
                            for (int c = 0; c < ch; ++c)
                                sum += in[size_t(i) * size_t(ch) + size_t(c)];
                            mono[size_t(i)] = sum / float(ch);
                        }
                    } else if (m_inFormat.bitsPerSample == 16) {
                        const auto *in = static_cast<const qint16 *>(data);
                        for (int i = 0; i < frames; ++i) {
                            float sum = 0.0f;
                            for (int c = 0; c < ch; ++c)
                                sum += float(in[size_t(i) * size_t(ch) + size_t(c)]);
                            mono[size_t(i)] = sum / float(ch) / 32768.0f;
                        }
                    }
                }
                m_inputAnalyzer.analyze(mono.data(), frames, 1, m_inFormat.sampleRate);
            }
            m_inClient->releasePacket(frames);
            int more = 0;
            if (!m_inClient->nextPacketFrames(&more) || more == 0)
                break;
        }
    }
    if (!m_captureStop.load()) {
        m_inputLost.store(true);
        m_inputRunning.store(false);
        m_inputAnalyzer.reset();
        qWarning("[audio] INPUT DEVICE LOST — capture thread stopped");
        QMetaObject::invokeMethod(this, &AudioEngine::inputDeviceChanged, Qt::QueuedConnection);
        QMetaObject::invokeMethod(this, &AudioEngine::metersChanged, Qt::QueuedConnection);
    }
}

void AudioEngine::stopDeckTracks()
{
    for (auto &[deck, tracks] : m_decks) {
        for (auto &[key, track] : tracks) {
            if (track)
                track->release();
        }
    }
    m_decks.clear();
}

void AudioEngine::shutdown()
{
    appendShutdownTrace("audio: shutdown() entered");
    stopCapture();
    stopDeckTracks();
    appendShutdownTrace("audio: stopping render thread");
    m_renderStop.store(true);
    if (m_renderThread.joinable())
        m_renderThread.join();
    appendShutdownTrace("audio: render thread stopped");
    if (m_outClient)
        m_outClient->stop();
    m_outClient.reset();
    m_backend.reset();
    m_outputRunning.store(false);
}

void AudioEngine::registerTrack(AudioTrack *track)
{
    std::lock_guard lock(m_mixMutex);
    if (std::find(m_activeTracks.begin(), m_activeTracks.end(), track) == m_activeTracks.end())
        m_activeTracks.push_back(track);
}

void AudioEngine::unregisterTrack(AudioTrack *track)
{
    std::lock_guard lock(m_mixMutex);
    m_activeTracks.erase(std::remove(m_activeTracks.begin(), m_activeTracks.end(), track),
                         m_activeTracks.end());
}

int AudioEngine::activeTrackCount()
{
    std::lock_guard lock(m_mixMutex);
    return int(m_activeTracks.size());
}

int AudioEngine::deckTrackCount(const QString &deck) const
{
    const auto it = m_decks.find(deck);
    if (it == m_decks.end())
        return 0;
    return int(std::count_if(it->second.begin(), it->second.end(),
                             [](const auto &entry) { return entry.second != nullptr; }));
}

AudioTrack *AudioEngine::deckTrack(const QString &deck, const QString &key) const
{
    const auto it = m_decks.find(deck);
    if (it == m_decks.end())
        return nullptr;
    const auto t = it->second.find(key);
    return t == it->second.end() ? nullptr : t->second.get();
}

void AudioEngine::syncDeck(const QString &deck, const QVariantList &layers, double playhead,
                           bool playing, bool mixOut)
{
    if (!m_outputRunning.load())
        return;
    auto &tracks = m_decks[deck];
    const QList<WantedTrack> wanted = planDeckAudio(layers, playhead);
    const double global = m_globalSpeed.load();
    const bool frozen = global < 0.05;
    const qint64 now = clockNs();
    std::vector<QString> kept;
    kept.reserve(size_t(wanted.size()));
    for (const WantedTrack &w : wanted) {
        kept.push_back(w.key);
        auto it = tracks.find(w.key);
        if (it == tracks.end()) {
            auto track = std::make_unique<AudioTrack>(this);
            if (!track->open(w.key)) {
                track->release();
                track.reset();
            }
            it = tracks.emplace(w.key, std::move(track)).first;
        }
        AudioTrack *track = it->second.get();
        if (!track)
            continue;
        const double factor = conformFactorFor(stripReloadGeneration(w.key.toUtf8()));
        const double target = w.targetAt(playhead) * factor;
        const double speed = w.speed * factor;
        const bool moving = playing && w.inWindow && !frozen;
        // Before `playing`: a track that starts now must find where the deck stands.
        track->followDeck(target, moving ? speed * global : 0.0, w.loop, now);
        track->mixOut.store(mixOut);
        track->audible.store(w.audible);
        track->loop.store(w.loop);
        track->playing.store(moving);
        track->volume.store(w.audible ? w.volume : 0.0f);
        track->setSpeed(speed * (frozen ? 1.0 : global));
        track->syncPosition(target, w.inWindow, w.loop);
    }
    for (auto it = tracks.begin(); it != tracks.end();) {
        if (std::find(kept.begin(), kept.end(), it->first) == kept.end()) {
            if (it->second)
                it->second->release();
            it = tracks.erase(it);
        } else {
            ++it;
        }
    }
}

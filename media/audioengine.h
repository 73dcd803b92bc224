#pragma once

#include "media/audioanalyzer.h"
#include "media/audiodelayline.h"
#include "platform/audio/audiobackend.h"

#include <QHash>
#include <QObject>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class AudioTrack;

// All sound of the process: one output stream on the chosen device carrying the decks' layer
// audio and a test tone through meters, analysis and the lip-sync delay; one optional input
// stream that is only analysed. Native readers reach the analysis through audioEngineInstance.
class AudioEngine : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool ready READ ready NOTIFY statusChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(double master READ master WRITE setMaster NOTIFY masterChanged)
    Q_PROPERTY(bool testTone READ testTone WRITE setTestTone NOTIFY testToneChanged)
    Q_PROPERTY(double meterL READ meterL NOTIFY metersChanged)
    Q_PROPERTY(double meterR READ meterR NOTIFY metersChanged)
    Q_PROPERTY(int lipSyncMs READ lipSyncMs WRITE setLipSyncMs NOTIFY lipSyncChanged)
    Q_PROPERTY(double audioLow READ audioLow NOTIFY metersChanged)
    Q_PROPERTY(double audioMid READ audioMid NOTIFY metersChanged)
    Q_PROPERTY(double audioHigh READ audioHigh NOTIFY metersChanged)
    Q_PROPERTY(double audioLevel READ audioLevel NOTIFY metersChanged)
    Q_PROPERTY(
        QString outputDevice READ outputDevice WRITE setOutputDevice NOTIFY outputDeviceChanged)
    Q_PROPERTY(QString inputDevice READ inputDevice WRITE setInputDevice NOTIFY inputDeviceChanged)
    Q_PROPERTY(bool inputActive READ inputActive NOTIFY inputDeviceChanged)
    Q_PROPERTY(QString inputStatus READ inputStatus NOTIFY inputDeviceChanged)
    Q_PROPERTY(double inputLevel READ inputLevel NOTIFY metersChanged)
    Q_PROPERTY(int reactSource READ reactSource WRITE setReactSource NOTIFY reactSourceChanged)

public:
    using BackendFactory = std::unique_ptr<AudioBackend> (*)();

    // The sound server of this platform.
    explicit AudioEngine(QObject *parent = nullptr);
    // Another backend (tests: the fake one).
    AudioEngine(BackendFactory factory, QObject *parent = nullptr);
    // The backend engines made with the first constructor use from now on (test programs that
    // run the whole interface without a sound server: the fake one).
    static void setDefaultBackend(BackendFactory factory);
    // The backend those engines use; other readers of the sound server (LTC capture) follow it.
    static BackendFactory defaultBackend();
    ~AudioEngine() override;

    bool ready() const;
    QString status() const;
    double master() const { return m_master.load(); }
    void setMaster(double v);
    bool testTone() const { return m_testTone.load(); }
    void setTestTone(bool on);
    double meterL() const { return m_meterL.load(); }
    double meterR() const { return m_meterR.load(); }
    int lipSyncMs() const { return m_lipSyncMs.load(); }
    void setLipSyncMs(int ms);
    double audioLow() const { return reactAnalyzer().low(); }
    double audioMid() const { return reactAnalyzer().mid(); }
    double audioHigh() const { return reactAnalyzer().high(); }
    double audioLevel() const { return reactAnalyzer().level(); }
    QString outputDevice() const { return m_outputId; }
    void setOutputDevice(const QString &id);
    QString inputDevice() const { return m_inputId; }
    void setInputDevice(const QString &id);
    bool inputActive() const;
    QString inputStatus() const;
    double inputLevel() const { return m_inputAnalyzer.peak(); }
    int reactSource() const { return m_reactSource.load(); }
    void setReactSource(int source);

    Q_INVOKABLE QVariantList listOutputDevices();
    Q_INVOKABLE QVariantList listInputDevices();
    Q_INVOKABLE void start();
    Q_INVOKABLE void hushOutput(bool on);
    Q_INVOKABLE bool hushed() const { return m_hushed.load(); }
    Q_INVOKABLE void setGlobalSpeed(double s);
    Q_INVOKABLE double globalSpeed() const { return m_globalSpeed.load(); }
    Q_INVOKABLE void syncDeck(const QString &deck, const QVariantList &layers, double playhead,
                              bool playing, bool mixOut);

    // For native readers (effects, compositor) and the tracks.
    const AudioAnalyzer &outputAnalyzer() const { return m_outputAnalyzer; }
    const AudioAnalyzer &inputAnalyzer() const { return m_inputAnalyzer; }
    // The analyzer that react source selects.
    const AudioAnalyzer &reactAnalyzer() const;
    std::atomic<bool> &hushFlag() { return m_hushed; }
    bool outputRunning() const { return m_outputRunning.load(); }
    bool outputLost() const { return m_outputLost.load(); }
    int outputSampleRate() const { return m_outFormat.sampleRate; }
    int outputChannels() const { return m_outFormat.channels; }
    int outputBufferFrames() const { return m_bufferFrames; }
    void registerTrack(AudioTrack *track);
    void unregisterTrack(AudioTrack *track);
    // Tracks a deck holds (a key that could not open counts as none), for tests and benches.
    int deckTrackCount(const QString &deck) const;
    AudioTrack *deckTrack(const QString &deck, const QString &key) const;
    int activeTrackCount();

    // One float render period in place, after the buffer was zeroed: tone, tracks, clamp,
    // meters, analysis, delay. The render thread's work apart from the device.
    void renderPeriod(float *buffer, int frames);
    // How long the render thread worked, for the benchmark.
    qint64 renderThreadCpuNs() const { return m_renderCpuNs.load(); }
    // Times the output stream ran dry since it started, for benches (0 where the server does not
    // say).
    int outputUnderruns() const;

    // The clock that places decks and render periods in time (steady, in ns); tests set a fake
    // one before start.
    qint64 clockNs() const;
    void setClockForTest(qint64 (*clock)()) { m_clock = clock; }

signals:
    void statusChanged();
    void masterChanged();
    void lipSyncChanged();
    void testToneChanged();
    void metersChanged();
    void outputDeviceChanged();
    void inputDeviceChanged();
    void reactSourceChanged();

private:
    bool startOutput();
    bool startCapture();
    void stopCapture();
    void shutdown();
    void renderLoop();
    void captureLoop();
    void markOutputLost(const char *call);
    QVariantList listEndpoints(AudioFlow flow);
    void stopDeckTracks();

    BackendFactory m_factory;
    QString m_outputId;
    QString m_inputId;
    QString m_statusText = QStringLiteral("audio: not started");
    QString m_inputStatusText = QStringLiteral("input: off");
    bool m_started = false;
    std::atomic<bool> m_outputRunning{false};
    std::atomic<bool> m_outputLost{false};
    std::atomic<bool> m_renderStop{false};
    std::atomic<bool> m_inputRunning{false};
    std::atomic<bool> m_inputLost{false};
    std::atomic<bool> m_captureStop{false};
    std::atomic<bool> m_testTone{false};
    std::atomic<bool> m_hushed{false};
    std::atomic<float> m_master{1.0f};
    std::atomic<double> m_globalSpeed{1.0};
    std::atomic<int> m_lipSyncMs{0};
    std::atomic<int> m_reactSource{0};
    AudioStreamFormat m_outFormat;
    AudioStreamFormat m_inFormat;
    int m_bufferFrames = 0;
    std::unique_ptr<AudioBackend> m_backend;
    std::unique_ptr<AudioClient> m_outClient;
    std::unique_ptr<AudioClient> m_inClient;
    std::thread m_renderThread;
    std::thread m_captureThread;
    double m_tonePhase = 0;
    std::atomic<float> m_meterL{0};
    std::atomic<float> m_meterR{0};
    AudioDelayLine m_delay;
    AudioAnalyzer m_outputAnalyzer;
    AudioAnalyzer m_inputAnalyzer;
    std::mutex m_mixMutex;
    std::vector<AudioTrack *> m_activeTracks;
    std::map<QString, std::map<QString, std::unique_ptr<AudioTrack>>> m_decks;
    QTimer m_meterTimer;
    std::atomic<qint64> m_renderCpuNs{0};
    qint64 (*m_clock)() = nullptr;
};

// The live audio engine, or null before it exists and once its destruction has begun. Test it
// on every read.
AudioEngine *audioEngineInstance();

#pragma once

#include "control/ltcdecoder.h"
#include "core/qmltypes.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantList>

#include <atomic>
#include <mutex>
#include <thread>

// SMPTE linear timecode from one channel of an audio input, decoded on a capture thread and
// published with its frame rate, a lock state and the input level, so the show clock can chase
// an external clock. The decoder can also be fed directly (self-tests, the capture seam).
class LtcReader : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(bool running READ running NOTIFY changed)
    Q_PROPERTY(int state READ state NOTIFY changed)
    Q_PROPERTY(bool locked READ locked NOTIFY changed)
    Q_PROPERTY(double seconds READ seconds NOTIFY changed)
    Q_PROPERTY(QString tc READ tc NOTIFY changed)
    Q_PROPERTY(int fps READ fps NOTIFY changed)
    Q_PROPERTY(double level READ level NOTIFY changed)
    Q_PROPERTY(double gain READ gain WRITE setGain NOTIFY changed)
    Q_PROPERTY(int channel READ channel WRITE setChannel NOTIFY changed)
    Q_PROPERTY(int channels READ channels NOTIFY changed)
    Q_PROPERTY(QString deviceName READ deviceName NOTIFY changed)

public:
    static constexpr int kStatusIntervalMs = 120;

    explicit LtcReader(QObject *parent = nullptr);
    ~LtcReader() override;

    bool running() const { return m_running.load(); }
    int state() const { return m_state.load(); }
    bool locked() const { return state() == 2; }
    double seconds() const { return m_seconds.load(); }
    QString tc() const;
    int fps() const { return m_fps.load(); }
    double level() const { return m_level.load(); }
    double gain() const { return m_gain.load(); }
    void setGain(double gain);
    int channel() const { return m_channel.load(); }
    void setChannel(int channel);
    int channels() const { return m_channels.load(); }
    QString deviceName() const;

    Q_INVOKABLE QVariantList devices() const;
    Q_INVOKABLE void start(const QString &id);
    Q_INVOKABLE void stop();

    // Direct feeding, on one thread while no capture runs.
    int sampleRate() const { return m_decoder.sampleRate(); }
    void setSampleRate(int rate);
    void resetLtcDecoder();
    void feedLtcSample(float x);
    // One buffer of interleaved samples of `channels` channels; the selected channel is decoded
    // and the state and level are brought up to date, as after a captured packet.
    void feedLtcBuffer(const float *interleaved, long long frames, int channels);

    // The status watch, run by its timer every 120 ms.
    void statusTick();

signals:
    void changed();

private:
    void captureThread(QString id);
    void publishAccepted();
    void afterPacket();

    LtcDecoder m_decoder;
    std::thread m_thread;
    std::atomic<bool> m_stopRequested{false};
    QTimer m_status;

    mutable std::mutex m_nameMutex;
    QString m_deviceName;
    std::atomic<bool> m_running{false};
    std::atomic<int> m_state{0};
    std::atomic<double> m_seconds{0.0};
    std::atomic<uint32_t> m_packed{0};
    std::atomic<int> m_fps{25};
    std::atomic<double> m_level{0.0};
    std::atomic<double> m_gain{1.0};
    std::atomic<int> m_channel{0};
    std::atomic<int> m_channels{2};
    int m_decodedChannel = 0;
    long long m_statsFrom = 0;
    int m_loggedState = -1;
    int m_emittedState = 0;
    uint32_t m_emittedPacked = 0;
};

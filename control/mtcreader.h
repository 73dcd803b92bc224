#pragma once

#include "control/mtcassembler.h"
#include "core/qmltypes.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class MidiBackend;
class MidiInput;

// MIDI timecode from one input port: quarter frames are assembled into a time of day with its
// rate, published with a lock state (locked while sets keep arriving, freewheel for a second
// after they stop) so that the show clock can chase a sequencer or a desk.
class MtcReader : public QObject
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
    Q_PROPERTY(QString deviceName READ deviceName NOTIFY changed)

public:
    static constexpr int kStatusIntervalMs = 120;
    static constexpr int kFreewheelMs = 1000;

    explicit MtcReader(QObject *parent = nullptr);
    explicit MtcReader(std::shared_ptr<MidiBackend> backend, QObject *parent = nullptr);
    ~MtcReader() override;

    bool running() const { return m_running.load(); }
    int state() const { return m_state.load(); }
    bool locked() const { return state() == 2; }
    double seconds() const { return m_seconds.load(); }
    QString tc() const;
    int fps() const { return m_fps.load(); }
    QString deviceName() const;

    Q_INVOKABLE QVariantList devices() const;
    Q_INVOKABLE int indexOfName(const QString &name) const;
    Q_INVOKABLE bool start(int index);
    Q_INVOKABLE bool startByName(const QString &name);
    Q_INVOKABLE void stop();

    // One short message as MIDI input delivers it (status in the low byte, data byte above it);
    // only quarter frames (F1) count. Called on the MIDI thread.
    void handleShortMessage(uint32_t packed);

    // The lock watch, run by its timer every 120 ms.
    void statusTick();
    // Milliseconds of a steady clock; tests put their own clock in before feeding.
    void setClock(std::function<qint64()> nowMs);

signals:
    void changed();

private:
    std::shared_ptr<MidiBackend> m_backend;
    std::unique_ptr<MidiInput> m_input;
    MtcAssembler m_assembler;
    std::function<qint64()> m_nowMs;
    QTimer m_status;

    mutable std::mutex m_nameMutex;
    QString m_deviceName;
    std::atomic<bool> m_running{false};
    std::atomic<int> m_state{0};
    std::atomic<double> m_seconds{0.0};
    std::atomic<uint32_t> m_packed{0};
    std::atomic<int> m_fps{25};
    std::atomic<qint64> m_lastTick{0};
    int m_emittedState = 0;
    uint32_t m_emittedPacked = 0;
};

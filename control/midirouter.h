#pragma once

#include "core/qmltypes.h"

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVariantList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class MidiBackend;
class MidiInput;
class MidiOutput;

// Every MIDI port of the machine for the show: note, controller and program-change messages of
// all inputs arrive as `midiEvent` on the GUI thread; MIDI Show Control commands as `mscEvent`;
// controller LEDs are lit with `sendNote` on the outputs; MIDI timecode is generated on one output
// by a thread of its own. The MTC reader's input is left alone (`setExcluded`). Ports are reopened
// when the set of inputs changes. A machine without MIDI runs on with nothing open.
class MidiRouter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(QStringList openDevices READ openDevices NOTIFY devicesChanged)

public:
    static constexpr int kWatchIntervalMs = 3000;
    // A system-exclusive message is read from its first bytes only.
    static constexpr int kSysexBytes = 256;
    // Events handed to the interface thread per wake-up: a flood never holds that thread long.
    static constexpr int kDeliverBatch = 64;

    explicit MidiRouter(QObject *parent = nullptr);
    explicit MidiRouter(std::shared_ptr<MidiBackend> backend, QObject *parent = nullptr);
    ~MidiRouter() override;

    QStringList openDevices() const { return m_openDevices; }

    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void rescan();
    Q_INVOKABLE void setExcluded(const QString &name);
    Q_INVOKABLE void sendNote(const QString &device, int ch, int note, int vel);
    Q_INVOKABLE QVariantList outputs() const;
    Q_INVOKABLE void setMscId(int id);
    Q_INVOKABLE void setMscOn(bool on);
    Q_INVOKABLE void mtcStart(const QString &device, int fps, bool dropFrame, double startSec);
    Q_INVOKABLE void mtcStop();
    Q_INVOKABLE void mtcSeek(double sec);
    Q_INVOKABLE QString mtcNow() const;

    bool mtcOutRunning() const { return m_mtcRunning.load(); }
    double mtcPosition() const { return m_mtcPosition.load(); }
    int mtcFps() const { return m_mtcFps.load(); }
    int mscId() const { return m_mscId.load(); }
    bool mscOn() const { return m_mscOn.load(); }
    QString excluded() const { return m_excluded; }

    // The device-set watch, run by its timer every 3 s once the router has started.
    void checkDeviceSet();

    // `name`, or `name` + " #n" (n from 2 to 63) when `taken` holds it already.
    static QString uniquePortName(const QString &name, const QStringList &taken);

signals:
    void midiEvent(const QString &device, int type, int ch, int num, int val);
    void mscEvent(int cmd, int cue, bool cueBad);
    void devicesChanged();

private:
    struct InPort;
    struct OutPort;

    void openAll();
    void stopGenerator();
    void mtcGeneratorLoop();
    void handleShort(InPort *port, uint32_t packed);
    void handleSysex(InPort *port, const uint8_t *bytes, size_t length);
    void deliverEvents();

    struct PendingEvent {
        QString device;
        int type, ch, num, val;
    };

    std::shared_ptr<MidiBackend> m_backend;
    std::vector<std::unique_ptr<InPort>> m_inputs;
    std::vector<OutPort> m_outputs;
    QStringList m_openDevices;
    QString m_excluded;
    QStringList m_snapshot;
    QTimer m_watch;
    bool m_started = false;
    bool m_unavailableLogged = false;

    // Events of the MIDI threads waiting for the interface thread, oldest first; one delivery is
    // queued at a time.
    std::mutex m_pendingMutex;
    std::deque<PendingEvent> m_pending;
    bool m_deliveryQueued = false;

    std::atomic<int> m_mscId{1};
    std::atomic<bool> m_mscOn{false};

    mutable std::mutex m_mtcMutex;
    QString m_mtcPort;
    std::atomic<int> m_mtcFps{25};
    std::atomic<bool> m_mtcDropFrame{false};
    std::atomic<double> m_mtcPosition{0.0};
    std::atomic<double> m_mtcSeek{-1.0};
    std::atomic<bool> m_mtcRunning{false};
    std::thread m_mtcThread;
    // The generator waits on this until its next deadline, so a stop wakes it at once.
    std::mutex m_mtcWakeMutex;
    std::condition_variable m_mtcWake;
};

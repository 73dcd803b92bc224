#pragma once

#include "platform/midi/midibackend.h"

#include <QByteArray>
#include <QHash>
#include <QList>

#include <condition_variable>
#include <mutex>
#include <vector>

// MIDI ports that live in the process: tests and benches plug ports in and out, mark them busy
// (held by another program), play messages into inputs and read what went out of outputs.
class LoopbackMidiBackend : public MidiBackend
{
public:
    LoopbackMidiBackend();
    ~LoopbackMidiBackend() override;

    // The error number of an input that another program holds.
    static constexpr int kBusyError = 4;
    // The error number of a port index that is not (or no longer) there.
    static constexpr int kNoSuchPort = 2;

    void setAvailable(bool available);
    void plugInput(const QString &name);
    void plugOutput(const QString &name);
    // Removes the first port of that name; an open handle stops delivering.
    void unplugInput(const QString &name);
    void unplugOutput(const QString &name);
    void setInputBusy(const QString &name, bool busy);

    // Delivers a message on the calling thread to every open handle of the first input port with
    // that name, as the system's MIDI thread would. False when no handle is open.
    bool play(const QString &inputName, const QByteArray &bytes);
    // Number of open handles of input ports with that name.
    int openInputCount(const QString &name) const;
    int openOutputCount(const QString &name) const;

    // Wires an output to an input, as a cable between two ports: every message sent to the
    // output is then also played into the input (on the sending thread).
    void link(const QString &outputName, const QString &inputName);

    // Everything sent to output ports with that name so far, one entry per message.
    QList<QByteArray> sent(const QString &outputName) const;
    // When each of those went out, in steady-clock nanoseconds.
    QList<qint64> sentTimesNs(const QString &outputName) const;
    void clearSent();
    // Waits (up to timeoutMs) until at least `count` messages went to that output.
    bool waitForSent(const QString &outputName, int count, int timeoutMs) const;

    bool available(QString *why) override;
    QStringList inputNames() override;
    QStringList outputNames() override;
    std::unique_ptr<MidiInput> openInput(int index, MidiInputSink sink, int *errorCode,
                                         QString *errorText) override;
    std::unique_ptr<MidiOutput> openOutput(int index, int *errorCode, QString *errorText) override;

private:
    struct InPort;
    struct OutPort;
    class Input;
    class Output;
    friend class Input;
    friend class Output;

    void closeInput(Input *input);
    void closeOutput(Output *output);
    void record(int portId, const QByteArray &bytes);

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_sentChanged;
    // Serialises deliveries against close, so no sink runs after its handle closed.
    std::mutex m_deliveryMutex;
    bool m_available = true;
    int m_nextId = 1;
    struct InPort {
        int id;
        QString name;
        bool busy = false;
        std::vector<Input *> handles;
    };
    struct OutPort {
        int id;
        QString name;
        int handles = 0;
    };
    std::vector<InPort> m_inputs;
    std::vector<OutPort> m_outputs;
    struct Sent {
        QString port;
        QByteArray bytes;
        qint64 atNs;
    };
    QList<Sent> m_sent;
    QHash<QString, QString> m_links;
};

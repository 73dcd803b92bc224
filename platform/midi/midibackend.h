#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

// The machine's MIDI ports as the router, the timecode generator and the timecode reader use
// them: ports listed by index, inputs that deliver on a thread of the backend, outputs that send
// short and system-exclusive messages. A real backend and an in-process loopback sit behind it.

// What an open input hands over, on the backend's own thread. A short message is packed as MIDI
// input delivers it: status in the low byte, then the two data bytes.
struct MidiInputSink {
    std::function<void(uint32_t packed)> onShort;
    std::function<void(std::span<const uint8_t> bytes)> onSysex;
};

class MidiInput
{
public:
    virtual ~MidiInput();
    // Stops delivery; after it returns no sink function runs any more. Also done by the destructor.
    virtual void close() = 0;
};

class MidiOutput
{
public:
    virtual ~MidiOutput();
    // Sends one whole message; sends to one port are serialised. False when it could not go out.
    virtual bool send(std::span<const uint8_t> bytes) = 0;
};

class MidiBackend
{
public:
    virtual ~MidiBackend();

    // False (with the reason) when the machine has no MIDI system to open; the lists are then
    // empty and nothing opens.
    virtual bool available(QString *why) = 0;
    // Port names in index order. Numbers that the system adds and changes on replug are not part
    // of a name.
    virtual QStringList inputNames() = 0;
    virtual QStringList outputNames() = 0;
    // Null with the backend's error number (and text) when the port cannot be opened.
    virtual std::unique_ptr<MidiInput> openInput(int index, MidiInputSink sink, int *errorCode,
                                                 QString *errorText) = 0;
    virtual std::unique_ptr<MidiOutput> openOutput(int index, int *errorCode,
                                                   QString *errorText) = 0;
};

// The process-wide backend that services use unless they are given one: the system's MIDI
// (ALSA sequencer), or what a test or bench installed with setSharedMidiBackend.
std::shared_ptr<MidiBackend> sharedMidiBackend();
void setSharedMidiBackend(std::shared_ptr<MidiBackend> backend);

// A port name without the "client:port" numbers the ALSA sequencer appends
// ("nanoKONTROL2:nanoKONTROL2 MIDI 1 20:0" -> "nanoKONTROL2:nanoKONTROL2 MIDI 1").
QString stripMidiPortNumbers(const QString &name);

#pragma once

#include "platform/midi/midibackend.h"

#include <mutex>

// The system's MIDI through RtMidi over the ALSA sequencer. System-exclusive and time messages
// are switched on (RtMidi ignores them by default). Without a sequencer device nothing opens.
class RtMidiBackend : public MidiBackend
{
public:
    RtMidiBackend();
    ~RtMidiBackend() override;

    bool available(QString *why) override;
    QStringList inputNames() override;
    QStringList outputNames() override;
    std::unique_ptr<MidiInput> openInput(int index, MidiInputSink sink, int *errorCode,
                                         QString *errorText) override;
    std::unique_ptr<MidiOutput> openOutput(int index, int *errorCode, QString *errorText) override;

private:
    std::mutex m_listMutex;
};

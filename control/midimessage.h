#pragma once

#include <cstdint>
#include <optional>

// A note, controller or program change as the show's bindings read it.
struct MidiChannelEvent {
    int type = 0; // 0 note (on or off), 1 control change, 2 program change
    int ch = 0;   // 0..15
    int num = 0;  // note, controller or program, 0..127
    int val = 0;  // velocity of a note-on (0 for note-off), controller value, 0 for a program
};

// A packed short message (status in the low byte, then the data bytes); nothing for any other
// status (pitch bend, pressure, system and real-time messages, quarter frames).
std::optional<MidiChannelEvent> decodeMidiChannelMessage(uint32_t packed);

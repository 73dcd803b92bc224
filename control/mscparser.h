#pragma once

#include <cstddef>
#include <cstdint>

// MIDI Show Control as consoles send it to us: F0 7F <device> 02 <format> <command> <cue digits>
// [00 <list> [00 <path>]] F7.
struct MscResult {
    // 1 GO, 2 STOP, 3 RESUME, 4 ALL_OFF.
    int command = 0;
    // -1 when the message names no cue ("the next cue") or one that is not a whole number.
    int cue = -1;
    // A cue was named but is not ours (fractional, lettered, more than nine digits).
    bool cueBad = false;
};

// Device ids: 0..126 for one device, 127 for all.
inline constexpr int kMscAllCall = 0x7F;

// Whether `bytes` is an MSC command for `deviceId` (or for all devices) that we act on; the
// result is written only then. A message without its closing F7 is refused: it may have lost
// digits of its cue number.
bool parseMscSysex(const uint8_t *bytes, size_t length, int deviceId, MscResult *result);

#pragma once

#include <QString>

#include <cstdint>

// MIDI Time Code quarter frames: status F1 and one data byte, piece number (0..7) in bits 4..6
// and a nibble in bits 0..3. Eight pieces carry hours, minutes, seconds, frames and a rate code.

// 0 for 24 fps, 1 for 25, and for any other rate 2 with drop-frame (29.97) and 3 without (30).
int mtcRateCode(int fps, bool dropFrame);

// The data byte of one piece, or -1 when the piece or a field cannot be encoded.
int mtcQuarterFramePiece(int piece, int hours, int minutes, int seconds, int frames, int rateCode);

// A time of day in frames of a rate, as quarter frames and LTC carry it.
struct TimecodeFields {
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    int frames = 0;
};

// Hours in bits 24..31, minutes 16..23, seconds 8..15, frames 0..7.
uint32_t packTimecode(const TimecodeFields &t);
TimecodeFields unpackTimecode(uint32_t packed);
// "HH:MM:SS:FF".
QString timecodeText(uint32_t packed);

// Seconds from midnight: with drop-frame at 30 fps by the 29.97 frame count, else whole frames
// of `fps`.
double timecodeSeconds(const TimecodeFields &t, int fps, bool dropFrame);

// One frame later; with drop-frame, a minute that is not a multiple of ten starts at frame 2.
TimecodeFields nextTimecodeFrame(TimecodeFields t, int fps, bool dropFrame);

// The fields of a position in seconds as the generator sends them: hours wrap at 24, frames
// are the fraction's whole frames.
TimecodeFields timecodeAtSeconds(double seconds, int fps);

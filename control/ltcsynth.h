#pragma once

#include "control/mtccodec.h"

#include <vector>

// Linear timecode as audio, for checking the decoder: 80-bit frames in bi-phase mark, every bit
// starting with a level change and a 1 changing again in its middle. The polarity (+1 or -1)
// carries over from one call to the next, as in a continuous signal.
struct LtcSynthOptions {
    int fps = 25;           // 24, 25 or 30
    bool dropFrame = false; // 29.97 drop-frame (with fps 30)
    int sampleRate = 48000;
    double amplitude = 0.8;
    double speed = 1.0; // tape speed: above 1 runs fast (shorter bits)
};

// Appends `frameCount` consecutive frames from `start`, and advances `start` and `polarity`.
void synthLtcSamples(std::vector<float> &out, TimecodeFields &start, int frameCount,
                     const LtcSynthOptions &options, int &polarity);

// The 80 bits of one frame in transmission order, polarity-correction bit included.
void ltcFrameBits(const TimecodeFields &t, int fps, bool dropFrame, int bits[80]);

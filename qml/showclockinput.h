#pragma once

// One tick of the show-clock timer: the timecode logic's modes and readings and the clock's
// own state. wallMarkMs 0 means no wall mark.
struct ShowClockInput
{
    bool local = false;       // local-time mode
    double localSeconds = 0;  // time of day, when local
    bool tcChase = false;     // chasing an external timecode
    int readerState = 0;      // 0 no timecode, 1 freewheel, 2 locked
    double extSeconds = 0;    // the external timecode, when locked
    bool clockRun = false;
    double clock = 0;
    double wallMarkMs = 0;
    double nowMs = 0;
    double fpsDt = 0.04;
};

struct ShowClockOutput
{
    double clock = 0;
    double wallMarkMs = 0;

    friend bool operator==(const ShowClockOutput &, const ShowClockOutput &) = default;
};

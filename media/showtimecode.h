#pragma once

// The show timecode that "tc://" sources draw, written by the compositor when the interface
// sets it. Plain process-wide values: readers take them without a lock.
struct ShowTimecode {
    double seconds = 0.0;
    bool on = false;
    int rate = 25;
};

// A rate of 0 or less counts frames at 25.
void setShowTimecode(double seconds, bool on, int rate);
ShowTimecode showTimecode();

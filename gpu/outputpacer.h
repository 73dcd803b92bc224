#pragma once

// Paces an output worker (device or pixel output) to its frame rate: a picture is taken when it
// comes no earlier than 0.5 ms before its due time; a faster source is decimated, and after a
// stall of more than two intervals the schedule restarts from the next picture instead of
// sending a burst. The due time advances before the picture is opened, so a picture that cannot
// be opened still uses up its interval.
class OutputPacer
{
public:
    // A rate of 0 or less runs at 25 frames per second.
    explicit OutputPacer(int fps);

    // A new picture arrived at nowMs (steady clock, ms): true when it is to be sent.
    bool admit(double nowMs);

    double intervalMs() const { return m_intervalMs; }
    // 0 until the first picture is taken.
    double dueMs() const { return m_dueMs; }

private:
    double m_intervalMs;
    double m_dueMs = 0.0;
};

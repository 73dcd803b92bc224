#pragma once

#include <QList>

// The arithmetic of the on-air decks: transition steps, deck clock steps, cue-end parking,
// console values, timecode chase targets and the smoothed view playhead. Plain functions, so
// tables can test them without the logic object.
class OnAirRules
{
public:
    // Shortest transition at speed 1, in seconds.
    static constexpr double minXfadeSec = 0.05;
    static constexpr double xfadeIntervalSec = 0.008;
    // A clock step longer than this is a stall and counts one period.
    static constexpr double stallSec = 1.5;

    // The next transition position: x + dt x speed / duration, capped at 1; negative time and
    // speed count 0.
    static double xfadeStep(double x, double dtSec, double durSec, double speed);
    // The transition's length in ms for a cue's transDur (seconds; 0 or less means 1 s).
    static double xfadeDurationMs(double transDur);
    // Seconds between two clock readings: 0 when the clock went back; `period` when there was
    // no earlier reading (lastMs 0) or the gap is a stall.
    static double stepSeconds(double lastMs, double nowMs, double period);
    // The playhead shown for a position: Still, Next and jump-to-cue decks hold their last frame
    // in view (0.6 frame periods before the end) once they reach it.
    static double shownPlayhead(int onEnd, double len, double pos, double frameSec);
    // Where a deck parks at its end: on its last frame when `still`, else at its length.
    static double parkedPlayhead(bool still, double len, double frameSec);

    // Console values: full scale 255 for DMX channels (type 3), 127 for everything else; a press
    // is a note above 0, a DMX value of 128 or more, any other value of 64 or more.
    static double consoleFullScale(int type);
    static bool consolePress(int type, double val);

    // Timecode chase: the row to be on air at `clock`.
    struct ChaseRow {
        bool en = true;
        bool tcOn = true;
        double timecode = 0;
    };
    static int chaseTarget(const QList<ChaseRow> &rows, double clock, int onAir);
    // Distance between two positions around a loop of `dur` seconds, the shorter way.
    static double loopError(double want, double ph, double dur);

    // The smoothed display playhead.
    struct PhView {
        double value = 0;
        double lastTarget = -1;
        double sinceChange = 0;
    };
    static PhView phViewStep(PhView s, double target, bool running, double ft, double speed,
                             double frameSec);
};

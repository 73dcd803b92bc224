#pragma once

#include <QList>

// One step of timecode chase decided from plain values: which cue the clock points at, whether
// that is news, and what the air must do about it. The on-air logic owns the decks and carries
// the decision out; the memory between steps lives on the timecode logic.
class ChaseRule
{
public:
    struct Cue {
        bool enabled = true;
        bool tabTcOn = false; // the cue's tab follows timecode
        double timecode = 0;  // seconds; 0 = no mark
        double dur = 0;       // seconds; 30 when not above 0
        int onEnd = 1;
        int nextOn = -1;      // the next enabled cue of its tab (end mode 3)
        int nextCue = -1;     // the jump target (end mode 4)
    };

    struct Air {
        int onAir = -1;            // the cue row on air, -1 none
        bool transitioning = false;
        bool livePlays = false;
        double livePh = 0;         // the live deck's playhead, seconds
    };

    struct Memory {
        int lastTarget = -2; // -2: forgotten, so the next step fires
        bool lastInWin = false;
        bool prevAdv = false;
    };

    enum class Act { Nothing, PauseLive, Go, Relocate };

    struct Decision {
        Act act = Act::Nothing;
        int target = -1;
        double pos = 0; // start position of a GO, or the wanted playhead of a relocation
        Memory memory;  // what the next step remembers
    };

    // The largest relocation error left alone, seconds.
    static constexpr double slack = 0.25;

    static int target(const QList<Cue> &cues, int onAir, double clock);
    static Decision decide(const QList<Cue> &cues, const Air &air, const Memory &memory, double clock,
                           bool advancing, int stopMode);
};

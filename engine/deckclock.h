#pragma once

#include "engine/deckendmode.h"

#include <QtGlobal>

// What the clock step reads of the deck's command copy for this tick.
struct DeckClockCommand {
    double playhead = 0.0;
    bool playing = false;
    double deckLen = 0.0;
    bool loopEnd = false;
    DeckEndMode endMode = DeckEndMode::Loop;
    int cmdEpoch = 0;
    bool followOn = false;
    double followPos = 0.0;
    double followAtMs = 0.0;
    double startAt = 0.0;
};

// The render thread's view of the current tick.
struct DeckClockTick {
    qint64 deadlineNs = 0;         // steady-clock deadline of this tick
    double frameTime = 1.0 / 60.0; // 1 / fps, seconds
    double globalSpeed = 1.0;      // 0..4
    double deadlineMs() const { return double(deadlineNs) / 1e6; }
};

// One deck's clock on the render thread. It adopts the commanded playhead only when the epoch
// changes (GO, seek, loop restart) or while paused, and otherwise runs forward from the tick
// deadlines, so the engine's position is the authority once an epoch is adopted. It can also
// wait for an agreed start instant and follow a leader's clock with small corrections.
class DeckClock
{
public:
    double position = 0.0; // seconds
    bool started = false;
    int epoch = -1;          // last adopted command epoch
    qint64 lastDeadline = 0; // ns; 0 = none
    double startAt = 0.0;    // steady-clock ms in force
    bool startAtDone = false;
    double followError = 0.0; // seconds, last measured; 0 when not following

    // One step per rendered tick. Returns the position, which the tick's command copy takes as
    // its playhead.
    double step(const DeckClockCommand &cmd, const DeckClockTick &tick);
    // Back to the unset clock (epoch -1, not started).
    void reset();
};

#pragma once

#include <QtGlobal>

struct LayerState;

// Media time of a layer at the playhead (seconds). Forward: sourceIn + speed x elapsed, at
// least 0, frozen at the end of a bounded clip. Backward: counts down from the end of the span
// minus one frame, wrapping with loop, never below sourceIn.
double layerSourceTime(double playhead, double clipStart, double clipLen, double sourceIn,
                       double speed, bool loop, double mediaDuration, double frameDuration);

// Random time: the media time t (after layerSourceTime) moved to the start of a random segment
// of segFrames frames chosen from the segment index and the seed. Only for non-live sources
// with a known duration (the caller checks).
double layerRandomTime(double t, double sourceIn, double segFrames, qint32 seed,
                       double mediaDuration, double frameDuration);

// One drive per tick of a bound layer's source: media time, pause/run, loop, reverse and seeks,
// without telling a source to seek on every tick. `run`: the deck plays and the layer does not
// wait for its proxy. `seek`: an explicit reposition is asked for.
void driveLayerClock(LayerState &layer, double playhead, bool run, bool seek);

// Whether a bound non-live layer's source may decode across the deck's loop wrap instead of
// seeking back: the layer plays the whole media once per deck loop.
bool layerEndWrapWanted(const LayerState &layer, bool deckLoopEnd, double deckLen,
                        double mediaDuration, double frameDuration);

#pragma once

#include "engine/layerstate.h"
#include "engine/routejob.h"

#include <QtGlobal>

class IFrameSource;

// The own clock of a file source that a route plays with clip settings. Its layer carries the
// clip values so that the layer clock can drive the source.
struct RouteClipState {
    LayerState layer;
    qint32 generation = -1;
    qint64 lastStampNs = 0; // steady clock
    double clipTime = 0.0;  // seconds of route time
    double loopIndex = -1.0;
    float fadeAlpha = 1.0f;
    const IFrameSource *drivenSource = nullptr; // compared only, never used
};

// The outcome of one tick of a clip route.
struct RouteClipStep {
    double t = 0.0;       // playhead for the layer clock, seconds inside the pass
    bool seek = false;    // the source must be repositioned
    bool ended = false;   // no loop and the out point is reached
    double mediaTime = 0; // what the interface is told
};

// Steps a clip route's state by one tick.
//
// Usage (render thread, once per clip route and tick):
//   const RouteClipStep s = RouteClipClock::step(state, job.clip, source, now, globalSpeed);
//   driveLayerClock(state.layer, s.t, true, s.seek);  // then upload at state.layer.sourceTime
class RouteClipClock
{
public:
    // A tick later than this does not advance the clip (the route stalled, nobody watched).
    static constexpr double kMaxStepSeconds = 0.25;

    static RouteClipStep step(RouteClipState &state, const RouteClip &clip,
                              const IFrameSource *source, qint64 nowNs, double globalSpeed);
};

#include "engine/routeclipclock.h"

#include <algorithm>
#include <cmath>

RouteClipStep RouteClipClock::step(RouteClipState &state, const RouteClip &clip,
                                   const IFrameSource *source, qint64 nowNs, double globalSpeed)
{
    RouteClipStep out;
    if (clip.gen == state.generation && source == state.drivenSource) {
        double dt = double(nowNs - state.lastStampNs) / 1e9;
        if (!(dt >= 0.0) || dt > kMaxStepSeconds)
            dt = 0.0;
        state.clipTime += dt * globalSpeed;
    } else {
        const LayerState fresh;
        state.layer = fresh;
        state.clipTime = 0.0;
        state.loopIndex = -1.0;
        state.fadeAlpha = 1.0f;
        state.generation = clip.gen;
        out.seek = true;
    }
    state.lastStampNs = nowNs;
    state.drivenSource = source;

    LayerState &layer = state.layer;
    layer.sourceIn = std::max(0.0, clip.in);
    layer.speed = std::max(0.01, clip.speed);
    layer.loop = clip.loop;
    layer.clipStart = 0.0;
    const double len = (clip.out > clip.in ? clip.out - clip.in : 0.0) / layer.speed;

    double t = state.clipTime;
    if (!clip.loop && len > 0.0) {
        layer.clipLen = len;
    } else {
        layer.clipLen = 0.0;
        if (clip.loop && len > 0.0) {
            const double k = std::floor(t / len);
            if (state.loopIndex >= 0.0 && state.loopIndex != k)
                out.seek = true;
            state.loopIndex = k;
            t -= k * len;
        }
    }
    out.t = t;
    out.ended = !clip.loop && len > 0.0 && t >= len;

    double a = clip.fadeIn > 0.0 ? std::min(t / clip.fadeIn, 1.0) : 1.0;
    if (!clip.loop && len > 0.0 && clip.fadeOut > 0.0)
        a = std::min(a, std::max(0.0, std::min(1.0, (len - t) / clip.fadeOut)));
    state.fadeAlpha = float(std::max(a, 0.0));

    const double shown = layer.clipLen > 0.0 ? std::min(t, layer.clipLen) : t;
    out.mediaTime = std::max(0.0, shown * layer.speed + layer.sourceIn);
    return out;
}

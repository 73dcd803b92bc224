#include "engine/layerclock.h"

#include "engine/layerstate.h"
#include "media/iframesource.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

double layerSourceTime(double playhead, double clipStart, double clipLen, double sourceIn,
                       double speed, bool loop, double mediaDuration, double frameDuration)
{
    double elapsed = std::max(0.0, playhead - clipStart);
    if (clipLen > 0.0)
        elapsed = std::min(elapsed, clipLen);

    if (speed >= 0.0) {
        if (clipLen > 0.0 && playhead >= clipStart + clipLen)
            return clipLen * speed + sourceIn;
        return std::max(0.0, (playhead - clipStart) * speed + sourceIn);
    }

    const double s = std::fabs(speed);
    double span = clipLen > 0.0 ? s * clipLen : 0.0;
    if (mediaDuration > 0.0) {
        const double rest = std::max(0.0, mediaDuration - sourceIn);
        if (span == 0.0 || span > rest)
            span = rest;
    }
    if (span <= 0.0)
        return std::max(0.0, sourceIn);
    const double r = loop ? std::fmod(elapsed * s, span) : std::min(span, elapsed * s);
    return std::max(sourceIn, span + sourceIn - std::max(0.0, frameDuration) - r);
}

namespace
{

uint64_t fmix64(uint64_t a)
{
    a ^= a >> 33;
    a *= 0xff51afd7ed558ccdULL;
    a ^= a >> 33;
    a *= 0xc4ceb9fe1a85ec53ULL;
    a ^= a >> 33;
    return a;
}

bool insideWindow(double playhead, double clipStart, double clipLen)
{
    return clipLen <= 0.0 || (clipStart <= playhead && playhead < clipStart + clipLen);
}

} // namespace

double layerRandomTime(double t, double sourceIn, double segFrames, qint32 seed,
                       double mediaDuration, double frameDuration)
{
    const double u = t - sourceIn;
    // Without a frame duration or a known length there is nothing to pick segments from.
    if (frameDuration <= 0.0 || !(mediaDuration > 0.0))
        return u;
    const double seg = segFrames < 1.0 ? 1.0 : std::floor(segFrames + 0.5);
    const double p = std::max(0.0, u);
    const double v = std::floor(std::floor(p / frameDuration + 1e-6) / seg);
    const double frames = std::floor(mediaDuration / frameDuration + 1e-6);
    if (frames - seg < 1.0)
        return std::fmod(p, mediaDuration);

    // The segment index and seed pick the segment start, so the sequence replays identically.
    const uint64_t a = uint64_t(int64_t(v)) ^ (uint64_t(uint32_t(seed)) << 32);
    const double r = double(fmix64(a) >> 11) * 0x1.0p-53;
    const double start = std::floor(r * (frames - seg + 1.0));
    return start * frameDuration + std::max(0.0, p - frameDuration * seg * v);
}

void driveLayerClock(LayerState &layer, double playhead, bool run, bool seek)
{
    const bool inWindow = insideWindow(playhead, layer.clipStart, layer.clipLen);
    IFrameSource *src = layer.source;
    if (!src) {
        layer.inWindow = inWindow;
        return;
    }
    if (layer.culled) {
        src->setPaused(true);
        layer.inWindow = false;
        layer.wasInWindow = false;
        return;
    }

    const double fd = src->frameDuration();
    const double dur = src->duration();
    const bool live = src->isLive();
    double t = layerSourceTime(playhead, layer.clipStart, layer.clipLen, layer.sourceIn,
                               layer.speed, layer.loop, dur, fd);
    src->setReverse(layer.speed < 0.0);
    if (layer.randSegFrames > 0.0 && !live && dur > 0.0)
        t = layerRandomTime(t, layer.sourceIn, layer.randSegFrames, layer.randSeed, dur, fd);
    src->setLoop(layer.loop);
    layer.sourceTime = live ? -1.0 : t;
    layer.inWindow = inWindow;

    if (!run) {
        src->setPaused(true);
        if (!seek && layer.positioned) {
            layer.wasInWindow = layer.inWindow;
            return;
        }
        src->seek(t);
    } else {
        src->setPaused(!inWindow);
        if (inWindow) {
            if (!layer.wasInWindow || seek)
                src->seek(t);
            src->setTime(t);
        }
    }
    layer.positioned = true;
    layer.wasInWindow = layer.inWindow;
}

bool layerEndWrapWanted(const LayerState &layer, bool deckLoopEnd, double deckLen,
                        double mediaDuration, double frameDuration)
{
    const double len = deckLen;
    return deckLoopEnd && len > 0.02 && layer.speed > 0.0 && !(layer.randSegFrames > 0.0) &&
           layer.clipStart <= 1e-6 && layer.sourceIn <= 1e-6 &&
           (layer.clipLen <= 0.0 || layer.clipStart + layer.clipLen >= len - frameDuration) &&
           mediaDuration > 0.05 &&
           std::fabs(layer.speed * len + layer.sourceIn - mediaDuration) <= 1.5 * frameDuration;
}

#include "engine/deckclock.h"

#include <cmath>

namespace
{

constexpr double kMinLoopLen = 0.02;   // shorter decks neither loop nor clamp
constexpr double kMaxStep = 0.25;      // a longer gap between ticks counts as one frame
constexpr double kFollowWindow = 0.5;  // larger errors are only reported; the interface re-cues
constexpr double kFollowNudge = 0.001; // most a follower is moved per tick

} // namespace

double DeckClock::step(const DeckClockCommand &cmd, const DeckClockTick &tick)
{
    double dt = lastDeadline != 0 ? double(tick.deadlineNs - lastDeadline) / 1e9 : tick.frameTime;
    lastDeadline = tick.deadlineNs;
    if (dt < 0.0 || dt > kMaxStep)
        dt = tick.frameTime;

    const double g = tick.globalSpeed;
    const double len = cmd.deckLen;
    const bool loops = cmd.loopEnd && len > kMinLoopLen;
    const double nowMs = tick.deadlineMs();
    double err = 0.0;

    if (cmd.cmdEpoch != epoch) {
        epoch = cmd.cmdEpoch;
        position = (loops && cmd.playhead >= len) ? std::fmod(cmd.playhead, len) : cmd.playhead;
        started = true;
    } else if (cmd.playing && started) {
        position += dt * g;
        if (loops && position >= len)
            position = std::fmod(position, len);
        else if (!loops && cmd.endMode > DeckEndMode::Loop && len > kMinLoopLen && position > len)
            position = len;

        if (cmd.followOn) {
            const double target = (nowMs - cmd.followAtMs) / 1000.0 * g + cmd.followPos;
            double diff = target - position;
            if (loops) {
                diff = std::fmod(std::fmod(target, len) + len, len) - position;
                if (diff > len / 2.0)
                    diff -= len;
                else if (diff < -len / 2.0)
                    diff += len;
            }
            err = diff;
            if (std::fabs(diff) < kFollowWindow) {
                position += qBound(-kFollowNudge, diff, kFollowNudge);
                if (loops)
                    position = std::fmod(position + len, len);
                else if (position < 0.0)
                    position = 0.0;
            }
        }
    } else {
        position = cmd.playhead;
        started = true;
    }

    // A NaN on either side never compares equal, so it is taken over like any change.
    if (!(cmd.startAt == startAt)) {
        startAt = cmd.startAt;
        startAtDone = false;
    }
    if (startAt > 0.0 && !startAtDone && cmd.playing) {
        if (startAt > nowMs) {
            position = 0.0;
            err = 0.0;
        } else {
            startAtDone = true;
            position = (nowMs - startAt) / 1000.0 * g;
        }
    }

    followError = err;
    return position;
}

void DeckClock::reset()
{
    *this = DeckClock();
}

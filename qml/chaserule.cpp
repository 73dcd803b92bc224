#include "qml/chaserule.h"

#include <algorithm>
#include <cmath>

namespace
{

bool takesPart(const ChaseRule::Cue &c)
{
    return c.enabled && c.tabTcOn && c.timecode > 0;
}

double lengthOf(const ChaseRule::Cue &c)
{
    return c.dur > 0 ? c.dur : 30;
}

double wrapped(double off, double len)
{
    const double m = std::fmod(off, len);
    return m < 0 ? m + len : m;
}

} // namespace

int ChaseRule::target(const QList<Cue> &cues, int onAir, double clock)
{
    int best = -1;
    for (int i = 0; i < cues.size(); ++i) {
        const Cue &c = cues[i];
        if (!takesPart(c) || c.timecode > clock)
            continue;
        if (best < 0 || c.timecode > cues[best].timecode)
            best = i;
    }
    // The cue on air keeps its place against another cue on the very same mark.
    if (best >= 0 && onAir >= 0 && onAir < cues.size() && onAir != best && takesPart(cues[onAir]) &&
        cues[onAir].timecode == cues[best].timecode)
        best = onAir;
    return best;
}

ChaseRule::Decision ChaseRule::decide(const QList<Cue> &cues, const Air &air, const Memory &memory,
                                      double clock, bool advancing, int stopMode)
{
    Decision d;
    const int t = target(cues, air.onAir, clock);
    bool inWin = false;
    double off = 0, len = 30;
    bool looping = false;
    if (t >= 0) {
        const Cue &c = cues[t];
        len = lengthOf(c);
        looping = c.onEnd == 1;
        off = clock - c.timecode;
        inWin = looping || off < len;
    }
    const bool fire = t != memory.lastTarget || (inWin && !memory.lastInWin);
    const bool resumed = advancing && !memory.prevAdv;
    d.target = t;
    d.memory = {t, inWin, advancing};

    if (!advancing) {
        if (stopMode == 0 && air.livePlays)
            d.act = Act::PauseLive;
        return d;
    }
    if (t < 0)
        return d;
    const double startPos = looping ? wrapped(off, len) : off;
    if (fire && inWin) {
        d.act = Act::Go;
        d.pos = startPos;
        return d;
    }
    if (air.transitioning || !inWin)
        return d;
    if (air.onAir != t) {
        const Cue &c = cues[t];
        int followOn = c.onEnd == 3 ? c.nextOn : c.onEnd == 4 ? c.nextCue : -1;
        followOn = std::max(-1, followOn);
        // Nothing on air matches no follow-on: the air the operator stopped stays stopped.
        const bool successorOnAir = std::max(-1, air.onAir) == followOn;
        if (successorOnAir && !resumed)
            return d;
        d.act = Act::Go;
        d.pos = startPos;
        return d;
    }
    double err = std::abs(startPos - air.livePh);
    if (looping)
        err = std::min(err, len - err);
    if (!air.livePlays || err > slack) {
        d.act = Act::Relocate;
        d.pos = startPos;
    }
    return d;
}

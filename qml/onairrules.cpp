#include "qml/onairrules.h"

#include <algorithm>
#include <cmath>

double OnAirRules::xfadeStep(double x, double dtSec, double durSec, double speed)
{
    return std::min(1.0, x + std::max(0.0, dtSec) * std::max(0.0, speed) /
                                 std::max(minXfadeSec, durSec));
}

double OnAirRules::xfadeDurationMs(double transDur)
{
    return std::max(50.0, (transDur > 0 ? transDur : 1.0) * 1000.0);
}

double OnAirRules::stepSeconds(double lastMs, double nowMs, double period)
{
    if (lastMs == 0)
        return period;
    const double dt = (nowMs - lastMs) / 1000.0;
    if (!(dt >= 0))
        return 0;
    return dt > stallSec ? period : dt;
}

double OnAirRules::shownPlayhead(int onEnd, double len, double pos, double frameSec)
{
    const bool holds = onEnd == 0 || onEnd == 3 || onEnd == 4;
    if (holds && len > 0.5 && pos > len - 0.6 * frameSec)
        return std::max(0.0, len - 0.6 * frameSec);
    return pos;
}

double OnAirRules::parkedPlayhead(bool still, double len, double frameSec)
{
    return still ? std::max(0.0, len - 0.6 * frameSec) : len;
}

double OnAirRules::consoleFullScale(int type)
{
    return type == 3 ? 255.0 : 127.0;
}

bool OnAirRules::consolePress(int type, double val)
{
    if (type == 0)
        return val > 0;
    if (type == 3)
        return val >= 128;
    return val >= 64;
}

int OnAirRules::chaseTarget(const QList<ChaseRow> &rows, double clock, int onAir)
{
    const auto qualifies = [&](int i) {
        const ChaseRow &r = rows[i];
        return r.en && r.tcOn && r.timecode > 0 && r.timecode <= clock;
    };
    int best = -1;
    for (int i = 0; i < rows.size(); ++i)
        if (qualifies(i) && (best < 0 || rows[i].timecode > rows[best].timecode))
            best = i;
    // A cue already on air at the same timecode keeps the air rather than a twin above it.
    if (best >= 0 && onAir >= 0 && onAir < rows.size() && onAir != best && qualifies(onAir) &&
        rows[onAir].timecode == rows[best].timecode)
        return onAir;
    return best;
}

double OnAirRules::loopError(double want, double ph, double dur)
{
    if (!(dur > 0))
        return std::abs(want - ph);
    const double d = std::fmod(std::abs(want - ph), dur);
    return std::min(d, dur - d);
}

OnAirRules::PhView OnAirRules::phViewStep(PhView s, double target, bool running, double ft,
                                          double speed, double frameSec)
{
    if (target != s.lastTarget) {
        s.lastTarget = target;
        s.sinceChange = 0;
    } else {
        s.sinceChange += std::max(0.0, ft);
    }
    if (!running) {
        s.value = target;
        return s;
    }
    const double wanted = target + std::min(s.sinceChange, 2 * frameSec) * speed;
    double cand = s.value + ft * speed;
    if (std::abs(cand - wanted) > 0.25) {
        s.value = target;
        return s;
    }
    cand += (wanted - cand) * 0.15;
    s.value = std::max(cand, s.value);
    return s;
}

#include "engine/clipcrossfade.h"

#include "engine/layerclip.h"

#include <algorithm>
#include <cmath>

namespace
{

bool endsAt(const XfClip &p, const XfClip &c)
{
    return std::fabs(p.start + p.len - c.start) < ClipCrossFade::kAdjacency;
}

} // namespace

double ClipCrossFade::speedFactor(double speedPercent)
{
    return speedPercent == 0.0 ? 1.0 : speedPercent / 100.0;
}

XfClip ClipCrossFade::fromLayerClip(const LayerClip &c)
{
    XfClip x;
    x.start = c.start;
    x.len = c.len;
    x.sourceIn = c.sourceIn;
    x.speedFactor = speedFactor(c.speed);
    x.loop = c.loop;
    x.xfL = c.xfL;
    x.xfR = c.xfR;
    x.xfNat = c.xfNat;
    return x;
}

bool ClipCrossFade::usableAsOutgoing(const XfClip &row)
{
    return row.len > 0.0 && row.speedFactor > 0.0;
}

bool ClipCrossFade::carriesDissolve(const XfClip &row)
{
    return row.xfL + row.xfR > kMinDissolve && row.speedFactor > 0.0 && row.len > 0.0;
}

int ClipCrossFade::prevOf(const QList<XfClip> &rows, int c)
{
    if (c < 0 || c >= rows.size() || !carriesDissolve(rows.at(c)))
        return -1;
    for (int p = 0; p < rows.size(); ++p) {
        if (p != c && usableAsOutgoing(rows.at(p)) && endsAt(rows.at(p), rows.at(c)))
            return p;
    }
    return -1;
}

int ClipCrossFade::nextOf(const QList<XfClip> &rows, int p)
{
    if (p < 0 || p >= rows.size())
        return -1;
    for (int c = 0; c < rows.size(); ++c) {
        if (c != p && prevOf(rows, c) == p)
            return c;
    }
    return -1;
}

ClipCrossFade::Pair ClipCrossFade::activePair(const QList<XfClip> &rows, double t)
{
    Pair pair;
    for (int c = 0; c < rows.size(); ++c) {
        const int p = prevOf(rows, c);
        if (p < 0)
            continue;
        const XfClip &in = rows.at(c);
        if (t >= in.start - in.xfL - kPreRoll && t < in.start + in.xfR) {
            pair.main = p;
            pair.ghost = c;
            pair.k = std::clamp((t - (in.start - in.xfL)) / std::max(in.xfL + in.xfR, kMinDivisor),
                                0.0, 1.0);
            return pair;
        }
    }
    return pair;
}

ClipCrossFade::Window ClipCrossFade::window(const QList<XfClip> &rows, int i)
{
    Window w;
    if (i < 0 || i >= rows.size())
        return w;
    const XfClip &row = rows.at(i);
    w.start = row.start;
    w.len = row.len;
    w.sourceIn = row.sourceIn;
    if (prevOf(rows, i) >= 0) {
        const double e = row.xfL + kPreRoll;
        w.start -= e;
        w.len += e;
        w.sourceIn -= e * row.speedFactor;
        if (w.sourceIn < 0.0 && row.loop && row.xfNat > kMinNatural)
            w.sourceIn = std::fmod(w.sourceIn, row.xfNat) + row.xfNat;
    }
    const int n = nextOf(rows, i);
    if (n >= 0)
        w.len += rows.at(n).xfR;
    return w;
}

ClipCrossFade::Limits ClipCrossFade::limits(const QList<XfClip> &rows, int q)
{
    Limits out;
    if (q < 0 || q >= rows.size())
        return out;
    const XfClip &in = rows.at(q);
    for (int p = 0; p < rows.size(); ++p) {
        if (p != q && rows.at(p).len > 0.0 && endsAt(rows.at(p), in)) {
            out.prev = p;
            break;
        }
    }
    if (out.prev < 0)
        return out;
    const XfClip &prev = rows.at(out.prev);
    if (!(prev.speedFactor > 0.0 && in.speedFactor > 0.0))
        return out;
    const double headUsed = prevOf(rows, out.prev) >= 0 ? prev.xfR : 0.0;
    const int n = nextOf(rows, q);
    const double tailUsed = n >= 0 ? rows.at(n).xfL : 0.0;
    const double mediaBefore = (in.loop || in.xfNat <= kMinNatural)
                                   ? kUnbounded
                                   : std::max(in.sourceIn / in.speedFactor, 0.0);
    const double mediaAfter =
        (prev.loop || prev.xfNat <= kMinNatural)
            ? kUnbounded
            : std::max((prev.xfNat - (prev.speedFactor * prev.len + prev.sourceIn)) /
                           prev.speedFactor,
                       0.0);
    out.maxL = std::max(std::min(prev.len - headUsed - kLimitMargin, mediaBefore), 0.0);
    out.maxR = std::max(std::min(in.len - tailUsed - kLimitMargin, mediaAfter), 0.0);
    return out;
}

void ClipCrossFade::opacityPair(double opA, double opB, double k, double *outMain, double *outGhost)
{
    const double a = std::clamp(opA / 100.0, 0.0, 1.0);
    const double b = std::clamp(opB / 100.0, 0.0, 1.0);
    const double ghost = k * b;
    const double main =
        (1.0 - ghost) > kMinDivisor ? std::clamp((1.0 - k) * a / (1.0 - ghost), 0.0, 1.0) : 0.0;
    if (outMain)
        *outMain = main * 100.0;
    if (outGhost)
        *outGhost = ghost * 100.0;
}

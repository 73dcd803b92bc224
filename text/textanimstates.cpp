#include "text/textanimstates.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{

int unitOf(const TextAnimator &a, const TitleGlyph &g)
{
    switch (a.basedOn) {
    case 2:
        return g.indexNoSpaces;
    case 3:
        return g.wordIndex;
    case 4:
        return g.lineIndex;
    default:
        return g.charIndex;
    }
}

} // namespace

double animatorUnitAmount(const TextAnimator &a, int unit, const QList<int> &order, double lo, double hi)
{
    if (!a.selector)
        return 1.0;
    if (unit < 0 || unit >= order.size())
        return 0.0;
    const double d = order.at(unit);
    double e = 0.0;
    if (a.shape == 1) {
        const double coverage = std::clamp(std::min(hi, d + 1.0) - std::max(lo, d), 0.0, 1.0);
        const double f = std::clamp(a.smooth / 100.0, 0.0, 1.0);
        e = (1.0 - f) * (coverage >= 0.5 ? 1.0 : 0.0) + f * coverage;
    } else {
        double p = 0.0;
        if (hi - lo > 1e-9)
            p = (d + 0.5 - lo) / (hi - lo);
        else
            p = lo <= d + 0.5 ? 1.0 : 0.0;
        if (a.shape == 2) {
            e = std::clamp(p, 0.0, 1.0);
        } else if (a.shape == 3) {
            e = 1.0 - std::clamp(p, 0.0, 1.0);
        } else if (p < 0.0 || p > 1.0) {
            e = 0.0;
        } else {
            const double q = 2.0 * p - 1.0;
            if (a.shape == 4)
                e = 1.0 - std::abs(q);
            else if (a.shape == 5)
                e = std::sqrt(std::max(0.0, 1.0 - q * q));
            else
                e = 0.5 - 0.5 * std::cos(p * 6.28318530717958);
        }
    }
    if (a.easeLow > 0.0) {
        const double k = a.easeLow / 100.0;
        e = k * e * e + (1.0 - k) * e;
    }
    if (a.easeHigh > 0.0) {
        const double k = a.easeHigh / 100.0;
        e = k * (1.0 - (1.0 - e) * (1.0 - e)) + (1.0 - k) * e;
    }
    if (a.mode == 2)
        e = 1.0 - e;
    const double g = std::clamp(e * a.amount / 100.0, 0.0, 1.0);
    // NaN from out-of-range inputs would poison every later sum; it counts as nothing selected.
    return std::isnan(g) ? 0.0 : g;
}

QList<GlyphAnimState> computeGlyphAnimStates(const TextAnimator &a, const TitleAtlas &atlas, const TextStyle &style)
{
    QList<GlyphAnimState> states = GlyphAnimState::defaults(atlas.glyphs.size());
    if (!a.enabled || atlas.glyphs.isEmpty())
        return states;

    int count = 0;
    for (const TitleGlyph &g : atlas.glyphs)
        count = std::max(count, unitOf(a, g) + 1);
    QList<int> order(count);
    for (int i = 0; i < count; ++i)
        order[i] = i;
    if (a.random && count > 1) {
        std::uint32_t h = (std::uint32_t(a.seed) * 0x9E3779B1u) ^ 0x9E3779B9u;
        for (int j = count - 1; j >= 1; --j) {
            h = h * 1664525u + 1013904223u;
            const std::uint32_t k = h % std::uint32_t(j + 1);
            std::swap(order[j], order[int(k)]);
        }
    }
    double lo = (a.offset + a.start) / 100.0 * count;
    double hi = (a.offset + a.end) / 100.0 * count;
    if (lo > hi)
        std::swap(lo, hi);

    QList<double> extra(states.size(), 0.0);
    for (qsizetype j = 0; j < states.size(); ++j) {
        const double g = animatorUnitAmount(a, unitOf(a, atlas.glyphs.at(j)), order, lo, hi);
        GlyphAnimState &s = states[j];
        s.opacity = (a.opacity - 100.0) * g + 100.0;
        s.x = g * a.posX;
        s.y = g * a.posY;
        s.scaleX = (a.scaleX - 100.0) * g + 100.0;
        s.scaleY = (a.scaleY - 100.0) * g + 100.0;
        s.rotation = g * a.rotation;
        s.blurX = g * a.blurX;
        s.blurY = g * a.blurY;
        extra[j] = g * a.tracking * style.size / 1000.0;
    }

    if (a.tracking != 0.0) {
        const double alignFactor = style.align == QLatin1String("Left")    ? 0.0
                                   : style.align == QLatin1String("Right") ? -1.0
                                                                            : -0.5;
        qsizetype from = 0;
        while (from < states.size()) {
            qsizetype to = from;
            while (to + 1 < states.size() && atlas.glyphs.at(to + 1).lineIndex == atlas.glyphs.at(from).lineIndex)
                ++to;
            double total = 0.0;
            for (qsizetype k = from; k < to; ++k)
                total += extra[k];
            double shift = 0.0;
            for (qsizetype k = from; k <= to; ++k) {
                states[k].x += shift + alignFactor * total;
                shift += extra[k];
            }
            from = to + 1;
        }
    }
    return states;
}

#include "effects/layoutops.h"

#include "effects/effectparams.h"
#include "effects/effectsupport.h"
#include "engine/deckcomposer.h"

#include <QColor>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{

constexpr int kMaxLitRects = 16;
constexpr int kMaxFigureElements = 16;
constexpr int kMaxGridLayers = 16;

double number(const EffectEntry &e, double t, const char *key, double fallback)
{
    return paramNumberOr(e, t, QLatin1String(key), fallback);
}

double number(const EffectEntry &e, double t, const char *key)
{
    return paramNumber(e, t, QLatin1String(key));
}

QString text(const EffectEntry &e, const char *key)
{
    return paramText(e, QLatin1String(key));
}

// Position of the text in the list, or the fallback when it is none of them.
int choice(const QString &value, std::initializer_list<const char *> names, int fallback = 0)
{
    int i = 0;
    for (const char *name : names) {
        if (value == QLatin1String(name))
            return i;
        ++i;
    }
    return fallback;
}

// A seed parameter: rounded, at least 0, saturating at the top of the 32-bit range.
std::uint32_t seedOf(const EffectEntry &e, double t)
{
    const double v = roundHalfAway(number(e, t, "seed", 1.0));
    if (!(v > 0.0))
        return 0;
    return v >= 4294967295.0 ? 0xFFFFFFFFu : std::uint32_t(v);
}

// floor(v) as a signed 64-bit number. Absurd times saturate well inside the range, so that the
// period arithmetic on the result cannot overflow.
std::int64_t floorToInt64(double v)
{
    constexpr double kLimit = 4611686018427387904.0; // 2^62
    const double f = std::floor(v);
    if (std::isnan(f))
        return 0;
    return std::int64_t(std::clamp(f, -kLimit, kLimit));
}

// Euclidean remainder, always 0..m-1 for m > 0.
std::int64_t wrapIndex(std::int64_t k, std::int64_t m)
{
    return ((k % m) + m) % m;
}

struct StrobeTiming {
    double period = 1.0;
    double duration = 0.1;
};

double strobeLevel(const EffectEntry &e, double t, const StrobeTiming &timing)
{
    const double P = timing.period;
    const double D = timing.duration;
    const double p = std::clamp(number(e, t, "probability", 0.0) / 100.0, 0.0, 1.0);
    const bool pulse = text(e, "shape") == QLatin1String("Pulse");
    if (D <= 0.0)
        return 0.0;
    if (P <= D)
        return 1.0;
    double level = strobeEnvelope(t - std::floor(t / P) * P, D, pulse);
    if (p > 0.0) {
        // Each slot of one duration flashes on its own, repeatably for one seed.
        const std::int64_t n = floorToInt64(t / D);
        const double u = hashRandom(seedOf(e, t), std::uint64_t(n), 0);
        if (p > u)
            level = std::max(level, strobeEnvelope(t - double(n) * D, D, pulse));
    }
    return level;
}

// The rectangles lit in the current period, at most kMaxLitRects.
QList<SliceRect> strobeLitRects(const EffectEntry &e, double t, const StrobeTiming &timing)
{
    const QList<SliceGroup> items = resolveSliceTargets(text(e, "screens"), false);
    const qsizetype c = items.size();
    QList<SliceRect> rects;
    // Screens named but none of them stored: nothing can be lit.
    if (c == 0)
        return rects;
    const std::int64_t k = floorToInt64(t / timing.period);
    const std::int64_t j = wrapIndex(k, c);
    const QString pattern = text(e, "pattern");

    QList<bool> lit(c, false);
    if (pattern == QLatin1String("Chase")) {
        lit[j] = true;
    } else if (pattern == QLatin1String("Alternate")) {
        const std::int64_t parity = wrapIndex(k, 2);
        for (qsizetype i = 0; i < c; ++i)
            lit[i] = (i % 2) == parity;
    } else if (pattern == QLatin1String("Random")) {
        const std::uint32_t seed = seedOf(e, t);
        const std::int64_t cycle = (k - j) / c;
        QList<int> perm = hashShuffle(int(c), std::uint64_t(cycle), seed);
        if (c > 1) {
            // No screen flashes twice in a row across a cycle boundary.
            const QList<int> previous = hashShuffle(int(c), std::uint64_t(cycle - 1), seed);
            if (previous.last() == perm.first())
                std::swap(perm[0], perm[1]);
        }
        lit[perm[j]] = true;
    } else {
        lit.fill(true);
    }

    for (qsizetype i = 0; i < c && rects.size() < kMaxLitRects; ++i) {
        if (!lit[i])
            continue;
        for (const SliceRect &r : items[i]) {
            if (rects.size() >= kMaxLitRects)
                break;
            rects.append(r);
        }
    }
    return rects;
}

EffectOp strobeOp(const EffectEntry &e, double t)
{
    StrobeTiming timing;
    timing.period = std::max(number(e, t, "period", 1.0), 0.001);
    timing.duration = std::max(number(e, t, "duration", 0.1), 0.0);
    const double blend = std::clamp(number(e, t, "blend", 0.0) / 100.0, 0.0, 1.0);
    const double level = strobeLevel(e, t, timing);
    const int op = choice(text(e, "operator"), {"Copy", "Add", "Subtract", "Multiply", "Screen",
                                                "Difference", "Lighten", "Darken"});
    const double transparent =
        text(e, "strobe") == QLatin1String("Makes layer transparent") ? 1.0 : 0.0;

    EffectOpColumns cols;
    appendColourCols(cols, hasParam(e, QStringLiteral("color"))
                           ? paramColour(e, QStringLiteral("color"))
                           : QStringLiteral("#ffffff"));
    cols << 0.0;
    if (!text(e, "screens").trimmed().isEmpty()) {
        const QList<SliceRect> rects = strobeLitRects(e, t, timing);
        for (int i = 0; i < 20; ++i)
            cols << 0.0;
        cols << double(rects.size()) << 1.0 << 0.0 << 0.0;
        for (const SliceRect &r : rects)
            cols << r.x0 << r.y0 << r.x1 << r.y1;
    }
    return makeEffectOp(EffectOpCode::Strobe, (1.0 - blend) * level, op, transparent, cols);
}

EffectOp randZoomOp(const EffectEntry &e, double t)
{
    const double w = std::clamp(number(e, t, "scalex", 50.0) / 100.0, 0.01, 1.0);
    const double h = number(e, t, "keepaspect", 1.0) >= 0.5
                         ? w
                         : std::clamp(number(e, t, "scaley", 50.0) / 100.0, 0.01, 1.0);
    const double interval = std::max(number(e, t, "interval", 1.0), 0.02);
    const std::uint64_t n = std::uint64_t(floorToInt64(t / interval));
    const std::uint32_t seed = seedOf(e, t);
    const double u1 = hashRandom(seed, n, 1);
    const double u2 = hashRandom(seed, n, 2);
    const EffectOpColumns cols{w * 0.5 + u1 * (1.0 - w), u2 * (1.0 - h) + h * 0.5, 0.0, 0.0};
    return makeEffectOp(EffectOpCode::RandZoom, w, h, 0.0, cols);
}

EffectOp randTimeOp(const EffectEntry &e, double t)
{
    const double frames = std::max(roundHalfAway(number(e, t, "frames", 2.0)), 1.0);
    const double seed = std::max(roundHalfAway(number(e, t, "seed", 1.0)), 0.0);
    return makeEffectOp(EffectOpCode::RandTime, frames, seed, 0.0);
}

EffectOp sliceEchoOp(const EffectEntry &e, double t)
{
    EffectOpColumns cols;
    appendColourParam(cols, e, QStringLiteral("color1"));
    cols << roundHalfAway(number(e, t, "lines"));
    appendColourParam(cols, e, QStringLiteral("color2"));
    cols << number(e, t, "thickness") / 100.0;
    appendColourParam(cols, e, QStringLiteral("color3"));
    cols << roundHalfAway(number(e, t, "colorcount"));
    for (const char *key : {"corner", "twist", "depth", "travel", "anchor", "offsetx", "offsety",
                            "innersoft", "glow", "backdrop", "backdropsize"})
        cols << number(e, t, key);
    cols << (paramFlag(e, QStringLiteral("videofill")) ? 1.0 : 0.0);

    // Elements: rectangles of single slices, or the outline of a group of slices.
    QList<OutlineSegment> elements;
    int starts = 0;
    int outlines = 0;
    for (const SliceGroup &item : resolveSliceTargets(text(e, "slices"), true)) {
        const int held = int(elements.size());
        if (item.size() >= 2) {
            const QList<OutlineSegment> segments = groupOutline(item);
            if (!segments.isEmpty() && held + segments.size() <= kMaxFigureElements) {
                starts |= 1 << held;
                for (int i = 0; i < segments.size(); ++i)
                    outlines |= 1 << (held + i);
                elements += segments;
                continue;
            }
        }
        for (const SliceRect &r : item) {
            if (elements.size() >= kMaxFigureElements)
                break;
            starts |= 1 << elements.size();
            elements.append({r.x0, r.y0, r.x1, r.y1});
        }
    }
    cols << double(elements.size()) << keepsLayer(e) << double(starts) << double(outlines);
    for (const OutlineSegment &s : elements)
        cols << s.x0 << s.y0 << s.x1 << s.y1;
    return makeEffectOp(EffectOpCode::SliceEcho, 0.0, 0.0, number(e, t, "opacity") / 100.0, cols);
}

// Layer numbers of the listed layer ids, ascending, at most kMaxGridLayers; empty outside a
// composition because only the composer knows the numbers.
QList<int> gridLayerNumbers(const EffectEntry &e)
{
    QList<int> numbers;
    const LayerIdIndex *table = DeckComposer::currentLayerIdIndex();
    if (!table)
        return numbers;
    const QStringList parts = text(e, "layers").split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        const auto it = table->constFind(part.trimmed());
        if (it != table->constEnd() && !numbers.contains(it.value()))
            numbers.append(it.value());
    }
    std::sort(numbers.begin(), numbers.end());
    if (numbers.size() > kMaxGridLayers)
        numbers.resize(kMaxGridLayers);
    return numbers;
}

double percentIn(const EffectEntry &e, double t, const char *key, double fallback, double hi)
{
    return std::clamp(number(e, t, key, fallback), 0.0, hi) / 100.0;
}

EffectOp multyScreenOp(const EffectEntry &e, double t)
{
    const double columns = std::clamp(roundHalfAway(number(e, t, "cols", 3.0)), 1.0, 32.0);
    const double rows = std::clamp(roundHalfAway(number(e, t, "rows", 3.0)), 1.0, 32.0);
    int mode = choice(text(e, "order"),
                      {"Rows", "Columns", "Snake", "Checker", "Random", "Centre out", "Edges in"});
    const QString fit = text(e, "fit");
    if (fit == QLatin1String("Fit"))
        mode += 16;
    else if (fit == QLatin1String("Stretch"))
        mode += 32;
    if (number(e, t, "hide", 1.0) >= 0.5)
        mode += 256;

    const QList<int> layers = gridLayerNumbers(e);
    EffectOpColumns cols;
    cols << std::max(roundHalfAway(number(e, t, "seed", 1.0)), 0.0)
         << percentIn(e, t, "size", 100.0, 100.0) << percentIn(e, t, "sizernd", 0.0, 100.0)
         << percentIn(e, t, "gap", 4.0, 50.0) << double(layers.size());
    for (int i = 0; i < kMaxGridLayers; ++i)
        cols << double(i < layers.size() ? layers[i] : 0);
    const QString colourMode = text(e, "colormode");
    cols << (colourMode == QLatin1String("Colorize") ? 1.0
             : colourMode == QLatin1String("Fill")   ? 2.0
                                                     : 0.0);
    appendColourParam(cols, e, QStringLiteral("color"));
    cols << percentIn(e, t, "colorrnd", 0.0, 100.0) << double(sweepIndex(text(e, "colorover")));
    appendColourParam(cols, e, QStringLiteral("color2"));
    cols << 1.0 - percentIn(e, t, "opacity", 100.0, 100.0)
         << percentIn(e, t, "opacityrnd", 0.0, 100.0) << number(e, t, "rot", 0.0)
         << std::clamp(number(e, t, "rotrnd", 0.0), 0.0, 360.0)
         << double(sweepIndex(text(e, "sizeover"))) << percentIn(e, t, "sizeend", 50.0, 100.0)
         << double(sweepIndex(text(e, "opover"))) << percentIn(e, t, "opend", 0.0, 100.0)
         << std::max(number(e, t, "disperse", 0.0), 0.0) / 100.0 << number(e, t, "twist", 0.0)
         << std::max(number(e, t, "noise", 0.0), 0.0) / 100.0
         << std::max(number(e, t, "noisespeed", 0.5), 0.0) << t
         << double(choice(text(e, "mirror"), {"", "Left-right", "Top-bottom", "Both"}));
    return makeEffectOp(EffectOpCode::MultyScreen, columns, rows, mode, cols);
}

} // namespace

bool buildLayoutOp(const EffectEntry &entry, double t, EffectOp &out)
{
    static constexpr EffectOpRow<const EffectEntry &, double> rows[] = {
        {"strobe", strobeOp},
        {"randzoom", randZoomOp},
        {"randtime", randTimeOp},
        {"sliceecho", sliceEchoOp},
        {"multyscreen", multyScreenOp},
    };
    return buildFromRows(entry.type, rows, out, entry, t);
}

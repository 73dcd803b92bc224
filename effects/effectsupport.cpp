#include "effects/effectsupport.h"

#include "effects/effectparams.h"

#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace
{

constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ULL;
constexpr double kEdgeMerge = 1e-9;

// MurmurHash3's 64-bit finaliser.
std::uint64_t fmix64(std::uint64_t h)
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

// Sorted edges with values closer than kEdgeMerge folded into the first of the run.
QList<double> mergedEdges(QList<double> edges)
{
    std::sort(edges.begin(), edges.end());
    QList<double> out;
    for (double e : edges) {
        if (out.isEmpty() || e - out.last() >= kEdgeMerge)
            out.append(e);
    }
    return out;
}

// Appends a segment, or lengthens the last one when it continues it on the same line.
void addSegment(QList<OutlineSegment> &out, const OutlineSegment &s, bool horizontal)
{
    if (!out.isEmpty()) {
        OutlineSegment &last = out.last();
        const bool sameLine = horizontal ? (last.y0 == last.y1 && last.y0 == s.y0)
                                         : (last.x0 == last.x1 && last.x0 == s.x0);
        const bool joins = horizontal ? std::abs(last.x1 - s.x0) < kEdgeMerge
                                      : std::abs(last.y1 - s.y0) < kEdgeMerge;
        if (sameLine && joins) {
            last.x1 = s.x1;
            last.y1 = s.y1;
            return;
        }
    }
    out.append(s);
}

} // namespace

double keepsLayer(const EffectEntry &entry)
{
    return paramText(entry, QStringLiteral("over")) == QLatin1String("Keep the layer") ? 1.0 : 0.0;
}

QList<SliceGroup> resolveSliceTargets(const QString &targets, bool allWhenEmpty)
{
    const QStringList parts = targets.split(QLatin1Char(','), Qt::SkipEmptyParts);
    QList<SliceRect> slices;
    QList<ScreenGroup> groups;
    SliceTable::snapshot(&slices, &groups);
    QList<SliceGroup> out;
    if (parts.isEmpty()) {
        if (allWhenEmpty) {
            for (const SliceRect &r : slices)
                out.append(SliceGroup{r});
        }
        return out;
    }
    const QSet<QString> wanted(parts.cbegin(), parts.cend());
    for (const ScreenGroup &g : groups) {
        if (!wanted.contains(QStringLiteral("g:") + g.gid))
            continue;
        const QSet<QString> members(g.members.cbegin(), g.members.cend());
        SliceGroup rects;
        for (const SliceRect &r : slices) {
            if (members.contains(r.sid))
                rects.append(r);
        }
        if (!rects.isEmpty())
            out.append(rects);
    }
    for (const SliceRect &r : slices) {
        if (wanted.contains(r.sid))
            out.append(SliceGroup{r});
    }
    return out;
}

QList<OutlineSegment> groupOutline(const SliceGroup &group)
{
    QList<double> xs;
    QList<double> ys;
    for (const SliceRect &r : group) {
        xs << r.x0 << r.x1;
        ys << r.y0 << r.y1;
    }
    xs = mergedEdges(xs);
    ys = mergedEdges(ys);
    const qsizetype cols = std::max<qsizetype>(0, xs.size() - 1);
    const qsizetype rows = std::max<qsizetype>(0, ys.size() - 1);

    // inside[row * cols + col]: the cell's centre lies strictly inside some rectangle.
    QList<bool> inside(rows * cols, false);
    for (qsizetype row = 0; row < rows; ++row) {
        const double cy = (ys[row] + ys[row + 1]) / 2.0;
        for (qsizetype col = 0; col < cols; ++col) {
            const double cx = (xs[col] + xs[col + 1]) / 2.0;
            for (const SliceRect &r : group) {
                if (cx > r.x0 && cx < r.x1 && cy > r.y0 && cy < r.y1) {
                    inside[row * cols + col] = true;
                    break;
                }
            }
        }
    }
    const auto cell = [&](qsizetype row, qsizetype col) {
        return row >= 0 && row < rows && col >= 0 && col < cols && inside[row * cols + col];
    };

    QList<OutlineSegment> out;
    for (qsizetype yi = 0; yi < ys.size(); ++yi) {
        for (qsizetype col = 0; col < cols; ++col) {
            if (cell(yi - 1, col) != cell(yi, col))
                addSegment(out, {xs[col], ys[yi], xs[col + 1], ys[yi]}, true);
        }
    }
    for (qsizetype xi = 0; xi < xs.size(); ++xi) {
        for (qsizetype row = 0; row < rows; ++row) {
            if (cell(row, xi - 1) != cell(row, xi))
                addSegment(out, {xs[xi], ys[row], xs[xi], ys[row + 1]}, false);
        }
    }
    return out;
}

double strobeEnvelope(double phase, double duration, bool pulse)
{
    // Written so that NaN in either argument also lands on 0.
    if (!(phase >= 0.0) || !(duration > 0.0) || !(phase < duration))
        return 0.0;
    return pulse ? std::sin(phase * std::numbers::pi / duration) : 1.0;
}

QList<int> hashShuffle(int n, std::uint64_t cycle, std::uint32_t salt)
{
    QList<int> order;
    if (n <= 0)
        return order;
    order.reserve(n);
    for (int i = 0; i < n; ++i)
        order.append(i);
    for (int i = n - 1; i >= 1; --i) {
        const std::uint64_t h =
            fmix64((cycle * kGolden) ^ (std::uint64_t(salt) << 32) ^ std::uint64_t(i));
        const auto j = qsizetype(h % std::uint64_t(i + 1));
        std::swap(order[i], order[j]);
    }
    return order;
}

double hashRandom(std::uint32_t seed, std::uint64_t step, int draw)
{
    // A negative draw wraps like any other 64-bit product, keeping the result defined.
    const std::uint64_t h =
        fmix64((std::uint64_t(seed) << 32) ^ step ^ (std::uint64_t(std::int64_t(draw)) * kGolden));
    return double(h >> 11) * 0x1.0p-53;
}

int sweepIndex(const QString &text)
{
    static const QStringList names{QStringLiteral("Off"), QStringLiteral("Left to right"),
                                   QStringLiteral("Top to bottom"), QStringLiteral("Centre out")};
    const qsizetype i = names.indexOf(text);
    return i < 0 ? 0 : int(i);
}

bool nearlyEqual(double a, double b)
{
    return std::abs(a - b) < 1e-6;
}

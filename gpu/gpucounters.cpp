#include "gpu/gpucounters.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

quint64 luidOf(const QRegularExpressionMatch &m)
{
    // Up to eight hex digits each, so both halves always fit.
    return (m.captured(1).toULongLong(nullptr, 16) << 32) | m.captured(2).toULongLong(nullptr, 16);
}

} // namespace

QHash<quint64, int> sumGpuEngineByLuid(const QList<GpuCounterSample> &samples)
{
    static const QRegularExpression engine(QStringLiteral(
        "luid_0x([0-9A-Fa-f]{1,8})_0x([0-9A-Fa-f]{1,8})_phys_(\\d+)_eng_(\\d+)"));
    QHash<quint64, QHash<QString, double>> perEngine;
    for (const GpuCounterSample &s : samples) {
        const QRegularExpressionMatch m = engine.match(s.name);
        if (!m.hasMatch())
            continue;
        // A counter read that failed comes through as NaN or infinity; it would poison the sum.
        if (!std::isfinite(s.value))
            continue;
        const QString key = m.captured(3) + QLatin1Char(':') + m.captured(4);
        perEngine[luidOf(m)][key] += s.value;
    }
    QHash<quint64, int> load;
    for (auto it = perEngine.cbegin(); it != perEngine.cend(); ++it) {
        double busiest = 0;
        for (const double total : it.value())
            busiest = std::max(busiest, total);
        load.insert(it.key(), int(std::clamp(std::floor(busiest + 0.5), 0.0, 100.0)));
    }
    return load;
}

QHash<quint64, quint64> sumGpuMemoryByLuid(const QList<GpuCounterSample> &samples)
{
    static const QRegularExpression memory(
        QStringLiteral("luid_0x([0-9A-Fa-f]{1,8})_0x([0-9A-Fa-f]{1,8})_phys_(\\d+)"));
    // Beyond this a double no longer converts to an unsigned 64-bit count.
    constexpr double kMaxBytes = 18446744073709549568.0;
    QHash<quint64, quint64> used;
    for (const GpuCounterSample &s : samples) {
        const QRegularExpressionMatch m = memory.match(s.name);
        if (!m.hasMatch() || std::isnan(s.value) || s.value < 0)
            continue;
        const quint64 bytes =
            s.value >= kMaxBytes ? std::numeric_limits<quint64>::max() : quint64(s.value);
        quint64 &total = used[luidOf(m)];
        total = bytes > std::numeric_limits<quint64>::max() - total
                    ? std::numeric_limits<quint64>::max()
                    : total + bytes;
    }
    return used;
}

#include "services/procstats.h"

#include <QFile>
#include <QList>

#include <algorithm>
#include <limits>

namespace
{

QByteArray readWhole(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Files of /proc report a size of 0; readAll reads on to the end regardless.
    return f.readAll();
}

// The value of a "Key:   123 kB" line of /proc/meminfo.
std::optional<quint64> meminfoValue(QByteArrayView text, const QByteArray &key)
{
    const QByteArray prefix = key + ':';
    for (const QByteArray &rawLine :
         QByteArray::fromRawData(text.data(), text.size()).split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (!line.startsWith(prefix))
            continue;
        const QList<QByteArray> words = line.mid(prefix.size()).simplified().split(' ');
        bool ok = false;
        const quint64 v = words.value(0).toULongLong(&ok);
        return ok ? std::optional<quint64>(v) : std::nullopt;
    }
    return std::nullopt;
}

// part * 100 / whole, truncated; worked out in 128 bits so counters near the top of their
// range cannot overflow it.
quint64 percentOf(quint64 part, quint64 whole)
{
    return quint64(static_cast<unsigned __int128>(part) * 100 / whole);
}

quint64 saturatingAdd(quint64 a, quint64 b)
{
    return a > std::numeric_limits<quint64>::max() - b ? std::numeric_limits<quint64>::max() : a + b;
}

} // namespace

ProcStats::ProcStats(const QString &procRoot) : m_procRoot(procRoot) {}

std::optional<CpuTimes> ProcStats::readCpuTimes() const
{
    return parseCpuTimes(readWhole(m_procRoot + QStringLiteral("/stat")));
}

std::optional<int> ProcStats::readMemoryLoad() const
{
    return parseMemoryLoad(readWhole(m_procRoot + QStringLiteral("/meminfo")));
}

std::optional<CpuTimes> ProcStats::parseCpuTimes(QByteArrayView statText)
{
    for (const QByteArray &rawLine :
         QByteArray::fromRawData(statText.data(), statText.size()).split('\n')) {
        const QList<QByteArray> fields = rawLine.simplified().split(' ');
        if (fields.isEmpty() || fields[0] != "cpu")
            continue;
        // user nice system idle [iowait irq softirq steal guest guest_nice]: the first four
        // exist on every kernel, the rest are 0 when missing.
        if (fields.size() < 5)
            return std::nullopt;
        quint64 v[8] = {};
        for (int i = 0; i < 8 && i + 1 < fields.size(); ++i) {
            bool ok = false;
            v[i] = fields[i + 1].toULongLong(&ok);
            if (!ok)
                return std::nullopt;
        }
        const quint64 user = v[0], nice = v[1], system = v[2], idle = v[3], iowait = v[4],
                      irq = v[5], softirq = v[6], steal = v[7];
        CpuTimes t;
        // Sums stop at the top of the range rather than wrap round to small numbers.
        t.idle = saturatingAdd(idle, iowait);
        t.kernel = saturatingAdd(
            saturatingAdd(saturatingAdd(saturatingAdd(system, irq), softirq), steal), t.idle);
        t.user = saturatingAdd(user, nice);
        return t;
    }
    return std::nullopt;
}

std::optional<int> ProcStats::parseMemoryLoad(QByteArrayView meminfoText)
{
    const std::optional<quint64> total = meminfoValue(meminfoText, QByteArrayLiteral("MemTotal"));
    if (!total || *total == 0)
        return std::nullopt;
    std::optional<quint64> available = meminfoValue(meminfoText, QByteArrayLiteral("MemAvailable"));
    if (!available) {
        const auto free = meminfoValue(meminfoText, QByteArrayLiteral("MemFree"));
        if (!free)
            return std::nullopt;
        available = saturatingAdd(
            saturatingAdd(*free, meminfoValue(meminfoText, QByteArrayLiteral("Buffers")).value_or(0)),
            meminfoValue(meminfoText, QByteArrayLiteral("Cached")).value_or(0));
    }
    const quint64 used = *total > *available ? *total - *available : 0;
    return int(std::min<quint64>(percentOf(used, *total), 100));
}

std::optional<int> ProcStats::cpuPercent(const CpuTimes &previous, const CpuTimes &current)
{
    const quint64 before = saturatingAdd(previous.kernel, previous.user);
    const quint64 now = saturatingAdd(current.kernel, current.user);
    if (now <= before || current.idle < previous.idle)
        return std::nullopt;
    const quint64 total = now - before;
    const quint64 idle = current.idle - previous.idle;
    const quint64 busy = total > idle ? total - idle : 0;
    return int(std::min<quint64>(percentOf(busy, total), 100));
}

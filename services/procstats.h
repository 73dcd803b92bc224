#pragma once

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <optional>

// Processor times in clock ticks since boot, all processors together. Kernel time includes
// idle time, so kernel + user is everything that passed.
struct CpuTimes {
    quint64 idle = 0;
    quint64 kernel = 0;
    quint64 user = 0;
    bool operator==(const CpuTimes &) const = default;
};

// Processor and memory load from the kernel's process file system.
class ProcStats
{
public:
    explicit ProcStats(const QString &procRoot = QStringLiteral("/proc"));

    std::optional<CpuTimes> readCpuTimes() const;
    // Physical memory in use, percent 0..100.
    std::optional<int> readMemoryLoad() const;

    // The aggregate "cpu" line of /proc/stat: idle = idle + iowait; kernel = system + irq +
    // softirq + steal + idle; user = user + nice (guest time is already inside user).
    static std::optional<CpuTimes> parseCpuTimes(QByteArrayView statText);
    // (MemTotal - MemAvailable) / MemTotal; without MemAvailable (old kernels) the available
    // memory is MemFree + Buffers + Cached.
    static std::optional<int> parseMemoryLoad(QByteArrayView meminfoText);
    // Share of the time between two samples that was not idle, truncated and clamped to 0..100;
    // none when no time passed (or the counters went backwards).
    static std::optional<int> cpuPercent(const CpuTimes &previous, const CpuTimes &current);

private:
    QString m_procRoot;
};

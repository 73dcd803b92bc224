#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QtGlobal>

// Per-card load and memory from GPU counter instances. Instance names follow the Windows
// counter form, which the statistics service also uses for the figures it gathers elsewhere:
// "pid_<process>_luid_0x<high>_0x<low>_phys_<n>_eng_<n>_engtype_3D" for engine utilisation,
// "luid_0x<high>_0x<low>_phys_<n>" for dedicated memory in use.
struct GpuCounterSample
{
    QString name;
    double value = 0;
};

// LUID -> load in percent (0..100): per LUID the processes on one engine add up, and the
// busiest engine is the card's load. Names without a LUID part are ignored.
QHash<quint64, int> sumGpuEngineByLuid(const QList<GpuCounterSample> &samples);

// LUID -> bytes of dedicated memory in use, all physical segments of one LUID added up.
// Names without a LUID part and negative values are ignored.
QHash<quint64, quint64> sumGpuMemoryByLuid(const QList<GpuCounterSample> &samples);

#pragma once

#include "gpu/gpucounters.h"
#include "platform/gfx/adapters.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

// Health of one video card; every field -1 while the card does not report it.
struct GpuHealth {
    int temp = -1;     // degrees C
    int tempWarn = -1; // degrees C at which the card starts slowing itself down
    int tempMax = -1;  // degrees C
    int clockPct = -1; // engine clock as percent of its maximum
    int power = -1;    // power draw as percent of the card's power limit
    int fan = -1;      // rpm
    bool operator==(const GpuHealth &) const = default;
};

// The kernel's own figures for video cards, read from sysfs: the DRM device folder of each card
// (found through its render or card node), its hwmon sensors and the driver's files (amdgpu's
// busy percent, memory in use and clock levels; i915 and xe clocks). A card whose driver offers
// none of these (llvmpipe, the NVIDIA driver) simply has no figures: nothing is estimated.
//
// Load and memory come out as counter samples named the way the counter sums read them, so
// per-card results have the same shape whatever gathered them.
class GpuSensors
{
public:
    explicit GpuSensors(const QString &sysRoot = QStringLiteral("/sys"));

    // Looks for the load and memory files of the given cards. True when at least one card offers
    // a load figure; the files found are kept for collectEngineSamples and collectMemorySamples.
    bool openLoadQuery(const QList<GfxAdapterInfo> &adapters);
    void closeLoadQuery();
    bool loadQueryOpen() const { return !m_loadFiles.isEmpty(); }
    bool hasMemoryCounter() const { return !m_memoryFiles.isEmpty(); }

    // One engine sample per card whose load could be read this time; none at all when no card's
    // could. A card that is powered down (runtime suspended) counts as idle and is not woken.
    std::optional<QList<GpuCounterSample>> collectEngineSamples() const;
    // One sample per card whose memory in use could be read, in bytes.
    QList<GpuCounterSample> collectMemorySamples() const;

    // Temperature, limits, clock, power and fan of one card. Its folder is looked up once per
    // LUID (a card that is not found is not looked up again) and the temperature limits are read
    // once per LUID.
    GpuHealth queryAdapterHealth(const GfxAdapterInfo &adapter);

    // "pid_0_luid_0x<high>_0x<low>_phys_0_eng_0_engtype_3D" and "luid_0x<high>_0x<low>_phys_0".
    static QString engineInstanceName(quint64 luid);
    static QString memoryInstanceName(quint64 luid);

    // amdgpu's pp_dpm_sclk: levels "N: <MHz>Mhz", the current one marked "*". Current and
    // highest level in MHz; none when no level is marked current.
    static std::optional<std::pair<qint64, qint64>> parseDpmClock(const QByteArray &text);

private:
    struct Device {
        QString dir;       // the card's device folder; empty when not found
        QString hwmonDir;  // its first hwmon folder; empty when none
        QString cardDir;   // the DRM card folder (i915 clocks); empty when none
        int tempIndex = 0; // lowest N with a tempN_input; 0 when none
    };
    struct Limits {
        int warn = -1;
        int max = -1;
    };
    struct SensorFile {
        quint64 luid = 0;
        QString deviceDir;
        QString path;
    };

    const Device &deviceOf(const GfxAdapterInfo &adapter);
    Device findDevice(const GfxAdapterInfo &adapter) const;
    Limits readLimits(const Device &device) const;
    int readClockPct(const Device &device) const;

    QString m_sysRoot;
    QHash<quint64, Device> m_devices;
    QHash<quint64, Limits> m_limits;
    QList<SensorFile> m_loadFiles;
    QList<SensorFile> m_memoryFiles;
};

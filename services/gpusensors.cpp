#include "services/gpusensors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace
{

std::optional<QByteArray> readSysfs(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Driver files are short; a failing read (the driver's error code) leaves nothing.
    const QByteArray text = f.read(4096);
    if (f.error() != QFileDevice::NoError)
        return std::nullopt;
    return text;
}

std::optional<qint64> readSysfsInt(const QString &path)
{
    const std::optional<QByteArray> text = readSysfs(path);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const qint64 v = text->trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

// A card the kernel has powered down; reading its sensors would wake it.
bool isSuspended(const QString &deviceDir)
{
    const std::optional<QByteArray> status =
        readSysfs(deviceDir + QStringLiteral("/power/runtime_status"));
    return status && status->trimmed() == "suspended";
}

QString luidHalves(quint64 luid)
{
    return QString::asprintf("luid_0x%08X_0x%08X", quint32(luid >> 32), quint32(luid));
}

// First entry (in name order) of `dir` matching `pattern`, as a full path; empty when none.
QString firstEntry(const QString &dir, const QRegularExpression &pattern)
{
    const QStringList names = QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) {
        if (pattern.match(name).hasMatch())
            return dir + QLatin1Char('/') + name;
    }
    return {};
}

// millidegrees -> whole degrees, truncated; none for a missing or zero reading.
int limitDegrees(const std::optional<qint64> &milli)
{
    return milli && *milli != 0 ? int(*milli / 1000) : -1;
}

} // namespace

GpuSensors::GpuSensors(const QString &sysRoot) : m_sysRoot(sysRoot) {}

QString GpuSensors::engineInstanceName(quint64 luid)
{
    return QStringLiteral("pid_0_") + luidHalves(luid) + QStringLiteral("_phys_0_eng_0_engtype_3D");
}

QString GpuSensors::memoryInstanceName(quint64 luid)
{
    return luidHalves(luid) + QStringLiteral("_phys_0");
}

std::optional<std::pair<qint64, qint64>> GpuSensors::parseDpmClock(const QByteArray &text)
{
    // "S:" is the deep-sleep level some cards list before level 0.
    static const QRegularExpression level(
        QStringLiteral("^\\s*(?:\\d+|S):\\s*(\\d+)\\s*[Mm][Hh][Zz]\\s*(\\*)?"));
    qint64 current = -1;
    qint64 highest = 0;
    for (const QByteArray &line : text.split('\n')) {
        const QRegularExpressionMatch m = level.match(QString::fromLatin1(line));
        if (!m.hasMatch())
            continue;
        const qint64 mhz = m.captured(1).toLongLong();
        highest = std::max(highest, mhz);
        if (!m.captured(2).isEmpty())
            current = mhz;
    }
    if (current < 0)
        return std::nullopt;
    return std::make_pair(current, highest);
}

GpuSensors::Device GpuSensors::findDevice(const GfxAdapterInfo &adapter) const
{
    Device d;
    const QString node =
        !adapter.drmRenderNode.isEmpty() ? adapter.drmRenderNode : adapter.drmDeviceFile;
    if (node.isEmpty())
        return d;
    const QString drmClass = m_sysRoot + QStringLiteral("/class/drm/");
    const QString dir = drmClass + QFileInfo(node).fileName() + QStringLiteral("/device");
    if (!QFileInfo(dir).isDir())
        return d;
    d.dir = dir;
    static const QRegularExpression hwmon(QStringLiteral("^hwmon\\d+$"));
    d.hwmonDir = firstEntry(dir + QStringLiteral("/hwmon"), hwmon);
    if (!adapter.drmDeviceFile.isEmpty() &&
        QFileInfo(drmClass + QFileInfo(adapter.drmDeviceFile).fileName()).isDir()) {
        d.cardDir = drmClass + QFileInfo(adapter.drmDeviceFile).fileName();
    } else {
        static const QRegularExpression card(QStringLiteral("^card\\d+$"));
        d.cardDir = firstEntry(dir + QStringLiteral("/drm"), card);
    }
    if (!d.hwmonDir.isEmpty()) {
        for (int n = 1; n <= 16; ++n) {
            if (QFileInfo::exists(d.hwmonDir + QStringLiteral("/temp%1_input").arg(n))) {
                d.tempIndex = n;
                break;
            }
        }
    }
    return d;
}

const GpuSensors::Device &GpuSensors::deviceOf(const GfxAdapterInfo &adapter)
{
    auto it = m_devices.constFind(adapter.luid);
    if (it == m_devices.constEnd())
        it = m_devices.insert(adapter.luid, findDevice(adapter));
    return *it;
}

bool GpuSensors::openLoadQuery(const QList<GfxAdapterInfo> &adapters)
{
    closeLoadQuery();
    for (const GfxAdapterInfo &a : adapters) {
        if (a.software || a.luid == 0)
            continue;
        const Device &d = deviceOf(a);
        if (d.dir.isEmpty())
            continue;
        const QString busy = d.dir + QStringLiteral("/gpu_busy_percent");
        if (QFileInfo::exists(busy))
            m_loadFiles.append({a.luid, d.dir, busy});
        const QString used = d.dir + QStringLiteral("/mem_info_vram_used");
        if (QFileInfo::exists(used))
            m_memoryFiles.append({a.luid, d.dir, used});
    }
    if (m_loadFiles.isEmpty())
        closeLoadQuery();
    return loadQueryOpen();
}

void GpuSensors::closeLoadQuery()
{
    m_loadFiles.clear();
    m_memoryFiles.clear();
}

std::optional<QList<GpuCounterSample>> GpuSensors::collectEngineSamples() const
{
    QList<GpuCounterSample> rows;
    bool anyRead = false;
    for (const SensorFile &f : m_loadFiles) {
        std::optional<qint64> busy;
        if (isSuspended(f.deviceDir))
            busy = 0;
        else
            busy = readSysfsInt(f.path);
        if (!busy)
            continue;
        anyRead = true;
        rows.append({engineInstanceName(f.luid), double(*busy)});
    }
    if (!anyRead)
        return std::nullopt;
    return rows;
}

QList<GpuCounterSample> GpuSensors::collectMemorySamples() const
{
    QList<GpuCounterSample> rows;
    for (const SensorFile &f : m_memoryFiles) {
        if (isSuspended(f.deviceDir))
            continue;
        if (const std::optional<qint64> bytes = readSysfsInt(f.path))
            rows.append({memoryInstanceName(f.luid), double(*bytes)});
    }
    return rows;
}

GpuSensors::Limits GpuSensors::readLimits(const Device &d) const
{
    Limits l;
    if (d.hwmonDir.isEmpty() || d.tempIndex == 0)
        return l;
    const QString base = d.hwmonDir + QStringLiteral("/temp%1_").arg(d.tempIndex);
    // hwmon's "max" is the warning point where a driver has one; "crit" is where the card
    // throttles hard, "emergency" where it shuts down. The warning is the lowest limit given,
    // the maximum the highest.
    const int max = limitDegrees(readSysfsInt(base + QStringLiteral("max")));
    const int crit = limitDegrees(readSysfsInt(base + QStringLiteral("crit")));
    const int emergency = limitDegrees(readSysfsInt(base + QStringLiteral("emergency")));
    l.warn = max > 0 ? max : crit;
    l.max = emergency > 0 ? emergency : crit > 0 ? crit : max;
    return l;
}

int GpuSensors::readClockPct(const Device &d) const
{
    qint64 current = 0;
    qint64 highest = 0;
    if (const std::optional<QByteArray> dpm = readSysfs(d.dir + QStringLiteral("/pp_dpm_sclk"))) {
        if (const auto clock = parseDpmClock(*dpm)) {
            current = clock->first;
            highest = clock->second;
        }
    } else if (const QString xe = d.dir + QStringLiteral("/tile0/gt0/freq0");
               QFileInfo(xe).isDir()) {
        current = readSysfsInt(xe + QStringLiteral("/act_freq")).value_or(0);
        highest = readSysfsInt(xe + QStringLiteral("/rp0_freq"))
                      .value_or(readSysfsInt(xe + QStringLiteral("/max_freq")).value_or(0));
    } else if (!d.cardDir.isEmpty()) {
        current = readSysfsInt(d.cardDir + QStringLiteral("/gt_act_freq_mhz")).value_or(0);
        highest =
            readSysfsInt(d.cardDir + QStringLiteral("/gt_RP0_freq_mhz"))
                .value_or(readSysfsInt(d.cardDir + QStringLiteral("/gt_max_freq_mhz")).value_or(0));
    }
    if (current <= 0 || highest <= 0)
        return -1;
    return int(double(current) * 100.0 / double(highest) + 0.5);
}

GpuHealth GpuSensors::queryAdapterHealth(const GfxAdapterInfo &adapter)
{
    GpuHealth h;
    const Device &d = deviceOf(adapter);
    if (d.dir.isEmpty())
        return h;
    auto limit = m_limits.constFind(adapter.luid);
    if (limit == m_limits.constEnd())
        limit = m_limits.insert(adapter.luid, readLimits(d));
    h.tempWarn = limit->warn;
    h.tempMax = limit->max;
    if (isSuspended(d.dir))
        return h;

    if (!d.hwmonDir.isEmpty()) {
        if (d.tempIndex > 0) {
            const qint64 milli =
                readSysfsInt(d.hwmonDir + QStringLiteral("/temp%1_input").arg(d.tempIndex))
                    .value_or(0);
            if (milli != 0)
                h.temp = int((milli + 500) / 1000);
        }
        std::optional<qint64> power = readSysfsInt(d.hwmonDir + QStringLiteral("/power1_average"));
        if (!power)
            power = readSysfsInt(d.hwmonDir + QStringLiteral("/power1_input"));
        const qint64 cap = readSysfsInt(d.hwmonDir + QStringLiteral("/power1_cap")).value_or(0);
        if (power && cap > 0) {
            const qint64 tenths = *power * 1000 / cap;
            if (tenths != 0)
                h.power = int((tenths + 5) / 10);
        }
        const qint64 fan = readSysfsInt(d.hwmonDir + QStringLiteral("/fan1_input")).value_or(0);
        if (fan != 0)
            h.fan = int(fan);
    }
    h.clockPct = readClockPct(d);
    return h;
}

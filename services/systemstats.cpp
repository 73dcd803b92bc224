#include "services/systemstats.h"

#include "gpu/devicechoice.h"
#include "gpu/gpufindings.h"
#include "gpu/gpuinventory.h"
#include "gpu/gpureport.h"
#include "gpu/zmvramtracker.h"
#include "gpu/framecounters.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QVariantMap>

#include <algorithm>

ZM_QML_TYPE(SystemStats);

namespace
{

constexpr int kSampleIntervalMs = 1000;
constexpr qint64 kLoadQueryRetryMs = 30000;

SystemStatsSources withDefaults(SystemStatsSources s)
{
    if (!s.listAdapters)
        s.listAdapters = [] { return gfxListAdapters(); };
    if (!s.nowMs)
        s.nowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
    if (!s.buildGpuReport) {
        s.buildGpuReport = [] {
            const GpuInventory inventory = probeGpuInventory();
            return gpuReportJson(inventory, gpuFindings(inventory));
        };
    }
    return s;
}

// Frames per second from a counter's growth over `intervalSec`; 0 when it went backwards.
int perSecond(quint64 current, quint64 previous, double intervalSec)
{
    const double fps = (double(current) - double(previous)) / intervalSec + 0.5;
    return fps > 0 ? int(std::min(fps, 1e9)) : 0;
}

int percentOf(quint64 part, quint64 whole)
{
    return std::min(int(double(part) * 100.0 / double(whole) + 0.5), 100);
}

} // namespace

SystemStats::SystemStats(QObject *parent) : SystemStats(SystemStatsSources{}, parent) {}

SystemStats::SystemStats(SystemStatsSources sources, QObject *parent)
    : QObject(parent), m_sources(withDefaults(std::move(sources))), m_proc(m_sources.procRoot),
      m_sensors(m_sources.sysRoot)
{
    m_previousCpu = m_proc.readCpuTimes();
    m_previousDecoded = decodedVideoFrames.load();
    m_previousLive = liveInputFrames.load();

    m_timer.setInterval(kSampleIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &SystemStats::sampleSystemStats);
    m_timer.start();
    sampleSystemStats();
}

SystemStats::~SystemStats() = default;

qint64 SystemStats::now() const
{
    return m_sources.nowMs();
}

void SystemStats::sampleSystemStats()
{
    if (const std::optional<CpuTimes> times = m_proc.readCpuTimes()) {
        if (m_previousCpu) {
            if (const std::optional<int> pct = ProcStats::cpuPercent(*m_previousCpu, *times))
                m_cpu = *pct;
        }
        m_previousCpu = times;
    }
    if (const std::optional<int> load = m_proc.readMemoryLoad())
        m_ram = *load;

    sampleGpus();

    const qint64 t = now();
    const double intervalSec =
        m_previousRateMs > 0 && m_previousRateMs < t ? double(t - m_previousRateMs) / 1000.0 : 1.0;
    const quint64 decoded = decodedVideoFrames.load();
    const quint64 live = liveInputFrames.load();
    m_videoFps = perSecond(decoded, m_previousDecoded, intervalSec);
    m_liveFps = perSecond(live, m_previousLive, intervalSec);
    m_previousDecoded = decoded;
    m_previousLive = live;
    m_previousRateMs = t;

    m_liveOpen = openLiveSourceCount();

    updateVramReport();
    frameAlertStep();
    emit changed();
}

void SystemStats::sampleGpus()
{
    const QList<GfxAdapterInfo> adapters = m_sources.listAdapters();

    const qint64 t = now();
    if (!m_loadQueryTried || (!m_sensors.loadQueryOpen() && t >= m_loadQueryRetryMs)) {
        m_loadQueryTried = true;
        m_loadQueryRetryMs = t + kLoadQueryRetryMs;
        m_sensors.openLoadQuery(adapters);
    }
    bool counterData = false;
    QList<GpuCounterSample> engineRows;
    QList<GpuCounterSample> memoryRows;
    if (m_sensors.loadQueryOpen()) {
        if (std::optional<QList<GpuCounterSample>> rows = m_sensors.collectEngineSamples()) {
            counterData = true;
            engineRows = std::move(*rows);
            if (m_sensors.hasMemoryCounter())
                memoryRows = m_sensors.collectMemorySamples();
        }
    }
    const QHash<quint64, int> loads = sumGpuEngineByLuid(engineRows);
    const QHash<quint64, quint64> memory = sumGpuMemoryByLuid(memoryRows);

    quint64 renderLuid = chosenRenderLuid();
    if (renderLuid == 0 && !adapters.isEmpty())
        renderLuid = adapters.first().luid;

    QVariantList cards;
    for (const GfxAdapterInfo &a : adapters) {
        if (isSoftwareAdapter(a.vendorId, a.software ? kGpuAdapterFlagSoftware : 0))
            continue;
        // A card without a load figure of its own shows "not available", not an idle 0.
        const int load = counterData ? loads.value(a.luid, -1) : -1;
        int vram = 0;
        if (memory.contains(a.luid) && a.dedicatedMemoryBytes > 0)
            vram = percentOf(memory.value(a.luid), a.dedicatedMemoryBytes);
        const GpuHealth h = m_sensors.queryAdapterHealth(a);
        cards.append(QVariantMap{
            {QStringLiteral("name"), a.name.trimmed()},
            {QStringLiteral("luid"), QString::number(a.luid, 16)},
            {QStringLiteral("load"), load},
            {QStringLiteral("vram"), vram},
            {QStringLiteral("render"), a.luid == renderLuid},
            {QStringLiteral("temp"), h.temp},
            {QStringLiteral("tempWarn"), h.tempWarn},
            {QStringLiteral("tempMax"), h.tempMax},
            {QStringLiteral("clockPct"), h.clockPct},
            {QStringLiteral("power"), h.power},
            {QStringLiteral("fan"), h.fan},
        });
    }
    m_gpus = cards;

    QVariantMap chosen;
    for (const QVariant &card : std::as_const(m_gpus)) {
        if (card.toMap().value(QStringLiteral("render")).toBool()) {
            chosen = card.toMap();
            break;
        }
    }
    if (chosen.isEmpty() && !m_gpus.isEmpty())
        chosen = m_gpus.first().toMap();
    m_gpuLoad = counterData ? chosen.value(QStringLiteral("load"), 0).toInt() : -1;
    if (!m_gpus.isEmpty())
        m_gpu = chosen.value(QStringLiteral("vram")).toInt();
    if (!chosen.isEmpty()) {
        const QString line = m_healthLog.step(chosen, t);
        if (!line.isEmpty())
            qInfo("%s", qUtf8Printable(line));
    }
}

void SystemStats::updateVramReport()
{
    qint64 total = 0;
    const QList<VramAllocation> rows = listVramAllocations(&total);
    VramReport::Update u = m_vramReport.update(rows, total, now());
    m_zomoVram = std::move(u.breakdown);
    m_zomoVramMb = u.totalMb;
    if (!u.logLine.isEmpty())
        qInfo("%s", qUtf8Printable(u.logLine));
}

QString SystemStats::renderTempText() const
{
    for (const QVariant &card : m_gpus) {
        const QVariantMap m = card.toMap();
        if (m.value(QStringLiteral("render")).toBool())
            return QStringLiteral("%1 C").arg(m.value(QStringLiteral("temp"), -1).toInt());
    }
    return QStringLiteral("temp n/a");
}

void SystemStats::frameAlertStep()
{
    FrameAlerts::Context context;
    context.lateFileName = lastLateSource(&context.lateFileGapMs);
    context.gpuLoad = m_gpuLoad;
    context.renderTempText = renderTempText();
    const FrameCounts counters{engineLateFrames.load(), outputSkippedFrames.load(),
                               lateFileCount.load(), savedFramesTotal()};
    const QString line = m_frameAlerts.step(counters, now(), context);
    if (!line.isEmpty())
        qInfo("%s", qUtf8Printable(line));
}

void SystemStats::frameTickForTest()
{
    frameAlertStep();
}

int SystemStats::keyboardMods() const
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return 0;
    return int(QGuiApplication::queryKeyboardModifiers());
}

QString SystemStats::gpuReport() const
{
    const QString kept = cachedGpuReport();
    if (!kept.isEmpty())
        return kept;
    const QString report = m_sources.buildGpuReport();
    setGpuReport(report);
    return report;
}

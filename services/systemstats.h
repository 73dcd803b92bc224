#pragma once

#include "core/qmltypes.h"
#include "platform/gfx/adapters.h"
#include "services/framealerts.h"
#include "services/gpuhealthlog.h"
#include "services/gpusensors.h"
#include "services/procstats.h"
#include "services/vramreport.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantList>

#include <functional>
#include <optional>

// Where the statistics come from. The defaults read the machine; tests point them elsewhere.
struct SystemStatsSources {
    QString procRoot = QStringLiteral("/proc");
    QString sysRoot = QStringLiteral("/sys");
    // The video cards in enumeration order (default: gfxListAdapters).
    std::function<QList<GfxAdapterInfo>()> listAdapters;
    // Wall clock in ms since the epoch.
    std::function<qint64()> nowMs;
    // Builds the graphics report text when none is kept yet (default: inventory, findings, JSON).
    std::function<QString()> buildGpuReport;
};

// How hard the machine works, once a second: processor and memory load, every video card's
// load, memory, temperature and clocks, the decoders' and live inputs' frame rates, the
// program's own video memory and the frame-drop sign. Every new sample is announced with
// `changed`.
class SystemStats : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(int cpu READ cpu NOTIFY changed)
    Q_PROPERTY(int ram READ ram NOTIFY changed)
    Q_PROPERTY(int gpu READ gpu NOTIFY changed)
    Q_PROPERTY(int gpuLoad READ gpuLoad NOTIFY changed)
    Q_PROPERTY(QVariantList gpus READ gpus NOTIFY changed)
    Q_PROPERTY(int videoFps READ videoFps NOTIFY changed)
    Q_PROPERTY(int liveFps READ liveFps NOTIFY changed)
    Q_PROPERTY(int liveOpen READ liveOpen NOTIFY changed)
    Q_PROPERTY(int zomoVramMb READ zomoVramMb NOTIFY changed)
    Q_PROPERTY(QVariantList zomoVram READ zomoVram NOTIFY changed)
    Q_PROPERTY(int frameAlert READ frameAlert NOTIFY changed)
    Q_PROPERTY(QString frameAlertText READ frameAlertText NOTIFY changed)

public:
    explicit SystemStats(QObject *parent = nullptr);
    explicit SystemStats(SystemStatsSources sources, QObject *parent = nullptr);
    ~SystemStats() override;

    int cpu() const { return m_cpu; }
    int ram() const { return m_ram; }
    int gpu() const { return m_gpu; }
    int gpuLoad() const { return m_gpuLoad; }
    QVariantList gpus() const { return m_gpus; }
    int videoFps() const { return m_videoFps; }
    int liveFps() const { return m_liveFps; }
    int liveOpen() const { return m_liveOpen; }
    int zomoVramMb() const { return m_zomoVramMb; }
    QVariantList zomoVram() const { return m_zomoVram; }
    int frameAlert() const { return m_frameAlerts.level(); }
    QString frameAlertText() const { return m_frameAlerts.text(); }

    // The frame-alert step, once, outside the timer; does not announce `changed`.
    Q_INVOKABLE void frameTickForTest();
    // The keyboard modifiers held right now (Qt's modifier bits), asked of the window system at
    // the time of the call; 0 without a GUI application.
    Q_INVOKABLE int keyboardMods() const;
    // The graphics report as compact JSON, built once per run and kept.
    Q_INVOKABLE QString gpuReport() const;

    // One whole sample, as the timer runs it; announces `changed` at the end.
    void sampleSystemStats();

signals:
    void changed();

private:
    void sampleGpus();
    void updateVramReport();
    void frameAlertStep();
    QString renderTempText() const;
    qint64 now() const;

    SystemStatsSources m_sources;
    ProcStats m_proc;
    GpuSensors m_sensors;
    VramReport m_vramReport;
    FrameAlerts m_frameAlerts;
    GpuHealthLog m_healthLog;
    QTimer m_timer;

    int m_cpu = 0;
    int m_ram = 0;
    int m_gpu = 0;
    int m_gpuLoad = -1;
    QVariantList m_gpus;
    int m_videoFps = 0;
    int m_liveFps = 0;
    int m_liveOpen = 0;
    int m_zomoVramMb = 0;
    QVariantList m_zomoVram;

    std::optional<CpuTimes> m_previousCpu;
    quint64 m_previousDecoded = 0;
    quint64 m_previousLive = 0;
    qint64 m_previousRateMs = 0;
    bool m_loadQueryTried = false;
    qint64 m_loadQueryRetryMs = 0;
};

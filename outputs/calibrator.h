#pragma once

#include "outputs/calibrationresult.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CalibrationRig;
class IFrameSource;

// Camera calibration of a projector output: shows white, black and Gray-code stripes through
// one output, photographs each with a camera input, decodes and fits the surface on a scan
// thread of its own, and keeps the result for the wizard's queries. The GUI thread never waits
// on the scan: progress arrives as queued stateChanged and finished signals.
class Calibrator : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool running READ running NOTIFY stateChanged)
    Q_PROPERTY(int stage READ stage NOTIFY stateChanged)
    Q_PROPERTY(int stages READ stages NOTIFY stateChanged)
    Q_PROPERTY(QString status READ status NOTIFY stateChanged)

public:
    explicit Calibrator(QObject *parent = nullptr);
    // A calibrator driving the given rig instead of the presenter and the source pool.
    explicit Calibrator(std::unique_ptr<CalibrationRig> rig, QObject *parent = nullptr);
    ~Calibrator() override;

    Q_INVOKABLE void start(int outIdx, const QString &camSrc, int holdMs, double rx, double ry,
                           double rw, double rh);
    Q_INVOKABLE void abort();
    Q_INVOKABLE QVariantList meshResult(int c, int r);
    Q_INVOKABLE QVariantList footprintQuad();
    Q_INVOKABLE double coverage();
    Q_INVOKABLE QVariantMap quality();
    Q_INVOKABLE QVariantList planes();
    Q_INVOKABLE QVariantList planeRect(int k, double aspect);
    Q_INVOKABLE QVariantList camToProjector(int k, const QVariantList &cam8);
    Q_INVOKABLE bool saveScanImage(const QString &path);

    bool running() const { return m_running.load(); }
    int stage() const { return m_stage.load(); }
    int stages() const { return m_stages.load(); }
    QString status() const;

    // For tests and the self-test: runs fn on the held result under the result mutex (null
    // without a result).
    template <typename Fn> auto withResult(Fn fn)
    {
        std::lock_guard lock(m_resultMutex);
        return fn(static_cast<const CalibrationResult *>(m_result.get()));
    }

signals:
    void stateChanged();
    void finished(bool ok, const QString &err);

private:
    struct Scan;

    void calibrationScan(int outIdx, const QString &camSrc, int holdMs, double rx, double ry,
                         double rw, double rh);
    void setStage(int stage, const QString &text);
    void finishScan(bool ok, const QString &err);
    void fail(Scan &scan, const QString &text);
    bool showPattern(Scan &scan, int code);
    bool grabFrame(Scan &scan);
    bool captureGrid(Scan &scan, std::vector<uint16_t> &grid, std::vector<uint8_t> *thumb);
    void releaseCamera(Scan &scan);

    std::unique_ptr<CalibrationRig> m_rig;
    std::thread m_thread;
    std::atomic<bool> m_abort{false};
    std::atomic<bool> m_running{false};
    std::atomic<int> m_stage{0};
    std::atomic<int> m_stages{0};
    mutable std::mutex m_statusMutex;
    QString m_status;
    std::mutex m_resultMutex;
    std::unique_ptr<CalibrationResult> m_result;
};

// Smallest i >= 1 with 2^i >= v, at most 30: the Gray bits of an output axis.
int bitsFor(int v);

// Whether the white reference is saturated where the projection lights the camera (the 98th
// percentile of the lit cells' white values reaches 490 of 510); cells bright in both references
// (a self-lit screen in view) never count. The region applies when rw > 0 and rh > 0.
bool tooBright(const std::vector<uint16_t> &white, const std::vector<uint16_t> &black, int gridW,
               int gridH, double rx, double ry, double rw, double rh);

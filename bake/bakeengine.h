#pragma once

#include "core/qmltypes.h"
#include "bake/bakejob.h"
#include "bake/liverecordjob.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantList>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

// The service behind "bake": renders a cue frame by frame into a video file (or a folder of
// per-screen pieces) on a thread of its own. The interface pushes every frame's layer block;
// this service queues them, owns the job and reports progress and the outcome through signals
// raised by a 100 ms poll on the interface thread. One bake at a time.
class BakeEngine : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit BakeEngine(QObject *parent = nullptr);
    ~BakeEngine() override;

    Q_INVOKABLE bool begin(int w, int h, double fps, int totalFrames, double lenSec, const QString &outPath,
                           const QString &hapFmt, const QVariantList &audioJobs, int prevMaxW = 1920,
                           int prevKbps = 6000);
    Q_INVOKABLE bool beginSplit(int w, int h, double fps, int totalFrames, double lenSec,
                                const QString &outDir, const QString &hapFmt, const QVariantList &audioJobs,
                                const QVariantList &pieces, const QString &wavPath,
                                const QString &draftPath = QString(), int draftW = 0, int draftH = 0);
    Q_INVOKABLE void pushFrame(const QList<double> &packed, const QStringList &srcs, const QVariantList &fx);
    Q_INVOKABLE void cancel();
    Q_INVOKABLE bool busy() const;

    Q_INVOKABLE bool recordLive(const QStringList &srcs, const QStringList &outPaths, double seconds, double fps);
    Q_INVOKABLE void cancelRecord();
    Q_INVOKABLE bool recording() const;

    // Test seam: what the bake thread runs instead of bakeRenderLoop (it must set done last).
    using RenderBody = std::function<void(BakeJob &)>;
    void setRenderBodyForTest(RenderBody body) { m_renderBody = std::move(body); }

signals:
    void progress(double frac, int frame, int total, int stage);
    void finished(bool ok, const QString &path, const QString &error);
    void recProgress(double frac, int frame, int total);
    void recFinished(bool ok, const QString &error, double seconds);

private:
    void pollBake();
    void pollRecording();
    void clearPendingSplit();

    QTimer m_recordTimer;

    std::unique_ptr<BakeJob> m_job;
    // Left by beginSplit for the begin it calls; empty outside that call.
    std::vector<BakePiece> m_pendingPieces;
    QString m_pendingWavPath;
    QString m_pendingDraftPath;
    int m_pendingDraftW = 0;
    int m_pendingDraftH = 0;
    std::thread m_bakeThread;
    QTimer m_bakeTimer;

    RenderBody m_renderBody;

    std::unique_ptr<LiveRecordJob> m_recordJob;
    std::thread m_recordThread;
};

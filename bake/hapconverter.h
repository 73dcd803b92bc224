#pragma once

#include "bake/conversioncommands.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <map>
#include <memory>

class HapFrameFeed;
class QProcess;
class QTimer;

// Converts media files to HAP, HAP Q, HAP Alpha or H.264 and splits one video into pieces, each
// job one run of the encoder program as a child process watched on this object's thread. Every
// output is written under a temporary sibling name and moved over its final name only after a
// complete run; a failed or stopped job removes its temporaries and leaves existing files alone.
// At most one job per source; signals name the source by its normalised path.
class HapConverter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit HapConverter(QObject *parent = nullptr);
    ~HapConverter() override;

    Q_INVOKABLE void convert(const QString &srcPath, const QString &fmt, double durationSec,
                             int deint = 0);
    Q_INVOKABLE void convertTo(const QString &srcPath, const QString &fmt, double durationSec,
                               const QString &outPath, int deint = 0,
                               const QStringList &inputOpts = QStringList());

    Q_INVOKABLE QVariantMap splitPlan(const QString &mapPath, int unit, int panoW, int panoH,
                                      const QString &prefix, int fit = 0,
                                      const QStringList &skip = QStringList());
    Q_INVOKABLE QVariantMap splitPlanJson(const QString &mapJson, int unit, int panoW, int panoH,
                                          const QString &prefix, int fit = 0,
                                          const QStringList &skip = QStringList());
    Q_INVOKABLE QString splitFreeDir(const QString &parentDir, const QString &base);
    Q_INVOKABLE int splitPurge(const QString &dir, const QStringList &stillUsed);
    Q_INVOKABLE void splitTo(const QString &srcPath, const QString &fmt, double durationSec,
                             const QVariantList &pieces, const QString &outDir,
                             const QString &wavPath = QString());
    Q_INVOKABLE QString splitBaseName(const QString &srcPath);
    Q_INVOKABLE QString splitToFolder(const QString &srcPath, const QString &fmt,
                                      double durationSec, const QVariantList &pieces,
                                      const QString &parentDir, bool withAudio);

    Q_INVOKABLE void cancel(const QString &srcPath);
    Q_INVOKABLE QString lastError(const QString &srcPath) const;
    Q_INVOKABLE void setH264Mbps(int mbps);
    Q_INVOKABLE int h264Mbps() const { return mbps; }
    Q_INVOKABLE bool h264Hardware();
    Q_INVOKABLE void setMaxSize(int longSide, int shortSide);
    Q_INVOKABLE int activeJobs() const { return int(jobs.size()); }

    // Why the encoder failed, in the media bin's words.
    static QString explainEncoderFailure(const QString &text, int code);

    // Exact output size of the HAP conversions started next (the proxy store's); used only when
    // both are at least 1.
    int fixedWidth = 0;
    int fixedHeight = 0;

    // Test seams: another program in place of the encoder, and a shorter stuck watchdog.
    void setEncoderProgramForTest(const QString &program) { m_programForTest = program; }
    void setWatchdogMsForTest(int ms) { m_watchdogMs = ms; }
    // The temporary output paths of a running job (empty when none runs for the source).
    QStringList tempPathsForTest(const QString &srcPath) const;

signals:
    void progress(const QString &srcPath, double frac, double etaSec);
    void finished(const QString &srcPath, const QString &outPath, bool ok);

private:
    struct ConversionJob;

    bool admitJob(const QString &src, const QString &out, const QString &fmt);
    ConversionJob &registerJob(std::unique_ptr<ConversionJob> job);
    ConversionJob *findJob(const QString &src) const;
    std::unique_ptr<ConversionJob> newJob(const QString &src, const QString &out,
                                          const QString &fmt, double durationSec) const;
    void startJob(ConversionJob &job, const QStringList &args);
    void readJobProgress(const QString &src);
    void jobStuck(const QString &src);
    void jobFinished(const QString &src, int exitCode);
    void jobProcessError(const QString &src, int error);
    void pumpFeed(const QString &src);
    void removeUnfinishedOutputs(const ConversionJob &job);
    void dropJob(const QString &src);
    void refuseSplit(const QString &src, const QString &outDir, const QString &reason);
    ConvertSettings settingsForJob(bool withBox);
    QString encoderProgram() const;

    int mbps = 20;
    int maxLongSide = 0;
    int maxShortSide = 0;
    // Keyed by normalised source path.
    std::map<QString, std::unique_ptr<ConversionJob>> jobs;
    QHash<QString, QString> errors;
    QString m_programForTest;
    int m_watchdogMs = 120000;
};

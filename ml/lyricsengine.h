#pragma once

#include "core/qmltypes.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantList>

#include <atomic>
#include <memory>
#include <thread>

class LyricsWork;

// The native service behind the lyrics effect. It runs one piece of work at a time on a worker
// thread of its own, either the speech-model download or a lyrics job ("analyze" recognises the
// sung words of a song, "alignText" places a pasted text on it), and refuses new work while
// SHOW MODE is on. The worker never touches the service: it writes a shared job record that a
// 100 ms timer on the GUI thread reads and turns into property changes and signals.
class LyricsEngine : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(double progress READ progress NOTIFY stateChanged)
    Q_PROPERTY(QString stage READ stage NOTIFY stateChanged)
    Q_PROPERTY(QString tag READ tag NOTIFY stateChanged)
    Q_PROPERTY(bool downloading READ downloading NOTIFY stateChanged)
    Q_PROPERTY(QString modelDir READ modelDir WRITE setModelDir NOTIFY modelChanged)
    Q_PROPERTY(bool modelReady READ modelReady NOTIFY modelChanged)
    Q_PROPERTY(double modelGb READ modelGb CONSTANT)
    Q_PROPERTY(bool showLocked READ showLocked WRITE setShowLocked NOTIFY showLockedChanged)

public:
    // The record shared by the GUI thread and one worker. The worker writes progress at any
    // time, the stage under the mutex, and its outcome under the mutex before it sets done;
    // the GUI thread writes only the cancel flag.
    struct Job {
        std::atomic<bool> cancel{false};
        std::atomic<bool> done{false};
        std::atomic<double> progress{0.0};
        QMutex mutex;
        QString stage;
        QString json;
        QString error;
        bool ok = false;
        bool cached = false;

        void requestCancel();
        bool cancelled() const { return cancel.load(); }
        void setStage(const QString &text);
        // Ends the job with an error; the first outcome wins, later ones are ignored.
        void fail(const QString &text);
        // Ends the job with its result document.
        void succeed(const QString &resultJson, bool fromCache);
    };

    // What a lyrics job is given, copied at its start.
    struct LyricsJobArgs {
        std::shared_ptr<Job> job;
        QString audioPath;
        QString stemPath;
        QString lang;
        QString cacheDir;
        QString modelDir;
        bool modelReady = false;
        QString text; // empty for recognition
    };

    // What the model download is given.
    struct DownloadArgs {
        std::shared_ptr<Job> job;
        QString modelDir;
    };

    explicit LyricsEngine(QObject *parent = nullptr);
    // With the given work bodies and model check instead of the process-wide ones.
    explicit LyricsEngine(std::shared_ptr<LyricsWork> work, QObject *parent = nullptr);
    ~LyricsEngine() override;

    bool busy() const { return m_job != nullptr; }
    double progress() const { return m_progress; }
    QString stage() const { return m_stage; }
    QString tag() const { return m_tag; }
    bool downloading() const { return busy() && m_downloading; }
    QString modelDir() const { return m_modelDir; }
    void setModelDir(const QString &dir);
    bool modelReady() const { return m_modelReady; }
    double modelGb() const;
    bool showLocked() const { return m_showLocked; }
    void setShowLocked(bool on);

    Q_INVOKABLE QString defaultModelDir() const;
    Q_INVOKABLE void recheckModel();
    Q_INVOKABLE bool analyze(const QString &tag, const QString &audioPath, const QString &stemPath,
                             const QString &lang, const QString &cacheDir);
    Q_INVOKABLE bool alignText(const QString &tag, const QString &audioPath,
                               const QString &stemPath, const QString &lang,
                               const QString &cacheDir, const QString &text);
    Q_INVOKABLE bool downloadModel();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE QString lastError() const { return m_lastError; }
    Q_INVOKABLE QVariantList textWords(const QString &text) const;

    // One poll of the running job: what the 100 ms timer runs.
    void pollJob();

signals:
    void stateChanged();
    void modelChanged();
    void showLockedChanged();
    void finished(const QString &tag, bool ok, const QString &json, const QString &error,
                  bool cached);
    void modelDownloaded(bool ok, const QString &error);

private:
    bool start(const QString &tag, const QString &audioPath, const QString &stemPath,
               const QString &lang, const QString &cacheDir, const QString &text);
    void joinWorker();
    void finishJob();
    bool checkModel(const QString &dir) const;

    std::shared_ptr<LyricsWork> m_work;
    std::shared_ptr<Job> m_job;
    std::thread m_worker;
    bool m_downloading = false;
    QTimer m_poll;
    double m_progress = 0.0;
    QString m_stage;
    QString m_tag;
    QString m_lastError;
    QString m_modelDir;
    bool m_modelReady = false;
    bool m_showLocked = false;
};

#pragma once

#include "ml/lyricswork.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <atomic>
#include <functional>

// Work bodies for the engine's tests. Each body runs the test's function on the worker thread;
// the last job's arguments are kept so the test can wait on the job record itself.
class FakeLyricsWork : public LyricsWork
{
public:
    using JobBody = std::function<void(const LyricsEngine::LyricsJobArgs &)>;
    using DownloadBody = std::function<void(const LyricsEngine::DownloadArgs &)>;

    bool modelReady(const QString &modelDir) const override
    {
        QMutexLocker lock(&m_mutex);
        m_checked.append(modelDir);
        return ready.load();
    }

    void lyricsJob(const LyricsEngine::LyricsJobArgs &args) override
    {
        JobBody body;
        {
            QMutexLocker lock(&m_mutex);
            m_lastJobArgs = args;
            m_lastJob = args.job;
            body = jobBody;
        }
        markStarted();
        if (body)
            body(args);
    }

    void downloadModel(const LyricsEngine::DownloadArgs &args) override
    {
        DownloadBody body;
        {
            QMutexLocker lock(&m_mutex);
            m_lastJob = args.job;
            m_lastDownloadDir = args.modelDir;
            body = downloadBody;
        }
        markStarted();
        if (body)
            body(args);
    }

    // The job the last body was given (waits until a body has run that far).
    std::shared_ptr<LyricsEngine::Job> lastJob() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lastJob;
    }
    LyricsEngine::LyricsJobArgs lastJobArgs() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lastJobArgs;
    }
    QString lastDownloadDir() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lastDownloadDir;
    }
    QStringList checked() const
    {
        QMutexLocker lock(&m_mutex);
        return m_checked;
    }

    // Waits until n bodies have started in all.
    void waitStarted(int n) const
    {
        for (int v = m_started.load(); v < n; v = m_started.load())
            m_started.wait(v);
    }

    std::atomic<bool> ready{false};
    JobBody jobBody;
    DownloadBody downloadBody;

private:
    void markStarted()
    {
        m_started.fetch_add(1);
        m_started.notify_all();
    }

    std::atomic<int> m_started{0};
    mutable QMutex m_mutex;
    mutable QStringList m_checked;
    std::shared_ptr<LyricsEngine::Job> m_lastJob;
    LyricsEngine::LyricsJobArgs m_lastJobArgs;
    QString m_lastDownloadDir;
};

// A one-way gate between the test and a body, waited on without sleeping.
struct Gate {
    std::atomic<bool> open{false};
    void release()
    {
        open.store(true);
        open.notify_all();
    }
    void wait() { open.wait(false); }
};

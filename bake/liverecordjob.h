#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>

// One live recording, shared by the interface thread (flags, progress, the first error) and the
// recording thread that fills it.
struct LiveRecordJob {
    QStringList srcs;
    QStringList outPaths;
    double seconds = 0;
    double fps = 25.0;
    QString encoderPath;
    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
    std::atomic<bool> ok{false};
    std::atomic<int> framesDone{0};
    int total = 1;
    double elapsed = 0;

    // The first error stays; later ones are dropped.
    void setError(const QString &text);
    QString errorText() const;

private:
    mutable QMutex m_mutex;
    QString m_error;
};

// round(seconds x fps), halves away from zero, and 1 below 2.
int liveRecordFrameCount(double seconds, double fps);

// The recording thread's body: opens the inputs, starts one encoder per input, writes one
// frame per tick paced from the start, ends the encoders and removes every output when the
// recording failed or was cancelled. Sets ok, then done.
void liveRecordLoop(LiveRecordJob &job);

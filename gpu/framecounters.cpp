#include "gpu/framecounters.h"

#include "gpu/compshare.h"

#include <QMutex>
#include <QMutexLocker>

std::atomic<quint64> engineLateFrames{0};
std::atomic<quint64> outputSkippedFrames{0};
std::atomic<quint64> lateFileCount{0};
std::atomic<quint64> savedFrameCount{0};
std::atomic<quint64> decodedVideoFrames{0};
std::atomic<quint64> liveInputFrames{0};

namespace
{

struct LateSource {
    QMutex mutex;
    QString name;
    int gapMs = 0;
};

LateSource &lateSource()
{
    static LateSource s;
    return s;
}

std::atomic<LiveSourceCounter> g_liveSourceCounter{nullptr};

} // namespace

quint64 savedFramesTotal()
{
    return savedFrameCount.load() + CompShare::heldFrames();
}

void setLastLateSource(const QString &name, int gapMs)
{
    LateSource &s = lateSource();
    const QMutexLocker lock(&s.mutex);
    s.name = name;
    s.gapMs = gapMs;
}

QString lastLateSource(int *outGapMs)
{
    LateSource &s = lateSource();
    const QMutexLocker lock(&s.mutex);
    if (outGapMs)
        *outGapMs = s.gapMs;
    return s.name;
}

void setOpenLiveSourceCounter(LiveSourceCounter counter)
{
    g_liveSourceCounter.store(counter);
}

int openLiveSourceCount()
{
    const LiveSourceCounter counter = g_liveSourceCounter.load();
    return counter ? counter() : 0;
}

#pragma once

#include <QList>
#include <QMutex>
#include <QString>

#include <atomic>
#include <thread>
#include <utility>

class IFrameSource;

// Sources handed back by the render thread, released by the release worker so that closing a
// decoder never stalls a tick. The queue is the only part shared with the worker.
struct SourceReleases {
    QMutex mutex;
    QList<std::pair<IFrameSource *, QString>> queue; // source, holder name
    std::thread thread;
    std::atomic<bool> alive{false};
};

#pragma once

#include "engine/routejob.h"
#include "platform/gfx/gfxtypes.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <memory>

// What the render thread publishes for the invokables, diagnostics and tests: single values as
// atomics, the stamped positions and the running device each behind their own small lock.
struct EngineStatistics {
    std::atomic<double> deckPos[2] = {-1.0, -1.0};
    QMutex positionMutex;
    double stampedPos[2] = {-1.0, -1.0};
    double stampedAtMs[2] = {0.0, 0.0};
    std::atomic<double> followError[2] = {0.0, 0.0};
    std::atomic<int> adoptedEpoch[2] = {-1, -1};
    std::atomic<int> layersMinFps{-1};
    std::atomic<int> layersMaxFps{-1};
    std::atomic<int> layersHealthPct{-1};
    std::atomic<int> worstGapMs{-1};
    std::atomic<int> uploadMsPerSec{-1};
    // Rendered ticks; effect caches expire by it.
    std::atomic<qint64> tickCounter{0};
    // Decks actually drawn (not skipped by the still hold), for diagnostics and tests.
    std::atomic<quint64> deckRenders[2] = {0, 0};
    // The render thread's own CPU time outside the drawing stages (decks, mix), summed over the
    // rendered ticks counted beside it: what commands, clocks, binding and bookkeeping cost.
    std::atomic<qint64> tickCpuNs{0};
    std::atomic<qint64> tickCpuTicks{0};
    // Title textures cached and staged after the last rendered tick's collection.
    std::atomic<int> titleTextures{0};
    std::atomic<int> titlesStaged{0};

    // The clip routes' media times of the last rendered tick, by Source URL.
    QMutex routeClipMutex;
    QHash<QString, RouteClipTime> routeClipTimes;

    // The running thread's device for tests that force a loss.
    QMutex deviceMutex;
    std::weak_ptr<GfxDevice> publishedDevice;
};

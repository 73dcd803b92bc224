#pragma once

#include "engine/commandinbox.h"
#include "engine/enginestatistics.h"
#include "engine/rendersession.h"
#include "engine/sourcereleases.h"

#include <QByteArray>
#include <QString>

#include <atomic>

// Verbose diagnostics of the engine, switched by CompositorEngine::setDiagLog.
extern std::atomic<bool> diagLog;

// The compositor's whole working state. Lives from the first start until the service goes; a
// render thread that ends leaves it in place for the next one. Split by owner: the command
// inbox under its lock, the render session of the rendering thread, the published statistics
// and the release queue of the release worker.
struct EngineState {
    CommandInbox inbox;
    RenderSession session;
    EngineStatistics published;
    SourceReleases releases;
};

// Deck index of a deck key: "progB" (exact) is deck B, everything else deck A.
inline int deckIndexFor(const QString &key)
{
    return key == QLatin1String("progB") ? 1 : 0;
}
inline int deckIndexFor(const QByteArray &key)
{
    return key == "progB" ? 1 : 0;
}

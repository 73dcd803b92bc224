#pragma once

#include "engine/compositionatlas.h"
#include "engine/cullrole.h"
#include "engine/deckclock.h"
#include "engine/effectbuffers.h"
#include "engine/effectexecutor.h"
#include "engine/frameupload.h"
#include "engine/layerdraw.h"
#include "engine/layerstate.h"
#include "engine/prewarm.h"
#include "gpu/fxhistory.h"
#include "platform/gfx/gfxtypes.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QRectF>
#include <QStringList>
#include <QVariantList>

#include <atomic>
#include <memory>
#include <thread>
#include <unordered_map>
#include <utility>

class GfxContext;
class IFrameSource;

// Verbose diagnostics of the engine, switched by CompositorEngine::setDiagLog.
extern std::atomic<bool> diagLog;

// One deck's command block, written by the invokables under the engine mutex and copied whole by
// the render thread once per tick; its transport part is what the deck's clock steps by.
struct DeckCommand : DeckClockCommand {
    QList<double> packed;
    QList<QByteArray> srcs; // UTF-8
    QVariantList fx;
    qint64 stamp = 0;
};

struct PrewarmSlot {
    QByteArray deckKey;
    QList<double> packed;
    QList<QByteArray> srcs;
};

// The render-side state of one deck.
struct DeckRuntime {
    QList<LayerState> layers;
    double lastPlayhead = 0.0;
    bool playing = false;
    DeckClock clock;
    qint64 lastStallLineNs = 0;
    qint64 healthWindowStartNs = 0;
};

// A render target with its two views.
struct DeckTarget {
    GfxTexturePtr texture;
    GfxTextureViewPtr renderView;
    GfxTextureViewPtr shaderView;
    int width = 0;
    int height = 0;
    void reset() { *this = DeckTarget(); }
};

// The compositor's whole working state. Lives from the first start until the service goes; a
// render thread that ends leaves it in place for the next one.
struct EngineState {
    // The running thread's device for tests that force a loss; guarded by deviceMutex.
    QMutex deviceMutex;
    std::weak_ptr<GfxDevice> publishedDevice;

    // Device (render thread only).
    GfxDevicePtr device;
    GfxContext *context = nullptr;
    LayerDraw draw;
    // Effects (render thread): the op executor with its shaders and audio texture, the active and
    // parked effect buffer sets, and the frame history of the time effects.
    EffectExecutor effects;
    EffectBuffers effectBuffers;
    FxHistory history;
    FrameUpload uploads;
    DeckTarget deckTargets[2];
    DeckTarget previewTargets[2];
    bool reducedCopyDone[2] = {false, false};
    // When this tick published "prog" (monotonic ns, render thread): the phase lock places it.
    qint64 progPublishedNs = 0;
    // Deck render effect path (render thread): list identity word, pass flags, cell tint blocks.
    quint32 deckWord = 0;
    bool fxComposited = false;
    bool fxSwapped = false;
    bool offscreenFailLogged = false;
    GfxBufferPtr cellTint;
    GfxBufferPtr noCellTint;

    // Guarded by engineMutex.
    QMutex engineMutex;
    DeckCommand decks[2];
    QStringList routes;
    QVariantList routeJobs;
    QVariantList cullRegionMaps;
    CullRole cullRole = CullRole::Off;
    PrewarmSlot prewarm[2];
    bool prewarmChanged = false;

    // Render thread: deck state and per-tick values.
    DeckRuntime runtime[2];
    Prewarm prewarmed; // sources opened ahead of the next cues
    QList<QRectF> cullRects;
    CullRole adoptedCullRole = CullRole::Off;
    float compWidth = 1920.0f;
    float compHeight = 1080.0f;
    double fxTime = 0.0;
    double prevFxTime = 0.0; // the previous tick's effect time: effect ops step by the difference
    std::atomic<qint64> tickCounter{0};
    int aliasRevisionSeen = -1;
    CompositionAtlas atlas;
    // Render-target views of textures the mix writes (the registry's ring), by texture.
    struct CachedViews {
        GfxTexturePtr texture;
        GfxTextureViewPtr renderView;
        GfxTextureViewPtr shaderView;
    };
    std::unordered_map<const GfxTexture *, CachedViews> viewCache;
    int lastWidth = 0;
    int lastHeight = 0;

    // Published by the render thread.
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
    // Decks actually drawn (not skipped by the still hold), for diagnostics and tests.
    std::atomic<quint64> deckRenders[2] = {0, 0};

    // Release queue, drained by the release worker.
    QMutex releaseMutex;
    QList<std::pair<IFrameSource *, QString>> releaseQueue;
    std::thread releaseThread;
    std::atomic<bool> releaseAlive{false};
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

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
#include "engine/titletextures.h"
#include "engine/routejobs.h"
#include "gpu/fxhistory.h"
#include "platform/gfx/gfxtypes.h"

#include <QList>
#include <QRectF>

#include <unordered_map>

class GfxContext;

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

// What only the thread that renders (the render thread, or the bake thread for its own engine
// state) touches: the device and everything made on it, the decks' layers and clocks and the
// values of the current tick. No lock guards any of it.
struct RenderSession {
    GfxDevicePtr device;
    GfxContext *context = nullptr;
    LayerDraw draw;
    // Effects: the op executor with its shaders and audio texture, the active and parked effect
    // buffer sets, and the frame history of the time effects.
    EffectExecutor effects;
    EffectBuffers effectBuffers;
    FxHistory history;
    FrameUpload uploads;
    TitleTextures titles;
    DeckTarget deckTargets[2];
    DeckTarget previewTargets[2];
    bool reducedCopyDone[2] = {false, false};
    // When this tick published "prog" (monotonic ns): the phase lock places it.
    qint64 progPublishedNs = 0;
    // Deck render effect path: list identity word, pass flags, cell tint blocks.
    quint32 deckWord = 0;
    bool fxComposited = false;
    bool fxSwapped = false;
    bool offscreenFailLogged = false;
    GfxBufferPtr cellTint;
    GfxBufferPtr noCellTint;
    // Body tracking draws the tracked layer alone into this canvas for its person matte.
    DeckTarget trackCanvas;

    // Deck state and per-tick values.
    DeckRuntime runtime[2];
    Prewarm prewarmed; // sources opened ahead of the next cues
    RouteJobs routes;  // the routing matrix's sources and jobs
    QList<QRectF> cullRects;
    CullRole adoptedCullRole = CullRole::Off;
    float compWidth = 1920.0f;
    float compHeight = 1080.0f;
    // Titles are laid out at this size when set (a view drawing a deck smaller or larger than
    // the composition), so they keep their size relative to the picture; 0 lays them out at the
    // target's size.
    int titleLayoutWidth = 0;
    int titleLayoutHeight = 0;
    double fxTime = 0.0;
    double prevFxTime = 0.0; // the previous tick's effect time: effect ops step by the difference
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
};

#pragma once

#include "engine/effectoprecord.h"
#include "engine/splitmode.h"
#include "text/textstyle.h"

#include <QByteArray>
#include <QList>
#include <QString>

class IFrameSource;

// One drawn layer as the compositor (and the engine view) keeps it from tick to tick: the
// numbers of its Deck layer block slot, its effect operations and titles, and the runtime state
// of its bound frame source. A record never owns or releases its source; whoever drops a record
// with a source hands it back to the pool under sourceKey first.
struct LayerState {
    IFrameSource *source = nullptr; // one pool reference
    qint32 parent = -1;             // ghostLink - 1
    bool ccInline = false;
    float cc[16] = {};
    QByteArray sourceKey; // holder name the source was acquired under
    bool bindAttempted = false;
    qint64 bindStamp = 0; // steady-clock ns of the last bind; 0 once a frame was seen
    bool warm = false;
    QString url;
    double px = 960.0;
    double py = 540.0;
    double sx = 100.0;
    double sy = 100.0;
    double op = 100.0;
    double rot = 0.0;
    double ax = 0.0;
    double ay = 0.0;
    qint32 blend = 0;
    bool shared = false;
    bool vis = true;
    double clipStart = 0.0;
    double clipLen = 0.0;
    double sourceIn = 0.0;
    double randSegFrames = 0.0; // random time: frames per segment, 0 = off
    qint32 randSeed = 0;
    bool loop = true;
    double speed = 1.0;
    float cropL = 0, cropT = 0, cropR = 0, cropB = 0;
    float feaL = 0, feaT = 0, feaR = 0, feaB = 0;
    float cp0x = 0, cp0y = 0, cp1x = 0, cp1y = 0, cp2x = 0, cp2y = 0, cp3x = 0, cp3y = 0;
    bool cpOn = false;
    double sourceTime = -1.0; // media time asked of the source this tick; -1 for live sources
    bool inWindow = false;
    bool wasInWindow = false;
    bool positioned = false;
    bool culled = false;
    SplitMode splitMode = SplitMode::Ordinary;
    QString effectiveUrl; // proxy path that replaces url for decoding
    qint32 decodeW = 0;
    qint32 decodeH = 0;
    bool pxOk = false;
    bool proxyHold = false;
    bool adj = false;
    bool fxPending = false;
    QList<EffectOpRecord> ops;
    // The titles of the slot's fx entry, parsed when the layer is bound: drawn this tick, and
    // rendered ahead for later ticks.
    QList<TextStyle> texts;
    QList<TextStyle> prefetch;

    LayerState() = default;
    LayerState(const LayerState &) = default;
    LayerState &operator=(const LayerState &) = default;
    // A move leaves the moved-from record's holder name empty (Qt strings move out empty).
    LayerState(LayerState &&) noexcept = default;
    LayerState &operator=(LayerState &&) noexcept = default;

    // The window of the clip: clipLen <= 0, or clipStart <= playhead < clipStart + clipLen.
    bool insideWindow(double playhead) const;
};

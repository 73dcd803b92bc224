#pragma once

#include "engine/effectentry.h"
#include "engine/keytrack.h"
#include "engine/layerclip.h"

#include <QList>
#include <QString>
#include <QVariantMap>

// One layer of a deck as the deck composition keeps it: parsed once when the interface hands
// the layer over, so the per-frame composer reads typed records only.
struct DeckLayer {
    QString src;
    double start = 0.0;
    double len = 0.0;
    double sourceIn = 0.0;
    QList<LayerClip> clips; // empty: the layer's own fields describe its single clip
    double px = 960.0;
    double py = 540.0;
    double sx = 100.0;
    double sy = 100.0;
    double op = 100.0;
    double rot = 0.0;
    double anchorX = 0.0;
    double anchorY = 0.0;
    double fadeIn = 0.0;
    double fadeOut = 0.0;
    double speed = 100.0;
    double cropL = 0.0, cropT = 0.0, cropR = 0.0, cropB = 0.0;
    bool feaOn = false;
    double feaL = 0.0, feaT = 0.0, feaR = 0.0, feaB = 0.0;
    bool cpOn = false;
    double cp0x = 0.0, cp0y = 0.0, cp1x = 0.0, cp1y = 0.0;
    double cp2x = 0.0, cp2y = 0.0, cp3x = 0.0, cp3y = 0.0;
    bool loop = true;
    bool vis = true;
    bool lsolo = false;
    bool adj = false;
    bool fxOn = true;
    qint32 blend = 0;
    QString split;
    KeyTrack keyPos, keyScale, keyRot, keyOp, keyAnchor;
    QList<EffectEntry> fx;
    QString lid;
    double volume = 1.0;
    bool audioOn = true;
    bool audioLinked = true;
    QString audioSrc;
    double aStart = 0.0, aLen = 0.0, aSourceIn = 0.0;
    KeyTrack keyVol;

    // Reads one layer map leniently: missing keys take the defaults above, wrong types read as
    // 0, false or empty; "keys", "fx" and "clips" are JSON texts. Clips inherit the settings
    // they lack from the parsed layer; self-contained clip lists go through ClipParseCache.
    static DeckLayer parse(const QVariantMap &map);
};

inline DeckLayer parseDeckLayer(const QVariantMap &map)
{
    return DeckLayer::parse(map);
}

#pragma once

#include "engine/cliptiming.h"
#include "engine/layerclip.h"
#include "engine/layersettings.h"

#include <QList>
#include <QString>

// One layer of a deck as the deck composition keeps it: parsed once when the interface hands
// the layer over, so the per-frame composer reads typed records only.
struct DeckLayer : ClipTiming, LayerSettings {
    QList<LayerClip> clips; // empty: the layer's own timing describes its single clip
    bool vis = true;
    bool lsolo = false;
    bool adj = false;
    QString split;
    QString lid;
    bool audioLinked = true;

    // Fills the key tracks, the effect chain and the clips from the layer's JSON texts ("keys",
    // "fx", "clips"), after its other settings: clips inherit the settings they lack from the
    // layer; self-contained clip lists go through ClipParseCache. A text that is not the JSON
    // expected leaves its part empty or off.
    void readTexts(const QString &keysText, const QString &fxText, const QString &clipsText);
};

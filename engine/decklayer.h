#pragma once

#include "engine/cliptiming.h"
#include "engine/layerclip.h"
#include "engine/layersettings.h"

#include <QList>
#include <QString>
#include <QVariantMap>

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

    // Reads one layer map leniently: missing keys take the records' defaults, wrong types read as
    // 0, false or empty; "keys", "fx" and "clips" are JSON texts. Clips inherit the settings
    // they lack from the parsed layer; self-contained clip lists go through ClipParseCache.
    static DeckLayer parse(const QVariantMap &map);
};

inline DeckLayer parseDeckLayer(const QVariantMap &map)
{
    return DeckLayer::parse(map);
}

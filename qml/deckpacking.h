#pragma once

#include <QVariantList>
#include <QVariantMap>

// The interface's packer of layer records into the deck layer block ("p", "s", "fx"). It runs
// the compositor's own deck composer on the same records, so the interface's views, prewarm
// sets and bake frames agree slot for slot with what the render thread draws.
class DeckPacking
{
public:
    // The layers at ph; slot 4 (opacity) is scaled by master. An empty list gives three empty
    // lists.
    static QVariantMap compositeLayers(const QVariantList &layers, double ph, double master);
};

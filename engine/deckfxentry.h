#pragma once

#include "engine/effectop.h"
#include "engine/titlerecord.h"

#include <QList>
#include <QString>

// The effect entry of one deck slot as the deck composer writes it: the layer's compiled
// operations at full precision, its titles, its split mode and the proxy marker. The interface's
// "fx" maps carry the same ("fxops", "texts", "prefetch", "split", "pxOk").
struct DeckFxEntry {
    QList<EffectOp> ops;
    QList<TitleRecord> texts;
    QList<TitleRecord> prefetch; // titles to rasterise ahead
    QString split;               // "piece", "draft" or anything else for an ordinary layer
    bool pxOk = false;           // the layer may play a proxy

    bool operator==(const DeckFxEntry &other) const = default;
};

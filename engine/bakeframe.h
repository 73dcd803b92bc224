#pragma once

#include "engine/deckfxrecord.h"

#include <QByteArray>
#include <QList>

// One queued frame of an offline render: the Deck layer block (34 numbers per layer, bottom
// layer first), one UTF-8 source URL per layer and the effect records the layers' fxIndex points
// into. Layer descriptions only: a queued frame holds no pixels.
struct BakeFrame {
    QList<double> packed;
    QList<QByteArray> srcs;
    QList<DeckFxRecord> fx;
};

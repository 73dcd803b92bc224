#pragma once

#include "engine/deckclock.h"
#include "engine/deckfxrecord.h"
#include "engine/decklayerblock.h"

#include <QByteArray>
#include <QList>

// One deck's command block, written by the invokables under the inbox lock and copied whole by
// the render thread once per tick; its transport part is what the deck's clock steps by. Every
// part is read into records when the command is taken in, so a tick only copies it.
struct DeckCommand : DeckClockCommand {
    // The Deck layer block numbers as they were sent: the still hold compares them exactly.
    QList<double> packed;
    // The same numbers read into one record per whole slot.
    QList<DeckSlot> layers;
    QList<QByteArray> srcs; // UTF-8, one per slot
    QList<DeckFxRecord> fx;
    qint64 stamp = 0;

    // Replaces the block: the numbers with their slot records, the sources and the effects.
    void setBlock(QList<double> numbers, QList<QByteArray> sources, QList<DeckFxRecord> effects);
    int layerCount() const { return int(layers.size()); }
    // The source of slot i; empty when the block has none for it.
    QByteArray source(int i) const { return i >= 0 && i < srcs.size() ? srcs[i] : QByteArray(); }
};

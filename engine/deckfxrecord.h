#pragma once

#include "engine/deckfxentry.h"
#include "engine/effectoprecord.h"
#include "engine/splitmode.h"
#include "engine/titlerecord.h"

#include <QList>

// A slot's effect entry as the render thread uses it, made once when a deck command is taken in:
// the executor's operation records with their keys, the random-time settings (a RandTime entry is
// a setting, not an operation), the titles, the split mode and the proxy marker. The binder
// copies it into the slot's LayerState every tick.
struct DeckFxRecord {
    QList<EffectOpRecord> ops; // keys fxIndex * 64 + 64 + position among the records
    double randSegFrames = 0.0;
    qint32 randSeed = 0;
    QList<TitleRecord> texts;
    QList<TitleRecord> prefetch;
    SplitMode splitMode = SplitMode::Ordinary;
    bool pxOk = false;
    // The entry listed operations or titles: its deck's picture may change from tick to tick.
    bool moving = false;

    // The record of entry `fxIndex` of a deck's list.
    static DeckFxRecord fromEntry(const DeckFxEntry &entry, int fxIndex);
    static QList<DeckFxRecord> fromEntries(const QList<DeckFxEntry> &entries);

    bool operator==(const DeckFxRecord &other) const = default;
};

#pragma once

#include "engine/clippick.h"
#include "engine/deckfxentry.h"
#include "engine/decklayer.h"
#include "engine/effectop.h"
#include "engine/titlerecord.h"
#include "engine/xfclip.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// Title, countdown and lyric records of the layers' "text", "countdown" and "lyrics" effects,
// and the effect compiler for every other effect type. The composer calls them through this
// table so the deck composition does not depend on the title and effect subsystems; an empty
// function adds nothing.
struct DeckComposerServices {
    // (entry, playhead, out operation) -> whether the entry yields an operation.
    bool (*buildEffectOps)(const EffectEntry &entry, double ph, EffectOp &out) = nullptr;
    // (entry, playhead) -> title record.
    TitleRecord (*titleRecord)(const EffectEntry &entry, double ph) = nullptr;
    // (entry, playhead, clip start, clip length) -> countdown record.
    TitleRecord (*countdownRecord)(const EffectEntry &entry, double ph, double start,
                                   double len) = nullptr;
    // (entry, playhead, whole layer list) -> lyrics record, whose style carries the titles to
    // rasterise ahead as its "prefetch" array.
    TitleRecord (*lyricsRecord)(const EffectEntry &entry, double ph,
                                const QList<DeckLayer> &layers) = nullptr;
    // Proxy playback is in force.
    bool (*proxiesActive)() = nullptr;
};

// Layer id to 1-based ordinal among non-adjustment layers, in list order; the first of two
// equal ids stays.
using LayerIdIndex = QHash<QString, int>;

// Turns a deck's layer list into its Deck layer block at one playhead: one slot per layer
// (drawn from the list's last element up), at most one fx entry per slot, and a ghost slot for
// every clip cross-fade in progress, after all regular slots. GUI thread only.
class DeckComposer
{
public:
    // Replaces the process-wide services (tests and start-up); returns the previous ones.
    static DeckComposerServices setServices(const DeckComposerServices &services);
    static const DeckComposerServices &services();

    // Clears the three lists (capacity kept) and composes the layers at ph. `master` is not
    // used: the video master is applied by the program mix.
    static void composeDeck(const QList<DeckLayer> &layers, double ph, double master,
                            QList<double> &packed, QStringList &srcs, QList<DeckFxEntry> &fx);

    static ClipPick pickClipAt(const DeckLayer &layer, double ph);
    static ClipPick pickClipByIndex(const DeckLayer &layer, int index);
    // Fills rows for a layer with two or more clips of which one carries a dissolve; answers
    // whether the layer takes part in cross-fades.
    static bool collectXfClips(const DeckLayer &layer, QList<XfClip> &rows);
    static LayerIdIndex buildLayerIdIndex(const QList<DeckLayer> &layers);

    // The index of the composition in progress, null outside composeDeck. The effect compiler
    // maps multi-screen layer ids through it.
    static const LayerIdIndex *currentLayerIdIndex();
};

#pragma once

#include "engine/decklayer.h"
#include "engine/layeraudioslot.h"
#include "engine/xfclip.h"

#include <QList>

#include <functional>

// What each layer of a deck plays on the sound side at the playhead: one LayerAudioSlot per layer,
// two for a layer in a clip cross-fade. It picks clips and cross-fade pairs exactly as the deck
// composer does, so picture and sound change clips together. GUI thread only.
class LayerAudioList
{
public:
    // One layer's composition inputs.
    struct Context {
        const DeckLayer *layer = nullptr;
        double ph = 0.0;
        double gain = 1.0;
        bool anySolo = false;
        const QList<XfClip> *xfRows = nullptr; // the layer's cross-fade rows, null when none
    };

    // -1 for a layer of fewer than two clips; else the first clip with a length that holds t,
    // 0 when none does.
    static int clipIndexAt(const DeckLayer &layer, double t);

    // Appends one entry; clipIndex -1 means the clip live at the playhead.
    static void composeAudioSlot(const Context &ctx, int clipIndex, double crossFadeGain,
                                 QList<LayerAudioSlot> &list);

    // Empties list and fills it with the entries of the layers at ph (last layer first).
    // equalPower: the cross-fade law (on: cos/sin gains; off: switched at the fade's start).
    static void composeDeckAudio(const QList<DeckLayer> &layers, double ph, double gain,
                                 bool equalPower, QList<LayerAudioSlot> &list);

    // The entries of the list DeckLayerLists gives for srcSel, with the process-wide law, handed
    // to the audio sink (when one is set) before they are returned.
    static QList<LayerAudioSlot> composeAudioList(int srcSel, double ph, double gain);

    // Where the sound side takes each composed list; an empty function sets none.
    using AudioListSink =
        std::function<void(int srcSel, double ph, const QList<LayerAudioSlot> &list)>;
    static void setAudioListSink(AudioListSink sink);
};

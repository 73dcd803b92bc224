#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <vector>

class IFrameSource;
struct DeckCommand;
struct DeckFxRecord;
struct DeckSlot;
struct DeckRuntime;
struct EngineState;
struct LayerState;
struct TextStyle;
struct TitleRecord;

// Keeps a deck's LayerState list in step with its command block: matches layers across ticks so
// they keep their open sources, copies each slot's numbers and effect entry, acquires sources
// from the pool under holder names and hands the ones no longer needed to the release worker.
class SourceBinding
{
public:
    // The per-tick entry for one deck ("progA", "progB", or "bake"): reconciles the records,
    // takes each slot in, then binds and drives each layer.
    static void bindDeckSources(EngineState &state, DeckRuntime &deck, const DeckCommand &cmd,
                                const QByteArray &deckKey);
    // Acquires the layer's source under its holder name unless a bind was attempted already or
    // it has no URL.
    static void bindLayerSource(LayerState &layer, const QByteArray &deckKey);
    // Title records read into text styles, as layers and route jobs draw them.
    static QList<TextStyle> parsedTitles(const QList<TitleRecord> &records);

    // Rebuilds the record list for `count` layers; answers the records no layer kept, in old
    // order, and one moved flag per new layer.
    static QList<LayerState> reconcileLayerStates(DeckRuntime &deck, int count,
                                                  const DeckCommand &cmd, std::vector<bool> *moved);
    // The same on any record list: `layers` becomes newCount records (below 0 counts as 0); a
    // record whose source identity (URL and timing) matches a row keeps its source, first at its
    // own index, then moved from another one (moved flag set), then positionally. The records
    // no row took go to `released` in old order.
    static void reconcileLayers(QList<LayerState> &layers, int newCount,
                                const QList<DeckSlot> &rows, const QList<QByteArray> &urls,
                                QList<LayerState> *released, std::vector<bool> *moved);
    // A slot's numbers into its record (placement, clip times, crop, feather, corner pin, ...).
    static void takeSlotNumbers(LayerState &layer, const DeckSlot &slot);
    // A slot's effect entry into its record; an fxIndex outside the list leaves it without
    // effects. Sets the inline colour correction and the effect flag.
    static void takeSlotEffects(LayerState &layer, const QList<DeckFxRecord> &fx, int fxIndex);
    // Whether the slot's clip start, source in, speed (0 read as 1) or loop differ from the
    // record's, compared in whole milliseconds.
    static bool slotTimingDiffers(const LayerState &layer, const DeckSlot &slot);
    // capture://, decklink://, aja://, spout:// and ndi:// (case-sensitive).
    static bool isLiveUrl(const QByteArray &url);

    // URL "|" clipStart "|" sourceIn "|" speed (each x 1000, rounded half away from zero)
    // "|L" or "|-"; empty for an empty URL.
    static QByteArray sourceFrameKey(const QByteArray &url, double clipStart, double sourceIn,
                                     double speed, bool loop);
    static QString holderNameFor(const QByteArray &deckKey, const QString &url, bool shared,
                                 double clipStart, double sourceIn, double speed, bool loop);
    // True when the inline switch is on and the list is exactly one colour-correction op.
    static bool singleFxCheck(const LayerState &layer);
    // One byte per record: 1 when the layer feeds another layer's effect.
    static std::vector<char> markEffectInputLayers(const QList<LayerState> &layers);
    // Index of the n-th top-level non-adjustment layer from the end; -1 when none.
    static int layerFromEnd(const QList<LayerState> &layers, int n);

    // When the source-alias table changed: every layer showing a device input (capture,
    // DeckLink, AJA) lets its source go, so the binder opens the device the alias now names.
    static void rebindAliasedInputs(EngineState &state);

    // Hands a source back for release on the release worker (paused at once when asked).
    static void queueSourceRelease(EngineState &state, IFrameSource *source, bool pause,
                                   const QString &holder);
    // Body of the release worker: releases the queue every 5 ms until the alive flag drops, then
    // once more.
    static void sourceReleaseLoop(EngineState &state);

    static std::atomic<quint64> rekeyCount;
    static std::atomic<quint64> coldOpenCount;

private:
    // Slot `index` of the command into its record: a changed URL or holder releases the source
    // (true when one was released), then the numbers and the effect entry are copied.
    static bool takeSlot(EngineState &state, LayerState &layer, const DeckCommand &cmd, int index,
                         bool shared, bool moved);
    // One record's tick: bind, cull, clock, first-frame watch.
    static void driveLayer(EngineState &state, LayerState &layer, const DeckCommand &cmd,
                           const QByteArray &deckKey, bool jump, bool effectInput);
};

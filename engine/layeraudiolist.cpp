#include "engine/layeraudiolist.h"

#include "engine/clipcrossfade.h"
#include "engine/deckcomposer.h"
#include "engine/decklayerlists.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{

LayerAudioList::AudioListSink &audioListSink()
{
    static LayerAudioList::AudioListSink sink;
    return sink;
}

double levelAt(const LayerSettings &props, double ph)
{
    return props.keyVol.active() ? props.keyVol.value(KeyTrack::V, ph) : props.volume;
}

} // namespace

int LayerAudioList::clipIndexAt(const DeckLayer &layer, double t)
{
    if (layer.clips.size() < 2)
        return -1;
    for (int i = 0; i < layer.clips.size(); ++i) {
        const LayerClip &c = layer.clips.at(i);
        if (c.len > 0.0 && c.start <= t && t < c.start + c.len)
            return i;
    }
    return 0;
}

void LayerAudioList::composeAudioSlot(const Context &ctx, int clipIndex, double crossFadeGain,
                                      QList<LayerAudioSlot> &list)
{
    const DeckLayer &layer = *ctx.layer;
    const double ph = ctx.ph;
    const bool explicitIndex = clipIndex >= 0;
    const ClipPick pick = explicitIndex ? DeckComposer::pickClipByIndex(layer, clipIndex)
                                        : DeckComposer::pickClipAt(layer, ph);
    const bool hasSource = !pick.gap && !pick.src.isEmpty();
    const bool linked = layer.audioLinked;

    QString asrc;
    if (!pick.gap)
        asrc = !pick.audioSrc.isEmpty() ? pick.audioSrc : hasSource ? pick.src : QString();

    double start = linked ? pick.start : pick.aStart;
    double len = linked ? pick.len : pick.aLen;
    double sourceIn = linked ? pick.sourceIn : pick.aSourceIn;
    if (explicitIndex && linked && ctx.xfRows && clipIndex < ctx.xfRows->size()) {
        const ClipCrossFade::Window w = ClipCrossFade::window(*ctx.xfRows, clipIndex);
        start = w.start;
        len = w.len;
        sourceIn = w.sourceIn;
    }

    // The clip that supplies level and switch; the layer itself when none does.
    const int levelIndex = explicitIndex ? clipIndex : clipIndexAt(layer, ph);
    const LayerSettings &props =
        levelIndex >= 0 && levelIndex < layer.clips.size()
            ? static_cast<const LayerSettings &>(layer.clips.at(levelIndex))
            : static_cast<const LayerSettings &>(layer);
    const double level = levelAt(props, ph);

    double fade = 1.0;
    if (len > 0.0 && (pick.fadeIn > 0.001 || pick.fadeOut > 0.001)) {
        const double t = std::clamp(ph - start, 0.0, len);
        double f = 1.0;
        if (pick.fadeIn > 0.001 && pick.fadeIn > t)
            f = t / pick.fadeIn;
        if (pick.fadeOut > 0.001 && t > len - pick.fadeOut)
            f *= (len - t) / pick.fadeOut;
        fade = std::clamp(f, 0.0, 1.0);
    }

    double vol = fade * level * crossFadeGain;
    if (ctx.gain < 0.999)
        vol *= std::max(0.0, ctx.gain); // a negative deck level would turn the phase over

    const bool aud =
        props.audioOn && (!ctx.anySolo || layer.lsolo) && !(linked && pick.speed < 0.0);

    LayerAudioSlot slot;
    slot.asrc = asrc;
    slot.acs = start;
    slot.acl = len;
    slot.asi = sourceIn;
    slot.vol = vol;
    slot.aud = aud;
    slot.loop = pick.loop;
    slot.aspeed = linked && pick.speed > 0.0 ? pick.speed / 100.0 : 1.0;
    list.append(slot);
}

void LayerAudioList::composeDeckAudio(const QList<DeckLayer> &layers, double ph, double gain,
                                      bool equalPower, QList<LayerAudioSlot> &list)
{
    list.clear();
    const bool anySolo =
        std::any_of(layers.cbegin(), layers.cend(), [](const DeckLayer &l) { return l.lsolo; });
    QList<XfClip> rows;
    for (qsizetype li = layers.size() - 1; li >= 0; --li) {
        Context ctx;
        ctx.layer = &layers.at(li);
        ctx.ph = ph;
        ctx.gain = gain;
        ctx.anySolo = anySolo;
        const bool hasXf = DeckComposer::collectXfClips(*ctx.layer, rows);
        ctx.xfRows = hasXf ? &rows : nullptr;
        const ClipCrossFade::Pair pair =
            hasXf ? ClipCrossFade::activePair(rows, ph) : ClipCrossFade::Pair();
        if (pair.active()) {
            double outGain = 1.0;
            double inGain = 0.0;
            if (equalPower) {
                outGain = std::cos(pair.k * std::numbers::pi / 2);
                inGain = std::sin(pair.k * std::numbers::pi / 2);
            } else if (pair.k > 0.0) {
                outGain = 0.0;
                inGain = 1.0;
            }
            composeAudioSlot(ctx, pair.main, outGain, list);
            composeAudioSlot(ctx, pair.ghost, inGain, list);
        } else {
            composeAudioSlot(ctx, -1, 1.0, list);
        }
    }
}

QList<LayerAudioSlot> LayerAudioList::composeAudioList(int srcSel, double ph, double gain)
{
    DeckLayerLists &lists = DeckLayerLists::instance();
    QList<LayerAudioSlot> list;
    composeDeckAudio(lists.layerListFor(srcSel), ph, gain, lists.audioXfMix(), list);
    if (const AudioListSink &sink = audioListSink())
        sink(srcSel, ph, list);
    return list;
}

void LayerAudioList::setAudioListSink(AudioListSink sink)
{
    audioListSink() = std::move(sink);
}

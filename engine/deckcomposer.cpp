#include "engine/deckcomposer.h"

#include "engine/clipcrossfade.h"
#include "engine/decklayerblock.h"

#include <QJsonArray>
#include <QJsonValue>

#include <algorithm>

namespace
{

DeckComposerServices g_services;
const LayerIdIndex *g_layerIdIndex = nullptr;

// Publishes the index for the effect compiler for exactly the length of one composition, also
// when an exception unwinds it.
class LayerIdIndexScope
{
public:
    explicit LayerIdIndexScope(const LayerIdIndex *index) : m_previous(g_layerIdIndex)
    {
        g_layerIdIndex = index;
    }
    ~LayerIdIndexScope() { g_layerIdIndex = m_previous; }
    LayerIdIndexScope(const LayerIdIndexScope &) = delete;
    LayerIdIndexScope &operator=(const LayerIdIndexScope &) = delete;

private:
    const LayerIdIndex *m_previous;
};

struct SlotContext {
    const DeckLayer *layer = nullptr;
    double ph = 0.0;
    const QList<XfClip> *xfRows = nullptr;
    bool hasXf = false;
    const QList<DeckLayer> *layers = nullptr;
    QList<DeckFxEntry> *fx = nullptr;
    bool anySolo = false;
};

// Index of the clip live at ph for a layer of two or more clips; 0 with *gap set when none is.
int liveClipIndex(const DeckLayer &layer, double ph, bool *gap)
{
    for (int i = 0; i < layer.clips.size(); ++i) {
        const LayerClip &c = layer.clips.at(i);
        if (c.len > 0.0 && c.start <= ph && ph < c.start + c.len) {
            *gap = false;
            return i;
        }
    }
    *gap = true;
    return 0;
}

struct Composed {
    DeckSlot slot;
    QString src;
};

// The switched-on entries of a chain through the services: titles, countdowns and lyrics lines
// become title records, every other type an operation.
DeckFxEntry compileEffects(const QList<EffectEntry> &chain, double ph, const ClipPick &pick,
                           const QList<DeckLayer> &layers)
{
    const DeckComposerServices &svc = g_services;
    DeckFxEntry e;
    for (const EffectEntry &entry : chain) {
        if (!entry.on)
            continue;
        if (entry.type == QLatin1String("text")) {
            if (svc.titleRecord)
                e.texts.append(svc.titleRecord(entry, ph));
        } else if (entry.type == QLatin1String("countdown")) {
            if (svc.countdownRecord)
                e.texts.append(svc.countdownRecord(entry, ph, pick.start, pick.len));
        } else if (entry.type == QLatin1String("lyrics")) {
            if (svc.lyricsRecord) {
                const TitleRecord line = svc.lyricsRecord(entry, ph, layers);
                if (!line.text().isEmpty())
                    e.texts.append(line);
                for (const QJsonValue &v : line.style.value(QLatin1String("prefetch")).toArray())
                    e.prefetch.append(TitleRecord{v.toObject()});
            }
        } else if (svc.buildEffectOps) {
            EffectOp op;
            if (svc.buildEffectOps(entry, ph, op))
                e.ops.append(op);
        }
    }
    return e;
}

// The transform, crop, feather, corner-pin, blend and effect settings of the layer or of the
// picked clip.
Composed composeFrom(const SlotContext &ctx, const LayerSettings &props, const ClipPick &pick,
                     int clipIndex, bool explicitIndex)
{
    const DeckLayer &layer = *ctx.layer;
    const double ph = ctx.ph;
    const bool hasSource = !pick.gap && !pick.src.isEmpty();
    const bool inClip = !pick.gap && (explicitIndex || pick.len <= 0.0 ||
                                      (pick.start <= ph && ph < pick.start + pick.len));

    bool incoming = false;
    bool outgoing = false;
    double clipStart = pick.start;
    double clipLen = pick.len;
    double sourceIn = pick.sourceIn;
    if (ctx.hasXf && clipIndex >= 0 && !pick.gap) {
        incoming = ClipCrossFade::prevOf(*ctx.xfRows, clipIndex) >= 0;
        outgoing = ClipCrossFade::nextOf(*ctx.xfRows, clipIndex) >= 0;
        const ClipCrossFade::Window w = ClipCrossFade::window(*ctx.xfRows, clipIndex);
        clipStart = w.start;
        clipLen = w.len;
        sourceIn = w.sourceIn;
    }

    double px = props.px, py = props.py, sx = props.sx, sy = props.sy;
    double rot = props.rot, op = props.op, anchorX = props.anchorX, anchorY = props.anchorY;
    if (props.keyPos.active()) {
        px = props.keyPos.value(KeyTrack::X, ph);
        py = props.keyPos.value(KeyTrack::Y, ph);
    }
    if (props.keyScale.active()) {
        sx = props.keyScale.value(KeyTrack::X, ph);
        sy = props.keyScale.value(KeyTrack::Y, ph);
    }
    if (props.keyRot.active())
        rot = props.keyRot.value(KeyTrack::V, ph);
    if (props.keyOp.active())
        op = props.keyOp.value(KeyTrack::V, ph);
    if (props.keyAnchor.active()) {
        anchorX = props.keyAnchor.value(KeyTrack::X, ph);
        anchorY = props.keyAnchor.value(KeyTrack::Y, ph);
    }

    double fade = 1.0;
    if (inClip && pick.len > 0.0 && (pick.fadeIn > 0.001 || pick.fadeOut > 0.001)) {
        const double t = std::clamp(ph - pick.start, 0.0, pick.len);
        double f = 1.0;
        if (!incoming && pick.fadeIn > 0.001 && pick.fadeIn > t)
            f = t / pick.fadeIn;
        if (!outgoing && pick.fadeOut > 0.001 && t > pick.len - pick.fadeOut)
            f *= (pick.len - t) / pick.fadeOut;
        fade = std::clamp(f, 0.0, 1.0);
    }

    const DeckComposerServices &svc = g_services;
    int fxIndex = -1;
    if (layer.vis && props.fxOn && !props.fx.isEmpty()) {
        DeckFxEntry e = compileEffects(props.fx, ph, pick, *ctx.layers);
        if (!e.ops.isEmpty() || !e.texts.isEmpty() || !e.prefetch.isEmpty()) {
            fxIndex = int(ctx.fx->size());
            ctx.fx->append(std::move(e));
        }
    }

    if (!layer.split.isEmpty()) {
        if (fxIndex < 0) {
            fxIndex = int(ctx.fx->size());
            ctx.fx->append(DeckFxEntry());
        }
        (*ctx.fx)[fxIndex].split = layer.split;
    }

    // Plain file layers may play a proxy copy; anything the proxy would change the look of
    // (pins, moving geometry) or that is not a file keeps the original.
    if (fxIndex < 0 && hasSource && svc.proxiesActive && svc.proxiesActive() && !props.cpOn &&
        !layer.adj && layer.split.isEmpty() && layer.clips.size() <= 1 && !ctx.hasXf &&
        !pick.src.contains(QLatin1String("://")) && !props.keyPos.active() &&
        !props.keyScale.active() && !props.keyRot.active() && !props.keyAnchor.active()) {
        fxIndex = int(ctx.fx->size());
        DeckFxEntry e;
        e.pxOk = true;
        ctx.fx->append(e);
    }

    Composed out;
    DeckSlot &s = out.slot;
    s.px = px;
    s.py = py;
    s.sx = sx;
    s.sy = sy;
    s.op = op * fade;
    s.rot = rot;
    s.ax = anchorX;
    s.ay = anchorY;
    s.blend = props.blend;
    s.vis = layer.vis && inClip && (layer.adj || hasSource) && (!ctx.anySolo || layer.lsolo);
    s.clipStart = clipStart;
    s.clipLen = clipLen;
    s.sourceIn = sourceIn;
    s.adj = layer.adj;
    s.fxIndex = fxIndex;
    s.loop = pick.loop;
    s.speed = pick.speed == 0.0 ? 1.0 : pick.speed / 100.0;
    s.crop[0] = props.cropL / 100.0;
    s.crop[1] = props.cropT / 100.0;
    s.crop[2] = props.cropR / 100.0;
    s.crop[3] = props.cropB / 100.0;
    if (props.feaOn) {
        s.feather[0] = props.feaL / 100.0;
        s.feather[1] = props.feaT / 100.0;
        s.feather[2] = props.feaR / 100.0;
        s.feather[3] = props.feaB / 100.0;
    }
    if (props.cpOn) {
        const double cp[8] = {props.cp0x, props.cp0y, props.cp1x, props.cp1y,
                              props.cp2x, props.cp2y, props.cp3x, props.cp3y};
        std::copy(cp, cp + 8, s.cornerPin);
    }
    s.ghostLink = 0;
    out.src = (hasSource && layer.vis) ? pick.src : QString();
    return out;
}

Composed composeLayerSlot(const SlotContext &ctx, int clipIndex)
{
    const DeckLayer &layer = *ctx.layer;
    const bool explicitIndex = clipIndex >= 0;
    if (explicitIndex && clipIndex < layer.clips.size()) {
        const LayerClip &clip = layer.clips.at(clipIndex);
        return composeFrom(ctx, clip, ClipPick(clip), clipIndex, true);
    }
    if (layer.clips.size() >= 2) {
        bool gap = false;
        const int i = liveClipIndex(layer, ctx.ph, &gap);
        ClipPick pick(layer.clips.at(i));
        pick.gap = gap;
        return composeFrom(ctx, layer.clips.at(i), pick, gap ? -1 : i, false);
    }
    return composeFrom(ctx, layer, ClipPick(layer), -1, false);
}

} // namespace

DeckComposerServices DeckComposer::setServices(const DeckComposerServices &services)
{
    const DeckComposerServices previous = g_services;
    g_services = services;
    return previous;
}

const DeckComposerServices &DeckComposer::services()
{
    return g_services;
}

ClipPick DeckComposer::pickClipAt(const DeckLayer &layer, double ph)
{
    if (layer.clips.size() <= 1)
        return ClipPick(layer);
    bool gap = false;
    const int i = liveClipIndex(layer, ph, &gap);
    ClipPick pick(layer.clips.at(i));
    pick.gap = gap;
    return pick;
}

ClipPick DeckComposer::pickClipByIndex(const DeckLayer &layer, int index)
{
    if (index < 0 || index >= layer.clips.size())
        return ClipPick(layer);
    return ClipPick(layer.clips.at(index));
}

bool DeckComposer::collectXfClips(const DeckLayer &layer, QList<XfClip> &rows)
{
    rows.clear();
    if (layer.clips.size() < 2)
        return false;
    const bool any = std::any_of(layer.clips.cbegin(), layer.clips.cend(), [](const LayerClip &c) {
        return c.xfL + c.xfR > ClipCrossFade::kMinDissolve;
    });
    if (!any)
        return false;
    rows.reserve(layer.clips.size());
    for (const LayerClip &c : layer.clips)
        rows.append(ClipCrossFade::fromLayerClip(c));
    return true;
}

LayerIdIndex DeckComposer::buildLayerIdIndex(const QList<DeckLayer> &layers)
{
    LayerIdIndex index;
    int ordinal = 0;
    for (const DeckLayer &l : layers) {
        if (l.adj)
            continue;
        ++ordinal;
        if (!l.lid.isEmpty() && !index.contains(l.lid))
            index.insert(l.lid, ordinal);
    }
    return index;
}

const LayerIdIndex *DeckComposer::currentLayerIdIndex()
{
    return g_layerIdIndex;
}

void DeckComposer::composeDeck(const QList<DeckLayer> &layers, double ph, double master,
                               QList<double> &packed, QStringList &srcs, QList<DeckFxEntry> &fx)
{
    Q_UNUSED(master);
    packed.clear();
    srcs.clear();
    fx.clear();
    packed.reserve(layers.size() * kDeckSlotSize);

    const LayerIdIndex index = buildLayerIdIndex(layers);
    const LayerIdIndexScope scope(&index);
    const bool anySolo =
        std::any_of(layers.cbegin(), layers.cend(), [](const DeckLayer &l) { return l.lsolo; });

    QList<Composed> ghosts;
    QList<XfClip> rows;
    for (qsizetype li = layers.size() - 1; li >= 0; --li) {
        const DeckLayer &layer = layers.at(li);
        SlotContext ctx;
        ctx.layer = &layer;
        ctx.ph = ph;
        ctx.hasXf = collectXfClips(layer, rows);
        ctx.xfRows = &rows;
        ctx.layers = &layers;
        ctx.fx = &fx;
        ctx.anySolo = anySolo;

        const ClipCrossFade::Pair pair =
            ctx.hasXf ? ClipCrossFade::activePair(rows, ph) : ClipCrossFade::Pair();
        if (pair.active()) {
            Composed a = composeLayerSlot(ctx, pair.main);
            Composed b = composeLayerSlot(ctx, pair.ghost);
            ClipCrossFade::opacityPair(a.slot.op, b.slot.op, pair.k, &a.slot.op, &b.slot.op);
            b.slot.ghostLink = int(packed.size() / kDeckSlotSize) + 1;
            a.slot.appendTo(packed);
            srcs.append(a.src);
            ghosts.append(std::move(b));
        } else {
            const Composed c = composeLayerSlot(ctx, -1);
            c.slot.appendTo(packed);
            srcs.append(c.src);
        }
    }
    for (const Composed &g : ghosts) {
        g.slot.appendTo(packed);
        srcs.append(g.src);
    }
}

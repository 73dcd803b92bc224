#include "engine/sourcebinding.h"

#include "core/processswitches.h"
#include "engine/compositionatlas.h"
#include "engine/deckcommand.h"
#include "engine/decodercounters.h"
#include "engine/effectopcode.h"
#include "engine/layerbounds.h"
#include "engine/layerclock.h"
#include "engine/proxysubstitution.h"
#include "engine/renderthreadclock.h"
#include "engine/renderthreadstate.h"
#include "media/iframesource.h"
#include "media/liveinputs.h"
#include "media/proxylookup.h"
#include "media/sourcepool.h"

#include <chrono>
#include <cmath>
#include <thread>

std::atomic<quint64> SourceBinding::rekeyCount{0};
std::atomic<quint64> SourceBinding::coldOpenCount{0};

namespace
{

qint64 milli(double v)
{
    return qint64(std::llround(v * 1000.0));
}

double blockSpeed(double speed)
{
    return speed == 0.0 ? 1.0 : speed;
}

// Hands a record's source to the release worker (paused) for a rekey; true when it had one.
bool releaseForRekey(EngineState &state, LayerState &layer)
{
    if (!layer.source)
        return false;
    SourceBinding::queueSourceRelease(state, layer.source, true,
                                      QString::fromUtf8(layer.sourceKey));
    layer.source = nullptr;
    return true;
}

QHash<QByteArray, int> urlUseCounts(const DeckCommand &cmd)
{
    QHash<QByteArray, int> uses;
    for (int i = 0; i < cmd.layerCount(); ++i) {
        const QByteArray u = cmd.source(i);
        if (!u.isEmpty())
            ++uses[u];
    }
    return uses;
}

} // namespace

bool SourceBinding::isLiveUrl(const QByteArray &url)
{
    return url.startsWith("capture://") || url.startsWith("decklink://") ||
           url.startsWith("aja://") || url.startsWith("spout://") || url.startsWith("ndi://");
}

bool SourceBinding::slotTimingDiffers(const LayerState &layer, const DeckSlot &slot)
{
    return milli(layer.clipStart) != milli(slot.clipStart) ||
           milli(layer.sourceIn) != milli(slot.sourceIn) ||
           milli(layer.speed) != milli(blockSpeed(slot.speed)) || layer.loop != slot.loop;
}

void SourceBinding::takeSlotNumbers(LayerState &layer, const DeckSlot &slot)
{
    layer.parent = slot.parentIndex();
    layer.px = slot.px;
    layer.py = slot.py;
    layer.sx = slot.sx;
    layer.sy = slot.sy;
    layer.op = slot.op;
    layer.rot = slot.rot;
    layer.ax = slot.ax;
    layer.ay = slot.ay;
    layer.vis = slot.vis;
    layer.blend = slot.blend;
    layer.clipStart = slot.clipStart;
    layer.clipLen = slot.clipLen;
    layer.sourceIn = slot.sourceIn;
    layer.loop = slot.loop;
    layer.speed = blockSpeed(slot.speed);
    layer.cropL = float(slot.crop[0]);
    layer.cropT = float(slot.crop[1]);
    layer.cropR = float(slot.crop[2]);
    layer.cropB = float(slot.crop[3]);
    layer.feaL = float(slot.feather[0]);
    layer.feaT = float(slot.feather[1]);
    layer.feaR = float(slot.feather[2]);
    layer.feaB = float(slot.feather[3]);
    float *cp[8] = {&layer.cp0x, &layer.cp0y, &layer.cp1x, &layer.cp1y,
                    &layer.cp2x, &layer.cp2y, &layer.cp3x, &layer.cp3y};
    for (int k = 0; k < 8; ++k)
        *cp[k] = float(slot.cornerPin[k]);
    layer.cpOn = slot.cornerPinOn();
    layer.adj = slot.adj;
}

void SourceBinding::takeSlotEffects(LayerState &layer, const QList<DeckFxRecord> &fx, int fxIndex)
{
    if (fxIndex >= 0 && fxIndex < fx.size()) {
        const DeckFxRecord &entry = fx[fxIndex];
        layer.ops = entry.ops;
        layer.texts = SourceBinding::parsedTitles(entry.texts);
        layer.prefetch = SourceBinding::parsedTitles(entry.prefetch);
        layer.splitMode = entry.splitMode;
        layer.randSegFrames = entry.randSegFrames;
        layer.randSeed = entry.randSeed;
        layer.pxOk = entry.pxOk;
    } else {
        layer.ops.clear();
        layer.texts.clear();
        layer.prefetch.clear();
        layer.splitMode = SplitMode::Ordinary;
        layer.randSegFrames = 0;
        layer.randSeed = 0;
        layer.pxOk = false;
    }
    layer.ccInline = SourceBinding::singleFxCheck(layer);
    if (layer.ccInline) {
        for (int k = 0; k < 16; ++k)
            layer.cc[k] = layer.ops.first().cols[k];
    }
    layer.fxPending = !layer.ops.isEmpty() && !layer.ccInline;
}

namespace
{

// The layer's size for culling: the source's layout size, else its uploaded frame's.
void cullSize(EngineState &state, const LayerState &layer, int *width, int *height)
{
    *width = *height = 0;
    if (!layer.source)
        return;
    layer.source->outputSize(*width, *height);
    if (*width <= 0 || *height <= 0) {
        const SourceTextureEntry *e = state.session.uploads.entry(layer.source);
        *width = e ? e->width : 0;
        *height = e ? e->height : 0;
    }
}

// Logs the first frame of a bound file source once it is ready at the layer's time.
void watchFirstFrame(LayerState &layer)
{
    if (layer.bindStamp == 0 || !layer.source || layer.source->isLive() || !layer.inWindow ||
        !layer.source->isReadyAt(std::max(0.0, layer.sourceTime)))
        return;
    if (diagLog.load())
        qInfo("[gofirst] %s first frame after %.0f ms (%s)", layer.sourceKey.constData(),
              double(monotonicNowNs() - layer.bindStamp) / 1e6, layer.warm ? "warm" : "cold");
    layer.bindStamp = 0;
}

} // namespace

QByteArray SourceBinding::sourceFrameKey(const QByteArray &url, double clipStart, double sourceIn,
                                         double speed, bool loop)
{
    if (url.isEmpty())
        return {};
    return url + '|' + QByteArray::number(milli(clipStart)) + '|' +
           QByteArray::number(milli(sourceIn)) + '|' + QByteArray::number(milli(speed)) +
           (loop ? "|L" : "|-");
}

QString SourceBinding::holderNameFor(const QByteArray &deckKey, const QString &url, bool shared,
                                     double clipStart, double sourceIn, double speed, bool loop)
{
    QString holder = QString::fromUtf8(deckKey) + QLatin1Char('|') + url;
    if (shared)
        holder += QLatin1Char('|') + QString::number(milli(clipStart)) + QLatin1Char('|') +
                  QString::number(milli(sourceIn)) + QLatin1Char('|') +
                  QString::number(milli(speed)) +
                  (loop ? QLatin1String("|L") : QLatin1String("|-"));
    return holder;
}

bool SourceBinding::singleFxCheck(const LayerState &layer)
{
    return inlineCcEnabled.load() && layer.ops.size() == 1 &&
           layer.ops.first().code == EffectOpCode::LayerCc;
}

int SourceBinding::layerFromEnd(const QList<LayerState> &layers, int n)
{
    if (n < 1)
        return -1;
    int counted = 0;
    for (int i = int(layers.size()) - 1; i >= 0; --i) {
        if (layers[i].parent >= 0 || layers[i].adj)
            continue;
        if (++counted == n)
            return i;
    }
    return -1;
}

std::vector<char> SourceBinding::markEffectInputLayers(const QList<LayerState> &layers)
{
    std::vector<char> marks(size_t(layers.size()), 0);
    auto mark = [&](int target, int self) {
        if (target >= 0 && target < layers.size() && target != self)
            marks[size_t(target)] = 1;
    };
    auto byNumber = [&](float number) { return layerFromEnd(layers, int(number + 0.5f)); };
    for (int i = 0; i < layers.size(); ++i) {
        for (const EffectOpRecord &op : layers[i].ops) {
            switch (op.code) {
            case EffectOpCode::TrackMatte:
                mark(i + 1, i);
                break;
            case EffectOpCode::SetMatte:
            case EffectOpCode::DispMap:
            case EffectOpCode::TimeDisplace:
                mark(byNumber(op.a3), i);
                break;
            case EffectOpCode::BodyTrack:
                mark(byNumber(op.a1), i);
                break;
            case EffectOpCode::MultyScreen: {
                const int count = std::clamp(int(op.cols[4] + 0.5f), 0, 16);
                for (int k = 0; k < count; ++k)
                    mark(byNumber(op.cols[5 + k]), i);
                break;
            }
            default:
                break;
            }
        }
    }
    return marks;
}

QList<LayerState> SourceBinding::reconcileLayerStates(DeckRuntime &deck, int count,
                                                      const DeckCommand &cmd,
                                                      std::vector<bool> *moved)
{
    QList<LayerState> leftovers;
    reconcileLayers(deck.layers, count, cmd.layers, cmd.srcs, &leftovers, moved);
    return leftovers;
}

void SourceBinding::reconcileLayers(QList<LayerState> &layers, int newCount,
                                    const QList<DeckSlot> &rows, const QList<QByteArray> &urls,
                                    QList<LayerState> *released, std::vector<bool> *moved)
{
    const int n = std::max(0, newCount);
    QList<LayerState> old = std::move(layers);
    const int m = int(old.size());
    layers = QList<LayerState>(n);
    moved->assign(size_t(n), false);
    std::vector<QByteArray> oldKeys(static_cast<size_t>(m));
    std::vector<QByteArray> newKeys(static_cast<size_t>(n));
    for (int j = 0; j < m; ++j) {
        const LayerState &r = old[j];
        if (r.source)
            oldKeys[size_t(j)] =
                sourceFrameKey(r.url.toUtf8(), r.clipStart, r.sourceIn, r.speed, r.loop);
    }
    for (int i = 0; i < n; ++i) {
        const DeckSlot slot = i < rows.size() ? rows[i] : DeckSlot();
        const QByteArray url = i < urls.size() ? urls[i] : QByteArray();
        newKeys[size_t(i)] =
            sourceFrameKey(url, slot.clipStart, slot.sourceIn, blockSpeed(slot.speed), slot.loop);
    }
    std::vector<bool> used(static_cast<size_t>(m), false);
    std::vector<bool> filled(static_cast<size_t>(n), false);
    for (int i = 0; i < std::min(n, m); ++i) {
        if (!newKeys[size_t(i)].isEmpty() && newKeys[size_t(i)] == oldKeys[size_t(i)]) {
            layers[i] = std::move(old[i]);
            used[size_t(i)] = filled[size_t(i)] = true;
        }
    }
    for (int i = 0; i < n; ++i) {
        if (filled[size_t(i)] || newKeys[size_t(i)].isEmpty())
            continue;
        for (int j = 0; j < m; ++j) {
            if (!used[size_t(j)] && j != i && oldKeys[size_t(j)] == newKeys[size_t(i)]) {
                layers[i] = std::move(old[j]);
                used[size_t(j)] = filled[size_t(i)] = true;
                (*moved)[size_t(i)] = true;
                break;
            }
        }
    }
    for (int i = 0; i < std::min(n, m); ++i) {
        if (!filled[size_t(i)] && !used[size_t(i)]) {
            layers[i] = std::move(old[i]);
            used[size_t(i)] = filled[size_t(i)] = true;
        }
    }
    for (int j = 0; j < m; ++j) {
        if (!used[size_t(j)])
            released->append(std::move(old[j]));
    }
}

void SourceBinding::rebindAliasedInputs(EngineState &state)
{
    const int revision = aliasRevision();
    if (revision == state.session.aliasRevisionSeen)
        return;
    state.session.aliasRevisionSeen = revision;
    state.session.routes.dropDeviceInputRoutes(state);
    for (DeckRuntime &deck : state.session.runtime) {
        for (LayerState &layer : deck.layers) {
            const QString &u = layer.url;
            if (!u.startsWith(QLatin1String("capture://")) &&
                !u.startsWith(QLatin1String("decklink://")) &&
                !u.startsWith(QLatin1String("aja://")))
                continue;
            if (layer.source)
                queueSourceRelease(state, layer.source, false, QString::fromUtf8(layer.sourceKey));
            layer.source = nullptr;
            layer.bindAttempted = false;
            layer.positioned = false;
        }
    }
}

void SourceBinding::queueSourceRelease(EngineState &state, IFrameSource *source, bool pause,
                                       const QString &holder)
{
    if (!source)
        return;
    if (pause)
        source->setPaused(true);
    QMutexLocker lock(&state.releases.mutex);
    state.releases.queue.append({source, holder});
}

void SourceBinding::sourceReleaseLoop(EngineState &state)
{
    auto drain = [&state] {
        QList<std::pair<IFrameSource *, QString>> batch;
        {
            QMutexLocker lock(&state.releases.mutex);
            batch.swap(state.releases.queue);
        }
        for (const auto &[source, holder] : batch)
            releaseSource(source, holder);
    };
    while (state.releases.alive.load()) {
        drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    drain();
}

bool SourceBinding::takeSlot(EngineState &state, LayerState &layer, const DeckCommand &cmd,
                             int index, bool shared, bool moved)
{
    const QByteArray url = cmd.source(index);
    const DeckSlot &slot = cmd.layers[index];
    const bool timingChanged = slotTimingDiffers(layer, slot);
    bool released = false;
    const QString urlText = QString::fromUtf8(url);
    if (urlText != layer.url) {
        released = releaseForRekey(state, layer);
        layer.bindAttempted = false;
        layer.positioned = false;
        layer.url = urlText;
    } else if (layer.bindAttempted && !moved &&
               (shared != layer.shared || (shared && timingChanged))) {
        released = releaseForRekey(state, layer);
        layer.bindAttempted = false;
        layer.positioned = false;
    }
    layer.shared = shared;
    takeSlotNumbers(layer, slot);
    takeSlotEffects(layer, cmd.fx, slot.fxIndex);
    return released;
}

void SourceBinding::bindLayerSource(LayerState &layer, const QByteArray &deckKey)
{
    if (layer.bindAttempted || layer.url.isEmpty())
        return;
    const QString u = layer.effectiveUrl.isEmpty() ? layer.url : layer.effectiveUrl;
    const QString holder = holderNameFor(deckKey, u, layer.shared, layer.clipStart, layer.sourceIn,
                                         layer.speed, layer.loop);
    layer.sourceKey = holder.toUtf8();
    bool warm = false;
    layer.source = acquireSource(holder, u, &warm);
    if (layer.source && layer.decodeW > 0 && layer.decodeH > 0)
        layer.source->setDecodeSize(layer.decodeW, layer.decodeH);
    if (layer.source && !warm) {
        ++coldOpenCount;
        noteDecoderOpen();
    }
    if (layer.source && !layer.effectiveUrl.isEmpty())
        noteProxyOpen();
    layer.bindAttempted = true;
    layer.warm = warm;
    layer.bindStamp = monotonicNowNs();
}

void SourceBinding::driveLayer(EngineState &state, LayerState &layer, const DeckCommand &cmd,
                               const QByteArray &deckKey, bool jump, bool effectInput)
{
    bindLayerSource(layer, deckKey);
    int sw = 0, sh = 0;
    cullSize(state, layer, &sw, &sh);
    const RenderSession &session = state.session;
    layer.culled = !effectInput && cullLayer(session.adoptedCullRole, session.cullRects,
                                             session.compWidth, layer, sw, sh);
    const bool seek = jump || (layer.proxyHold && !layer.positioned);
    driveLayerClock(layer, cmd.playhead, cmd.playing && !layer.proxyHold, seek);
    watchFirstFrame(layer);
}

void SourceBinding::bindDeckSources(EngineState &state, DeckRuntime &deck, const DeckCommand &cmd,
                                    const QByteArray &deckKey)
{
    deck.playing = cmd.playing;
    const int n = cmd.layerCount();
    int released = 0;
    std::vector<bool> moved;
    QList<LayerState> leftovers = reconcileLayerStates(deck, n, cmd, &moved);
    for (LayerState &l : leftovers)
        released += releaseForRekey(state, l) ? 1 : 0;
    noteDecodersGivenUp(quint64(released));
    const bool reportsProxies = deckKey == "progA" || deckKey == "progB";
    const bool substitutes = reportsProxies || deckKey == "bake";
    if (n == 0 && reportsProxies)
        reportProxyUse(deckKey == "progB" ? 1 : 0, {}, {});
    if (n == 0) {
        if (released > 0 && diagLog.load())
            qInfo("[stall] %s rekey %d (shrink)", deckKey.constData(), released);
        rekeyCount += quint64(released);
        return;
    }

    const QHash<QByteArray, int> urlUses = urlUseCounts(cmd);
    for (int i = 0; i < n; ++i) {
        const QByteArray url = cmd.source(i);
        const bool shared = !isLiveUrl(url) && !url.isEmpty() && urlUses.value(url) > 1;
        released += takeSlot(state, deck.layers[i], cmd, i, shared, moved[size_t(i)]) ? 1 : 0;
    }

    const bool jump = std::fabs(cmd.playhead - deck.lastPlayhead) > 0.25;
    deck.lastPlayhead = cmd.playhead;
    const std::vector<char> inputs = markEffectInputLayers(deck.layers);
    const bool permitted = deckKey == "bake"
                               ? bakeUsesProxies()
                               : state.session.adoptedCullRole == CullRole::Master;
    const QList<QRectF> regions = substitutes ? readProxyRegions() : QList<QRectF>();
    QByteArrayList used;
    QByteArrayList awaited;
    for (int i = 0; i < n; ++i) {
        LayerState &layer = deck.layers[i];
        layer.proxyHold = false;
        if (substitutes) {
            int sw = 0, sh = 0;
            cullSize(state, layer, &sw, &sh);
            if (decideProxy(layer, permitted, regions, state.session.compWidth, sw, sh, used,
                            awaited))
                released += releaseForRekey(state, layer) ? 1 : 0;
        }
        driveLayer(state, layer, cmd, deckKey, jump, inputs[size_t(i)] != 0);
    }
    if (reportsProxies)
        reportProxyUse(deckKey == "progB" ? 1 : 0, used, awaited);
    if (released > 0 && diagLog.load())
        qInfo("[stall] %s rekey %d decoders (n=%d)", deckKey.constData(), released, n);
    rekeyCount += quint64(released);
}

QList<TextStyle> SourceBinding::parsedTitles(const QList<TitleRecord> &records)
{
    QList<TextStyle> styles;
    styles.reserve(records.size());
    for (const TitleRecord &record : records)
        parseTextStyle(record.style.toVariantMap(), styles.emplaceBack());
    return styles;
}

#include "engine/compositorengine.h"
#include "engine/deckcomposer.h"
#include "engine/clipcrossfade.h"

#include "core/qmltypes.h"
#include "core/shutdowntrace.h"
#include "engine/compositionatlas.h"
#include "engine/cullrole.h"
#include "engine/deckendmode.h"
#include "engine/decklayerblock.h"
#include "engine/decklayerlists.h"
#include "engine/effectentry.h"
#include "engine/layeraudiolist.h"
#include "engine/renderthread.h"
#include "engine/renderthreadstate.h"
#include "engine/slicetable.h"
#include "gpu/compshare.h"
#include "gpu/snapshot.h"
#include "media/liveinputs.h"
#include "media/showtimecode.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <cmath>

ZM_QML_TYPE(CompositorEngine);

std::atomic<bool> diagLog{false};
std::atomic<quint64> missedTickCount{0};
std::atomic<quint64> smallPreviewRenders{0};

namespace
{

qint64 steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QList<QByteArray> utf8List(const QStringList &list)
{
    QList<QByteArray> out;
    out.reserve(list.size());
    for (const QString &s : list)
        out.append(s.toUtf8());
    return out;
}

} // namespace

CompositorEngine::CompositorEngine(QObject *parent) : QObject(parent) {}

CompositorEngine::~CompositorEngine()
{
    stop();
}

void CompositorEngine::joinThread()
{
    if (m_thread.joinable())
        m_thread.join();
}

void CompositorEngine::start(int fps, int w, int h)
{
    if (fps > 0)
        m_values.fps.store(fps);
    if (w > 0 && h > 0) {
        m_values.width.store(w);
        m_values.height.store(h);
    }
    if (m_values.running.load())
        return;
    // A thread that ended by itself (device loss, failed start) is joined before the next one.
    joinThread();
    if (!m_state)
        m_state = std::make_unique<EngineState>();
    m_values.running.store(true);
    try {
        m_thread = std::thread([this] { RenderThread::run(m_values, *m_state); });
    } catch (const std::system_error &e) {
        m_values.running.store(false);
        qWarning("[engine] the render thread could not be started: %s", e.what());
    }
}

void CompositorEngine::stop()
{
    appendShutdownTrace("compositor: stopping render thread");
    m_values.running.store(false);
    joinThread();
    appendShutdownTrace("compositor: render thread stopped");
}

void CompositorEngine::setFps(int fps)
{
    if (fps >= 1)
        m_values.fps.store(fps);
}

void CompositorEngine::setSize(int w, int h)
{
    if (w >= 1 && h >= 1) {
        m_values.width.store(w);
        m_values.height.store(h);
    }
}

void CompositorEngine::setActive(bool a)
{
    m_values.active.store(a);
}

void CompositorEngine::setGlobalSpeed(double s)
{
    double v = 0.0;
    if (s >= 4.0)
        v = 4.0;
    else if (s > 0.0)
        v = s;
    m_values.globalSpeed.store(v);
}

double CompositorEngine::globalSpeed() const
{
    return m_values.globalSpeed.load();
}

void CompositorEngine::setDiagLog(bool on)
{
    diagLog.store(on);
    qInfo("[diag] verbose logging %s", on ? "ON" : "OFF");
}

void CompositorEngine::setShowTc(double sec, bool on, int fps)
{
    // The one store the timecode sources draw from.
    setShowTimecode(sec, on, fps);
}

void CompositorEngine::setDeck(const QString &key, const QList<double> &packed,
                               const QStringList &srcs, const QVariantList &fx, double playhead,
                               bool playing, double deckLen, bool loopEnd, int cmdEpoch,
                               int endMode)
{
    if (!m_state)
        return;
    QList<QByteArray> urls = utf8List(srcs);
    QMutexLocker lock(&m_state->engineMutex);
    DeckCommand &cmd = m_state->decks[deckIndexFor(key)];
    cmd.packed = packed;
    cmd.srcs = std::move(urls);
    cmd.fx = fx;
    cmd.playhead = playhead;
    cmd.playing = playing;
    cmd.deckLen = deckLen;
    cmd.loopEnd = loopEnd;
    cmd.cmdEpoch = cmdEpoch;
    cmd.endMode = DeckEndMode(endMode);
    cmd.stamp = steadyMs();
}

void CompositorEngine::setMix(double alphaA, double alphaB, bool topB, int mode, double prog,
                              double soft)
{
    m_values.alphaA.store(alphaA);
    m_values.alphaB.store(alphaB);
    m_values.topB.store(topB);
    m_values.prog.store(prog);
    m_values.soft.store(soft);
    m_values.mode.store(mode);
}

void CompositorEngine::setDeckStartAt(const QString &key, double atMs)
{
    if (!m_state)
        return;
    QMutexLocker lock(&m_state->engineMutex);
    m_state->decks[deckIndexFor(key)].startAt = std::isfinite(atMs) && atMs > 0 ? atMs : 0.0;
}

void CompositorEngine::setDeckFollow(const QString &key, bool on, double pos, double atMs)
{
    if (!m_state)
        return;
    QMutexLocker lock(&m_state->engineMutex);
    DeckCommand &cmd = m_state->decks[deckIndexFor(key)];
    if (on && std::isfinite(pos) && std::isfinite(atMs)) {
        cmd.followOn = true;
        cmd.followPos = pos;
        cmd.followAtMs = atMs;
    } else {
        cmd.followOn = false;
    }
}

double CompositorEngine::deckPos(const QString &key) const
{
    return m_state ? m_state->deckPos[deckIndexFor(key)].load() : -1.0;
}

int CompositorEngine::deckEpoch(const QString &key) const
{
    return m_state ? m_state->adoptedEpoch[deckIndexFor(key)].load() : -1;
}

QVariantList CompositorEngine::deckPosStamped(const QString &key) const
{
    if (!m_state)
        return {-1.0, 0.0};
    const int i = deckIndexFor(key);
    QMutexLocker lock(&m_state->positionMutex);
    return {m_state->stampedPos[i], m_state->stampedAtMs[i]};
}

QVariantMap CompositorEngine::deckFollowInfo(const QString &key) const
{
    if (!m_state)
        return {};
    const int i = deckIndexFor(key);
    QVariantMap map;
    {
        QMutexLocker lock(&m_state->engineMutex);
        const DeckCommand &cmd = m_state->decks[i];
        map.insert(QStringLiteral("on"), cmd.followOn);
        map.insert(QStringLiteral("pos"), cmd.followPos);
        map.insert(QStringLiteral("atMs"), cmd.followAtMs);
    }
    map.insert(QStringLiteral("err"), m_state->followError[i].load());
    return map;
}

void CompositorEngine::setPrewarm(int slot, const QString &deckKey, const QList<double> &packed,
                                  const QStringList &srcs)
{
    if (!m_state || (slot != 0 && slot != 1))
        return;
    QList<QByteArray> urls = utf8List(srcs);
    QMutexLocker lock(&m_state->engineMutex);
    PrewarmSlot &p = m_state->prewarm[slot];
    p.deckKey = deckKey.toUtf8();
    p.packed = packed;
    p.srcs = std::move(urls);
    m_state->prewarmChanged = true;
}

void CompositorEngine::setDeckLayers(int which, const QVariantList &layers)
{
    DeckLayerLists::instance().setDeckLayers(which, layers);
}

void CompositorEngine::tickDeck(const QString &dkey, int srcSel, double ph, bool play,
                                double master, double len, bool loopEnd, int epoch, int endMode)
{
    m_values.master.exchange(DeckLayerLists::clampMaster(master));
    DeckLayerBlock block;
    DeckLayerLists::instance().composeFor(srcSel, ph, master, block);
    setDeck(dkey, block.packed, block.srcs, block.fx, ph, play, len, loopEnd, epoch, endMode);
}

void CompositorEngine::setEditorModel(QObject *rowModel)
{
    DeckLayerLists::instance().setEditorModel(rowModel);
}

void CompositorEngine::editorTouched()
{
    DeckLayerLists::instance().editorTouched();
}

QVariantMap CompositorEngine::composeDebug(int srcSel, double ph, double master)
{
    return DeckComposer::composeToMap(DeckLayerLists::instance().layerListFor(srcSel), ph,
                                      master);
}

QVariantList CompositorEngine::buildFxOps(const QString &fxJson, double ph)
{
    QVariantList ops;
    const auto build = DeckComposer::services().buildEffectOps;
    if (!build)
        return ops;
    for (const EffectEntry &entry : EffectEntry::parseList(fxJson)) {
        if (!entry.on || entry.type == QLatin1String("text") ||
            entry.type == QLatin1String("countdown"))
            continue;
        QVariantMap op;
        if (build(entry, ph, op))
            ops.append(op);
    }
    return ops;
}

QVariantList CompositorEngine::composeAudioList(int srcSel, double ph, double gain)
{
    return LayerAudioList::composeAudioList(srcSel, ph, gain);
}

QVariantMap CompositorEngine::clipXfFrame(const QVariantList &clips, double ph)
{
    return ClipCrossFade::frameMap(clips, ph);
}

QVariantList CompositorEngine::clipXfOpacity(double opA, double opB, double k)
{
    return ClipCrossFade::opacityList(opA, opB, k);
}

QVariantMap CompositorEngine::clipXfLimits(const QVariantList &clips, int q)
{
    return ClipCrossFade::limitsMap(clips, q);
}

void CompositorEngine::setAudioXfMix(bool on)
{
    DeckLayerLists::instance().setAudioXfMix(on);
}

void CompositorEngine::setRoutes(const QStringList &srcs)
{
    if (!m_state)
        return;
    QMutexLocker lock(&m_state->engineMutex);
    m_state->routes = srcs;
}

void CompositorEngine::setRouteJobs(const QVariantList &jobs)
{
    if (!m_state)
        return;
    QMutexLocker lock(&m_state->engineMutex);
    m_state->routeJobs = jobs;
}

void CompositorEngine::setSliceRects(const QVariantList &rects)
{
    SliceTable::setSliceRects(rects);
}

void CompositorEngine::setScreenGroups(const QVariantList &groups)
{
    SliceTable::setScreenGroups(groups);
}

QVariantMap CompositorEngine::routeClipTimes() const
{
    return {};
}

void CompositorEngine::setCullRegions(const QVariantList &regions)
{
    if (!m_state)
        return;
    QMutexLocker lock(&m_state->engineMutex);
    m_state->cullRegionMaps = regions;
}

void CompositorEngine::setCullRole(int role)
{
    if (!m_state)
        return;
    const auto clamped = CullRole(std::clamp(role, 0, 2));
    {
        QMutexLocker lock(&m_state->engineMutex);
        m_state->cullRole = clamped;
    }
    setCullSecondaryFlag(clamped == CullRole::Master);
}

void CompositorEngine::setProxyRegions(const QVariantList &regions)
{
    QList<QRectF> rects;
    for (const QVariant &v : regions) {
        const QVariantMap m = v.toMap();
        const float w = float(m.value(QStringLiteral("w")).toDouble());
        const float h = float(m.value(QStringLiteral("h")).toDouble());
        if (w > 0 && h > 0)
            rects.append(QRectF(m.value(QStringLiteral("x")).toDouble(),
                                m.value(QStringLiteral("y")).toDouble(), w, h));
    }
    setProxyRegionList(rects);
}

void CompositorEngine::setSourceAlias(const QVariantMap &map)
{
    QJsonObject object;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        object.insert(it.key(), it.value().toString());
    setSourceAliasMap(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

int CompositorEngine::measuredFps() const
{
    return m_values.measuredFps.load();
}

int CompositorEngine::takeWorstTickMs()
{
    return m_values.worstTickMs.exchange(0);
}

int CompositorEngine::layersMinFps() const
{
    return m_state ? m_state->layersMinFps.load() : -1;
}

int CompositorEngine::layersMaxFps() const
{
    return m_state ? m_state->layersMaxFps.load() : -1;
}

int CompositorEngine::layersHealthPct() const
{
    return m_state ? m_state->layersHealthPct.load() : -1;
}

int CompositorEngine::worstGapMs() const
{
    return m_state ? m_state->worstGapMs.load() : -1;
}

int CompositorEngine::uploadMsPerSec() const
{
    return m_state ? m_state->uploadMsPerSec.load() : -1;
}

QVariantMap CompositorEngine::snapshotOutput(int index, int maxW, bool jpeg, int quality,
                                             bool stillOk)
{
    if (index < 0)
        return {{QStringLiteral("error"), QStringLiteral("output index must be 0 or more")}};
    const QString slot = QStringLiteral("out|%1").arg(index);
    QByteArray bytes;
    int w = 0, h = 0;
    const QString error =
        snapshotTexture(slot, maxW >= 1 ? maxW : 640, jpeg, quality >= 1 ? quality : 78, &bytes, &w,
                        &h, stillOk ? -1 : 2000);
    if (!error.isEmpty())
        return {{QStringLiteral("error"), error}};
    const QString uri = QStringLiteral("data:image/%1;base64,%2")
                            .arg(jpeg ? QStringLiteral("jpeg") : QStringLiteral("png"),
                                 QString::fromLatin1(bytes.toBase64()));
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("w"), w},
            {QStringLiteral("h"), h},
            {QStringLiteral("bytes"), int(bytes.size())},
            {QStringLiteral("dataUri"), uri}};
}

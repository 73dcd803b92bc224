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
#include "engine/lyricstextservices.h"
#include "engine/renderthread.h"
#include "engine/renderthreadstate.h"
#include "engine/slicetable.h"
#include "engine/titletexts.h"
#include "gpu/compshare.h"
#include "gpu/snapshot.h"
#include "media/liveinputs.h"
#include "media/showtimecode.h"
#include "text/textanimpresets.h"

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

// A number of the interface's maps; what does not read as one counts as 0.
double numberOf(const QVariant &v)
{
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? d : 0.0;
}

double numberOr(const QVariantMap &m, const char *key, double fallback)
{
    const auto it = m.constFind(QLatin1String(key));
    return it == m.constEnd() ? fallback : it.value().toDouble();
}

// A column keeps the precision it was given in.
EffectOpNumber columnOf(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Float:
        return EffectOpNumber(v.toFloat());
    case QMetaType::Int:
        return EffectOpNumber(v.toInt());
    default:
        return EffectOpNumber(numberOf(v));
    }
}

QVariant columnValue(const EffectOpNumber &n)
{
    switch (n.kind) {
    case EffectOpNumber::Kind::Float:
        return QVariant(float(n.value));
    case EffectOpNumber::Kind::Int:
        return QVariant(int(n.value));
    case EffectOpNumber::Kind::Double:
        break;
    }
    return QVariant(n.value);
}

// One typed record per map of a packed list, converted once at the QML surface.
template <typename Record, typename FromMap>
QList<Record> recordsFromMaps(const QVariantList &maps, FromMap fromMap)
{
    QList<Record> records;
    records.reserve(maps.size());
    for (const QVariant &m : maps)
        records.append(fromMap(m.toMap()));
    return records;
}

QList<TitleRecord> titlesOf(const QVariant &list)
{
    return recordsFromMaps<TitleRecord>(
        list.toList(), [](const QVariantMap &m) { return TitleRecord{QJsonObject::fromVariantMap(m)}; });
}

QVariantList titleMaps(const QList<TitleRecord> &titles)
{
    QVariantList maps;
    maps.reserve(titles.size());
    for (const TitleRecord &t : titles)
        maps.append(t.style.toVariantMap());
    return maps;
}

QList<EffectOp> effectOpsOf(const QVariant &list)
{
    return recordsFromMaps<EffectOp>(list.toList(), &CompositorEngine::effectOpFromMap);
}

bool flagOr(const QVariantMap &m, const char *key, bool fallback)
{
    const auto it = m.constFind(QLatin1String(key));
    return it == m.constEnd() ? fallback : it.value().toBool();
}

QString textOf(const QVariantMap &m, const char *key)
{
    return m.value(QLatin1String(key)).toString();
}

RouteJob routeJobOf(const QVariantMap &m)
{
    RouteJob job;
    job.key = m.value(QStringLiteral("key")).toString();
    job.src = m.value(QStringLiteral("src")).toString();
    job.w = m.value(QStringLiteral("w")).toInt();
    job.h = m.value(QStringLiteral("h")).toInt();
    job.px = numberOr(m, "px", 0.0);
    job.py = numberOr(m, "py", 0.0);
    job.sx = numberOr(m, "sx", 100.0);
    job.sy = numberOr(m, "sy", 100.0);
    job.rot = numberOr(m, "rot", 0.0);
    job.ax = numberOr(m, "ax", 0.0);
    job.ay = numberOr(m, "ay", 0.0);
    static const char *const crop[4] = {"cropL", "cropT", "cropR", "cropB"};
    static const char *const feather[4] = {"feaL", "feaT", "feaR", "feaB"};
    for (int i = 0; i < 4; ++i) {
        job.crop[i] = numberOr(m, crop[i], 0.0);
        job.feather[i] = numberOr(m, feather[i], 0.0);
    }
    job.cpOn = m.value(QStringLiteral("cpOn")).toBool();
    static const char *const pin[8] = {"cp0x", "cp0y", "cp1x", "cp1y",
                                       "cp2x", "cp2y", "cp3x", "cp3y"};
    for (int i = 0; i < 8; ++i)
        job.cornerPin[i] = numberOr(m, pin[i], 0.0);
    job.ops = effectOpsOf(m.value(QStringLiteral("fxops")));
    job.texts = titlesOf(m.value(QStringLiteral("texts")));
    const QVariantMap clip = m.value(QStringLiteral("clip")).toMap();
    job.clip.in = numberOr(clip, "in", 0.0);
    job.clip.out = numberOr(clip, "out", 0.0);
    job.clip.speed = numberOr(clip, "speed", 1.0);
    job.clip.loop = clip.value(QStringLiteral("loop"), true).toBool();
    job.clip.fadeIn = numberOr(clip, "fadeIn", 0.0);
    job.clip.fadeOut = numberOr(clip, "fadeOut", 0.0);
    job.clip.gen = clip.value(QStringLiteral("gen")).toInt();
    job.hasClip = !clip.isEmpty();
    return job;
}

} // namespace

EffectOp CompositorEngine::effectOpFromMap(const QVariantMap &map)
{
    EffectOp op;
    op.code = EffectOpCode(map.value(QStringLiteral("t")).toInt());
    op.a1 = numberOf(map.value(QStringLiteral("a1")));
    op.a2 = numberOf(map.value(QStringLiteral("a2")));
    op.a3 = numberOf(map.value(QStringLiteral("a3")));
    const QVariantList cols = map.value(QStringLiteral("cols")).toList();
    op.cols.reserve(cols.size());
    for (const QVariant &c : cols)
        op.cols.append(columnOf(c));
    return op;
}

QVariantMap CompositorEngine::effectOpMap(const EffectOp &op)
{
    QVariantMap map{{QStringLiteral("t"), qint32(op.code)},
                    {QStringLiteral("a1"), op.a1},
                    {QStringLiteral("a2"), op.a2},
                    {QStringLiteral("a3"), op.a3}};
    if (!op.cols.isEmpty()) {
        QVariantList cols;
        cols.reserve(op.cols.size());
        for (const EffectOpNumber &n : op.cols)
            cols.append(columnValue(n));
        map.insert(QStringLiteral("cols"), cols);
    }
    return map;
}

DeckFxEntry CompositorEngine::deckFxEntryFromMap(const QVariantMap &map)
{
    DeckFxEntry entry;
    entry.ops = effectOpsOf(map.value(QStringLiteral("fxops")));
    entry.texts = titlesOf(map.value(QStringLiteral("texts")));
    entry.prefetch = titlesOf(map.value(QStringLiteral("prefetch")));
    entry.split = map.value(QStringLiteral("split")).toString();
    entry.pxOk = map.value(QStringLiteral("pxOk")).toBool();
    return entry;
}

QVariantMap CompositorEngine::deckFxEntryMap(const DeckFxEntry &entry)
{
    QVariantList ops;
    ops.reserve(entry.ops.size());
    for (const EffectOp &op : entry.ops)
        ops.append(effectOpMap(op));
    QVariantMap map{{QStringLiteral("fxops"), ops},
                    {QStringLiteral("texts"), titleMaps(entry.texts)}};
    if (!entry.prefetch.isEmpty())
        map.insert(QStringLiteral("prefetch"), titleMaps(entry.prefetch));
    if (!entry.split.isEmpty())
        map.insert(QStringLiteral("split"), entry.split);
    if (entry.pxOk)
        map.insert(QStringLiteral("pxOk"), true);
    return map;
}

QList<DeckFxEntry> CompositorEngine::deckFxEntriesFromMaps(const QVariantList &fx)
{
    return recordsFromMaps<DeckFxEntry>(fx, &CompositorEngine::deckFxEntryFromMap);
}

QList<QRectF> CompositorEngine::cullRectsFromMaps(const QVariantList &regions)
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
    return rects;
}

DeckLayer CompositorEngine::deckLayerFromMap(const QVariantMap &m)
{
    DeckLayer l;
    l.src = textOf(m, "src");
    l.start = numberOr(m, "start", 0.0);
    l.len = numberOr(m, "len", 0.0);
    l.sourceIn = numberOr(m, "sourceIn", 0.0);
    l.px = numberOr(m, "px", 960.0);
    l.py = numberOr(m, "py", 540.0);
    l.sx = numberOr(m, "sx", 100.0);
    l.sy = numberOr(m, "sy", 100.0);
    l.op = numberOr(m, "op", 100.0);
    l.rot = numberOr(m, "rot", 0.0);
    l.anchorX = numberOr(m, "anchorX", 0.0);
    l.anchorY = numberOr(m, "anchorY", 0.0);
    l.fadeIn = numberOr(m, "fadeIn", 0.0);
    l.fadeOut = numberOr(m, "fadeOut", 0.0);
    l.speed = numberOr(m, "speed", 100.0);
    l.cropL = numberOr(m, "cropL", 0.0);
    l.cropT = numberOr(m, "cropT", 0.0);
    l.cropR = numberOr(m, "cropR", 0.0);
    l.cropB = numberOr(m, "cropB", 0.0);
    l.feaOn = flagOr(m, "feaOn", false);
    l.feaL = numberOr(m, "feaL", 0.0);
    l.feaT = numberOr(m, "feaT", 0.0);
    l.feaR = numberOr(m, "feaR", 0.0);
    l.feaB = numberOr(m, "feaB", 0.0);
    l.cpOn = flagOr(m, "cpOn", false);
    l.cp0x = numberOr(m, "cp0x", 0.0);
    l.cp0y = numberOr(m, "cp0y", 0.0);
    l.cp1x = numberOr(m, "cp1x", 0.0);
    l.cp1y = numberOr(m, "cp1y", 0.0);
    l.cp2x = numberOr(m, "cp2x", 0.0);
    l.cp2y = numberOr(m, "cp2y", 0.0);
    l.cp3x = numberOr(m, "cp3x", 0.0);
    l.cp3y = numberOr(m, "cp3y", 0.0);
    l.loop = flagOr(m, "loop", true);
    l.vis = flagOr(m, "vis", true);
    l.lsolo = flagOr(m, "lsolo", false);
    l.adj = flagOr(m, "adj", false);
    l.fxOn = flagOr(m, "fxOn", true);
    l.blend = m.contains(QLatin1String("blend")) ? m.value(QLatin1String("blend")).toInt() : 0;
    l.split = textOf(m, "split");
    l.lid = textOf(m, "lid");
    l.volume = numberOr(m, "volume", 1.0);
    l.audioOn = flagOr(m, "audioOn", true);
    l.audioLinked = flagOr(m, "audioLinked", true);
    l.audioSrc = textOf(m, "audioSrc");
    l.aStart = numberOr(m, "aStart", 0.0);
    l.aLen = numberOr(m, "aLen", 0.0);
    l.aSourceIn = numberOr(m, "aSourceIn", 0.0);
    l.readTexts(textOf(m, "keys"), textOf(m, "fx"), textOf(m, "clips"));
    return l;
}

QList<XfClip> CompositorEngine::xfClipsFromMaps(const QVariantList &clips)
{
    QList<XfClip> rows;
    rows.reserve(clips.size());
    for (const QVariant &clip : clips) {
        const QVariantMap m = clip.toMap();
        XfClip x;
        x.start = m.value(QLatin1String("start")).toDouble();
        x.len = m.value(QLatin1String("len")).toDouble();
        x.sourceIn = m.value(QLatin1String("sourceIn")).toDouble();
        x.speedFactor = m.contains(QLatin1String("speed"))
                            ? ClipCrossFade::speedFactor(m.value(QLatin1String("speed")).toDouble())
                            : 1.0;
        x.loop = flagOr(m, "loop", true);
        x.xfL = m.value(QLatin1String("xfL")).toDouble();
        x.xfR = m.value(QLatin1String("xfR")).toDouble();
        x.xfNat = m.value(QLatin1String("xfNat")).toDouble();
        rows.append(x);
    }
    return rows;
}

QList<SliceRect> CompositorEngine::sliceRectsFromMaps(const QVariantList &rects)
{
    QList<SliceRect> slices;
    slices.reserve(rects.size());
    for (const QVariant &v : rects) {
        const QVariantMap m = v.toMap(); // anything but a map reads as empty and is dropped
        SliceRect r;
        r.sid = m.value(QStringLiteral("sid")).toString();
        r.name = m.value(QStringLiteral("name")).toString();
        r.x0 = numberOf(m.value(QStringLiteral("x")));
        r.y0 = numberOf(m.value(QStringLiteral("y")));
        r.x1 = r.x0 + numberOf(m.value(QStringLiteral("w")));
        r.y1 = r.y0 + numberOf(m.value(QStringLiteral("h")));
        slices.append(std::move(r));
    }
    return slices;
}

QList<ScreenGroup> CompositorEngine::screenGroupsFromMaps(const QVariantList &groups)
{
    QList<ScreenGroup> out;
    for (const QVariant &v : groups) {
        const QVariantMap m = v.toMap();
        ScreenGroup g;
        g.gid = m.value(QStringLiteral("gid")).toString();
        g.members = m.value(QStringLiteral("members")).toStringList();
        out.append(std::move(g));
    }
    return out;
}

QVariantMap CompositorEngine::audioSlotMap(const LayerAudioSlot &slot)
{
    return {{QStringLiteral("asrc"), slot.asrc},
            {QStringLiteral("acs"), slot.acs},
            {QStringLiteral("acl"), slot.acl},
            {QStringLiteral("asi"), slot.asi},
            {QStringLiteral("vol"), slot.vol},
            {QStringLiteral("aud"), slot.aud},
            {QStringLiteral("loop"), slot.loop},
            {QStringLiteral("aspeed"), slot.aspeed}};
}

QList<RouteJob> CompositorEngine::routeJobsFromMaps(const QVariantList &jobs)
{
    return recordsFromMaps<RouteJob>(jobs, routeJobOf);
}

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
    DeckCommand command;
    command.setBlock(packed, utf8List(srcs), DeckFxRecord::fromEntries(deckFxEntriesFromMaps(fx)));
    command.playhead = playhead;
    command.playing = playing;
    command.deckLen = deckLen;
    command.loopEnd = loopEnd;
    command.cmdEpoch = cmdEpoch;
    command.endMode = DeckEndMode(endMode);
    setDeckCommand(key, std::move(command));
}

void CompositorEngine::setDeckCommand(const QString &key, DeckCommand command)
{
    if (!m_state)
        return;
    command.stamp = steadyMs();
    QMutexLocker lock(&m_state->inbox.mutex);
    DeckCommand &cmd = m_state->inbox.decks[deckIndexFor(key)];
    command.followOn = cmd.followOn;
    command.followPos = cmd.followPos;
    command.followAtMs = cmd.followAtMs;
    command.startAt = cmd.startAt;
    cmd = std::move(command);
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
    QMutexLocker lock(&m_state->inbox.mutex);
    m_state->inbox.decks[deckIndexFor(key)].startAt = std::isfinite(atMs) && atMs > 0 ? atMs : 0.0;
}

void CompositorEngine::setDeckFollow(const QString &key, bool on, double pos, double atMs)
{
    if (!m_state)
        return;
    QMutexLocker lock(&m_state->inbox.mutex);
    DeckCommand &cmd = m_state->inbox.decks[deckIndexFor(key)];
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
    return m_state ? m_state->published.deckPos[deckIndexFor(key)].load() : -1.0;
}

int CompositorEngine::deckEpoch(const QString &key) const
{
    return m_state ? m_state->published.adoptedEpoch[deckIndexFor(key)].load() : -1;
}

QVariantList CompositorEngine::deckPosStamped(const QString &key) const
{
    if (!m_state)
        return {-1.0, 0.0};
    const int i = deckIndexFor(key);
    const EngineStatistics &published = m_state->published;
    QMutexLocker lock(&m_state->published.positionMutex);
    return {published.stampedPos[i], published.stampedAtMs[i]};
}

QVariantMap CompositorEngine::deckFollowInfo(const QString &key) const
{
    if (!m_state)
        return {};
    const int i = deckIndexFor(key);
    QVariantMap map;
    {
        QMutexLocker lock(&m_state->inbox.mutex);
        const DeckCommand &cmd = m_state->inbox.decks[i];
        map.insert(QStringLiteral("on"), cmd.followOn);
        map.insert(QStringLiteral("pos"), cmd.followPos);
        map.insert(QStringLiteral("atMs"), cmd.followAtMs);
    }
    map.insert(QStringLiteral("err"), m_state->published.followError[i].load());
    return map;
}

void CompositorEngine::setPrewarm(int slot, const QString &deckKey, const QList<double> &packed,
                                  const QStringList &srcs)
{
    if (!m_state || (slot != 0 && slot != 1))
        return;
    QList<QByteArray> urls = utf8List(srcs);
    QMutexLocker lock(&m_state->inbox.mutex);
    PrewarmSlot &p = m_state->inbox.prewarm[slot];
    p.deckKey = deckKey.toUtf8();
    p.packed = packed;
    p.srcs = std::move(urls);
    m_state->inbox.prewarmChanged = true;
}

void CompositorEngine::setDeckLayers(int which, const QVariantList &layers)
{
    if (which < 0 || which > 1)
        return;
    DeckLayerLists::instance().setDeckLayers(
        which, recordsFromMaps<DeckLayer>(layers, &CompositorEngine::deckLayerFromMap));
}

void CompositorEngine::tickDeck(const QString &dkey, int srcSel, double ph, bool play,
                                double master, double len, bool loopEnd, int epoch, int endMode)
{
    m_values.master.exchange(DeckLayerLists::clampMaster(master));
    DeckLayerBlock block;
    DeckLayerLists::instance().composeFor(srcSel, ph, master, block);
    if (!m_state)
        return;
    DeckCommand command;
    command.setBlock(std::move(block.packed), utf8List(block.srcs),
                     DeckFxRecord::fromEntries(block.fx));
    command.playhead = ph;
    command.playing = play;
    command.deckLen = len;
    command.loopEnd = loopEnd;
    command.cmdEpoch = epoch;
    command.endMode = DeckEndMode(endMode);
    setDeckCommand(dkey, std::move(command));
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
    QList<double> packed;
    QStringList srcs;
    QList<DeckFxEntry> fx;
    DeckComposer::composeDeck(DeckLayerLists::instance().layerListFor(srcSel), ph, master, packed,
                              srcs, fx);
    QVariantList p;
    p.reserve(packed.size());
    for (double v : packed)
        p.append(v);
    QVariantList entries;
    entries.reserve(fx.size());
    for (const DeckFxEntry &e : fx)
        entries.append(deckFxEntryMap(e));
    return {{QStringLiteral("p"), p}, {QStringLiteral("s"), srcs}, {QStringLiteral("fx"), entries}};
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
        EffectOp op;
        if (build(entry, ph, op))
            ops.append(effectOpMap(op));
    }
    return ops;
}

QVariantList CompositorEngine::buildFxTexts(const QString &fxJson, double ph)
{
    return titleMaps(::buildFxTexts(fxJson, ph));
}

QVariantList CompositorEngine::buildClipTexts(const QString &fxJson, double ph, double clipStart,
                                              double clipLen)
{
    return titleMaps(::buildClipTexts(fxJson, ph, clipStart, clipLen,
                                      DeckLayerLists::instance().layerListFor(2)));
}

QStringList CompositorEngine::textAnimPresetNames() const
{
    return textAnimPresetNameList();
}

QVariantList CompositorEngine::textAnimPresetParams(const QString &name) const
{
    return textAnimPresetParamList(name);
}

QVariantList CompositorEngine::lyricsLines(const QString &wordsJson) const
{
    const auto lines = LyricsTextServices::installed().lines;
    return lines ? lines(wordsJson).toVariantList() : QVariantList();
}

QVariantList CompositorEngine::lyricsWordList(const QString &wordsJson) const
{
    const auto wordList = LyricsTextServices::installed().wordList;
    return wordList ? wordList(wordsJson).toVariantList() : QVariantList();
}

QString CompositorEngine::lyricsSetStyles(const QString &wordsJson,
                                          const QVariantList &styles) const
{
    // Without the model the words text stays as it is: the interface stores what it gets back.
    const auto setStyles = LyricsTextServices::installed().setStyles;
    return setStyles ? setStyles(wordsJson, QJsonArray::fromVariantList(styles)) : wordsJson;
}

QVariantList CompositorEngine::lyricsCarryStyles(const QStringList &oldTok,
                                                 const QVariantList &oldSt,
                                                 const QStringList &newTok) const
{
    const auto carry = LyricsTextServices::installed().carryStyles;
    if (carry)
        return carry(oldTok, QJsonArray::fromVariantList(oldSt), newTok).toVariantList();
    QVariantList none;
    for (qsizetype i = 0; i < newTok.size(); ++i)
        none.append(QVariantMap());
    return none;
}

QVariantList CompositorEngine::composeAudioList(int srcSel, double ph, double gain)
{
    QVariantList list;
    for (const LayerAudioSlot &slot : LayerAudioList::composeAudioList(srcSel, ph, gain))
        list.append(audioSlotMap(slot));
    return list;
}

QVariantMap CompositorEngine::clipXfFrame(const QVariantList &clips, double ph)
{
    const QList<XfClip> rows = xfClipsFromMaps(clips);
    const ClipCrossFade::Pair pair = ClipCrossFade::activePair(rows, ph);
    QVariantList t;
    t.reserve(rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        const ClipCrossFade::Window w = ClipCrossFade::window(rows, i);
        t.append(QVariantMap{{QStringLiteral("cs"), w.start},
                             {QStringLiteral("len"), w.len},
                             {QStringLiteral("si"), w.sourceIn},
                             {QStringLiteral("xin"), ClipCrossFade::prevOf(rows, i) >= 0},
                             {QStringLiteral("xout"), ClipCrossFade::nextOf(rows, i) >= 0}});
    }
    return {{QStringLiteral("main"), pair.main},
            {QStringLiteral("ghost"), pair.ghost},
            {QStringLiteral("k"), pair.k},
            {QStringLiteral("t"), t}};
}

QVariantList CompositorEngine::clipXfOpacity(double opA, double opB, double k)
{
    double main = 0.0;
    double ghost = 0.0;
    ClipCrossFade::opacityPair(opA, opB, k, &main, &ghost);
    return {main, ghost};
}

QVariantMap CompositorEngine::clipXfLimits(const QVariantList &clips, int q)
{
    const ClipCrossFade::Limits l = ClipCrossFade::limits(xfClipsFromMaps(clips), q);
    return {{QStringLiteral("prev"), l.prev},
            {QStringLiteral("maxL"), l.maxL},
            {QStringLiteral("maxR"), l.maxR}};
}

void CompositorEngine::setAudioXfMix(bool on)
{
    DeckLayerLists::instance().setAudioXfMix(on);
}

void CompositorEngine::setRoutes(const QStringList &srcs)
{
    if (!m_state)
        return;
    QMutexLocker lock(&m_state->inbox.mutex);
    m_state->inbox.routes = srcs;
}

void CompositorEngine::setRouteJobs(const QVariantList &jobs)
{
    if (!m_state)
        return;
    QList<RouteJob> records = routeJobsFromMaps(jobs);
    QMutexLocker lock(&m_state->inbox.mutex);
    m_state->inbox.routeJobs = std::move(records);
}

void CompositorEngine::setSliceRects(const QVariantList &rects)
{
    SliceTable::setSliceRects(sliceRectsFromMaps(rects));
}

void CompositorEngine::setScreenGroups(const QVariantList &groups)
{
    SliceTable::setScreenGroups(screenGroupsFromMaps(groups));
}

QVariantMap CompositorEngine::routeClipTimes() const
{
    if (!m_state)
        return {};
    QHash<QString, RouteClipTime> times;
    {
        QMutexLocker lock(&m_state->published.routeClipMutex);
        times = m_state->published.routeClipTimes;
    }
    QVariantMap map;
    for (auto it = times.cbegin(); it != times.cend(); ++it)
        map.insert(it.key(), QVariantMap{{QStringLiteral("t"), it.value().t},
                                         {QStringLiteral("ended"), it.value().ended}});
    return map;
}

void CompositorEngine::setCullRegions(const QVariantList &regions)
{
    if (!m_state)
        return;
    QList<QRectF> rects = cullRectsFromMaps(regions);
    QMutexLocker lock(&m_state->inbox.mutex);
    m_state->inbox.cullRects = std::move(rects);
}

void CompositorEngine::setCullRole(int role)
{
    if (!m_state)
        return;
    const auto clamped = CullRole(std::clamp(role, 0, 2));
    {
        QMutexLocker lock(&m_state->inbox.mutex);
        m_state->inbox.cullRole = clamped;
    }
    setCullSecondaryFlag(clamped == CullRole::Master);
}

void CompositorEngine::setProxyRegions(const QVariantList &regions)
{
    setProxyRegionList(cullRectsFromMaps(regions));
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
    return m_state ? m_state->published.layersMinFps.load() : -1;
}

int CompositorEngine::layersMaxFps() const
{
    return m_state ? m_state->published.layersMaxFps.load() : -1;
}

int CompositorEngine::layersHealthPct() const
{
    return m_state ? m_state->published.layersHealthPct.load() : -1;
}

int CompositorEngine::worstGapMs() const
{
    return m_state ? m_state->published.worstGapMs.load() : -1;
}

int CompositorEngine::uploadMsPerSec() const
{
    return m_state ? m_state->published.uploadMsPerSec.load() : -1;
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

#include "qml/onairlogic.h"

#include "qml/deckpacking.h"
#include "qml/jsconvert.h"
#include "qml/qmlcall.h"
#include "qml/stepclock.h"

#include <QElapsedTimer>
#include <QJSEngine>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaProperty>
#include <QQmlEngine>
#include <QSet>

#include <algorithm>
#include <chrono>
#include <cmath>

ZM_QML_TYPE(OnAirLogic);

namespace
{

QString deckKey(int d)
{
    return d == 1 ? QStringLiteral("progB") : QStringLiteral("progA");
}

bool isDeck(int d)
{
    return d == 0 || d == 1;
}

double numberOr(const QVariant &v, double fallback)
{
    if (QmlCall::isNone(v))
        return fallback;
    bool ok = false;
    const double n = v.toDouble(&ok);
    return ok && std::isfinite(n) ? n : fallback;
}

int intOr(const QVariant &v, int fallback)
{
    const double n = numberOr(v, std::nan(""));
    return std::isfinite(n) ? static_cast<int>(n) : fallback;
}

QString textOf(const QVariant &v)
{
    return QmlCall::isNone(v) ? QString() : v.toString();
}

// A layer list kept as JSON text (a cue's snapshot, the editor's snapshot); nullopt when the
// text is not a JSON list.
std::optional<QVariantList> parseList(const QVariant &text)
{
    if (QmlCall::isNone(text))
        return std::nullopt;
    const auto parsed = QmlCall::parseJson(text.toString());
    if (!parsed || !parsed->isArray())
        return std::nullopt;
    return parsed->toArray().toVariantList();
}

QVariantMap emptyComp()
{
    return {{QStringLiteral("p"), QVariantList()},
            {QStringLiteral("s"), QStringList()},
            {QStringLiteral("fx"), QVariantList()}};
}

// Fields of the layer itself, never of one of its clips.
bool layerOnlyField(const QString &key)
{
    static const QSet<QString> fields{QStringLiteral("vis"),   QStringLiteral("lsolo"),
                                      QStringLiteral("adj"),   QStringLiteral("split"),
                                      QStringLiteral("lid"),   QStringLiteral("audioLinked"),
                                      QStringLiteral("link"),  QStringLiteral("locked"),
                                      QStringLiteral("clips"), QStringLiteral("name")};
    return fields.contains(key);
}

// Raises a counter of a neighbour for the span of an operation (the show document's quiet
// section), even when the operation leaves early.
class RaisedCounter
{
public:
    RaisedCounter(QObject *obj, const char *name) : m_obj(obj), m_name(name)
    {
        if (QmlCall::has(m_obj, m_name))
            m_raised = QmlCall::set(m_obj, m_name, QmlCall::get(m_obj, m_name).toInt() + 1);
    }
    ~RaisedCounter()
    {
        if (m_raised)
            QmlCall::set(m_obj, m_name, QmlCall::get(m_obj, m_name).toInt() - 1);
    }
    RaisedCounter(const RaisedCounter &) = delete;
    RaisedCounter &operator=(const RaisedCounter &) = delete;

private:
    QObject *m_obj;
    const char *m_name;
    bool m_raised = false;
};

// Connects the change signal of obj's property `name` to the receiver's slot (a signature
// without arguments); nothing when either is missing.
QMetaObject::Connection watchProperty(QObject *obj, const char *name, QObject *receiver,
                                      const char *slot)
{
    if (!obj)
        return {};
    const QMetaObject *mo = obj->metaObject();
    const int idx = mo->indexOfProperty(name);
    if (idx < 0 || !mo->property(idx).hasNotifySignal())
        return {};
    const int slotIdx = receiver->metaObject()->indexOfSlot(slot);
    if (slotIdx < 0)
        return {};
    return QMetaObject::connect(obj, mo->property(idx).notifySignalIndex(), receiver, slotIdx);
}

} // namespace

OnAirLogic::OnAirLogic(QObject *parent)
    : QObject(parent), m_precacheTimer(new StepTimer(250, StepTimer::Shot::Single, this)),
      m_xfadeTimer(new StepTimer(8, StepTimer::Shot::Repeating, this)),
      m_xfadeDelayTimer(new StepTimer(0, StepTimer::Shot::Single, this)),
      m_deckTicker(new StepTimer(40, StepTimer::Shot::Repeating, this))
{
    m_xfadeTimer->setPrecise(true);
    m_xfadeDelayTimer->setPrecise(true);
    m_deckTicker->setPrecise(true);
    connect(m_precacheTimer, &StepTimer::triggered, this, &OnAirLogic::pushGoPrecache);
    connect(m_xfadeTimer, &StepTimer::triggered, this, &OnAirLogic::xfadeTick);
    connect(m_xfadeDelayTimer, &StepTimer::triggered, this, &OnAirLogic::startXfade);
    connect(m_deckTicker, &StepTimer::triggered, this, [this] {
        m_deckTicker->setInterval(std::max(1, QmlCall::get(m_win, "fpsMs").toInt()));
        advanceDeck(0);
        advanceDeck(1);
    });
    connect(this, &OnAirLogic::progRevChanged, this, &OnAirLogic::onCompInputs);
    connect(this, &OnAirLogic::progRevChanged, this, &OnAirLogic::onMarkerInputs);
    connect(this, &OnAirLogic::progLayerCueChanged, this, &OnAirLogic::onMarkerInputs);
    connect(this, &OnAirLogic::neighboursChanged, this, &OnAirLogic::watchNeighbours);
}

OnAirLogic::~OnAirLogic() = default;

void OnAirLogic::setSink(OnAirSink *sink)
{
    m_testSink = sink;
}

OnAirSink &OnAirLogic::sink() const
{
    if (m_testSink)
        return *m_testSink;
    if (!m_services.engine()) {
        QObject *e =
            m_engine ? m_engine.data() : QmlCall::service(this, QStringLiteral("CompositorEngine"));
        m_services.setEngine(qobject_cast<CompositorEngine *>(e));
    }
    return m_services;
}

void OnAirLogic::useClock(StepClock *clock)
{
    m_clock = clock;
    for (StepTimer *t : {m_precacheTimer, m_xfadeTimer, m_xfadeDelayTimer, m_deckTicker})
        t->useClock(clock);
}

double OnAirLogic::nowMs() const
{
    if (m_clock)
        return m_clock->nowMs();
    // A steady clock: a change of the system time must not jump a deck or a transition.
    using namespace std::chrono;
    return double(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void OnAirLogic::setWin(QObject *w)
{
    if (m_win == w)
        return;
    m_win = w;
    emit neighboursChanged();
}

void OnAirLogic::setCue(QObject *c)
{
    if (m_cue == c)
        return;
    m_cue = c;
    emit neighboursChanged();
}

void OnAirLogic::setLayersModel(QObject *m)
{
    if (m_layersModel == m)
        return;
    m_layersModel = m;
    emit neighboursChanged();
}

void OnAirLogic::setLayerCues(QObject *m)
{
    if (m_layerCues == m)
        return;
    m_layerCues = m;
    emit neighboursChanged();
}

void OnAirLogic::setEditRules(QObject *r)
{
    if (m_editRules == r)
        return;
    m_editRules = r;
    emit neighboursChanged();
}

void OnAirLogic::setTlineLogic(QObject *t)
{
    if (m_tline == t)
        return;
    m_tline = t;
    emit neighboursChanged();
}

void OnAirLogic::setEngine(QObject *e)
{
    if (m_engine == e)
        return;
    m_engine = e;
    m_services.setEngine(qobject_cast<CompositorEngine *>(e));
    emit neighboursChanged();
}

void OnAirLogic::watchNeighbours()
{
    for (const auto &c : std::as_const(m_watch))
        disconnect(c);
    m_watch.clear();
    const auto watch = [this](QObject *obj, const char *name, const char *slot) {
        if (auto c = watchProperty(obj, name, this, slot))
            m_watch.append(c);
    };
    QObject *tl = tline();
    watch(tl, "layRev", "onLayRev()");
    watch(tl, "mkRev", "onMarkerInputs()");
    watch(tl, "tlMarkers", "onMarkerInputs()");
    watch(m_cue, "playhead", "onEditCompInputs()");
    watch(m_cue, "editMode", "onMarkerInputs()");
    watch(m_cue, "mirrorDeck", "onCompInputs()");
    watch(m_cue, "tline", "onNeighbourSwap()");
    watch(m_cue, "cuelist", "onNeighbourSwap()");
    watch(cuelist(), "curCue", "onMarkerInputs()");
    watch(m_win, "engineThread", "onCompInputs()");
    watch(m_win, "showctl", "onNeighbourSwap()");
    watch(winObj("showctl"), "videoMaster", "onCompInputs()");
    emit compChanged();
    emit editCompChanged();
    emit mkStripModelChanged();
}

void OnAirLogic::onLayRev()
{
    sink().editorTouched();
    emit compChanged();
    emit editCompChanged();
}

void OnAirLogic::onCompInputs()
{
    emit compChanged();
}

void OnAirLogic::onEditCompInputs()
{
    emit editCompChanged();
}

void OnAirLogic::onMarkerInputs()
{
    emit mkStripModelChanged();
}

void OnAirLogic::onNeighbourSwap()
{
    // Re-wiring inside the notification that triggered it is safe: the connection is only
    // disconnected, and the new ones are made for the next change.
    watchNeighbours();
}

void OnAirLogic::deckChanged(int d)
{
    if (d == 1)
        emit deck1Changed();
    else
        emit deck0Changed();
    emit compChanged();
}

void OnAirLogic::setDeckL(int d, const QVariantList &v)
{
    if (!isDeck(d))
        return;
    const QVariantList plain = QmlCall::list(v);
    if (m_deck[d].layers == plain)
        return;
    m_deck[d].layers = plain;
    deckChanged(d);
    sink().setDeckLayers(d, plain);
    QmlCall::call(QmlCall::object(m_cue, "bake"), "splitPurgeSoon");
}

void OnAirLogic::setDeckPh(int d, double v)
{
    if (!isDeck(d) || m_deck[d].ph == v)
        return;
    m_deck[d].ph = v;
    deckChanged(d);
}

void OnAirLogic::setDeckLen(int d, double v)
{
    if (!isDeck(d) || m_deck[d].len == v)
        return;
    m_deck[d].len = v;
    deckChanged(d);
}

void OnAirLogic::setDeckOnEnd(int d, int v)
{
    if (!isDeck(d) || m_deck[d].onEnd == v)
        return;
    m_deck[d].onEnd = v;
    deckChanged(d);
    schedulePrecache();
}

void OnAirLogic::setDeckPlay(int d, bool v)
{
    if (!isDeck(d) || m_deck[d].play == v)
        return;
    m_deck[d].play = v;
    // The clock restarts with the play state, so a pause never counts as played time.
    m_deck[d].wall = 0;
    deckChanged(d);
    ledsDirty();
    updateTicker();
}

void OnAirLogic::setDeckNextCue(int d, int v)
{
    if (!isDeck(d) || m_deck[d].nextCue == v)
        return;
    m_deck[d].nextCue = v;
    deckChanged(d);
    schedulePrecache();
}

void OnAirLogic::setDeckWall(int d, double v)
{
    if (!isDeck(d) || m_deck[d].wall == v)
        return;
    m_deck[d].wall = v;
    if (d == 1)
        emit deck1Changed();
    else
        emit deck0Changed();
}

void OnAirLogic::setDeckEpoch(int d, int v)
{
    if (!isDeck(d) || m_deck[d].epoch == v)
        return;
    m_deck[d].epoch = v;
    deckChanged(d);
}

void OnAirLogic::setLive(int v)
{
    if (m_live == v)
        return;
    m_live = v;
    emit liveChanged();
    emit compChanged();
    schedulePrecache();
    ledsDirty();
}

void OnAirLogic::setIncoming(int v)
{
    if (m_incoming == v)
        return;
    m_incoming = v;
    emit transitionChanged();
}

void OnAirLogic::setTransitioning(bool v)
{
    if (m_transitioning == v)
        return;
    m_transitioning = v;
    emit transitionChanged();
}

void OnAirLogic::setXfade(double v)
{
    if (m_xfade == v)
        return;
    m_xfade = v;
    emit transitionChanged();
}

void OnAirLogic::setTransKind(int v)
{
    if (m_transKind == v)
        return;
    m_transKind = v;
    emit transitionChanged();
}

void OnAirLogic::setTransSoft(double v)
{
    if (m_transSoft == v)
        return;
    m_transSoft = v;
    emit transitionChanged();
}

void OnAirLogic::setProgLayerCue(int v)
{
    if (m_progLayerCue == v)
        return;
    m_progLayerCue = v;
    emit progLayerCueChanged();
    schedulePrecache();
    ledsDirty();
}

void OnAirLogic::setAirGen(int v)
{
    if (m_airGen == v)
        return;
    m_airGen = v;
    emit airGenChanged();
}

void OnAirLogic::setProgRev(int v)
{
    if (m_progRev == v)
        return;
    m_progRev = v;
    emit progRevChanged();
}

void OnAirLogic::setGoAutoNext(bool v)
{
    if (m_goAutoNext == v)
        return;
    m_goAutoNext = v;
    emit goAutoNextChanged();
}

void OnAirLogic::setProgLive(int v)
{
    if (m_progLive == v)
        return;
    m_progLive = v;
    emit progLiveChanged();
    emit compChanged();
}

void OnAirLogic::updateTicker()
{
    const bool wanted = m_deck[0].play || m_deck[1].play;
    if (wanted && !m_deckTicker->running()) {
        m_deckTicker->setInterval(std::max(1, QmlCall::get(m_win, "fpsMs").toInt()));
        m_deckTicker->start();
    } else if (!wanted) {
        m_deckTicker->stop();
    }
}

void OnAirLogic::ledsDirty() const
{
    QmlCall::call(winObj("ledosc"), "midiLedsDirty");
}

QObject *OnAirLogic::cuelist() const
{
    return QmlCall::object(m_cue, "cuelist");
}

QObject *OnAirLogic::tline() const
{
    return m_tline ? m_tline.data() : QmlCall::object(m_cue, "tline");
}

QObject *OnAirLogic::winObj(const char *name) const
{
    return QmlCall::object(m_win, name);
}

bool OnAirLogic::engineThread() const
{
    return QmlCall::truthy(QmlCall::get(m_win, "engineThread"));
}

double OnAirLogic::fpsDt() const
{
    const double dt = numberOr(QmlCall::get(m_win, "fpsDt"), 0.04);
    return dt > 0 ? dt : 0.04;
}

double OnAirLogic::showSpeed() const
{
    return numberOr(QmlCall::get(winObj("showctl"), "showSpeed"), 1.0);
}

double OnAirLogic::videoMaster() const
{
    return numberOr(QmlCall::get(winObj("showctl"), "videoMaster"), 1.0);
}

bool OnAirLogic::editMode() const
{
    return QmlCall::truthy(QmlCall::get(m_cue, "editMode"));
}

QVariant OnAirLogic::tcs(const char *name) const
{
    return QmlCall::get(winObj("tcs"), name);
}

void OnAirLogic::logShow(const QString &what, const QString &detail) const
{
    QmlCall::call(m_win, "logShowEvent", {what, detail});
}

QString OnAirLogic::cueLabel(int i) const
{
    if (const auto l = QmlCall::call(winObj("fmt"), "cueLabel", {i}))
        return l->toString();
    return QString::number(i + 1);
}

int OnAirLogic::rowCount() const
{
    return QmlCall::rowCount(m_layerCues);
}

bool OnAirLogic::isRow(int i) const
{
    return i >= 0 && i < rowCount();
}

QVariantMap OnAirLogic::cueRow(int i) const
{
    return QmlCall::row(m_layerCues, i);
}

QString OnAirLogic::tabOf(int i) const
{
    return textOf(cueRow(i).value(QStringLiteral("tab")));
}

QVariantList OnAirLogic::editorLayers() const
{
    const auto snap = QmlCall::call(cuelist(), "snapshotLayers");
    if (!snap)
        return {};
    return parseList(*snap).value_or(QVariantList());
}

void OnAirLogic::refuse(const QString &why) const
{
    if (!QmlCall::call(m_editRules, "refuse", {why}))
        qInfo().noquote() << QStringLiteral("[edit] refused: ") + why;
}

int OnAirLogic::airDeck() const
{
    return m_transitioning ? m_incoming : m_live;
}

bool OnAirLogic::airDeckPlaying() const
{
    const int d = airDeck();
    return isDeck(d) && m_deck[d].play;
}

int OnAirLogic::cueNextOn(int from) const
{
    QString tab;
    if (from >= 0) {
        tab = tabOf(from);
    } else if (const auto v = QmlCall::call(cuelist(), "cueViewTid")) {
        tab = textOf(*v);
    }
    const int n = rowCount();
    for (int i = std::max(0, from + 1); i < n; ++i) {
        const QVariantMap r = cueRow(i);
        const QVariant en = r.value(QStringLiteral("en"));
        if ((QmlCall::isNone(en) || QmlCall::truthy(en)) &&
            textOf(r.value(QStringLiteral("tab"))) == tab)
            return i;
    }
    return -1;
}

int OnAirLogic::cuePrevOn(int from) const
{
    QString tab;
    if (from >= 0) {
        tab = tabOf(from);
    } else if (const auto v = QmlCall::call(cuelist(), "cueViewTid")) {
        tab = textOf(*v);
    }
    const int n = rowCount();
    for (int i = from < 0 ? n - 1 : std::min(from, n) - 1; i >= 0; --i) {
        const QVariantMap r = cueRow(i);
        const QVariant en = r.value(QStringLiteral("en"));
        if ((QmlCall::isNone(en) || QmlCall::truthy(en)) &&
            textOf(r.value(QStringLiteral("tab"))) == tab)
            return i;
    }
    return -1;
}

int OnAirLogic::cueGoTarget() const
{
    if (isRow(m_progLayerCue)) {
        QString view;
        if (const auto v = QmlCall::call(cuelist(), "cueViewTid"))
            view = textOf(*v);
        if (tabOf(m_progLayerCue) == view)
            return cueNextOn(m_progLayerCue);
    }
    return cueNextOn(-1);
}

QVariantList OnAirLogic::cueTargets(int i) const
{
    const QVariantList sel = QmlCall::list(QmlCall::get(cuelist(), "cueMultiSel"));
    QList<int> rows;
    bool inSel = false;
    for (const QVariant &v : sel) {
        const int r = intOr(v, -1);
        if (r == i)
            inSel = true;
        if (isRow(r) && !rows.contains(r))
            rows.append(r);
    }
    QVariantList out;
    if (sel.size() > 1 && inSel) {
        std::sort(rows.begin(), rows.end());
        for (int r : rows)
            out.append(r);
    } else if (isRow(i)) {
        out.append(i);
    }
    return out;
}

double OnAirLogic::deckAudioGain(int d) const
{
    if (!m_transitioning)
        return 1.0;
    const QVariant mixV = QmlCall::get(m_win, "audioXfMix");
    const bool mix = QmlCall::isNone(mixV) || QmlCall::truthy(mixV);
    if (d == m_incoming)
        return mix ? m_xfade : 1.0;
    return mix ? 1.0 - m_xfade : 0.0;
}

bool OnAirLogic::tcTransportLock() const
{
    // Timecode never holds the transport: GO, BACK and PAUSE stay with the operator.
    return false;
}

void OnAirLogic::goManual(int i)
{
    if (tcTransportLock() || !isRow(i))
        return;
    QObject *ctl = winObj("showctl");
    if (ctl && ctl->metaObject()->indexOfSignal("transportFlash(QString)") >= 0) {
        const QString act = i < m_progLayerCue ? QStringLiteral("back") : QStringLiteral("go");
        QMetaObject::invokeMethod(ctl, "transportFlash", Q_ARG(QString, act));
    }
    QObject *t = winObj("tcs");
    const auto mode = QmlCall::call(t, "tcMode");
    if (mode && intOr(*mode, 0) == 1 && !QmlCall::truthy(QmlCall::get(t, "clockRun")) &&
        numberOr(QmlCall::get(t, "showClock"), 0) == 0) {
        QmlCall::set(t, "clockRun", true);
        logShow(QStringLiteral("CLOCK"), QStringLiteral("show clock started by the first GO"));
    }
    goCueLive(i);
}

void OnAirLogic::goCueLive(int i, const QVariant &startPos)
{
    if (!isRow(i))
        return;
    const QVariantMap row = cueRow(i);
    QString num = QString::number(i + 1);
    if (const auto n = QmlCall::call(winObj("fmt"), "cueNumPad", {i}))
        num = n->toString();
    logShow(QStringLiteral("GO"), QStringLiteral("cue ") + num + QStringLiteral("  \"") +
                                      textOf(row.value(QStringLiteral("name"))) +
                                      QStringLiteral("\""));
    const bool wasMuted = QmlCall::truthy(QmlCall::get(m_cue, "airMuted"));
    QmlCall::set(m_cue, "airMuted", false);
    QmlCall::call(winObj("midi"), "liveClear");
    qInfo().noquote() << QStringLiteral("[go] GO cue ") + QString::number(i);
    const bool wasProgram = !editMode();

    // The outgoing deck keeps exactly what the editor showed while it was bound to it.
    if (isDeck(m_progLive)) {
        setDeckL(m_progLive, editorLayers());
        setProgLive(-1);
    }
    m_xfadeTimer->stop();
    m_xfadeDelayTimer->stop();
    if (m_transitioning)
        finishTransition();
    const int d = 1 - m_live;
    QmlCall::call(winObj("showctl"), "stopAllRelease", {QStringLiteral("GO")});

    const double start = numberOr(startPos, 0);
    const bool hasStart = start > 0.02;
    double armAt = 0;
    QObject *net = winObj("net");
    if (QmlCall::truthy(QmlCall::get(net, "netFollowGoing"))) {
        armAt = numberOr(QmlCall::get(net, "netFollowArmAt"), 0);
    } else if (!hasStart && !m_goAutoNext && !QmlCall::truthy(tcs("chase")) &&
               !QmlCall::truthy(tcs("tcChase"))) {
        const auto wanted = QmlCall::call(net, "netSyncStartWanted");
        if (wanted && QmlCall::truthy(*wanted))
            armAt = sink().steadyNowMs() + numberOr(QmlCall::get(net, "netSyncStartMs"), 120);
    }
    QmlCall::set(net, "netGoArmAt", armAt);

    loadDeck(d, i);
    setIncoming(d);
    setProgLayerCue(i);
    setAirGen(m_airGen + 1);
    if (engineThread())
        sink().setDeckStartAt(deckKey(d), armAt);
    const double armDelay = armAt > 0 ? std::max(0.0, armAt - sink().steadyNowMs()) : 0.0;
    if (hasStart) {
        setDeckPh(d, std::min(start, m_deck[d].len));
        bumpDeckEpoch(d);
    }

    const int transition = intOr(row.value(QStringLiteral("transition")), 0);
    if (transition == 0) {
        const int old = m_live;
        setLive(d);
        setTransitioning(false);
        stopDeck(old);
        if (wasProgram)
            enterProgram();
    } else {
        if (wasMuted)
            QmlCall::set(m_cue, "mirrorHold", true);
        setTransKind(transition);
        setTransSoft(numberOr(row.value(QStringLiteral("wipeSoft")), 8) / 100.0);
        setTransitioning(true);
        setXfade(0);
        m_xfadeDurationMs =
            OnAirRules::xfadeDurationMs(numberOr(row.value(QStringLiteral("transDur")), 0));
        emit transitionChanged();
        if (armDelay > 5) {
            m_xfadeDelayTimer->setInterval(static_cast<int>(std::lround(armDelay)));
            m_xfadeDelayTimer->restart();
        } else {
            startXfade();
        }
        if (wasProgram)
            enterProgram();
    }
    bumpProgRev();
    pushAirNow();
}

void OnAirLogic::pushAirNow() const
{
    // The window's pump hands the decks to the compositor once per frame period; a GO hands them
    // over at once instead of waiting up to one period for the next pump tick.
    if (engineThread())
        QmlCall::call(m_win, "pumpOnce");
}

void OnAirLogic::loadDeck(int d, int cueIdx)
{
    if (!isDeck(d) || !isRow(cueIdx))
        return;
    const QVariantMap row = cueRow(cueIdx);
    QVariantList layers = parseList(row.value(QStringLiteral("snap"))).value_or(QVariantList());
    if (editMode() && cueIdx == intOr(QmlCall::get(cuelist(), "curCue"), -1)) {
        layers = editorLayers();
        QString line = QStringLiteral("[edit] GO of cue ") + cueLabel(cueIdx) +
                       QStringLiteral(" open in EDIT: its EDIT version goes on air");
        if (QmlCall::truthy(QmlCall::get(cuelist(), "cueDirty")))
            line += QStringLiteral(" (unsaved - nodes play the saved one)");
        qInfo().noquote() << line;
    }
    setDeckL(d, layers);
    const double dur = numberOr(row.value(QStringLiteral("dur")), 0);
    setDeckLen(d, dur > 0 ? dur : 30);
    setDeckOnEnd(d, intOr(row.value(QStringLiteral("onEnd")), 1));
    setDeckNextCue(d, intOr(row.value(QStringLiteral("nextCue")), -1));
    setDeckPh(d, 0);
    setDeckPlay(d, true);
    setDeckWall(d, 0);
    bumpDeckEpoch(d);
    QmlCall::call(m_win, "airFilesRebase");
    bumpProgRev();
}

void OnAirLogic::stopDeck(int d)
{
    if (!isDeck(d))
        return;
    setDeckL(d, {});
    setDeckPlay(d, false);
    bumpProgRev();
}

void OnAirLogic::finishTransition()
{
    // Only a running transition has an incoming deck; finishing none would stop the air.
    if (!m_transitioning)
        return;
    m_xfadeTimer->stop();
    m_xfadeDelayTimer->stop();
    QElapsedTimer total;
    total.start();
    const int old = m_live;
    setLive(m_incoming);
    setTransitioning(false);
    QElapsedTimer part;
    part.start();
    stopDeck(old);
    const double stopMs = part.nsecsElapsed() / 1e6;
    part.restart();
    QmlCall::set(m_cue, "mirrorHold", false);
    const double programMs = part.nsecsElapsed() / 1e6;
    if (QmlCall::truthy(QmlCall::get(winObj("config"), "diagLog")))
        qInfo().noquote() << QStringLiteral(
                                 "[go] finishTransition %1ms (stopDeck %2 · enterProgram %3)")
                                 .arg(total.nsecsElapsed() / 1e6, 0, 'f', 1)
                                 .arg(stopMs, 0, 'f', 1)
                                 .arg(programMs, 0, 'f', 1);
}

void OnAirLogic::bumpDeckEpoch(int d)
{
    if (isDeck(d))
        setDeckEpoch(d, m_deck[d].epoch + 1);
}

void OnAirLogic::startXfade()
{
    // A transition ended meanwhile (stop-all, TAKE) leaves nothing to move.
    if (!m_transitioning)
        return;
    m_xfadeLastMs = nowMs();
    m_xfadeTimer->start();
}

void OnAirLogic::xfadeTick()
{
    if (!m_transitioning) {
        m_xfadeTimer->stop();
        return;
    }
    const double now = nowMs();
    double dt = (now - m_xfadeLastMs) / 1000.0;
    m_xfadeLastMs = now;
    if (dt > OnAirRules::stallSec)
        dt = OnAirRules::xfadeIntervalSec;
    double next = 0;
    const auto viaShowctl = QmlCall::call(winObj("showctl"), "xfadeStep",
                                          {m_xfade, dt, m_xfadeDurationMs / 1000.0, showSpeed()});
    if (viaShowctl && std::isfinite(numberOr(*viaShowctl, std::nan(""))))
        next = viaShowctl->toDouble();
    else
        next = OnAirRules::xfadeStep(m_xfade, dt, m_xfadeDurationMs / 1000.0, showSpeed());
    setXfade(next);
    if (m_xfade >= 1) {
        m_xfadeTimer->stop();
        finishTransition();
    }
}

void OnAirLogic::toggleDeckPause()
{
    if (tcTransportLock())
        return;
    const int d = airDeck();
    if (!isDeck(d))
        return;
    Deck &k = m_deck[d];
    // The engine's position counts only for the command it is running.
    if (engineThread() && k.play && sink().deckEpoch(deckKey(d)) == k.epoch) {
        const double p = sink().deckPos(deckKey(d));
        if (p >= 0)
            setDeckPh(d, p);
    }
    setDeckPlay(d, !k.play);
    bumpDeckEpoch(d);
    bumpProgRev();
}

void OnAirLogic::stopAtEnd(int d, bool still)
{
    setDeckPh(d, OnAirRules::parkedPlayhead(still, m_deck[d].len, fpsDt()));
    setDeckPlay(d, false);
    bumpDeckEpoch(d);
    bumpProgRev();
}

void OnAirLogic::advanceDeck(int d)
{
    if (!isDeck(d))
        return;
    Deck &k = m_deck[d];
    if (!k.play) {
        setDeckWall(d, 0);
        return;
    }
    const double frame = fpsDt();
    const double now = nowMs();
    const double dt = OnAirRules::stepSeconds(k.wall, now, frame);
    setDeckWall(d, now);
    double ph = k.ph + dt * showSpeed();
    if (engineThread() && sink().deckEpoch(deckKey(d)) == k.epoch) {
        const double p = sink().deckPos(deckKey(d));
        if (p >= 0)
            ph = p;
    }
    setDeckPh(d, OnAirRules::shownPlayhead(k.onEnd, k.len, ph, frame));
    if (m_transitioning)
        return;
    if (d != m_live) {
        if (ph >= k.len)
            stopAtEnd(d, k.onEnd != 2);
        return;
    }
    switch (k.onEnd) {
    case 1:
        if (ph >= k.len) {
            setDeckPh(d, 0);
            bumpDeckEpoch(d);
        }
        break;
    case 3:
    case 4: {
        int target = k.onEnd == 3 ? cueNextOn(m_progLayerCue) : k.nextCue;
        if (!isRow(target))
            target = -1;
        double preroll = 0;
        if (target >= 0) {
            const QVariantMap t = cueRow(target);
            // The transition's real length (a transDur of 0 runs 1 s), so it ends with the cue.
            if (intOr(t.value(QStringLiteral("transition")), 0) != 0)
                preroll =
                    OnAirRules::xfadeDurationMs(numberOr(t.value(QStringLiteral("transDur")), 0)) /
                    1000.0;
        }
        if (ph >= k.len - preroll) {
            if (target >= 0) {
                setGoAutoNext(true);
                goCueLive(target);
                setGoAutoNext(false);
            } else {
                stopAtEnd(d, true);
            }
        }
        break;
    }
    default:
        if (ph >= k.len)
            stopAtEnd(d, k.onEnd != 2);
        break;
    }
}

void OnAirLogic::tcFollow(double clock, bool advancing)
{
    QObject *t = winObj("tcs");
    QObject *cl = cuelist();
    const int n = rowCount();
    QList<OnAirRules::ChaseRow> rows;
    rows.reserve(n);
    QHash<QString, bool> tcOn;
    for (int i = 0; i < n; ++i) {
        const QVariantMap r = cueRow(i);
        const QString tab = textOf(r.value(QStringLiteral("tab")));
        if (!tcOn.contains(tab)) {
            const auto on = QmlCall::call(cl, "cueTidTcOn", {tab});
            tcOn.insert(tab, on && QmlCall::truthy(*on));
        }
        const QVariant en = r.value(QStringLiteral("en"));
        rows.append({QmlCall::isNone(en) || QmlCall::truthy(en), tcOn.value(tab),
                     numberOr(r.value(QStringLiteral("timecode")), 0)});
    }
    const int target = OnAirRules::chaseTarget(rows, clock, m_progLayerCue);

    double dur = 30;
    int oe = 1;
    double off = 0;
    bool inWin = false;
    QVariantMap trow;
    if (target >= 0) {
        trow = cueRow(target);
        const double d = numberOr(trow.value(QStringLiteral("dur")), 0);
        dur = d > 0 ? d : 30;
        oe = intOr(trow.value(QStringLiteral("onEnd")), 1);
        off = clock - numberOr(trow.value(QStringLiteral("timecode")), 0);
        inWin = oe == 1 || off < dur;
    }
    // The last step's state lives on the timecode logic; without one it is kept here, so a
    // missing member never makes every step fire.
    if (QmlCall::has(t, "chaseLastTarget")) {
        const QVariant lastV = QmlCall::get(t, "chaseLastTarget");
        m_chaseLastTarget = QmlCall::isNone(lastV) ? -2 : intOr(lastV, -2);
    }
    if (QmlCall::has(t, "chaseLastInWin"))
        m_chaseLastInWin = QmlCall::truthy(QmlCall::get(t, "chaseLastInWin"));
    if (QmlCall::has(t, "chasePrevAdv"))
        m_chasePrevAdv = QmlCall::truthy(QmlCall::get(t, "chasePrevAdv"));
    const bool fire = target != m_chaseLastTarget || (inWin && !m_chaseLastInWin);
    const bool resumed = advancing && !m_chasePrevAdv;
    m_chaseLastTarget = target;
    m_chaseLastInWin = inWin;
    m_chasePrevAdv = advancing;
    QmlCall::set(t, "chaseLastTarget", target);
    QmlCall::set(t, "chaseLastInWin", inWin);
    QmlCall::set(t, "chasePrevAdv", advancing);

    if (!advancing) {
        const QVariant modeV = tcs("tcStopMode");
        const int stopMode = QmlCall::isNone(modeV) ? 1 : intOr(modeV, 1);
        Deck &k = m_deck[m_live];
        if (stopMode == 0 && k.play) {
            if (engineThread() && sink().deckEpoch(deckKey(m_live)) == k.epoch) {
                const double p = sink().deckPos(deckKey(m_live));
                if (p >= 0)
                    setDeckPh(m_live, p);
            }
            setDeckPlay(m_live, false);
            bumpDeckEpoch(m_live);
            bumpProgRev();
        }
        return;
    }
    if (target < 0)
        return;
    const bool loops = oe == 1;
    const double wantPos = loops ? std::fmod(off, dur) : off;
    if (fire && inWin) {
        goCueLive(target, wantPos);
        return;
    }
    if (m_transitioning || !inWin)
        return;
    if (m_progLayerCue != target) {
        int followOn = -1;
        if (oe == 3)
            followOn = cueNextOn(target);
        else if (oe == 4)
            followOn = intOr(trow.value(QStringLiteral("nextCue")), -1);
        const bool followedOn = m_progLayerCue >= 0 && m_progLayerCue == followOn;
        if (!followedOn || resumed)
            goCueLive(target, wantPos);
        return;
    }
    Deck &k = m_deck[m_live];
    const double err = loops ? OnAirRules::loopError(wantPos, k.ph, dur) : std::abs(wantPos - k.ph);
    if (!k.play || err > 0.25) {
        setDeckPh(m_live, wantPos);
        setDeckPlay(m_live, true);
        bumpDeckEpoch(m_live);
        bumpProgRev();
    }
}

bool OnAirLogic::airReloadFromCue()
{
    if (!isRow(m_progLayerCue))
        return false;
    const QVariantMap row = cueRow(m_progLayerCue);
    const auto layers = parseList(row.value(QStringLiteral("snap")));
    if (!layers)
        return false;
    const int d = airDeck();
    setDeckL(d, *layers);
    const double dur = numberOr(row.value(QStringLiteral("dur")), 0);
    setDeckLen(d, dur > 0 ? dur : 30);
    setDeckOnEnd(d, intOr(row.value(QStringLiteral("onEnd")), 1));
    setDeckNextCue(d, intOr(row.value(QStringLiteral("nextCue")), -1));
    if (!editMode())
        enterProgram();
    bumpProgRev();
    qInfo().noquote() << QStringLiteral("[sync] the cue on air (") + cueLabel(m_progLayerCue) +
                             QStringLiteral(") changed on the master - its new content is on air "
                                            "here, without a GO");
    return true;
}

void OnAirLogic::cueSetSkip(int i)
{
    const QVariantList targets = cueTargets(i);
    if (targets.isEmpty())
        return;
    QmlCall::call(QmlCall::object(m_cue, "history"), "pushCueHistory");
    const QVariant firstEn = cueRow(targets.first().toInt()).value(QStringLiteral("en"));
    const bool on = !(QmlCall::isNone(firstEn) || QmlCall::truthy(firstEn));
    for (const QVariant &t : targets)
        QmlCall::setField(m_layerCues, t.toInt(), QStringLiteral("en"), on);
    QmlCall::bump(cuelist(), "cueRowRev");
    schedulePrecache();
    qInfo().noquote() << QStringLiteral("[cue] ") +
                             (on ? QStringLiteral("included") : QStringLiteral("skipped")) +
                             QStringLiteral(" %1 cue(s)").arg(targets.size());
}

void OnAirLogic::cueSetColour(int i, const QVariant &c)
{
    const QVariantList targets = cueTargets(i);
    if (targets.isEmpty())
        return;
    QmlCall::call(QmlCall::object(m_cue, "history"), "pushCueHistory");
    for (const QVariant &t : targets)
        QmlCall::setField(m_layerCues, t.toInt(), QStringLiteral("col"), QmlCall::plain(c));
    QmlCall::bump(cuelist(), "cueRowRev");
}

void OnAirLogic::schedulePrecache()
{
    m_precacheTimer->restart();
}

void OnAirLogic::pushGoPrecache()
{
    int go = -1;
    int end = -1;
    if (m_progLayerCue >= 0) {
        go = cueGoTarget();
        const Deck &k = m_deck[m_live];
        if (k.onEnd == 3)
            end = cueNextOn(m_progLayerCue);
        else if (k.onEnd == 4 && isRow(k.nextCue))
            end = k.nextCue;
    }
    if (end == go)
        end = -1;
    if (m_precache[0] != go || m_precache[1] != end) {
        m_precache[0] = go;
        m_precache[1] = end;
        emit precacheCuesChanged();
    }
    if (!engineThread())
        return;
    const QString key = deckKey(1 - m_live);
    const int targets[2] = {go, end};
    for (int slot = 0; slot < 2; ++slot) {
        QList<double> packed;
        QStringList srcs;
        if (isRow(targets[slot])) {
            const auto layers = parseList(cueRow(targets[slot]).value(QStringLiteral("snap")));
            if (layers && !layers->isEmpty()) {
                const QVariantMap comp = DeckPacking::compositeLayers(*layers, 0, 1.0);
                for (const QVariant &v : comp.value(QStringLiteral("p")).toList())
                    packed.append(v.toDouble());
                srcs = comp.value(QStringLiteral("s")).toStringList();
            }
        }
        sink().setPrewarm(slot, key, packed, srcs);
    }
}

QVariantMap OnAirLogic::compositeLayers(const QVariant &layers, double ph,
                                        const QVariant &master) const
{
    const double m = QmlCall::isNone(master) ? videoMaster() : numberOr(master, 1.0);
    return DeckPacking::compositeLayers(QmlCall::list(layers), ph, m);
}

QVariantList OnAirLogic::layersAsArray() const
{
    QVariantList out;
    const int n = QmlCall::rowCount(m_layersModel);
    out.reserve(n);
    for (int i = 0; i < n; ++i)
        out.append(QmlCall::row(m_layersModel, i));
    return out;
}

QVariantMap OnAirLogic::deckComp(int d) const
{
    if (engineThread())
        return emptyComp();
    const int mirror = intOr(QmlCall::get(m_cue, "mirrorDeck"), -1);
    const QVariantList layers = mirror == d ? layersAsArray() : m_deck[d].layers;
    return DeckPacking::compositeLayers(layers, m_deck[d].ph, videoMaster());
}

QVariantMap OnAirLogic::editComp() const
{
    return DeckPacking::compositeLayers(layersAsArray(),
                                        numberOr(QmlCall::get(m_cue, "playhead"), 0), 1.0);
}

bool OnAirLogic::enterProgram(bool noAsk)
{
    if (editMode() && !noAsk) {
        const auto unsaved = QmlCall::call(m_cue, "editUnsaved");
        if (unsaved && QmlCall::truthy(*unsaved)) {
            // The question runs the switch again, without asking, once it is answered.
            QVariant followUp;
            if (QJSEngine *eng = qjsEngine(this)) {
                QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
                QJSValue make = eng->evaluate(
                    QStringLiteral("(function(o) { return function() { o.enterProgram(true) } })"));
                followUp = QVariant::fromValue(make.call({eng->newQObject(this)}));
            }
            QmlCall::call(winObj("project"), "tlAskArm", {QStringLiteral("editleave"), followUp});
            return false;
        }
    }
    RaisedCounter quiet(winObj("project"), "docQuiet");
    enterProgramNow();
    return true;
}

void OnAirLogic::enterProgramNow()
{
    const bool wasEdit = editMode();
    const int d = airDeck();
    const QVariantList list = isDeck(d) ? m_deck[d].layers : QVariantList();
    QObject *cl = cuelist();
    QObject *tl = tline();
    if (!list.isEmpty()) {
        const bool keepSel =
            m_progLayerCue >= 0 && m_progLayerCue == intOr(QmlCall::get(cl, "curCue"), -1);
        loadArrayIntoLayers(list, keepSel);
        setProgLive(d);
        if (isRow(m_progLayerCue)) {
            QmlCall::set(cl, "curCue", m_progLayerCue);
            const QVariant markers = cueRow(m_progLayerCue).value(QStringLiteral("markers"));
            QmlCall::set(tl, "tlMarkers", parseList(markers).value_or(QVariantList()));
            QmlCall::bump(tl, "mkRev");
        }
    } else {
        setProgLive(-1);
        if (wasEdit) {
            QmlCall::set(m_cue, "editMode", false);
            QmlCall::call(cl, "newCue");
            QmlCall::bump(QmlCall::object(m_cue, "effects"), "fxStructRev");
        }
    }
    QmlCall::set(m_cue, "editMode", false);
    QObject *hist = QmlCall::object(m_cue, "history");
    QmlCall::set(hist, "undoStack", QStringList());
    QmlCall::set(hist, "redoStack", QStringList());
    QmlCall::call(hist, "histSync");
}

bool OnAirLogic::exitProgram()
{
    if (editMode())
        return true;
    if (const auto why = QmlCall::call(m_editRules, "whyNot", {-1})) {
        const QString reason = textOf(*why);
        if (!reason.isEmpty()) {
            refuse(reason);
            return false;
        }
    }
    if (isDeck(m_progLive)) {
        setDeckL(m_progLive, editorLayers());
        setProgLive(-1);
        bumpProgRev();
    }
    QmlCall::set(m_cue, "editMode", true);
    if (!editStashRestore()) {
        QmlCall::call(cuelist(), "newCue");
        QmlCall::bump(QmlCall::object(m_cue, "effects"), "fxStructRev");
    }
    QObject *hist = QmlCall::object(m_cue, "history");
    QmlCall::set(hist, "undoStack", QStringList());
    QmlCall::set(hist, "redoStack", QStringList());
    QmlCall::call(hist, "histSync");
    const int cur = intOr(QmlCall::get(cuelist(), "curCue"), -1);
    qInfo().noquote() << QStringLiteral("[edit] EDIT: ") +
                             (isRow(cur) ? QStringLiteral("cue ") + cueLabel(cur)
                                         : QStringLiteral("empty sandbox")) +
                             QStringLiteral(" - the air keeps playing");
    return true;
}

void OnAirLogic::takeToProgram()
{
    if (editMode()) {
        refuse(QStringLiteral("TAKE works in PROGRAM - in EDIT the air is not touched. GO the "
                              "cue, or go back to PROGRAM"));
        return;
    }
    QmlCall::set(m_cue, "airMuted", false);
    QmlCall::set(m_cue, "mirrorHold", false);
    const int d = 1 - m_live;
    const double len = viewLen();
    setDeckL(d, editorLayers());
    setDeckLen(d, len);
    setDeckOnEnd(d, 1);
    setDeckPh(d, numberOr(QmlCall::get(m_cue, "playhead"), 0));
    setDeckPlay(d, QmlCall::truthy(QmlCall::get(m_cue, "playing")));
    bumpDeckEpoch(d);
    m_xfadeTimer->stop();
    m_xfadeDelayTimer->stop();
    setIncoming(d);
    const int old = m_live;
    setLive(d);
    setTransitioning(false);
    stopDeck(old);
    setProgLayerCue(-1);
    setAirGen(m_airGen + 1);
    setProgLive(d);
    bumpProgRev();
    pushAirNow();
}

void OnAirLogic::editStashKeep()
{
    const auto unsaved = QmlCall::call(m_cue, "editUnsaved");
    if (!unsaved || !QmlCall::truthy(*unsaved)) {
        QmlCall::set(m_cue, "editStash", QVariant::fromValue(nullptr));
        return;
    }
    QObject *cl = cuelist();
    const int cur = intOr(QmlCall::get(cl, "curCue"), -1);
    const QString cid = isRow(cur) ? textOf(cueRow(cur).value(QStringLiteral("cid"))) : QString();
    const auto snap = QmlCall::call(cl, "snapshotLayers");
    QVariantMap rec{
        {QStringLiteral("cid"), cid},
        {QStringLiteral("snap"), snap ? textOf(*snap) : QStringLiteral("[]")},
        {QStringLiteral("markers"), QmlCall::json(QmlCall::get(tline(), "tlMarkers"))},
        {QStringLiteral("dur"), numberOr(QmlCall::get(m_cue, "tlDuration"), 30)},
    };
    QmlCall::set(m_cue, "editStash", rec);
    qInfo().noquote() << QStringLiteral(
        "[edit] SHOW MODE: unsaved EDIT work is kept - the next EDIT brings it back");
}

bool OnAirLogic::editStashRestore()
{
    const QVariant recV = QmlCall::plain(QmlCall::get(m_cue, "editStash"));
    QmlCall::set(m_cue, "editStash", QVariant::fromValue(nullptr));
    if (QmlCall::isNone(recV) || recV.typeId() != QMetaType::QVariantMap)
        return false;
    const QVariantMap rec = recV.toMap();
    QObject *cl = cuelist();
    QObject *tl = tline();
    const QString cid = textOf(rec.value(QStringLiteral("cid")));
    int ci = -1;
    if (!cid.isEmpty()) {
        if (const auto found = QmlCall::call(cl, "cueById", {cid}))
            ci = intOr(*found, -1);
    }
    bool onAir = false;
    if (ci >= 0) {
        if (const auto r = QmlCall::call(m_editRules, "onAir", {ci}))
            onAir = QmlCall::truthy(*r);
        else
            onAir = ci == m_progLayerCue && !QmlCall::truthy(QmlCall::get(m_cue, "airMuted"));
    }
    if (onAir) {
        qInfo().noquote() << QStringLiteral(
            "[edit] kept EDIT work belongs to the cue on air - not reopened");
        return false;
    }
    const auto layers = parseList(rec.value(QStringLiteral("snap")));
    if (!layers)
        return false;
    QmlCall::call(cl, "applyLayersToModel", {*layers, false});
    QmlCall::set(cl, "curCue", ci);
    QmlCall::set(m_cue, "tlDuration", numberOr(rec.value(QStringLiteral("dur")), 30));
    QmlCall::set(m_cue, "tlDurationAuto", false);
    QmlCall::set(m_cue, "playhead", 0.0);
    QmlCall::set(tl, "tlMarkers",
                 parseList(rec.value(QStringLiteral("markers"))).value_or(QVariantList()));
    QmlCall::bump(tl, "mkRev");
    QmlCall::bump(tl, "layRev");
    QmlCall::bump(QmlCall::object(m_cue, "effects"), "fxStructRev");
    QmlCall::call(tl, "selectLayer", {0});
    qInfo().noquote() << QStringLiteral("[edit] EDIT work kept from SHOW MODE is back");
    return true;
}

void OnAirLogic::loadArrayIntoLayers(const QVariant &arr, bool keepSel)
{
    if (QmlCall::isNone(arr))
        return;
    QmlCall::call(cuelist(), "applyLayersToModel", {QmlCall::list(arr), keepSel});
}

bool OnAirLogic::viewPlaying() const
{
    if (editMode())
        return QmlCall::truthy(QmlCall::get(m_cue, "playing"));
    return airDeckPlaying();
}

void OnAirLogic::setViewPlaying(bool b)
{
    if (editMode()) {
        QmlCall::set(m_cue, "playing", b);
        return;
    }
    if (b)
        QmlCall::set(m_cue, "airMuted", false);
    // No epoch: the compositor resumes from its own position.
    setDeckPlay(airDeck(), b);
    bumpProgRev();
}

double OnAirLogic::viewPh() const
{
    if (editMode())
        return numberOr(QmlCall::get(m_cue, "playhead"), 0);
    const int d = airDeck();
    return isDeck(d) ? m_deck[d].ph : 0;
}

void OnAirLogic::setViewPh(double v)
{
    if (!(v >= 0))
        v = 0;
    if (editMode()) {
        QmlCall::set(m_cue, "playhead", v);
        return;
    }
    const int d = airDeck();
    setDeckPh(d, v);
    bumpDeckEpoch(d);
    bumpProgRev();
}

double OnAirLogic::progViewLen() const
{
    if (m_progLayerCue < 0) {
        if (const auto mc = QmlCall::call(tline(), "mkAirCue")) {
            const int ci = intOr(*mc, -1);
            if (isRow(ci)) {
                const double dur = numberOr(cueRow(ci).value(QStringLiteral("dur")), 0);
                if (dur > 0)
                    return dur;
            }
        }
    }
    const int d = airDeck();
    return isDeck(d) ? m_deck[d].len : 30;
}

double OnAirLogic::viewLen() const
{
    if (editMode())
        return numberOr(QmlCall::get(m_cue, "tlDuration"), 30);
    return progViewLen();
}

void OnAirLogic::setViewLen(double v)
{
    if (!(v >= 1))
        v = 1;
    QObject *cl = cuelist();
    if (editMode()) {
        const int cur = intOr(QmlCall::get(cl, "curCue"), -1);
        if (isRow(cur)) {
            QmlCall::call(cl, "setCueDur", {cur, v});
            return;
        }
        QmlCall::set(m_cue, "tlDuration", v);
        QmlCall::set(m_cue, "tlDurationAuto", false);
        if (numberOr(QmlCall::get(m_cue, "playhead"), 0) > v)
            QmlCall::set(m_cue, "playhead", v);
        return;
    }
    if (const auto mc = QmlCall::call(tline(), "mkAirCue")) {
        const int ci = intOr(*mc, -1);
        if (isRow(ci)) {
            QmlCall::call(cl, "setCueDur", {ci, v});
            return;
        }
    }
    setDeckLen(m_transitioning ? m_incoming : m_live, v);
    bumpProgRev();
}

QVariantList OnAirLogic::viewMarkers() const
{
    QObject *tl = tline();
    if (editMode())
        return QmlCall::list(QmlCall::get(tl, "tlMarkers"));
    if (const auto mc = QmlCall::call(tl, "mkAirCue")) {
        const int ci = intOr(*mc, -1);
        if (isRow(ci)) {
            if (const auto m = QmlCall::call(tl, "mkOfCue", {ci}))
                return QmlCall::list(*m);
        }
    }
    return {};
}

void OnAirLogic::phViewTick(double ft)
{
    const double speed = editMode() ? 1.0 : showSpeed();
    const double before = m_phView.value;
    m_phView = OnAirRules::phViewStep(m_phView, viewPh(), viewPlaying(), ft, speed, fpsDt());
    if (m_phView.value != before)
        emit phViewChanged();
}

void OnAirLogic::airConsoleAct(const QString &act, const QVariant &arg, int type, double val)
{
    const double full = OnAirRules::consoleFullScale(type);
    const bool press = OnAirRules::consolePress(type, val);
    const int li = intOr(QmlCall::get(tline(), "selectedLayer"), -1);
    const int d = airDeck();
    const QVariantList layers = isDeck(d) ? m_deck[d].layers : QVariantList();
    const bool hasLayer = li >= 0 && li < layers.size();
    const QVariantMap layer = hasLayer ? layers[li].toMap() : QVariantMap();
    const QStringList parts = textOf(arg).split(QLatin1Char('|'));
    const auto num = [](const QString &t) {
        bool ok = false;
        const double n = t.trimmed().toDouble(&ok);
        return ok ? n : std::nan("");
    };
    const auto flagOn = [&](const char *key) {
        const QVariant v = layer.value(QLatin1String(key));
        return QmlCall::isNone(v) || QmlCall::truthy(v);
    };

    int actedLayer = li;
    bool changed = false;
    if (act == QLatin1String("layer.opsel")) {
        if (hasLayer)
            changed =
                airLayerPatch(li, {{QStringLiteral("op"), JsConvert::round(val / full * 100)}});
    } else if (act == QLatin1String("layer.volsel")) {
        if (hasLayer)
            changed = airLayerPatch(
                li, {{QStringLiteral("volume"), std::clamp(val / full * 1.5, 0.0, 1.5)}});
    } else if (act == QLatin1String("layer.tf")) {
        if (hasLayer && parts.size() == 3) {
            const QString field = parts[0].trimmed();
            const double v = num(parts[1]) + val / full * (num(parts[2]) - num(parts[1]));
            if (std::isfinite(v)) {
                const QString name = field == QLatin1String("ax")   ? QStringLiteral("anchorX")
                                     : field == QLatin1String("ay") ? QStringLiteral("anchorY")
                                                                    : field;
                QVariantMap patch{{name, v}};
                if ((name == QLatin1String("sx") || name == QLatin1String("sy")) &&
                    QmlCall::truthy(layer.value(QStringLiteral("link"))))
                    patch.insert(name == QLatin1String("sx") ? QStringLiteral("sy")
                                                             : QStringLiteral("sx"),
                                 v);
                changed = airLayerPatch(li, patch);
            }
        }
    } else if (act == QLatin1String("fx.param")) {
        if (parts.size() == 5) {
            const double l = num(parts[0]);
            const double f = num(parts[1]);
            const double v = num(parts[3]) + val / full * (num(parts[4]) - num(parts[3]));
            if (std::isfinite(l) && std::isfinite(f) && std::isfinite(v)) {
                actedLayer = static_cast<int>(l);
                changed = airLayerPatch(actedLayer, {{QStringLiteral("v"), v}}, static_cast<int>(f),
                                        parts[2].trimmed());
            }
        }
    } else if (act == QLatin1String("fx.on")) {
        if (press && parts.size() == 2) {
            const double l = num(parts[0]);
            const double f = num(parts[1]);
            if (std::isfinite(l) && std::isfinite(f)) {
                actedLayer = static_cast<int>(l);
                changed = airLayerPatch(actedLayer, {}, static_cast<int>(f),
                                        QVariant::fromValue(nullptr));
            }
        }
    } else if (act == QLatin1String("layer.vis")) {
        if (press && hasLayer)
            changed = airLayerPatch(li, {{QStringLiteral("vis"), !flagOn("vis")}});
    } else if (act == QLatin1String("layer.solo")) {
        if (press && hasLayer)
            changed = airLayerPatch(li, {{QStringLiteral("lsolo"),
                                          !QmlCall::truthy(layer.value(QStringLiteral("lsolo")))}});
    } else if (act == QLatin1String("layer.mute")) {
        if (press && hasLayer)
            changed = airLayerPatch(li, {{QStringLiteral("audioOn"), !flagOn("audioOn")}});
    } else if (press && hasLayer) {
        refuse(
            QStringLiteral("This console button works in PROGRAM (in EDIT the console drives "
                           "the air: opacity, volume, transform, effects, visible, solo, mute)"));
    }
    if (changed)
        qInfo().noquote() << QStringLiteral("[edit] console ") + act +
                                 QStringLiteral(" -> the air (layer %1), the EDIT sandbox is "
                                                "untouched")
                                     .arg(actedLayer + 1);
}

bool OnAirLogic::airLayerPatch(int li, const QVariantMap &patch, const QVariant &fxIdx,
                               const QVariant &fxKey)
{
    const int d = airDeck();
    if (!isDeck(d))
        return false;
    // The change is made on a copy that then replaces the list, so it reaches the compositor.
    QVariantList layers = m_deck[d].layers;
    if (li < 0 || li >= layers.size())
        return false;
    QVariantMap layer = layers[li].toMap();
    QVariantList clips = parseList(layer.value(QStringLiteral("clips"))).value_or(QVariantList());
    const bool hasClips = !clips.isEmpty();
    int ci = 0;
    if (hasClips) {
        const double ph = m_deck[d].ph;
        for (int i = 0; i < clips.size(); ++i) {
            const QVariantMap c = clips[i].toMap();
            const double start = numberOr(c.value(QStringLiteral("start")), 0);
            const double len = numberOr(c.value(QStringLiteral("len")), 0);
            if (start <= ph && ph < start + len) {
                ci = i;
                break;
            }
        }
    }
    QVariantMap clip = hasClips ? clips[ci].toMap() : QVariantMap();

    const bool fxPatch = fxIdx.isValid() && !QmlCall::isNone(fxIdx);
    if (!fxPatch) {
        for (auto it = patch.cbegin(); it != patch.cend(); ++it) {
            const QVariant v = QmlCall::plain(it.value());
            // Visibility and solo belong to the layer: a clip's copy would not be drawn.
            if (layerOnlyField(it.key())) {
                layer.insert(it.key(), v);
                continue;
            }
            if (hasClips)
                clip.insert(it.key(), v);
            if (!hasClips || ci == 0)
                layer.insert(it.key(), v);
        }
    } else {
        QVariantMap &holder = hasClips ? clip : layer;
        QVariantList fx = parseList(holder.value(QStringLiteral("fx"))).value_or(QVariantList());
        const int fi = intOr(fxIdx, -1);
        if (fi < 0 || fi >= fx.size())
            return false;
        QVariantMap effect = fx[fi].toMap();
        if (QmlCall::isNone(fxKey)) {
            const QVariant on = effect.value(QStringLiteral("on"));
            effect.insert(QStringLiteral("on"), !(QmlCall::isNone(on) || QmlCall::truthy(on)));
        } else {
            QVariantMap params = effect.value(QStringLiteral("params")).toMap();
            const QString key = textOf(fxKey);
            if (!params.contains(key))
                return false;
            QVariantMap param = params.value(key).toMap();
            param.insert(QStringLiteral("v"), QmlCall::plain(patch.value(QStringLiteral("v"))));
            params.insert(key, param);
            effect.insert(QStringLiteral("params"), params);
        }
        fx[fi] = effect;
        const QString text = QmlCall::json(QVariant(fx));
        holder.insert(QStringLiteral("fx"), text);
        if (hasClips && ci == 0)
            layer.insert(QStringLiteral("fx"), text);
    }
    if (hasClips) {
        clips[ci] = clip;
        layer.insert(QStringLiteral("clips"), QmlCall::json(QVariant(clips)));
    }
    layers[li] = layer;
    setDeckL(d, layers);
    bumpProgRev();
    return true;
}

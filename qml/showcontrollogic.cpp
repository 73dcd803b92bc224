#include "qml/showcontrollogic.h"

#include "qml/jsconvert.h"
#include "qml/masterlaw.h"
#include "qml/qmlcall.h"
#include "qml/steptimer.h"

#include <QAbstractItemModel>
#include <QJSEngine>
#include <QJSValue>
#include <QMetaMethod>
#include <QMetaProperty>

#include <algorithm>
#include <cmath>

ZM_QML_TYPE(ShowControlLogic);

namespace
{

constexpr int limLogMs = 600;

QString pct(double v)
{
    return QString::number(qint64(JsConvert::round(v * 100)));
}

bool isObject(const QVariant &v)
{
    const QVariant p = QmlCall::plain(v);
    return p.typeId() == QMetaType::QVariantMap;
}

QVariantMap asMap(const QVariant &v)
{
    return QmlCall::plain(v).toMap();
}

// A routed source that feeds an output: anything but nothing and black.
bool routes(const QVariant &src)
{
    const QString s = QmlCall::isNone(src) ? QString() : src.toString();
    return !s.isEmpty() && s != QLatin1String("black");
}

bool flag(const QObject *obj, const char *name)
{
    return QmlCall::truthy(QmlCall::get(obj, name));
}

} // namespace

ShowControlLogic::ShowControlLogic(QObject *parent)
    : QObject(parent), m_limLogTimer(new StepTimer(limLogMs, StepTimer::Shot::Single, this))
{
    connect(m_limLogTimer, &StepTimer::triggered, this, &ShowControlLogic::logLimits);
}

ShowControlLogic::~ShowControlLogic()
{
    disconnect(m_routerLink);
}

void ShowControlLogic::setWin(QObject *w)
{
    if (m_win == w)
        return;
    m_win = w;
    rewire();
    emit ownersChanged();
}

void ShowControlLogic::setCue(QObject *c)
{
    if (m_cue == c)
        return;
    m_cue = c;
    rewire();
    emit ownersChanged();
}

void ShowControlLogic::setOutDisplays(QObject *m)
{
    if (m_outDisplays == m)
        return;
    m_outDisplays = m;
    rewire();
    emit ownersChanged();
}

void ShowControlLogic::setOutSlices(QObject *m)
{
    if (m_outSlices == m)
        return;
    m_outSlices = m;
    rewire();
    emit ownersChanged();
}

void ShowControlLogic::setService(const QString &name, QObject *svc)
{
    m_services.insert(name, svc);
    if (name == QLatin1String("MidiRouter"))
        connectRouter();
}

void ShowControlLogic::useClock(StepClock *clock)
{
    m_limLogTimer->useClock(clock);
}

void ShowControlLogic::componentComplete()
{
    connectRouter();
    refreshLiveRoutes();
}

QObject *ShowControlLogic::service(const QString &name) const
{
    const auto given = m_services.find(name);
    if (given != m_services.end())
        return given->data();
    return QmlCall::service(this, name);
}

QObject *ShowControlLogic::winPart(const char *name) const
{
    return QmlCall::object(m_win, name);
}

QObject *ShowControlLogic::cuePart(const char *name) const
{
    return QmlCall::object(m_cue, name);
}

QObject *ShowControlLogic::tcs() const
{
    return m_tcsLogic ? m_tcsLogic : winPart("tcs");
}

void ShowControlLogic::logShow(const QString &what, const QString &detail)
{
    QmlCall::call(m_win, "logShowEvent", {what, detail});
}

// MSC reaches this object queued from the router's thread; a router that lands later is picked
// up when it is handed in or when the document completes.
void ShowControlLogic::connectRouter()
{
    disconnect(m_routerLink);
    QObject *router = service(QStringLiteral("MidiRouter"));
    if (!router)
        return;
    const QMetaObject *mo = router->metaObject();
    const int sig = mo->indexOfSignal("mscEvent(int,int,bool)");
    if (sig < 0)
        return;
    const int slot = metaObject()->indexOfMethod("mscDispatch(int,int,bool)");
    m_routerLink = QObject::connect(router, mo->method(sig), this, metaObject()->method(slot),
                                    Qt::QueuedConnection);
}

void ShowControlLogic::watch(QObject *source, const char *property,
                             QList<QMetaObject::Connection> &into)
{
    if (!source)
        return;
    const QMetaObject *mo = source->metaObject();
    const int index = mo->indexOfProperty(property);
    if (index < 0)
        return;
    const QMetaProperty prop = mo->property(index);
    if (!prop.hasNotifySignal())
        return;
    const QMetaMethod slot =
        metaObject()->method(metaObject()->indexOfMethod("refreshLiveRoutes()"));
    into.append(QObject::connect(source, prop.notifySignal(), this, slot));
}

void ShowControlLogic::rewire()
{
    for (const auto &c : std::as_const(m_ownerWatch))
        disconnect(c);
    m_ownerWatch.clear();

    // The outputs and matrix logic may arrive after this object: follow the slots too.
    const QMetaMethod follow = metaObject()->method(metaObject()->indexOfMethod("followParts()"));
    for (const char *slotName : {"outputs", "matrix"}) {
        const int index = m_win ? m_win->metaObject()->indexOfProperty(slotName) : -1;
        if (index >= 0 && m_win->metaObject()->property(index).hasNotifySignal())
            m_ownerWatch.append(QObject::connect(
                m_win, m_win->metaObject()->property(index).notifySignal(), this, follow));
    }
    followParts();
    watch(m_cue, "hasLiveAir", m_ownerWatch);
    for (QObject *model : {m_outDisplays.data(), m_outSlices.data()}) {
        auto *items = qobject_cast<QAbstractItemModel *>(model);
        if (!items)
            continue;
        const auto again = [this] { refreshLiveRoutes(); };
        m_ownerWatch.append(connect(items, &QAbstractItemModel::dataChanged, this, again));
        m_ownerWatch.append(connect(items, &QAbstractItemModel::rowsInserted, this, again));
        m_ownerWatch.append(connect(items, &QAbstractItemModel::rowsRemoved, this, again));
        m_ownerWatch.append(connect(items, &QAbstractItemModel::modelReset, this, again));
    }
    refreshLiveRoutes();
}

void ShowControlLogic::followParts()
{
    for (const auto &c : std::as_const(m_partWatch))
        disconnect(c);
    m_partWatch.clear();
    watch(winPart("outputs"), "outRev", m_partWatch);
    watch(winPart("matrix"), "mxFadeState", m_partWatch);
    refreshLiveRoutes();
}

void ShowControlLogic::refreshLiveRoutes()
{
    bool live = false;
    if (!m_stopAllHold) {
        const QVariant fades = QmlCall::plain(QmlCall::get(winPart("matrix"), "mxFadeState"));
        live = fades.typeId() == QMetaType::QVariantMap && !fades.toMap().isEmpty();
        const int nSlices = QmlCall::rowCount(m_outSlices);
        for (int i = 0; !live && i < nSlices; ++i) {
            const QVariantMap s = QmlCall::row(m_outSlices, i);
            live = QmlCall::truthy(s.value(QStringLiteral("en"), true)) &&
                   routes(s.value(QStringLiteral("routedSrc")));
        }
        const int nDisplays = QmlCall::rowCount(m_outDisplays);
        for (int i = 0; !live && i < nDisplays; ++i)
            live = routes(QmlCall::row(m_outDisplays, i).value(QStringLiteral("routedSrc")));
    }
    if (live != m_mxLiveRoutes) {
        m_mxLiveRoutes = live;
        emit mxLiveRoutesChanged();
    }
    const bool awake = flag(m_cue, "hasLiveAir") || m_mxLiveRoutes;
    if (awake != m_engineAwake) {
        m_engineAwake = awake;
        emit engineAwakeChanged();
    }
}

void ShowControlLogic::setVideoMasterLevel(double v)
{
    if (std::isnan(v) || v == m_videoMaster)
        return;
    m_videoMaster = v;
    emit videoMasterChanged();
    QmlCall::call(service(QStringLiteral("OutputPresenter")), "setMasterVideo", {m_videoMaster});
    QmlCall::call(winPart("ledosc"), "midiLedsDirty");
}

void ShowControlLogic::setShowSpeed(double s)
{
    if (std::isnan(s) || s == m_showSpeed)
        return;
    m_showSpeed = s;
    emit showSpeedChanged();
    QmlCall::call(service(QStringLiteral("CompositorEngine")), "setGlobalSpeed", {m_showSpeed});
    QmlCall::call(service(QStringLiteral("AudioEngine")), "setGlobalSpeed", {m_showSpeed});
    QmlCall::call(winPart("ledosc"), "midiLedsDirty");
}

void ShowControlLogic::setStopAllHold(bool on)
{
    if (on == m_stopAllHold)
        return;
    m_stopAllHold = on;
    emit stopAllHoldChanged();
    refreshLiveRoutes();
}

void ShowControlLogic::setMscOn(bool on)
{
    if (on == m_mscOn)
        return;
    m_mscOn = on;
    emit mscOnChanged();
    ioTouched();
}

double ShowControlLogic::limClamp(const QVariant &v, const QVariant &lo, const QVariant &hi) const
{
    return MasterLaw::limClamp(v, MasterLaw::number(lo), MasterLaw::number(hi));
}

void ShowControlLogic::setVideoMaster(const QVariant &v)
{
    setVideoMasterLevel(MasterLaw::limClamp(v, m_vidLimLo, m_vidLimHi));
}

void ShowControlLogic::setAudioMaster(const QVariant &v)
{
    QmlCall::set(service(QStringLiteral("AudioEngine")), "master",
                 MasterLaw::limClamp(v, m_audLimLo, m_audLimHi));
}

double ShowControlLogic::masterFromTravel(const QString &which, const QVariant &f) const
{
    return which == QLatin1String("audio") ? MasterLaw::fromTravel(f, m_audLimLo, m_audLimHi)
                                           : MasterLaw::fromTravel(f, m_vidLimLo, m_vidLimHi);
}

double ShowControlLogic::masterToTravel(const QString &which, const QVariant &v) const
{
    return which == QLatin1String("audio") ? MasterLaw::toTravel(v, m_audLimLo, m_audLimHi)
                                           : MasterLaw::toTravel(v, m_vidLimLo, m_vidLimHi);
}

void ShowControlLogic::setMasterLimits(const QString &which, const QVariant &loV, const QVariant &hiV)
{
    double lo = 0, hi = 1;
    if (!MasterLaw::normLimits(loV, hiV, &lo, &hi))
        return;
    if (which == QLatin1String("audio")) {
        if (lo == m_audLimLo && hi == m_audLimHi)
            return;
        const bool loMoved = lo != m_audLimLo, hiMoved = hi != m_audLimHi;
        m_audLimLo = lo;
        m_audLimHi = hi;
        if (loMoved)
            emit audLimLoChanged();
        if (hiMoved)
            emit audLimHiChanged();
        if (flag(m_win, "audioMuted")) {
            if (QmlCall::has(m_win, "audioPreMute"))
                QmlCall::set(m_win, "audioPreMute",
                             MasterLaw::limClamp(QmlCall::get(m_win, "audioPreMute"), lo, hi));
        } else if (QObject *audio = service(QStringLiteral("AudioEngine"))) {
            setAudioMaster(QmlCall::get(audio, "master"));
        }
    } else {
        if (lo == m_vidLimLo && hi == m_vidLimHi)
            return;
        const bool loMoved = lo != m_vidLimLo, hiMoved = hi != m_vidLimHi;
        m_vidLimLo = lo;
        m_vidLimHi = hi;
        if (loMoved)
            emit vidLimLoChanged();
        if (hiMoved)
            emit vidLimHiChanged();
        if (m_blackout) {
            m_preBlackoutMaster = MasterLaw::limClamp(m_preBlackoutMaster, lo, hi);
            emit preBlackoutMasterChanged();
        } else {
            setVideoMaster(m_videoMaster);
        }
    }
    m_limLogTimer->restart();
}

void ShowControlLogic::logLimits()
{
    qInfo().noquote() << QStringLiteral("[master] limits VIDEO ") + pct(m_vidLimLo) +
                             QLatin1Char('-') + pct(m_vidLimHi) + QStringLiteral(" % · AUDIO ") +
                             pct(m_audLimLo) + QLatin1Char('-') + pct(m_audLimHi) +
                             QStringLiteral(" %");
}

void ShowControlLogic::resetMasterLimits(const QString &which)
{
    setMasterLimits(which, 0, 1);
}

void ShowControlLogic::applyMasterLimFromProject(const QVariant &p)
{
    const QVariantMap show = asMap(p);
    const QVariant lim = show.value(QStringLiteral("masterLim"));
    const QVariantMap m = isObject(lim) ? asMap(lim) : QVariantMap();
    const auto pair = [&m](const char *key) {
        const QVariant v = QmlCall::plain(m.value(QLatin1String(key)));
        const QVariantList l = v.typeId() == QMetaType::QVariantList ? v.toList() : QVariantList();
        return l.size() == 2 ? l : QVariantList{0, 1};
    };
    const QVariantList v = pair("v"), a = pair("a");
    setMasterLimits(QStringLiteral("video"), v[0], v[1]);
    setMasterLimits(QStringLiteral("audio"), a[0], a[1]);
}

double ShowControlLogic::speedFromFader(const QVariant &v) const
{
    return MasterLaw::speedFromFader(v);
}

double ShowControlLogic::faderFromSpeed(const QVariant &s) const
{
    return MasterLaw::faderFromSpeed(s);
}

double ShowControlLogic::speedFromFaderSnap(const QVariant &v) const
{
    return MasterLaw::speedFromFaderSnap(v);
}

double ShowControlLogic::xfadeStep(const QVariant &x, const QVariant &dt, const QVariant &dur,
                                   const QVariant &sp) const
{
    return MasterLaw::xfadeStep(x, dt, dur, sp);
}

void ShowControlLogic::toggleBlackout()
{
    if (!m_blackout) {
        m_preBlackoutMaster = m_videoMaster;
        emit preBlackoutMasterChanged();
        setVideoMasterLevel(0);
        m_blackout = true;
    } else {
        setVideoMasterLevel(MasterLaw::limClamp(m_preBlackoutMaster, m_vidLimLo, m_vidLimHi));
        m_blackout = false;
    }
    emit blackoutChanged();
    logShow(m_blackout ? QStringLiteral("BLACKOUT ON") : QStringLiteral("BLACKOUT OFF"));
}

void ShowControlLogic::stopAllShow()
{
    QObject *project = winPart("project");
    QJSEngine *engine = qjsEngine(this);
    if (project && engine) {
        QJSValue self = engine->newQObject(this);
        QJSValue now = self.property(QStringLiteral("stopAllShowNow"));
        const QJSValue fn = now.property(QStringLiteral("bind")).callWithInstance(now, {self});
        const QmlCall::Outcome out = QmlCall::invoke(project, "docQuietly", {QVariant::fromValue(fn)});
        if (out.found)
            return;
    }
    // Without the show document there is no dirty tracking to keep quiet.
    stopAllShowNow();
}

void ShowControlLogic::stopAir()
{
    QObject *onair = cuePart("onair");
    if (onair) {
        QmlCall::call(QmlCall::object(onair, "xfadeTimer"), "stop");
        QmlCall::set(onair, "transitioning", false);
        QmlCall::set(onair, "xfade", 0.0);
    }
    QmlCall::set(m_cue, "mirrorHold", false);
    if (onair) {
        QmlCall::call(onair, "stopDeck", {0});
        QmlCall::call(onair, "stopDeck", {1});
        QmlCall::set(onair, "deck0Ph", 0.0);
        QmlCall::set(onair, "deck1Ph", 0.0);
        QmlCall::call(onair, "bumpDeckEpoch", {0});
        QmlCall::call(onair, "bumpDeckEpoch", {1});
        QmlCall::set(onair, "progLayerCue", -1);
        QmlCall::set(onair, "progLive", -1);
    }
    QmlCall::set(m_cue, "airMuted", true);
    QmlCall::bump(onair, "airGen");
}

void ShowControlLogic::stopAllShowNow()
{
    emit transportFlash(QStringLiteral("stop"));
    logShow(QStringLiteral("STOP ALL"));

    QObject *matrix = winPart("matrix");
    QmlCall::call(winPart("midi"), "midiRepeatStopAll");
    QmlCall::call(matrix, "midiRouteEndAll");

    stopAir();

    // A second STOP ALL leaves the released inputs alone, unless a Refresh opened them again.
    if (!m_stopAllHold || flag(matrix, "stopAllInputsBack")) {
        setStopAllHold(true);
        QmlCall::set(matrix, "stopAllInputsBack", false);
        QmlCall::call(matrix, "pushPinnedInputs");
        QmlCall::bump(winPart("outputs"), "outRev");
        qInfo("[stopall] live inputs released, MATRIX routes suspended - back on the next GO or a MATRIX action");
    }

    if (QObject *tc = tcs()) {
        QmlCall::set(tc, "chase", false);
        QmlCall::set(tc, "tcChase", false);
        QmlCall::set(tc, "showClock", 0.0);
        QmlCall::set(tc, "clockRun", false);
    }
    QmlCall::bump(cuePart("onair"), "progRev");

    QObject *project = winPart("project");
    if (flag(project, "tlAskOpen")) {
        const QString reason = QmlCall::get(project, "tlAskThen").toString();
        if (reason == QLatin1String("go") || reason == QLatin1String("gosave"))
            QmlCall::call(project, "tlAskCancel");
    }

    if (flag(m_cue, "editMode"))
        return;
    QObject *cuelist = cuePart("cuelist");
    const QVariant cur = QmlCall::get(cuelist, "curCue");
    if (cur.isValid() && cur.toInt() >= 0) {
        QmlCall::call(project, "commitEditorToCue");
        QmlCall::call(cuelist, "toScratch");
    } else if (flag(cuelist, "tlOrphanWork")) {
        if (QmlCall::truthy(QmlCall::call(winPart("net"), "netMirrorOnly").value_or(QVariant()))) {
            QmlCall::call(cuelist, "toScratch");
        } else if (!flag(m_win, "showLocked")) {
            QVariant then;
            if (QJSEngine *engine = qjsEngine(this); engine && cuelist) {
                QJSValue list = engine->newQObject(cuelist);
                QJSValue fn = list.property(QStringLiteral("toScratch"));
                if (fn.isCallable())
                    then = QVariant::fromValue(
                        fn.property(QStringLiteral("bind")).callWithInstance(fn, {list}));
            }
            QmlCall::call(project, "tlAskArm", {QStringLiteral("stopall"), then});
        }
    } else {
        QmlCall::call(cuelist, "toScratch");
    }
}

void ShowControlLogic::stopAllRelease(const QString &why)
{
    if (!m_stopAllHold)
        return;
    setStopAllHold(false);
    QObject *matrix = winPart("matrix");
    QmlCall::set(matrix, "stopAllInputsBack", false);
    QmlCall::call(matrix, "pushPinnedInputs");
    QmlCall::bump(winPart("outputs"), "outRev");
    qInfo().noquote() << QStringLiteral("[stopall] inputs held open again and MATRIX routes back (") +
                             why + QLatin1Char(')');
}

QStringList ShowControlLogic::ioKeys()
{
    return {QStringLiteral("tc"),    QStringLiteral("artnet"), QStringLiteral("sacn"),
            QStringLiteral("oscIn"), QStringLiteral("oscOut"), QStringLiteral("mtcOut"),
            QStringLiteral("msc")};
}

QVariant ShowControlLogic::ioStateObject() const
{
    QObject *tc = tcs();
    QObject *dmx = service(QStringLiteral("DmxRouter"));
    QObject *osc = service(QStringLiteral("OscServer"));
    const auto isTrue = [](const QVariant &v) {
        const QVariant p = QmlCall::plain(v);
        return p.typeId() == QMetaType::Bool && p.toBool();
    };
    const QVariant mode = QmlCall::call(tc, "tcMode").value_or(0);
    QVariantMap io;
    io.insert(QStringLiteral("tc"), mode.isValid() ? mode.toInt() : 0);
    io.insert(QStringLiteral("artnet"), isTrue(QmlCall::get(dmx, "artnetOn")));
    io.insert(QStringLiteral("sacn"), isTrue(QmlCall::get(dmx, "sacnOn")));
    io.insert(QStringLiteral("oscIn"), isTrue(QmlCall::get(osc, "listening")));
    io.insert(QStringLiteral("oscOut"), isTrue(QmlCall::get(winPart("ledosc"), "oscOutOn")));
    io.insert(QStringLiteral("mtcOut"), isTrue(QmlCall::get(tc, "mtcOutOn")));
    io.insert(QStringLiteral("msc"), m_mscOn);
    QJSEngine *engine = qjsEngine(this);
    if (!engine)
        return io;
    QJSValue ordered = engine->newObject();
    for (const QString &key : ioKeys())
        ordered.setProperty(key, engine->toScriptValue(io.value(key)));
    return QVariant::fromValue(ordered);
}

void ShowControlLogic::applyIoState(const QVariant &ioV)
{
    if (!isObject(ioV))
        return;
    const QVariantMap io = asMap(ioV);
    QObject *tc = tcs();
    const auto has = [&io](const char *k) { return io.contains(QLatin1String(k)); };
    const auto truth = [&io](const char *k) { return QmlCall::truthy(io.value(QLatin1String(k))); };

    if (has("tc")) {
        double m = MasterLaw::number(io.value(QStringLiteral("tc")));
        m = std::isnan(m) ? 0 : std::clamp(JsConvert::round(m), 0.0, 4.0);
        const QVariant now = QmlCall::call(tc, "tcMode").value_or(QVariant());
        if (!now.isValid() || now.toInt() != int(m))
            QmlCall::call(tc, "tcSetMode", {int(m)});
    }
    QObject *dmx = service(QStringLiteral("DmxRouter"));
    if (has("artnet")) {
        QmlCall::set(dmx, "artnetOn", truth("artnet"));
        QmlCall::set(m_win, "dmxArtnet", QmlCall::truthy(QmlCall::get(dmx, "artnetOn")));
    }
    if (has("sacn")) {
        QmlCall::set(dmx, "sacnOn", truth("sacn"));
        QmlCall::set(m_win, "dmxSacn", QmlCall::truthy(QmlCall::get(dmx, "sacnOn")));
    }
    QObject *ledosc = winPart("ledosc");
    if (has("oscIn")) {
        QObject *osc = service(QStringLiteral("OscServer"));
        const bool listening = flag(osc, "listening");
        if (osc && truth("oscIn") && !listening) {
            const QVariant port = QmlCall::get(ledosc, "oscPort");
            QmlCall::call(osc, "start", {port.isValid() ? port.toInt() : 53000});
            QmlCall::set(ledosc, "oscInByShow", flag(osc, "listening"));
        } else if (osc && !truth("oscIn") && listening) {
            QmlCall::call(osc, "stop");
            QmlCall::set(ledosc, "oscInByShow", false);
        }
    }
    if (has("oscOut"))
        QmlCall::set(ledosc, "oscOutOn", truth("oscOut"));
    if (has("mtcOut") && tc && truth("mtcOut") != flag(tc, "mtcOutOn")) {
        QmlCall::set(tc, "mtcOutOn", truth("mtcOut"));
        QmlCall::call(tc, "applyMtcOut");
    }
    if (has("msc") && truth("msc") != m_mscOn) {
        setMscOn(truth("msc"));
        applyMsc();
    }
    ioTouched();
}

void ShowControlLogic::applyIoFromProject(const QVariant &p)
{
    const QVariantMap show = asMap(p);
    const QVariant io = show.value(QStringLiteral("io"));
    if (QmlCall::isNone(io))
        return;
    applyIoState(io);
    qInfo().noquote() << QStringLiteral("[io] the show switches on: ") + QmlCall::json(io);
}

void ShowControlLogic::ioTouched()
{
    if (m_ioPending)
        return;
    m_ioPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_ioPending = false;
            QmlCall::call(winPart("project"), "recomputeDirty");
        },
        Qt::QueuedConnection);
}

void ShowControlLogic::applyMsc()
{
    QObject *router = service(QStringLiteral("MidiRouter"));
    QmlCall::call(router, "setMscId", {m_mscId});
    QmlCall::call(router, "setMscOn", {m_mscOn});
}

void ShowControlLogic::mscDispatch(int cmd, int cueNo, bool cueBad)
{
    if (!m_mscOn)
        return;
    if (cueBad) {
        qInfo("[msc] cue number is not ours (fractional or non-numeric) - ignored");
        return;
    }
    QObject *onair = cuePart("onair");
    switch (cmd) {
    case 1:
        if (cueNo < 0) {
            const QVariant on = QmlCall::get(onair, "progLayerCue");
            const QVariant next = QmlCall::call(onair, "cueNextOn", {on.isValid() ? on.toInt() : -1})
                                      .value_or(QVariant());
            if (next.isValid() && next.toInt() >= 0)
                QmlCall::call(onair, "goManual", {next.toInt()});
            logShow(QStringLiteral("MSC GO"), QStringLiteral("next"));
        } else {
            const QVariant idx =
                QmlCall::call(cuePart("cuelist"), "cueByNum", {cueNo}).value_or(QVariant());
            if (cueNo == 0 || !idx.isValid() || QmlCall::isNone(idx) || idx.toInt() < 0) {
                qInfo().noquote() << QStringLiteral("[msc] GO ") + QString::number(cueNo) +
                                         QStringLiteral(" - no cue carries that number");
                return;
            }
            QmlCall::call(onair, "goManual", {idx.toInt()});
            const QVariant label =
                QmlCall::call(winPart("fmt"), "cueLabel", {idx.toInt()}).value_or(QVariant());
            logShow(QStringLiteral("MSC GO"), QStringLiteral("cue ") + label.toString());
        }
        break;
    case 2:
        if (QmlCall::truthy(QmlCall::call(onair, "airDeckPlaying").value_or(false)))
            QmlCall::call(onair, "toggleDeckPause");
        logShow(QStringLiteral("MSC STOP (pause)"));
        break;
    case 3:
        if (onair && !QmlCall::truthy(QmlCall::call(onair, "airDeckPlaying").value_or(true)))
            QmlCall::call(onair, "toggleDeckPause");
        logShow(QStringLiteral("MSC RESUME"));
        break;
    case 4:
        stopAllShow();
        logShow(QStringLiteral("MSC ALL_OFF"));
        break;
    default:
        break;
    }
}

void ShowControlLogic::startMtc(const QVariant &)
{
    QObject *tc = tcs();
    const QString port = QmlCall::get(tc, "mtcDevName").toString();
    if (port.isEmpty())
        return;
    QObject *router = service(QStringLiteral("MidiRouter"));
    QObject *reader = service(QStringLiteral("MtcReader"));
    QmlCall::call(router, "setExcluded", {port});
    const QVariant ok = QmlCall::call(reader, "startByName", {port}).value_or(false);
    if (!QmlCall::truthy(ok)) {
        QmlCall::call(router, "setExcluded", {QString()});
        QmlCall::set(tc, "mtcDevId", -1);
        return;
    }
    const QVariant index = QmlCall::call(reader, "indexOfName", {port}).value_or(-1);
    QmlCall::set(tc, "mtcDevId", index.isValid() ? index.toInt() : -1);
}

void ShowControlLogic::stopMtc()
{
    QmlCall::call(service(QStringLiteral("MtcReader")), "stop");
    QmlCall::call(service(QStringLiteral("MidiRouter")), "setExcluded", {QString()});
}

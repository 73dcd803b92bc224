#include "qml/timecodelogic.h"

#include "qml/chaserule.h"
#include "qml/jsconvert.h"
#include "qml/masterlaw.h"
#include "qml/qmlcall.h"
#include "qml/steptimer.h"

#include <QTime>

#include <cmath>

ZM_QML_TYPE(TimecodeLogic);

namespace
{

constexpr int driftCheckMs = 1000;

int modeOf(const QVariant &m)
{
    const double n = MasterLaw::number(m);
    return std::isnan(n) ? 0 : int(JsConvert::round(n));
}

} // namespace

TimecodeLogic::TimecodeLogic(QObject *parent)
    : QObject(parent), m_driftTimer(new StepTimer(driftCheckMs, StepTimer::Shot::Repeating, this))
{
    connect(m_driftTimer, &StepTimer::triggered, this, &TimecodeLogic::mtcDriftCheck);
}

void TimecodeLogic::setService(const QString &name, QObject *svc)
{
    m_services.insert(name, svc);
}

void TimecodeLogic::useClock(StepClock *clock)
{
    m_driftTimer->useClock(clock);
}

QObject *TimecodeLogic::service(const QString &name) const
{
    const auto given = m_services.find(name);
    if (given != m_services.end())
        return given->data();
    return QmlCall::service(this, name);
}

QObject *TimecodeLogic::winPart(const char *name) const
{
    return QmlCall::object(m_win, name);
}

QObject *TimecodeLogic::reader() const
{
    return service(m_tcSource == 2 ? QStringLiteral("MtcReader") : QStringLiteral("LtcReader"));
}

void TimecodeLogic::touched()
{
    QmlCall::call(winPart("showctl"), "ioTouched");
}

void TimecodeLogic::forgetTarget()
{
    if (m_chaseLastTarget != -2) {
        m_chaseLastTarget = -2;
        emit chaseLastTargetChanged();
    }
    if (m_chaseLastInWin) {
        m_chaseLastInWin = false;
        emit chaseLastInWinChanged();
    }
}

void TimecodeLogic::setShowClock(double v)
{
    if (v == m_showClock)
        return;
    m_showClock = v;
    emit showClockChanged();
}

void TimecodeLogic::setClockWall(double v)
{
    if (v == m_clockWall)
        return;
    m_clockWall = v;
    emit clockWallChanged();
}

void TimecodeLogic::setTcLocal(bool on)
{
    if (on == m_tcLocal)
        return;
    m_tcLocal = on;
    forgetTarget();
    setClockWall(0);
    if (on) {
        m_tcShowKeep = m_showClock;
        emit tcShowKeepChanged();
        setShowClock(tcLocalSeconds());
    } else {
        setShowClock(m_tcShowKeep);
    }
    emit tcLocalChanged();
    touched();
}

void TimecodeLogic::setChase(bool on)
{
    if (on == m_chase)
        return;
    m_chase = on;
    forgetTarget();
    if (on && m_tcPrefExt) {
        m_tcPrefExt = false;
        emit tcPrefExtChanged();
    }
    emit chaseChanged();
    if (!on)
        setTcLocal(false);
    touched();
}

void TimecodeLogic::setTcChase(bool on)
{
    if (on == m_tcChase)
        return;
    m_tcChase = on;
    forgetTarget();
    if (on && !m_tcPrefExt) {
        m_tcPrefExt = true;
        emit tcPrefExtChanged();
    }
    emit tcChaseChanged();
    touched();
}

void TimecodeLogic::setMtcOutOn(bool on)
{
    if (on == m_mtcOutOn)
        return;
    m_mtcOutOn = on;
    if (on)
        m_driftTimer->start();
    else
        m_driftTimer->stop();
    emit mtcOutOnChanged();
    touched();
}

int TimecodeLogic::tcExtState() const
{
    const QVariant s = QmlCall::get(reader(), "state");
    return s.isValid() ? s.toInt() : 0;
}

double TimecodeLogic::tcExtSeconds() const
{
    const QVariant s = QmlCall::get(reader(), "seconds");
    return s.isValid() ? s.toDouble() : 0.0;
}

bool TimecodeLogic::tcAdvancing() const
{
    if (m_tcChase)
        return tcExtState() > 0;
    return m_tcLocal || m_clockRun;
}

double TimecodeLogic::tcLocalSeconds() const
{
    if (m_localClock)
        return m_localClock();
    const QTime t = QTime::currentTime();
    return t.hour() * 3600 + t.minute() * 60 + t.second() + t.msec() / 1000.0;
}

int TimecodeLogic::tcMode() const
{
    if (m_tcChase)
        return m_tcSource == 2 ? 3 : 2;
    if (m_chase)
        return m_tcLocal ? 4 : 1;
    return 0;
}

void TimecodeLogic::tcSetMode(const QVariant &mv)
{
    const int m = modeOf(mv);
    if (m != 4 && m_tcLocal)
        setTcLocal(false);
    switch (m) {
    case 0:
        setChase(false);
        setTcChase(false);
        break;
    case 1:
        setTcChase(false);
        setChase(true);
        break;
    case 4:
        setTcChase(false);
        setChase(true);
        setTcLocal(true);
        break;
    case 2:
        setChase(false);
        if (m_tcSource != 1) {
            m_tcSource = 1;
            emit tcSourceChanged();
        }
        setTcChase(true);
        if (QObject *ltc = service(QStringLiteral("LtcReader")); ltc && !QmlCall::truthy(QmlCall::get(ltc, "running")))
            QmlCall::call(ltc, "start", {m_ltcDevId});
        break;
    default:
        setChase(false);
        if (m_tcSource != 2) {
            m_tcSource = 2;
            emit tcSourceChanged();
        }
        setTcChase(true);
        if (!QmlCall::truthy(QmlCall::get(service(QStringLiteral("MtcReader")), "running")) &&
            m_mtcDevId >= 0)
            QmlCall::call(winPart("showctl"), "startMtc", {m_mtcDevId});
        break;
    }
}

void TimecodeLogic::tcCycle()
{
    switch (tcMode()) {
    case 0:
        tcSetMode(1);
        break;
    case 1:
        tcSetMode(m_tcSource == 2 ? 3 : 2);
        break;
    case 4:
        tcSetMode(0);
        break;
    default:
        tcSetMode(4);
        break;
    }
}

void TimecodeLogic::tcToggle()
{
    if (m_chase || m_tcChase) {
        setChase(false);
        setTcChase(false);
        return;
    }
    if (m_tcPrefExt && QmlCall::truthy(QmlCall::get(reader(), "running")))
        setTcChase(true);
    else
        setChase(true);
}

QString TimecodeLogic::tcModeName(const QVariant &m) const
{
    switch (modeOf(m)) {
    case 1:
        return QStringLiteral("SHOW");
    case 2:
        return QStringLiteral("LTC");
    case 3:
        return QStringLiteral("MTC");
    case 4:
        return QStringLiteral("LOCAL");
    default:
        return QStringLiteral("OFF");
    }
}

QVariant TimecodeLogic::themed(const char *uiName, const char *literal) const
{
    QObject *ui = service(QStringLiteral("Ui"));
    if (uiName) {
        const QVariant v = QmlCall::get(ui, uiName);
        if (v.isValid())
            return v;
    }
    const QString text = QLatin1String(literal);
    const QVariant recoloured = QmlCall::call(ui, "lg", {text}).value_or(QVariant());
    return recoloured.isValid() ? recoloured : QVariant(text);
}

QVariant TimecodeLogic::tcModeColor(const QVariant &m) const
{
    switch (modeOf(m)) {
    case 1:
        return themed("cGreen", "#3fcf6e");
    case 2:
    case 3:
        return themed(nullptr, "#3cc8ec");
    case 4:
        return themed(nullptr, "#a97cff");
    default:
        return themed("cMut", "#8a93a6");
    }
}

QVariant TimecodeLogic::tcModeBg(const QVariant &m) const
{
    switch (modeOf(m)) {
    case 1:
        return themed(nullptr, "#0c2c18");
    case 2:
    case 3:
        return themed(nullptr, "#0a2531");
    case 4:
        return themed(nullptr, "#1d1435");
    default:
        return themed("chipBg", "#1a1f2b");
    }
}

void TimecodeLogic::setMtcOut(bool on)
{
    setMtcOutOn(on);
    QmlCall::call(winPart("config"), "saveConfig");
    applyMtcOut();
}

void TimecodeLogic::applyMtcOut()
{
    QObject *router = service(QStringLiteral("MidiRouter"));
    if (m_mtcOutOn && !m_mtcOutDev.isEmpty()) {
        QmlCall::call(router, "mtcStart", {m_mtcOutDev, m_mtcOutFps, false, m_showClock});
        QmlCall::call(m_win, "logShowEvent",
                      {QStringLiteral("MTC OUT ON"),
                       m_mtcOutDev + QStringLiteral(" @") + QString::number(m_mtcOutFps)});
    } else {
        QmlCall::call(router, "mtcStop");
        QmlCall::call(m_win, "logShowEvent", {QStringLiteral("MTC OUT OFF"), QString()});
    }
}

void TimecodeLogic::mtcDriftCheck()
{
    QObject *router = service(QStringLiteral("MidiRouter"));
    const QVariant now = QmlCall::call(router, "mtcNow").value_or(QVariant());
    const QStringList parts = now.toString().split(QLatin1Char(':'));
    if (!now.isValid() || parts.size() != 4)
        return;
    // A rate outside the generator's three counts as its fallback, 25.
    const int fps = (m_mtcOutFps == 24 || m_mtcOutFps == 30) ? m_mtcOutFps : 25;
    const double at = parts[0].toDouble() * 3600 + parts[1].toDouble() * 60 + parts[2].toDouble() +
                      parts[3].toDouble() / fps;
    // Compared in frames, with room for rounding, so exactly two frames off is not a drift.
    if (std::abs(at - m_showClock) * fps > 2.0 + 1e-6)
        QmlCall::call(router, "mtcSeek", {m_showClock});
}

QVariantMap TimecodeLogic::chaseDecide(const QVariantList &cues, const QVariantMap &air, double clock,
                                       bool advancing)
{
    const auto number = [](const QVariantMap &m, const char *key, double fallback) {
        const QVariant v = m.value(QLatin1String(key));
        if (QmlCall::isNone(v))
            return fallback;
        const double n = MasterLaw::number(v);
        return std::isnan(n) ? fallback : n;
    };
    QList<ChaseRule::Cue> rows;
    for (const QVariant &v : cues) {
        const QVariantMap m = QmlCall::plain(v).toMap();
        ChaseRule::Cue c;
        c.enabled = !m.contains(QStringLiteral("en")) || QmlCall::truthy(m.value(QStringLiteral("en")));
        c.tabTcOn = QmlCall::truthy(m.value(QStringLiteral("tcOn")));
        c.timecode = number(m, "timecode", 0);
        c.dur = number(m, "dur", 0);
        c.onEnd = int(number(m, "onEnd", 1));
        c.nextOn = int(number(m, "nextOn", -1));
        c.nextCue = int(number(m, "nextCue", -1));
        rows.append(c);
    }
    ChaseRule::Air a;
    a.onAir = int(number(air, "onAir", -1));
    a.transitioning = QmlCall::truthy(air.value(QStringLiteral("transitioning")));
    a.livePlays = QmlCall::truthy(air.value(QStringLiteral("livePlays")));
    a.livePh = number(air, "livePh", 0);
    const ChaseRule::Decision d = ChaseRule::decide(
        rows, a, {m_chaseLastTarget, m_chaseLastInWin, m_chasePrevAdv}, clock, advancing, m_tcStopMode);
    setProperty("chaseLastTarget", d.memory.lastTarget);
    setProperty("chaseLastInWin", d.memory.lastInWin);
    setProperty("chasePrevAdv", d.memory.prevAdv);
    static const char *const acts[] = {"none", "pause", "go", "relocate"};
    return {{QStringLiteral("act"), QLatin1String(acts[int(d.act)])},
            {QStringLiteral("target"), d.target},
            {QStringLiteral("pos"), d.pos}};
}

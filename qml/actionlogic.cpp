#include "qml/actionlogic.h"

#include "qml/qmlcall.h"
#include "qml/steptimer.h"

#include <QDateTime>
#include <QMetaMethod>
#include <QMetaProperty>

#include <algorithm>
#include <cmath>

ZM_QML_TYPE(ActionLogic);

namespace
{

constexpr int refreshMs = 500;

double num(const QVariant &v, double fallback)
{
    const double d = ActionRules::number(QmlCall::plain(v), fallback);
    return std::isfinite(d) ? d : fallback;
}

int whole(const QVariant &v, int fallback)
{
    return static_cast<int>(std::floor(num(v, fallback)));
}

QVariantMap mapOf(const QVariant &v)
{
    return QmlCall::plain(v).toMap();
}

QString textOf(const QVariant &v)
{
    const QVariant p = QmlCall::plain(v);
    return QmlCall::isNone(p) ? QString() : p.toString();
}

} // namespace

ActionLogic::ActionLogic(QObject *parent)
    : QObject(parent), m_refresh(new StepTimer(refreshMs, StepTimer::Shot::Repeating, this))
{
    connect(m_refresh, &StepTimer::triggered, this, &ActionLogic::pushActionConfig);
    connect(this, &ActionLogic::ownersChanged, this, &ActionLogic::rewire);
}

ActionLogic::~ActionLogic()
{
    for (const auto &c : std::as_const(m_watches))
        disconnect(c);
}

void ActionLogic::setActionMsg(const QString &text)
{
    if (m_actionMsg == text)
        return;
    m_actionMsg = text;
    emit actionMsgChanged();
}

void ActionLogic::setActionMsgAt(double ms)
{
    if (m_actionMsgAt == ms)
        return;
    m_actionMsgAt = ms;
    emit actionMsgAtChanged();
}

void ActionLogic::setActionHoldFrom(double ms)
{
    if (m_actionHoldFrom == ms)
        return;
    m_actionHoldFrom = ms;
    emit actionHoldFromChanged();
}

void ActionLogic::setActionPvAsOnScreen(bool on)
{
    if (m_pvAsOnScreen == on)
        return;
    m_pvAsOnScreen = on;
    emit actionPvAsOnScreenChanged();
}

double ActionLogic::actionHotSec()
{
    return ActionRules::hotSec;
}

double ActionLogic::actionNearSec()
{
    return ActionRules::nearSec;
}

void ActionLogic::useClock(StepClock *clock)
{
    m_refresh->useClock(clock);
}

bool ActionLogic::refreshRunning() const
{
    return m_refresh->running();
}

QObject *ActionLogic::onair() const
{
    return QmlCall::object(m_cue, "onair");
}

QObject *ActionLogic::outputs() const
{
    return QmlCall::object(m_win, "outputs");
}

void ActionLogic::watch(QObject *obj, const char *property, const char *slot)
{
    if (!obj)
        return;
    const QMetaObject *mo = obj->metaObject();
    const int p = mo->indexOfProperty(property);
    if (p < 0 || !mo->property(p).hasNotifySignal())
        return;
    const int s = metaObject()->indexOfSlot(slot);
    m_watches.append(connect(obj, mo->property(p).notifySignal(), this, metaObject()->method(s)));
}

// The ticking flag and the action-output flag follow the on-air state and the output list as
// bindings would: every owner they read is watched, and owners that appear later rewire.
void ActionLogic::rewire()
{
    for (const auto &c : std::as_const(m_watches))
        disconnect(c);
    m_watches.clear();
    watch(m_cue, "onair", "rewire()");
    watch(m_win, "outputs", "rewire()");
    if (QObject *air = onair()) {
        for (const char *p : {"progLayerCue", "live", "deck0Play", "deck1Play", "progRev"})
            watch(air, p, "reevaluate()");
    }
    watch(outputs(), "outRev", "reevaluate()");
    watch(m_outDisplays, "count", "reevaluate()");
    if (m_outDisplays && m_outDisplays->metaObject()->indexOfSignal("dataChanged(QModelIndex,QModelIndex,QList<int>)") >= 0)
        m_watches.append(connect(m_outDisplays, SIGNAL(dataChanged(QModelIndex, QModelIndex, QList<int>)), this,
                                 SLOT(reevaluate())));
    if (m_outDisplays && m_outDisplays->metaObject()->indexOfSignal("modelReset()") >= 0)
        m_watches.append(connect(m_outDisplays, SIGNAL(modelReset()), this, SLOT(reevaluate())));
    reevaluate();
}

void ActionLogic::reevaluate()
{
    const bool ticking = computeTicking();
    if (ticking != m_ticking) {
        m_ticking = ticking;
        emit actionTickingChanged();
    }
    const bool has = computeHasActionOut();
    if (has != m_hasActionOut) {
        m_hasActionOut = has;
        emit hasActionOutChanged();
    }
    if (m_hasActionOut && !m_refresh->running())
        m_refresh->start();
    else if (!m_hasActionOut && m_refresh->running())
        m_refresh->stop();
}

bool ActionLogic::computeTicking() const
{
    const Air air = readAir();
    return air.pc >= 0 && air.playing;
}

bool ActionLogic::computeHasActionOut() const
{
    const int n = QmlCall::rowCount(m_outDisplays);
    for (int i = 0; i < n; ++i) {
        if (QmlCall::row(m_outDisplays, i).value(QStringLiteral("contentSrc")).toString() ==
            QLatin1String("action"))
            return true;
    }
    return false;
}

ActionLogic::Air ActionLogic::readAir() const
{
    Air air;
    QObject *o = onair();
    if (!o)
        return air;
    air.pc = whole(QmlCall::get(o, "progLayerCue"), -1);
    const bool deck1 = whole(QmlCall::get(o, "live"), 0) != 0;
    air.ph = num(QmlCall::get(o, deck1 ? "deck1Ph" : "deck0Ph"), 0);
    air.ln = num(QmlCall::get(o, deck1 ? "deck1Len" : "deck0Len"), 0);
    air.playing = QmlCall::truthy(QmlCall::get(o, deck1 ? "deck1Play" : "deck0Play"));
    return air;
}

int ActionLogic::cueCount() const
{
    return m_layerCues ? QmlCall::rowCount(m_layerCues) : 0;
}

QVariantMap ActionLogic::cueRow(int i) const
{
    return QmlCall::row(m_layerCues, i);
}

QList<ActionRules::CueRow> ActionLogic::cueRows() const
{
    QList<ActionRules::CueRow> rows;
    const int n = cueCount();
    rows.reserve(n);
    for (int i = 0; i < n; ++i)
        rows.append(ActionRules::cueRowOf(cueRow(i)));
    return rows;
}

QString ActionLogic::cueLabel(int i) const
{
    const auto label = QmlCall::call(QmlCall::object(m_win, "fmt"), "cueLabel", {i});
    return label ? textOf(*label) : QString::number(i + 1).rightJustified(2, QLatin1Char('0'));
}

double ActionLogic::wallMs() const
{
    return m_wallClock ? m_wallClock() : static_cast<double>(QDateTime::currentMSecsSinceEpoch());
}

double ActionLogic::nowMs() const
{
    const QVariant v = QmlCall::get(m_win, "nowMs");
    return v.isValid() ? num(v, 0) : wallMs();
}

QString ActionLogic::actionHMS(const QVariant &sec)
{
    return ActionRules::hms(num(sec, 0));
}

QString ActionLogic::actionShowPos(const QVariant &pc) const
{
    return ActionRules::showPos(cueRows(), whole(pc, -1));
}

QString ActionLogic::actionShowLeft(const QVariant &pc, const QVariant &ph, const QVariant &ln) const
{
    return ActionRules::showLeft(cueRows(), whole(pc, -1), num(ph, 0), num(ln, 0));
}

void ActionLogic::actionMsgShow(const QVariant &text, const QVariant &minutes)
{
    const QString msg = textOf(text).trimmed();
    const double now = wallMs();
    QmlCall::set(m_win, "nowMs", now);
    const double mins = num(minutes, 0);
    setActionMsg(msg);
    setActionMsgAt(!msg.isEmpty() && mins > 0 ? now + mins * 60000.0 : 0);
}

void ActionLogic::actionMsgClear()
{
    setActionMsg(QString());
    setActionMsgAt(0);
}

QString ActionLogic::actionMsgLeft() const
{
    if (m_actionMsg.isEmpty())
        return {};
    return ActionRules::msgLeft(m_actionMsgAt, nowMs());
}

double ActionLogic::actionHoldSec(const QVariant &pc, const QVariant &ph, const QVariant &ln,
                                  const QVariant &playing)
{
    if (!ActionRules::parked(whole(pc, -1), num(ph, 0), num(ln, 0), QmlCall::truthy(playing))) {
        if (m_actionHoldFrom != 0)
            setActionHoldFrom(0);
        return -1;
    }
    if (m_actionHoldFrom == 0)
        setActionHoldFrom(wallMs());
    return std::max(0.0, (nowMs() - m_actionHoldFrom) / 1000.0);
}

int ActionLogic::actionNextCue(const QVariant &pc) const
{
    const int i = whole(pc, -1);
    const int n = cueCount();
    if (i < 0 || i >= n)
        return -1;
    QObject *air = onair();
    return ActionRules::nextCue(ActionRules::cueRowOf(cueRow(i)), i, n, [air](int c) {
        const auto next = QmlCall::call(air, "cueNextOn", {c});
        return next ? whole(*next, -1) : -1;
    });
}

QVariantList ActionLogic::actionEvents(const QVariant &maxN)
{
    const Air air = readAir();
    const int nc = actionNextCue(air.pc);
    ActionRules::EventContext ctx;
    ctx.ph = air.ph;
    ctx.ln = air.ln;
    ctx.nextCi = nc >= 0 && nc != air.pc ? nc : -1;
    ctx.scope = whole(QmlCall::get(m_win, "actionScope"), 1);
    ctx.preroll = num(QmlCall::get(m_win, "actionPreroll"), 30);
    ctx.keepPast = QmlCall::truthy(QmlCall::get(m_win, "actionKeepPast"));
    const QVariantList palette =
        QmlCall::list(QmlCall::get(QmlCall::object(m_cue, "tline"), "mkColors"));
    for (const QVariant &c : palette)
        ctx.colours.append(textOf(c));
    ctx.cueLabel = [this](int i) { return cueLabel(i); };

    const auto feed = QmlCall::call(QmlCall::object(m_cue, "cuelist"), "noteFeed",
                                    {48, ctx.keepPast ? 6 : 0});
    if (!feed)
        return {};
    return ActionRules::events(QmlCall::list(*feed), ctx, std::max(0, whole(maxN, 0)));
}

QVariantMap ActionLogic::actionPayload()
{
    const Air air = readAir();
    const QList<ActionRules::CueRow> rows = cueRows();
    const bool onList = air.pc >= 0 && air.pc < rows.size();
    const int nc = actionNextCue(air.pc);
    const double hold = actionHoldSec(air.pc, air.ph, air.ln, air.playing);
    const QString state = ActionRules::state(QmlCall::truthy(QmlCall::get(m_cue, "airMuted")),
                                             air.pc, air.playing, hold);
    const QVariantList markers = actionEvents(24);
    const int skipped = static_cast<int>(
        std::count_if(rows.cbegin(), rows.cend(), [](const ActionRules::CueRow &r) { return !r.en; }));
    const bool ticking = air.pc >= 0 && air.playing;

    QObject *tcs = QmlCall::object(m_win, "tcs");
    QString tcSrc = QStringLiteral("TC OFF");
    if (QmlCall::truthy(QmlCall::get(tcs, "chase")) || QmlCall::truthy(QmlCall::get(tcs, "tcChase"))) {
        const auto mode = QmlCall::call(tcs, "tcMode");
        const auto name = QmlCall::call(tcs, "tcModeName", {mode ? QmlCall::plain(*mode) : QVariant(0)});
        tcSrc = (name ? textOf(*name) : QStringLiteral("OFF")) + QStringLiteral(" · TC ON");
    }

    QVariantMap m;
    m.insert(QStringLiteral("show"), textOf(QmlCall::get(m_win, "projectName")));
    m.insert(QStringLiteral("clock"), textOf(QmlCall::get(m_win, "clockText")));
    m.insert(QStringLiteral("tc"), ActionRules::hms(num(QmlCall::get(tcs, "showClock"), 0)));
    m.insert(QStringLiteral("tcSrc"), tcSrc);
    m.insert(QStringLiteral("state"), state);
    m.insert(QStringLiteral("nowNum"), onList ? cueLabel(air.pc) : QString());
    m.insert(QStringLiteral("nowName"), onList ? rows.at(air.pc).name : QString());
    m.insert(QStringLiteral("nowElapsed"), ActionRules::hms(air.ph));
    m.insert(QStringLiteral("nowRemain"), hold >= 0 ? QStringLiteral("+") + ActionRules::hms(hold)
                                                    : ActionRules::hms(std::max(0.0, air.ln - air.ph)));
    m.insert(QStringLiteral("nowOver"), hold >= 0);
    m.insert(QStringLiteral("showPos"), ActionRules::showPos(rows, air.pc));
    m.insert(QStringLiteral("showLeft"), ActionRules::showLeft(rows, air.pc, air.ph, air.ln));
    m.insert(QStringLiteral("msg"), m_actionMsg);
    m.insert(QStringLiteral("msgLeft"), actionMsgLeft());
    m.insert(QStringLiteral("nowFrac"), ActionRules::nowFrac(air.ph, air.ln));
    const bool nextOnList = nc >= 0 && nc < rows.size();
    m.insert(QStringLiteral("nextNum"), nextOnList ? cueLabel(nc) : QString());
    m.insert(QStringLiteral("nextName"), nextOnList ? rows.at(nc).name : QString());
    m.insert(QStringLiteral("nextLen"), nextOnList ? ActionRules::hms(rows.at(nc).dur) : QString());
    m.insert(QStringLiteral("markers"), markers);
    m.insert(QStringLiteral("skipped"), skipped);
    m.insert(QStringLiteral("ticking"), ticking);
    m.insert(QStringLiteral("blink"), ActionRules::blink(ticking, markers, wallMs()));
    return m;
}

QVariantMap ActionLogic::actionViewOf(const QVariant &d, const QVariant &nd) const
{
    return ActionRules::viewOf(mapOf(d), mapOf(nd));
}

void ActionLogic::pushOneActionCfg(const QVariant &i, const QVariant &d, const QVariant &nd)
{
    const QVariantMap row = mapOf(d);
    QObject *presenter = m_presenter ? m_presenter.data()
                                     : QmlCall::service(this, QStringLiteral("OutputPresenter"));
    if (!presenter)
        return;
    const auto mon = QmlCall::call(outputs(), "outEffMon", {row});
    QVariantMap cfg;
    cfg.insert(QStringLiteral("dispW"), row.value(QStringLiteral("w")));
    cfg.insert(QStringLiteral("dispH"), row.value(QStringLiteral("h")));
    cfg.insert(QStringLiteral("name"), row.value(QStringLiteral("name")));
    cfg.insert(QStringLiteral("mon"), mon ? QmlCall::plain(*mon) : row.value(QStringLiteral("mon")));
    cfg.insert(QStringLiteral("showFps"), false);
    cfg.insert(QStringLiteral("test"), QmlCall::truthy(row.value(QStringLiteral("test"))));
    cfg.insert(QStringLiteral("testImg"), textOf(row.value(QStringLiteral("testImg"))));
    cfg.insert(QStringLiteral("action"), ActionRules::viewOf(row, mapOf(nd)));
    QmlCall::call(presenter, "setOutputConfig", {whole(i, -1), cfg});
}

QVariantMap ActionLogic::actionPreviewPayload()
{
    const QVariantMap nd = actionPayload();
    const int n = QmlCall::rowCount(m_outDisplays);
    for (int i = 0; i < n; ++i) {
        const QVariantMap d = QmlCall::row(m_outDisplays, i);
        if (d.value(QStringLiteral("contentSrc")).toString() != QLatin1String("action"))
            continue;
        QVariantMap view = ActionRules::viewOf(d, nd);
        if (!m_pvAsOnScreen)
            view.insert(QStringLiteral("rot"), 0);
        return view;
    }
    return nd;
}

void ActionLogic::pushActionConfig()
{
    const int tab = whole(QmlCall::get(m_win, "currentTab"), 0);
    const bool wantHl = tab == 0 || tab == 2 || tab == 3;
    const int n = QmlCall::rowCount(m_outDisplays);
    QVariantMap nd;
    bool built = false;
    for (int i = 0; i < n; ++i) {
        const QVariantMap d = QmlCall::row(m_outDisplays, i);
        if (d.value(QStringLiteral("contentSrc")).toString() != QLatin1String("action"))
            continue;
        if (!QmlCall::truthy(d.value(QStringLiteral("open"))) && !wantHl)
            continue;
        if (!built) {
            nd = actionPayload();
            built = true;
        }
        pushOneActionCfg(i, d, nd);
    }
}

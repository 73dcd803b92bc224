#include "qml/netlogic.h"

#include "qml/netrules.h"
#include "qml/qmlcall.h"
#include "qml/showinplaceupdate.h"
#include "qml/stepclock.h"
#include "services/fileio.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QWindow>

#include <algorithm>
#include <cmath>

ZM_QML_TYPE(NetLogic);

namespace
{

constexpr int watchdogMs = 5000;
constexpr int watchdogSlowMs = 30000;
constexpr int watchdogSlowAfter = 6;
constexpr int publishMs = 100;
constexpr int followMs = 120;
constexpr int previewMs = 1000;
constexpr int checkMs = 8000;
constexpr int checkSoonMs = 1200;
constexpr int agoMs = 1000;
constexpr int noMasterMs = 6000;
constexpr int demoteArmMs = 4000;
constexpr double ownAirHoldMs = 1000;
constexpr double seekOverS = 0.3;
constexpr double trimFrames = 1.5;
constexpr double trimEveryMs = 2000;
constexpr double lagAfterMs = 400;
constexpr double clockLogEveryMs = 30000;
constexpr double masterEps = 0.0015;
constexpr int setupTab = 5;
constexpr int multiServerSection = 4;

QVariantMap mapOf(const QVariant &v)
{
    return QmlCall::plain(v).toMap();
}

QVariantList listOf(const QVariant &v)
{
    const QVariant p = QmlCall::plain(v);
    if (p.typeId() == QMetaType::QVariantList || p.typeId() == QMetaType::QStringList)
        return p.toList();
    return {};
}

bool isMap(const QVariant &v)
{
    return QmlCall::plain(v).typeId() == QMetaType::QVariantMap;
}

QString textOf(const QVariant &v)
{
    return NetRules::text(v);
}

double numOr(const QVariant &v, double fallback)
{
    return NetRules::num(v, fallback);
}

bool truthy(const QVariant &v)
{
    return QmlCall::truthy(v);
}

QString fixed(double v, int decimals)
{
    return NetRules::fixed(v, decimals);
}

// A master's mute flag travels as a number or a boolean.
bool mutedFlag(const QVariant &v)
{
    const QVariant p = QmlCall::plain(v);
    if (p.typeId() == QMetaType::Bool)
        return p.toBool();
    return numOr(p, 0) > 0.5;
}

QString slashedLower(QString p)
{
    return p.replace(QLatin1Char('\\'), QLatin1Char('/')).toLower();
}

// JSON text indented by one blank, as the node media file is written.
QString indented(const QJsonValue &v, int depth)
{
    const QString pad(depth, QLatin1Char(' '));
    const QString inner(depth + 1, QLatin1Char(' '));
    if (v.isObject()) {
        const QJsonObject o = v.toObject();
        if (o.isEmpty())
            return QStringLiteral("{}");
        QStringList parts;
        for (auto it = o.begin(); it != o.end(); ++it)
            parts << inner + indented(QJsonValue(it.key()), 0) + QStringLiteral(": ") +
                         indented(it.value(), depth + 1);
        return QStringLiteral("{\n") + parts.join(QStringLiteral(",\n")) + QLatin1Char('\n') + pad +
               QLatin1Char('}');
    }
    if (v.isArray()) {
        const QJsonArray a = v.toArray();
        if (a.isEmpty())
            return QStringLiteral("[]");
        QStringList parts;
        for (const QJsonValue &e : a)
            parts << inner + indented(e, depth + 1);
        return QStringLiteral("[\n") + parts.join(QStringLiteral(",\n")) + QLatin1Char('\n') + pad +
               QLatin1Char(']');
    }
    const QByteArray one = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(one.mid(1, one.size() - 2));
}

} // namespace

NetLogic::NetLogic(QObject *parent)
    : QObject(parent), m_watchdog(new StepTimer(watchdogMs, StepTimer::Shot::Repeating, this)),
      m_publishTimer(new StepTimer(publishMs, StepTimer::Shot::Repeating, this)),
      m_followTimer(new StepTimer(followMs, StepTimer::Shot::Repeating, this)),
      m_previewTimer(new StepTimer(previewMs, StepTimer::Shot::Repeating, this)),
      m_checkTimer(new StepTimer(checkMs, StepTimer::Shot::Repeating, this)),
      m_syncSoon(new StepTimer(checkSoonMs, StepTimer::Shot::Single, this)),
      m_agoTimer(new StepTimer(agoMs, StepTimer::Shot::Repeating, this)),
      m_noMasterTimer(new StepTimer(noMasterMs, StepTimer::Shot::Single, this)),
      m_demoteTimer(new StepTimer(demoteArmMs, StepTimer::Shot::Single, this))
{
    m_watchdog->setObjectName(QStringLiteral("netWatchdog"));
    connect(m_watchdog, &StepTimer::triggered, this, &NetLogic::watchdogTick);
    connect(m_publishTimer, &StepTimer::triggered, this, &NetLogic::netPublishState);
    connect(m_followTimer, &StepTimer::triggered, this, &NetLogic::netBackupFollow);
    connect(m_previewTimer, &StepTimer::triggered, this, &NetLogic::previewTick);
    connect(m_checkTimer, &StepTimer::triggered, this, &NetLogic::syncCheckTick);
    connect(m_syncSoon, &StepTimer::triggered, this, &NetLogic::syncCheckTick);
    connect(m_agoTimer, &StepTimer::triggered, this,
            [this] { put(m_syncAgoTick, m_syncAgoTick + 1, &NetLogic::syncAgoTickChanged); });
    connect(m_noMasterTimer, &StepTimer::triggered, this, &NetLogic::noMasterTick);
    connect(m_demoteTimer, &StepTimer::triggered, this,
            [this] { put(m_netDemoteArmed, false, &NetLogic::netDemoteArmedChanged); });

    // Every state the timers run on, and the hot key, follow these.
    for (auto sig : {&NetLogic::netEnabledChanged, &NetLogic::netRoleChanged,
                     &NetLogic::netFollowChanged, &NetLogic::netBackupFolderChanged,
                     &NetLogic::syncBindFailsChanged, &NetLogic::netAutoFailoverChanged,
                     &NetLogic::netTookOverChanged, &NetLogic::netEverSawMasterChanged})
        connect(this, sig, this, &NetLogic::updateTimers);
    connect(this, &NetLogic::netEnabledChanged, this, &NetLogic::hotkeyFollow);
    connect(this, &NetLogic::netRoleChanged, this, &NetLogic::hotkeyFollow);
    connect(this, &NetLogic::netFollowChanged, this, [this] {
        put(m_netFollowWhy, QString(), &NetLogic::netFollowWhyChanged);
        say(QStringLiteral("[netsync] backup follow master switch ") +
            (m_netFollow
                 ? QStringLiteral("ON")
                 : QStringLiteral("OFF - this machine ignores the master's GO / STOP ALL")));
    });
}

NetLogic::~NetLogic()
{
    for (const auto &c : std::as_const(m_serviceLinks))
        disconnect(c);
    for (const auto &c : std::as_const(m_ownerLinks))
        disconnect(c);
}

void NetLogic::setWin(QObject *w)
{
    if (m_win == w)
        return;
    m_win = w;
    rewireOwners();
    emit ownersChanged();
}

void NetLogic::setCue(QObject *c)
{
    if (m_cue == c)
        return;
    m_cue = c;
    rewireOwners();
    emit ownersChanged();
}

void NetLogic::setService(const QString &name, QObject *svc)
{
    m_services.insert(name, svc);
    rewireServices();
}

void NetLogic::useClock(StepClock *clock)
{
    m_clock = clock;
    for (StepTimer *t : {m_watchdog, m_publishTimer, m_followTimer, m_previewTimer, m_checkTimer,
                         m_syncSoon, m_agoTimer, m_noMasterTimer, m_demoteTimer})
        t->useClock(clock);
}

void NetLogic::componentComplete()
{
    rewireServices();
    rewireOwners();
    updateTimers();
}

// ---- reaching owners and services

QObject *NetLogic::service(const QString &name) const
{
    const auto it = m_services.constFind(name);
    if (it != m_services.constEnd())
        return it.value();
    return QmlCall::service(this, name);
}

QObject *NetLogic::winPart(const char *name) const
{
    return m_win ? QmlCall::object(m_win, name) : nullptr;
}

QObject *NetLogic::cuePart(const char *name) const
{
    return m_cue ? QmlCall::object(m_cue, name) : nullptr;
}

QObject *NetLogic::model(const char *name) const
{
    const QByteArray n(name);
    if (n == "cuesModel")
        return m_cuesModel;
    if (n == "layerCues")
        return m_layerCues;
    if (n == "layersModel")
        return m_layersModel;
    if (n == "matrixSrcModel")
        return m_matrixSrcModel;
    if (n == "mediaModel")
        return m_mediaModel;
    if (n == "outDisplays")
        return m_outDisplays;
    if (n == "outSlices")
        return m_outSlices;
    if (n == "salvoModel")
        return m_salvoModel;
    return nullptr;
}

double NetLogic::wallNowMs() const
{
    if (m_wallMs)
        return m_wallMs();
    if (m_clock)
        return m_clock->nowMs();
    return double(QDateTime::currentMSecsSinceEpoch());
}

QVariant NetLogic::callOn(QObject *obj, const char *fn, const QVariantList &args) const
{
    if (!obj)
        return QVariant();
    return QmlCall::call(obj, fn, args).value_or(QVariant());
}

QVariant NetLogic::getOn(const QObject *obj, const char *name) const
{
    return obj ? QmlCall::plain(QmlCall::get(obj, name)) : QVariant();
}

bool NetLogic::winFlag(const char *name) const
{
    return truthy(getOn(m_win, name));
}

QString NetLogic::projectDir() const
{
    return textOf(getOn(m_win, "projectDir"));
}

QString NetLogic::projectName() const
{
    return textOf(getOn(m_win, "projectName"));
}

void NetLogic::alert(const QString &text) const
{
    if (!QmlCall::call(m_win, "alertShow", {text}))
        qInfo().noquote() << QStringLiteral("[alert] ") + text;
}

void NetLogic::saveConfig() const
{
    callOn(winPart("config"), "saveConfig");
}

void NetLogic::say(const QString &line) const
{
    qInfo().noquote() << line;
}

void NetLogic::warn(const QString &line) const
{
    qWarning().noquote() << line;
}

double NetLogic::steadyNowMs() const
{
    return numOr(callOn(service(QStringLiteral("NetSync")), "steadyNowMs"), 0);
}

void NetLogic::connectByName(QObject *source, const char *signal, const char *slot,
                             QList<QMetaObject::Connection> &into)
{
    if (!source)
        return;
    const QMetaObject *mo = source->metaObject();
    const int s = mo->indexOfSignal(QMetaObject::normalizedSignature(signal).constData());
    const int r = metaObject()->indexOfSlot(QMetaObject::normalizedSignature(slot).constData());
    if (s < 0 || r < 0)
        return;
    into.append(QObject::connect(source, mo->method(s), this, metaObject()->method(r)));
}

void NetLogic::watchProperty(QObject *source, const char *property, const char *slot,
                             QList<QMetaObject::Connection> &into)
{
    if (!source)
        return;
    const int index = source->metaObject()->indexOfProperty(property);
    if (index < 0)
        return;
    const QMetaProperty prop = source->metaObject()->property(index);
    const int r = metaObject()->indexOfSlot(QMetaObject::normalizedSignature(slot).constData());
    if (!prop.hasNotifySignal() || r < 0)
        return;
    into.append(QObject::connect(source, prop.notifySignal(), this, metaObject()->method(r)));
}

void NetLogic::rewireServices()
{
    for (const auto &c : std::as_const(m_serviceLinks))
        disconnect(c);
    m_serviceLinks.clear();
    QObject *sync = service(QStringLiteral("NetSync"));
    connectByName(sync, "peersChanged()", "onPeersChanged()", m_serviceLinks);
    connectByName(sync, "peerAirChanged()", "onPeerAirChanged()", m_serviceLinks);
    QObject *transfer = service(QStringLiteral("SyncTransfer"));
    connectByName(transfer, "stateChanged()", "onTransferState()", m_serviceLinks);
    connectByName(transfer, "progress(QString,int,int,double,double,QString)",
                  "onTransferProgress(QString,int,int,double,double,QString)", m_serviceLinks);
    connectByName(transfer, "finished(bool,QString)", "onTransferFinished(bool,QString)",
                  m_serviceLinks);
    connectByName(transfer, "checked(QString,bool,int,int,double,QString,double,int)",
                  "onTransferChecked(QString,bool,int,int,double,QString,double,int)",
                  m_serviceLinks);
    connectByName(transfer, "received(QString)", "onTransferReceived(QString)", m_serviceLinks);
    connectByName(service(QStringLiteral("OutputPresenter")), "uiHotkeyPressed()",
                  "onHotkeyPressed()", m_serviceLinks);
}

void NetLogic::rewireOwners()
{
    for (const auto &c : std::as_const(m_ownerLinks))
        disconnect(c);
    m_ownerLinks.clear();
    QObject *onair = cuePart("onair");
    watchProperty(onair, "progLayerCue", "onAirCueChanged()", m_ownerLinks);
    for (const char *p : {"progLayerCue", "deck0Play", "deck1Play", "live"})
        watchProperty(onair, p, "onAirStateChanged()", m_ownerLinks);
    watchProperty(onair, "airGen", "onAirGenChanged()", m_ownerLinks);
    watchProperty(winPart("showctl"), "blackout", "onAirStateChanged()", m_ownerLinks);
    watchProperty(m_win, "projectDir", "onWinStateChanged()", m_ownerLinks);
    watchProperty(winPart("bin"), "collectStatus", "onCollectStatus()", m_ownerLinks);
}

// ---- timers

bool NetLogic::isFollower() const
{
    return m_netEnabled && (m_netRole == NetRules::Backup || m_netRole == NetRules::Node);
}

bool NetLogic::followWanted() const
{
    return isFollower() && m_netFollow;
}

void NetLogic::updateTimers()
{
    const bool watch = isFollower() && !m_netBackupFolder.isEmpty();
    const int every = m_syncBindFails < watchdogSlowAfter ? watchdogMs : watchdogSlowMs;
    if (m_watchdog->interval() != every) {
        m_watchdog->setInterval(every);
        if (m_watchdog->running())
            m_watchdog->restart();
    }
    if (watch)
        m_watchdog->start();
    else
        m_watchdog->stop();

    if (m_netEnabled)
        m_publishTimer->start();
    else
        m_publishTimer->stop();

    if (followWanted()) {
        m_followTimer->start();
        m_followRan = true;
    } else {
        m_followTimer->stop();
        if (m_followRan) {
            m_followRan = false;
            netClockFollowOff();
        }
    }

    if (m_netEnabled) {
        m_previewTimer->start();
        m_previewRan = true;
    } else {
        m_previewTimer->stop();
        if (m_previewRan) {
            m_previewRan = false;
            callOn(service(QStringLiteral("NetSync")), "setWantSnaps", {false});
        }
    }

    const bool master = syncIsMaster();
    if (master && !projectDir().isEmpty())
        m_checkTimer->start();
    else
        m_checkTimer->stop();
    if (master)
        m_agoTimer->start();
    else
        m_agoTimer->stop();

    const bool noMaster = m_netEnabled && m_netRole == NetRules::Backup && m_netAutoFailover &&
                          !m_netTookOver && !m_netEverSawMaster;
    if (noMaster && !m_noMasterWanted)
        m_noMasterTimer->restart();
    else if (!noMaster)
        m_noMasterTimer->stop();
    m_noMasterWanted = noMaster;
}

void NetLogic::noMasterTick()
{
    const bool online = truthy(getOn(service(QStringLiteral("NetSync")), "masterOnline"));
    if (!m_netEverSawMaster && !online && m_netAutoFailover && !m_netTookOver)
        put(m_netNoMasterPrompt, true, &NetLogic::netNoMasterPromptChanged);
}

// ---- roles, settings and start

void NetLogic::netApplyBackupServer()
{
    put(m_netEverSawMaster, false, &NetLogic::netEverSawMasterChanged);
    put(m_netNoMasterPrompt, false, &NetLogic::netNoMasterPromptChanged);
    put(m_netDemoteArmed, false, &NetLogic::netDemoteArmedChanged);
    if (!(m_netEnabled && m_netRole == NetRules::Backup))
        netReleaseNode();
    put(m_netNodeLostPrompt, QString(), &NetLogic::netNodeLostPromptChanged);
    put(m_netNodesOnline, QStringList(), &NetLogic::netNodesOnlineChanged);
    QObject *transfer = service(QStringLiteral("SyncTransfer"));
    // The one place that starts or stops the receiver: a master never listens for shows.
    if (isFollower() && !m_netBackupFolder.isEmpty())
        callOn(transfer, "startServer", {m_netBackupFolder});
    else
        callOn(transfer, "stopServer");
    netPublishTPort();
    updateTimers();
}

void NetLogic::netPublishTPort()
{
    QObject *transfer = service(QStringLiteral("SyncTransfer"));
    if (!transfer)
        return;
    callOn(service(QStringLiteral("NetSync")), "setTransferPort",
           {int(numOr(getOn(transfer, "livePort"), 0))});
    // A receive that ended without a show (broken off) leaves the progress bar.
    if (m_receiveShown && !truthy(getOn(transfer, "receiving"))) {
        m_receiveShown = false;
        put(m_syncActive, false, &NetLogic::syncActiveChanged);
    }
}

void NetLogic::watchdogTick()
{
    QObject *transfer = service(QStringLiteral("SyncTransfer"));
    if (truthy(getOn(transfer, "bound"))) {
        put(m_syncBindFails, 0, &NetLogic::syncBindFailsChanged);
        return;
    }
    // Without a pairing code the server refuses to run: that is no failure to bind.
    if (!truthy(getOn(transfer, "pinOk")))
        return;
    const int fails = m_syncBindFails + 1;
    put(m_syncBindFails, fails, &NetLogic::syncBindFailsChanged);
    if (fails == 1 || fails % 12 == 0)
        say(QStringLiteral("[sync] receiver not bound (attempt ") + QString::number(fails) +
            QStringLiteral(") — retrying startServer(); ") + textOf(getOn(transfer, "status")));
    callOn(transfer, "startServer", {m_netBackupFolder});
}

QString NetLogic::nodeStartProblem(const QVariant &role, const QVariant &pinOk,
                                   const QVariant &folder) const
{
    return NetRules::nodeStartProblem(QmlCall::plain(role), truthy(pinOk), folder);
}

QString NetLogic::nodeStart(const QVariant &role)
{
    QObject *transfer = service(QStringLiteral("SyncTransfer"));
    const QString problem =
        nodeStartProblem(role, getOn(transfer, "pinOk"), QVariant(m_netBackupFolder));
    if (!problem.isEmpty())
        return problem;
    const int r = int(numOr(role, 0));
    QObject *sync = service(QStringLiteral("NetSync"));
    QmlCall::set(sync, "role", r);
    put(m_netRole, r, &NetLogic::netRoleChanged);
    QmlCall::set(sync, "enabled", true);
    put(m_netEnabled, true, &NetLogic::netEnabledChanged);
    netApplyBackupServer();
    saveConfig();
    QmlCall::set(winPart("config"), "launcherOpen", false);
    QmlCall::set(m_win, "launcherCanReturn", false);
    QmlCall::set(m_win, "currentTab", setupTab);
    QmlCall::set(m_win, "setupCat", multiServerSection);
    say(QStringLiteral("[net] started as ") +
        (r == NetRules::Node ? QStringLiteral("Node") : QStringLiteral("Backup")) +
        QStringLiteral(" from the welcome window, receive folder ") + m_netBackupFolder);
    return QString();
}

bool NetLogic::startupAsReceiverFor(const QVariant &enabled, const QVariant &role,
                                    const QVariant &folder, const QVariant &pinOk) const
{
    return NetRules::startupAsReceiverFor(truthy(enabled), int(numOr(role, 0)), textOf(folder),
                                          truthy(pinOk));
}

bool NetLogic::startupAsReceiver() const
{
    return NetRules::startupAsReceiverFor(
        m_netEnabled, m_netRole, m_netBackupFolder,
        truthy(getOn(service(QStringLiteral("SyncTransfer")), "pinOk")));
}

bool NetLogic::netReopenLastReceived()
{
    const QString path = m_netLastReceived;
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        say(QStringLiteral("[net] receiver start: no received show to reopen") +
            (path.isEmpty() ? QString()
                            : QStringLiteral(" (") + path + QStringLiteral(" is gone)")) +
            QStringLiteral(" - waiting for the master"));
        return false;
    }
    if (!truthy(callOn(winPart("project"), "openProjectFile",
                       {path, QStringLiteral("receiver-start")})))
        return false;
    say(QStringLiteral("[net] receiver start: reopened the last received show ") + path);
    if (m_netRole == NetRules::Node)
        netNodeGoLive();
    return true;
}

bool NetLogic::uiHotkeyOn() const
{
    return NetRules::uiHotkeyWanted(m_netEnabled, m_netRole);
}

void NetLogic::hotkeyFollow()
{
    const bool on = uiHotkeyOn();
    if (on == m_hotkeyOn)
        return;
    m_hotkeyOn = on;
    emit uiHotkeyOnChanged();
    callOn(service(QStringLiteral("OutputPresenter")), "setUiHotkey", {on});
}

QString NetLogic::netUiHotkeyDecision(const QVariant &role, const QVariant &onTop,
                                      const QVariant &shown) const
{
    return NetRules::uiHotkeyDecision(int(numOr(role, 0)), truthy(onTop), truthy(shown));
}

bool NetLogic::uiHotkeyWanted(const QVariant &enabled, const QVariant &role) const
{
    return NetRules::uiHotkeyWanted(truthy(enabled), int(numOr(role, 0)));
}

void NetLogic::netUiHotkey()
{
    const QString d = NetRules::uiHotkeyDecision(m_netRole, m_netUiOnTop, winFlag("visible"));
    if (d == QLatin1String("top"))
        netUiLift(true, QStringLiteral("by Ctrl+Alt+V on this machine"));
    else if (d == QLatin1String("under"))
        netUiLift(false, QStringLiteral("by Ctrl+Alt+V on this machine"));
}

void NetLogic::netUiLift(const QVariant &top, const QString &why)
{
    const bool up = truthy(top);
    if (!winFlag("visible"))
        callOn(m_win, "showMaximized");
    put(m_netUiOnTop, up, &NetLogic::netUiOnTopChanged);
    QObject *presenter = service(QStringLiteral("OutputPresenter"));
    callOn(presenter, "setUiOnTop", {QVariant::fromValue<QObject *>(m_win.data()), up});
    if (up) {
        callOn(m_win, "raise");
        callOn(m_win, "requestActivate");
    } else {
        callOn(presenter, "activateOutputsOnMonitorOf",
               {QVariant::fromValue<QObject *>(m_win.data())});
    }
    say(QStringLiteral("[net] interface ") +
        (up ? QStringLiteral("above the outputs") : QStringLiteral("back under the outputs")) +
        QLatin1Char(' ') + why);
}

void NetLogic::netUiRescue()
{
    if (m_netRole == NetRules::Node) {
        netUiLift(true, QStringLiteral("- ZOMO was started again on this machine"));
        return;
    }
    if (!winFlag("visible"))
        callOn(m_win, "showMaximized");
    callOn(m_win, "raise");
    callOn(m_win, "requestActivate");
    say(QStringLiteral("[net] interface brought to the front - ZOMO was started again on this "
                       "machine"));
}

QVariantList NetLogic::netIfModel(const QVariant &cur) const
{
    const QString current = textOf(cur);
    QVariantList list{
        QVariantMap{{QStringLiteral("key"), QString()},
                    {QStringLiteral("label"), QStringLiteral("Automatic (let Windows choose)")}}};
    bool found = current.isEmpty();
    for (const QVariant &v : listOf(getOn(service(QStringLiteral("PixelOut")), "netInterfaces"))) {
        const QVariantMap e = mapOf(v);
        if (textOf(e.value(QStringLiteral("key"))) == current)
            found = true;
        list << QVariant(e);
    }
    if (!found)
        list << QVariant(
            QVariantMap{{QStringLiteral("key"), current},
                        {QStringLiteral("label"), current + QStringLiteral("  ·  NOT PRESENT")}});
    return list;
}

int NetLogic::netIfIndexOf(const QVariant &cur) const
{
    const QString current = textOf(cur);
    const QVariantList list = netIfModel(cur);
    for (int i = 0; i < list.size(); ++i) {
        if (textOf(mapOf(list.at(i)).value(QStringLiteral("key"))) == current)
            return i;
    }
    return 0;
}

QVariantList NetLogic::netPeers() const
{
    const QString text = textOf(getOn(service(QStringLiteral("NetSync")), "peersJson"));
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    return doc.isArray() ? doc.array().toVariantList() : QVariantList();
}

QVariant NetLogic::netMasterPeer() const
{
    for (const QVariant &p : netPeers()) {
        if (int(numOr(mapOf(p).value(QStringLiteral("role")), 0)) == NetRules::Master)
            return p;
    }
    return QVariant::fromValue(nullptr);
}

bool NetLogic::netMirrorOnly() const
{
    return m_netEnabled &&
           (m_netRole == NetRules::Node || (m_netRole == NetRules::Backup && !m_netTookOver));
}

// ---- publishing the on-air state

int NetLogic::airDeck() const
{
    return int(numOr(callOn(cuePart("onair"), "airDeck"), 0)) == 1 ? 1 : 0;
}

double NetLogic::deckPh(int deck) const
{
    return numOr(getOn(cuePart("onair"), deck == 1 ? "deck1Ph" : "deck0Ph"), 0);
}

bool NetLogic::deckPlaying(int deck) const
{
    return truthy(getOn(cuePart("onair"), deck == 1 ? "deck1Play" : "deck0Play"));
}

bool NetLogic::airHasContent() const
{
    const int d = airDeck();
    return !listOf(getOn(cuePart("onair"), d == 1 ? "deck1L" : "deck0L")).isEmpty() ||
           deckPlaying(d);
}

bool NetLogic::timecodeChase() const
{
    QObject *tcs = winPart("tcs");
    return truthy(getOn(tcs, "chase")) || truthy(getOn(tcs, "tcChase"));
}

QString NetLogic::cueLabel(int i) const
{
    const QVariant l = callOn(winPart("fmt"), "cueLabel", {i});
    return l.isValid() && !textOf(l).isEmpty() ? textOf(l) : QString::number(i + 1);
}

QVariantList NetLogic::modelRows(QObject *m) const
{
    QVariantList out;
    const int n = QmlCall::rowCount(m);
    out.reserve(n);
    for (int i = 0; i < n; ++i)
        out << QVariant(QmlCall::row(m, i));
    return out;
}

void NetLogic::setRowField(QObject *m, int i, const QString &role, const QVariant &value)
{
    QmlCall::setField(m, i, role, value);
}

void NetLogic::netPublishState()
{
    if (!m_netEnabled)
        return;
    QObject *sync = service(QStringLiteral("NetSync"));
    QObject *showctl = winPart("showctl");
    const bool blackout = truthy(getOn(showctl, "blackout"));
    const double vm = numOr(getOn(showctl, blackout ? "preBlackoutMaster" : "videoMaster"), 1);
    const bool muted = winFlag("audioMuted");
    const double am = muted ? numOr(getOn(m_win, "audioPreMute"), 1)
                            : numOr(getOn(service(QStringLiteral("AudioEngine")), "master"), 1);
    callOn(sync, "setMasters",
           {vm, am, numOr(getOn(showctl, "vidLimLo"), 0), numOr(getOn(showctl, "vidLimHi"), 1),
            numOr(getOn(showctl, "audLimLo"), 0), numOr(getOn(showctl, "audLimHi"), 1), muted});
    callOn(sync, "setSpeed", {numOr(getOn(showctl, "showSpeed"), 1)});
    if (netNodeOutsMayPublish(m_netRole, winFlag("presenterBusy") || winFlag("loading")))
        callOn(sync, "setNodeOutputs",
               {QmlCall::json(QVariant(NetRules::nodeOutsFor(netOutRows())))});
    else if (m_netRole == NetRules::Node)
        netApplyNodeOuts(callOn(sync, "masterNow"));
    callOn(sync, "setMatrix", {netMxState()});
    const int pc = int(numOr(getOn(cuePart("onair"), "progLayerCue"), -1));
    QString acid;
    if (pc >= 0 && pc < QmlCall::rowCount(m_layerCues))
        acid = textOf(QmlCall::row(m_layerCues, pc).value(QStringLiteral("cid")));
    callOn(sync, "setShowIds", {textOf(getOn(m_win, "projectId")), acid});
    const QVariantList stamp = netOnAirStamp();
    const QString name = projectName();
    callOn(sync, "publishState",
           {name, NetRules::showHash(name), numOr(getOn(m_win, "projectFps"), 25),
            numOr(getOn(winPart("tcs"), "showClock"), 0), stamp.value(0), pc, netAirFlags(),
            stamp.value(1)});
}

void NetLogic::netPublishNow()
{
    if (!m_netEnabled || m_publishQueued)
        return;
    m_publishQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_publishQueued = false;
            netPublishState();
        },
        Qt::QueuedConnection);
}

void NetLogic::onAirStateChanged()
{
    // The decks notify every change of their playheads too: publish at once only when the cue
    // on air, a play state, the live deck or the blackout changed.
    QObject *onair = cuePart("onair");
    const QString state = QmlCall::json(QVariant(QVariantList{
        getOn(onair, "progLayerCue"), getOn(onair, "deck0Play"), getOn(onair, "deck1Play"),
        getOn(onair, "live"), getOn(winPart("showctl"), "blackout")}));
    if (state == m_airState)
        return;
    m_airState = state;
    netPublishNow();
}

int NetLogic::netAirFlags() const
{
    QObject *onair = cuePart("onair");
    int f = 0;
    if (truthy(getOn(winPart("showctl"), "blackout")))
        f |= 1;
    if (truthy(getOn(onair, "transitioning")))
        f |= 2;
    if (netOnAirPlaying())
        f |= 4;
    if (timecodeChase())
        f |= 8;
    if (m_netMediaMissing)
        f |= 16;
    if (numOr(getOn(onair, "progLayerCue"), -1) < 0 && !truthy(getOn(m_cue, "airMuted")) &&
        airHasContent())
        f |= 32;
    return f;
}

QString NetLogic::netAirKey() const
{
    return airDeck() == 0 ? QStringLiteral("progA") : QStringLiteral("progB");
}

double NetLogic::netOnAirPos() const
{
    if (winFlag("engineThread")) {
        const double p = numOr(
            callOn(service(QStringLiteral("CompositorEngine")), "deckPos", {netAirKey()}), -1);
        if (p >= 0)
            return p;
    }
    return deckPh(airDeck());
}

bool NetLogic::netOnAirPlaying() const
{
    return truthy(callOn(cuePart("onair"), "airDeckPlaying"));
}

QVariantList NetLogic::netOnAirStamp() const
{
    if (winFlag("engineThread")) {
        const QVariantList r = listOf(
            callOn(service(QStringLiteral("CompositorEngine")), "deckPosStamped", {netAirKey()}));
        if (r.size() == 2 && numOr(r.at(0), -1) >= 0)
            return netStampAfterGo(numOr(r.at(0), 0), numOr(r.at(1), 0), m_netGoPos, m_netGoAtMs,
                                   numOr(getOn(winPart("showctl"), "showSpeed"), 1));
    }
    return {netOnAirPos(), 0.0};
}

QVariantList NetLogic::netStampAfterGo(double pos, double atMs, double goPos, double goAtMs,
                                       double speed) const
{
    const NetRules::Stamp s = NetRules::stampAfterGo(pos, atMs, goPos, goAtMs, speed);
    return {s.pos, s.atMs};
}

void NetLogic::airCueChanged()
{
    const int pc = int(numOr(getOn(cuePart("onair"), "progLayerCue"), -1));
    if (pc < 0) {
        put(m_netGoAtMs, 0.0, &NetLogic::netGoAtMsChanged);
        return;
    }
    put(m_netGoAtMs, m_netGoArmAt > 0 ? m_netGoArmAt : steadyNowMs(), &NetLogic::netGoAtMsChanged);
    put(m_netGoPos, 0.0, &NetLogic::netGoPosChanged);
    // The GO may start a cue part way in: its deck has the position once the event is done.
    QMetaObject::invokeMethod(
        this,
        [this] { put(m_netGoPos, std::max(0.0, deckPh(airDeck())), &NetLogic::netGoPosChanged); },
        Qt::QueuedConnection);
}

bool NetLogic::netHasFollowers() const
{
    if (m_gateForceFollowers)
        return true;
    for (const QVariant &p : netPeers()) {
        const int role = int(numOr(mapOf(p).value(QStringLiteral("role")), 0));
        if (role == NetRules::Backup || role == NetRules::Node)
            return true;
    }
    return false;
}

bool NetLogic::netSyncStartWanted() const
{
    return m_netEnabled && m_netRole == NetRules::Master && winFlag("engineThread") &&
           netHasFollowers();
}

QString NetLogic::netMxState() const
{
    return NetRules::mxState(modelRows(m_outSlices), modelRows(m_matrixSrcModel));
}

int NetLogic::netShowHash(const QString &s) const
{
    return NetRules::showHash(s);
}

// ---- following the master

void NetLogic::airGenChanged()
{
    const double now = wallNowMs();
    put(m_netAirAt, now, &NetLogic::netAirAtChanged);
    if (!isFollower())
        return;
    if (!m_netFollowGoing)
        put(m_netLocalAirAt, now, &NetLogic::netLocalAirAtChanged);
    put(m_netLagAirAt, now, &NetLogic::netLagAirAtChanged);
    put(m_netLagHow,
        m_netFollowGoing ? QStringLiteral("mirrored GO") : QStringLiteral("own GO (OSC/MIDI/DMX)"),
        &NetLogic::netLagHowChanged);
}

void NetLogic::peerAirChanged()
{
    if (followWanted())
        netBackupFollow();
}

void NetLogic::netBackupFollow()
{
    if (!followWanted())
        return;
    if (m_netTookOver) {
        netFollowState(QStringLiteral("OFF - this machine took over the show (failover); press "
                                      "Return to standby to follow the master again"));
        netClockFollowOff();
        return;
    }
    put(m_netClockEngaged, false, &NetLogic::netClockEngagedChanged);
    netFollowStep(netMasterPeer());
    if (!m_netClockEngaged)
        netClockFollowOff();
}

void NetLogic::netFollowState(const QString &why)
{
    if (why == m_netFollowWhy)
        return;
    say(QStringLiteral("[netsync] backup follow: ") + why);
    put(m_netFollowWhy, why, &NetLogic::netFollowWhyChanged);
}

void NetLogic::setDeckPlay(int deck, double pos, bool play, bool seek)
{
    QObject *onair = cuePart("onair");
    if (seek)
        QmlCall::set(onair, deck == 1 ? "deck1Ph" : "deck0Ph", pos);
    QmlCall::set(onair, deck == 1 ? "deck1Play" : "deck0Play", play);
    callOn(onair, "bumpDeckEpoch", {deck});
    QmlCall::bump(onair, "progRev");
}

void NetLogic::netFollowStep(const QVariant &mv)
{
    const QVariantMap m = mapOf(mv);
    if (m.isEmpty()) {
        netFollowState(QStringLiteral("waiting - no master on the network"));
        return;
    }
    const QString name = textOf(m.value(QStringLiteral("name")));
    if (!truthy(m.value(QStringLiteral("showMatch")))) {
        netFollowState(QStringLiteral("OFF - master ") + name + QStringLiteral(" has show \"") +
                       textOf(m.value(QStringLiteral("show"))) +
                       QStringLiteral("\", this machine has \"") + projectName() +
                       QStringLiteral("\" - open the same show"));
        return;
    }
    netFollowState(QStringLiteral("ON - following master ") + name + QStringLiteral(" (show \"") +
                   projectName() + QStringLiteral("\")"));
    QObject *showctl = winPart("showctl");
    const int flags = int(numOr(m.value(QStringLiteral("flags")), 0));
    if (bool(flags & 1) != truthy(getOn(showctl, "blackout")))
        callOn(showctl, "toggleBlackout");
    netApplyMasters(m.value(QStringLiteral("mst")));
    netApplyMatrix(m.value(QStringLiteral("mx")));
    // Chasing timecode here: the transport follows the timecode, not the master.
    if (timecodeChase())
        return;
    netApplySpeed(mv);

    int mc = int(numOr(m.value(QStringLiteral("cue")), -1));
    const QString acid = textOf(m.value(QStringLiteral("acid")));
    if (!acid.isEmpty()) {
        // Cue ids survive reordering, positions do not.
        mc = int(numOr(callOn(cuePart("cuelist"), "cueById", {acid}), -1));
        if (mc < 0) {
            netFollowState(QStringLiteral("ON - master ") + name +
                           QStringLiteral(" plays a cue this machine does not have yet - SAVE ALL "
                                          "on the master sends it"));
            return;
        }
    }
    const double now = wallNowMs();
    QObject *onair = cuePart("onair");
    if (mc < 0 && (flags & 32)) {
        netFollowState(QStringLiteral("ON - master ") + name +
                       QStringLiteral(" plays on with no cue (the cue on air was deleted there) - "
                                      "this machine keeps its air too"));
        return;
    }
    const int local = int(numOr(getOn(onair, "progLayerCue"), -1));
    if (mc < 0) {
        const bool hasAir = local >= 0 || (!truthy(getOn(m_cue, "airMuted")) && airHasContent());
        if (hasAir && now - m_netLocalAirAt >= ownAirHoldMs) {
            say(QStringLiteral("[netsync] master ") + name +
                QStringLiteral(" has nothing on air (STOP ALL) - STOP ALL on this backup"));
            put(m_netFollowGoing, true, &NetLogic::netFollowGoingChanged);
            callOn(showctl, "stopAllShow");
            put(m_netFollowGoing, false, &NetLogic::netFollowGoingChanged);
        }
        return;
    }
    // The operator's own GO here stands for a second before the master's cue wins.
    if (mc != local && now - m_netLocalAirAt < ownAirHoldMs)
        return;

    const bool mPlaying = flags & 4;
    const bool clk = NetRules::masterHasClock(m);
    const double age = NetRules::masterAgeMs(m);
    const double mNow = NetRules::masterPosNow(m, mPlaying, steadyNowMs());

    if (mc != local) {
        double speed = NetRules::masterSpeed(m).value_or(1);
        if (!(speed > 0))
            speed = 1;
        double armAt = 0;
        // The master armed a common start that has not begun yet: start at the same instant.
        if (clk && mPlaying && mNow < -0.005)
            armAt = steadyNowMs() + (-mNow) * 1000 / speed;
        put(m_netFollowGoing, true, &NetLogic::netFollowGoingChanged);
        put(m_netFollowArmAt, armAt, &NetLogic::netFollowArmAtChanged);
        callOn(onair, "goCueLive", {mc, armAt > 0 ? 0.0 : mNow});
        put(m_netFollowArmAt, 0.0, &NetLogic::netFollowArmAtChanged);
        put(m_netFollowGoing, false, &NetLogic::netFollowGoingChanged);
        return;
    }

    netLogLag(mc);
    const int d = airDeck();
    const QString dKey = d == 0 ? QStringLiteral("progA") : QStringLiteral("progB");
    const bool engine = winFlag("engineThread");
    QObject *comp = service(QStringLiteral("CompositorEngine"));
    double ph = engine ? numOr(callOn(comp, "deckPos", {dKey}), -1) : -1;
    if (ph < 0)
        ph = deckPh(d);
    const bool playingNow = deckPlaying(d);
    double fps = numOr(getOn(m_win, "projectFps"), 25);
    if (!(fps > 0))
        fps = 25;
    const double err = mNow - ph;

    if (clk && mPlaying && engine) {
        if (!m_netClockKey.isEmpty() && m_netClockKey != dKey)
            callOn(comp, "setDeckFollow", {m_netClockKey, false, 0, 0});
        const double atMs =
            numOr(m.value(QStringLiteral("st")), 0) - numOr(m.value(QStringLiteral("clkOff")), 0);
        callOn(comp, "setDeckFollow",
               {dKey, true, numOr(m.value(QStringLiteral("dpos")), 0), atMs});
        put(m_netClockKey, dKey, &NetLogic::netClockKeyChanged);
        put(m_netClockEngaged, true, &NetLogic::netClockEngagedChanged);
        const QString logKey = QString::number(mc) + QLatin1Char('/') + dKey;
        if (m_netClockCueLogged != logKey) {
            put(m_netClockCueLogged, logKey, &NetLogic::netClockCueLoggedChanged);
            put(m_netClockLogAt, now, &NetLogic::netClockLogAtChanged);
            const QVariant rtt = m.value(QStringLiteral("clkRtt"));
            say(QStringLiteral("[netsync] backup follows the master's clock on cue ") +
                cueLabel(mc) + QStringLiteral(" (clock offset ") +
                fixed(numOr(m.value(QStringLiteral("clkOff")), 0), 1) +
                QStringLiteral(" ms, round trip ") +
                (NetRules::isNumber(rtt) ? fixed(numOr(rtt, 0), 1) : QStringLiteral("?")) +
                QStringLiteral(" ms, was ") + fixed(err * fps, 1) +
                QStringLiteral(" frame(s) off)"));
        } else if (now - m_netClockLogAt >= clockLogEveryMs) {
            put(m_netClockLogAt, now, &NetLogic::netClockLogAtChanged);
            const QVariantMap info = mapOf(callOn(comp, "deckFollowInfo", {dKey}));
            say(QStringLiteral("[netsync] clock follow on cue ") + cueLabel(mc) +
                QStringLiteral(": ") + fixed(numOr(info.value(QStringLiteral("err")), 0) * fps, 2) +
                QStringLiteral(" frame(s) off before this tick's correction"));
        }
    }

    const bool trim = !m_netClockEngaged && mPlaying && playingNow &&
                      std::abs(err) * fps > trimFrames && std::abs(err) <= seekOverS &&
                      now - m_netTrimAt >= trimEveryMs && now - m_netAirAt >= ownAirHoldMs;
    if (std::abs(err) > seekOverS || trim) {
        if (trim) {
            put(m_netTrimAt, now, &NetLogic::netTrimAtChanged);
            say(QStringLiteral("[netsync] backup trimmed to the master on cue ") + cueLabel(mc) +
                QStringLiteral(": was ") +
                (err >= 0 ? QStringLiteral("behind") : QStringLiteral("ahead")) +
                QStringLiteral(" by ") + fixed(std::abs(err) * fps, 1) +
                QStringLiteral(" frame(s) (master age ") +
                QString::number(qint64(std::round(age))) + QStringLiteral(" ms)"));
        }
        setDeckPlay(d, mNow, mPlaying, true);
    } else if (playingNow != mPlaying) {
        setDeckPlay(d, 0, mPlaying, false);
    }
}

bool NetLogic::netMasterHasClock(const QVariant &m) const
{
    return NetRules::masterHasClock(mapOf(m));
}

QVariant NetLogic::netMasterSpeed(const QVariant &m) const
{
    const auto s = NetRules::masterSpeed(mapOf(m));
    return s ? QVariant(*s) : QVariant::fromValue(nullptr);
}

double NetLogic::netMasterPosNow(const QVariant &m, const QVariant &playing) const
{
    return NetRules::masterPosNow(mapOf(m), truthy(playing), steadyNowMs());
}

void NetLogic::netApplySpeed(const QVariant &m)
{
    const auto s = NetRules::masterSpeed(mapOf(m));
    QObject *showctl = winPart("showctl");
    if (s && std::abs(*s - numOr(getOn(showctl, "showSpeed"), 1)) > 0.0005)
        QmlCall::set(showctl, "showSpeed", *s);
}

void NetLogic::netApplyMasters(const QVariant &msv)
{
    const QVariantList ms = listOf(msv);
    if (ms.size() != 7)
        return;
    QObject *showctl = winPart("showctl");
    callOn(showctl, "setMasterLimits", {QStringLiteral("video"), ms.at(2), ms.at(3)});
    callOn(showctl, "setMasterLimits", {QStringLiteral("audio"), ms.at(4), ms.at(5)});
    const double vm = numOr(ms.at(0), 0);
    if (truthy(getOn(showctl, "blackout"))) {
        const double lo = numOr(getOn(showctl, "vidLimLo"), 0);
        const double hi = numOr(getOn(showctl, "vidLimHi"), 1);
        QmlCall::set(showctl, "preBlackoutMaster", std::clamp(vm, lo, std::max(lo, hi)));
    } else if (std::abs(numOr(getOn(showctl, "videoMaster"), 1) - vm) > masterEps) {
        callOn(showctl, "setVideoMaster", {vm});
    }
    if (mutedFlag(ms.at(6)) != winFlag("audioMuted"))
        callOn(m_win, "toggleAudioMute");
    const double am = numOr(ms.at(1), 0);
    if (winFlag("audioMuted")) {
        const double lo = numOr(getOn(showctl, "audLimLo"), 0);
        const double hi = numOr(getOn(showctl, "audLimHi"), 1);
        QmlCall::set(m_win, "audioPreMute", std::clamp(am, lo, std::max(lo, hi)));
    } else if (std::abs(numOr(getOn(service(QStringLiteral("AudioEngine")), "master"), 1) - am) >
               masterEps) {
        callOn(showctl, "setAudioMaster", {am});
    }
}

void NetLogic::routeMatrix(int sliceRow, const QString &wanted)
{
    QObject *matrix = winPart("matrix");
    const QVariant armed = QmlCall::get(matrix, "matrixArmed");
    const bool going = m_netFollowGoing;
    QmlCall::set(matrix, "matrixArmed", wanted);
    put(m_netFollowGoing, true, &NetLogic::netFollowGoingChanged);
    callOn(matrix, "matrixRoute", {sliceRow});
    put(m_netFollowGoing, going, &NetLogic::netFollowGoingChanged);
    QmlCall::set(matrix, "matrixArmed", armed);
}

void NetLogic::netApplyMatrix(const QVariant &mxv)
{
    if (!isMap(mxv))
        return;
    QObject *matrix = winPart("matrix");
    // Without the matrix logic nothing here can be routed or told apart.
    if (!matrix)
        return;
    const QVariantMap mx = mapOf(mxv);
    const auto srcIdx = [&](const QString &iid) {
        return int(numOr(callOn(matrix, "mxSrcIdx", {iid}), -1));
    };
    for (const QVariant &e : listOf(mx.value(QStringLiteral("o")))) {
        const QVariantList pair = listOf(e);
        if (pair.size() != 2)
            continue;
        const int idx = srcIdx(textOf(pair.at(0)));
        if (idx < 0)
            continue;
        const double v = std::clamp(numOr(pair.at(1), 0), 0.0, 1.0);
        const QVariant cop = QmlCall::row(m_matrixSrcModel, idx).value(QStringLiteral("cop"));
        const double local = QmlCall::isNone(cop) ? 1.0 : numOr(cop, 0);
        if (std::abs(local - v) > masterEps)
            callOn(matrix, "setMxClip", {idx, QStringLiteral("cop"), v});
    }
    for (const QVariant &e : listOf(mx.value(QStringLiteral("r")))) {
        const QVariantList pair = listOf(e);
        if (pair.size() != 2)
            continue;
        const QString sid = textOf(pair.at(0));
        const QString wanted = textOf(pair.at(1));
        int row = -1;
        QVariantMap slice;
        for (int i = 0; i < QmlCall::rowCount(m_outSlices); ++i) {
            slice = QmlCall::row(m_outSlices, i);
            if (textOf(slice.value(QStringLiteral("sid"))) == sid) {
                row = i;
                break;
            }
        }
        if (row < 0)
            continue;
        const QString iid = textOf(slice.value(QStringLiteral("routedIid")));
        const QString have =
            !iid.isEmpty()
                ? iid
                : (textOf(slice.value(QStringLiteral("routedSrc"))) == QLatin1String("black")
                       ? QStringLiteral("black")
                       : QString());
        if (have == wanted)
            continue;
        if (!wanted.isEmpty() && wanted != QLatin1String("black") && srcIdx(wanted) < 0) {
            if (!m_netMxMissingSaid.contains(wanted)) {
                QVariantMap said = m_netMxMissingSaid;
                said.insert(wanted, true);
                put(m_netMxMissingSaid, said, &NetLogic::netMxMissingSaidChanged);
                say(QStringLiteral("[netsync] master routes MATRIX source ") + wanted +
                    QStringLiteral(" that this machine does not have - SAVE ALL on the master "
                                   "sends it"));
            }
            continue;
        }
        routeMatrix(row, wanted);
    }
}

void NetLogic::netClockFollowOff()
{
    if (m_netClockKey.isEmpty())
        return;
    if (winFlag("engineThread"))
        callOn(service(QStringLiteral("CompositorEngine")), "setDeckFollow",
               {m_netClockKey, false, 0, 0});
    put(m_netClockKey, QString(), &NetLogic::netClockKeyChanged);
}

void NetLogic::netLogLag(const QVariant &mcv)
{
    const double now = wallNowMs();
    if (m_netLagAirAt == 0 || now - m_netLagAirAt < lagAfterMs)
        return;
    put(m_netLagAirAt, 0.0, &NetLogic::netLagAirAtChanged);
    const int mc = int(numOr(mcv, -1));
    const QVariantMap mn = mapOf(callOn(service(QStringLiteral("NetSync")), "masterNow"));
    if (mn.isEmpty() || int(numOr(mn.value(QStringLiteral("cue")), -2)) != mc ||
        !truthy(mn.value(QStringLiteral("playing"))))
        return;
    const int d = airDeck();
    double ph = winFlag("engineThread")
                    ? numOr(callOn(service(QStringLiteral("CompositorEngine")), "deckPos",
                                   {d == 0 ? QStringLiteral("progA") : QStringLiteral("progB")}),
                            -1)
                    : -1;
    if (ph < 0)
        ph = deckPh(d);
    double fps = numOr(getOn(m_win, "projectFps"), 25);
    if (!(fps > 0))
        fps = 25;
    const double mp = NetRules::masterPosNow(mn, true, steadyNowMs());
    const double frames = (mp - ph) * fps;
    say(QStringLiteral("[netsync] backup vs master after ") + m_netLagHow +
        QStringLiteral(" on cue ") + cueLabel(mc) + QStringLiteral(": ") +
        (frames >= 0 ? QStringLiteral("behind by ") : QStringLiteral("ahead by ")) +
        fixed(std::abs(frames), 1) + QStringLiteral(" frame(s) (master ") + fixed(mp, 3) +
        QStringLiteral(" s ") +
        (NetRules::masterHasClock(mn)
             ? QStringLiteral("by the shared clock")
             : QStringLiteral("incl. ") + textOf(mn.value(QStringLiteral("ageMs"))) +
                   QStringLiteral(" ms age")) +
        QStringLiteral(", backup ") + fixed(ph, 3) + QStringLiteral(" s)"));
}

void NetLogic::netCheckMedia()
{
    if (!m_netEnabled) {
        put(m_netMediaMissing, false, &NetLogic::netMediaMissingChanged);
        put(m_netMissingCount, 0, &NetLogic::netMissingCountChanged);
        return;
    }
    const QVariantMap skip = nodeMediaSkipSet();
    QObject *sources = winPart("sources");
    QObject *bin = winPart("bin");
    int count = 0;
    for (const QVariant &v : modelRows(m_mediaModel)) {
        const QVariantMap row = mapOf(v);
        if (truthy(row.value(QStringLiteral("isBin"))))
            continue;
        const QString path = textOf(row.value(QStringLiteral("path")));
        if (path.isEmpty() || truthy(callOn(sources, "isVirtualSrc", {path})))
            continue;
        QString base = textOf(callOn(m_win, "mediaBasePath", {path}));
        if (base.isEmpty())
            base = path;
        if (!skip.isEmpty()) {
            const QVariant key = callOn(bin, "mediaKey", {base});
            if (skip.contains(key.isValid() ? textOf(key) : base.toLower()))
                continue;
        }
        if (!FileIO().exists(base))
            ++count;
    }
    put(m_netMissingCount, count, &NetLogic::netMissingCountChanged);
    put(m_netMediaMissing, count > 0, &NetLogic::netMediaMissingChanged);
    QmlCall::bump(m_win, "mediaMissRev");
}

// ---- node outputs and previews

bool NetLogic::outIsMine(int i) const
{
    QObject *outputs = winPart("outputs");
    const auto mine = outputs ? QmlCall::call(outputs, "outIsMine", {i}) : std::nullopt;
    if (mine)
        return truthy(*mine);
    // Without the output logic: the ownership rule on the row itself.
    if (!m_netEnabled)
        return true;
    const QString owner = textOf(QmlCall::row(m_outDisplays, i).value(QStringLiteral("nodeOwner")));
    const QString me = textOf(getOn(service(QStringLiteral("NetSync")), "machineName"));
    if (m_netRole == NetRules::Node)
        return owner == me;
    return owner.isEmpty() || owner == me;
}

void NetLogic::openNative(int i)
{
    callOn(winPart("outputs"), "openNative", {i});
}

void NetLogic::bumpOutRev()
{
    QmlCall::bump(winPart("outputs"), "outRev");
}

bool NetLogic::netNodeOutsMayPublish(const QVariant &role, const QVariant &busy) const
{
    return int(numOr(role, 0)) == NetRules::Master && !truthy(busy);
}

QVariantList NetLogic::netNodeOutsFor(const QVariant &displays) const
{
    return NetRules::nodeOutsFor(listOf(displays));
}

QVariantList NetLogic::netOutRows() const
{
    QVariantList out;
    for (const QVariant &v : modelRows(m_outDisplays)) {
        const QVariantMap d = mapOf(v);
        out << QVariant(
            QVariantMap{{QStringLiteral("name"), d.value(QStringLiteral("name"))},
                        {QStringLiteral("nodeOwner"), textOf(d.value(QStringLiteral("nodeOwner")))},
                        {QStringLiteral("open"), truthy(d.value(QStringLiteral("open")))}});
    }
    return out;
}

QVariant NetLogic::netNodeOutDecision(const QVariant &role, const QVariant &list,
                                      const QVariant &me, const QVariant &displays,
                                      const QVariant &prev) const
{
    const auto dec = NetRules::nodeOutDecision(int(numOr(role, 0)), QmlCall::plain(list),
                                               textOf(me), listOf(displays), mapOf(prev));
    return dec ? QVariant(*dec) : QVariant::fromValue(nullptr);
}

void NetLogic::netApplyNodeOuts(const QVariant &mv)
{
    if (winFlag("presenterBusy"))
        return;
    const QVariantMap m = mapOf(mv);
    if (m.isEmpty() || QmlCall::isNone(m.value(QStringLiteral("nout"))))
        return;
    const auto dec =
        NetRules::nodeOutDecision(m_netRole, m.value(QStringLiteral("nout")),
                                  textOf(getOn(service(QStringLiteral("NetSync")), "machineName")),
                                  netOutRows(), m_netNodeOutWant);
    if (!dec)
        return;
    put(m_netNodeOutWant, dec->value(QStringLiteral("want")).toMap(),
        &NetLogic::netNodeOutWantChanged);
    const QVariantList set = listOf(dec->value(QStringLiteral("set")));
    for (const QVariant &e : set) {
        const QVariantList pair = listOf(e);
        const int i = int(numOr(pair.value(0), -1));
        const bool on = truthy(pair.value(1));
        setRowField(m_outDisplays, i, QStringLiteral("open"), on);
        say(QStringLiteral("[net] «") +
            textOf(QmlCall::row(m_outDisplays, i).value(QStringLiteral("name"))) +
            QStringLiteral("» ") + (on ? QStringLiteral("on") : QStringLiteral("off")) +
            QStringLiteral(" by the master"));
    }
    if (!set.isEmpty())
        bumpOutRev();
}

void NetLogic::netNodeGoLive()
{
    for (int i = 0; i < QmlCall::rowCount(m_outDisplays); ++i) {
        if (!outIsMine(i))
            continue;
        const QVariantMap d = QmlCall::row(m_outDisplays, i);
        const QString name = textOf(d.value(QStringLiteral("name")));
        if (m_netNodeOutWant.contains(name) && !truthy(m_netNodeOutWant.value(name)))
            continue;
        if (!truthy(d.value(QStringLiteral("open"))))
            setRowField(m_outDisplays, i, QStringLiteral("open"), true);
        openNative(i);
    }
}

void NetLogic::netNodeEnsureOutputs()
{
    if (!(m_netEnabled && m_netRole == NetRules::Node) || winFlag("presenterBusy"))
        return;
    const QString me = textOf(getOn(service(QStringLiteral("NetSync")), "machineName"));
    bool changed = false;
    for (const QVariant &i : NetRules::nodeForeignOpen(netOutRows(), me)) {
        setRowField(m_outDisplays, i.toInt(), QStringLiteral("open"), false);
        changed = true;
    }
    const QVariantMap openScr = mapOf(getOn(winPart("outputs"), "outOpenScr"));
    for (int i = 0; i < QmlCall::rowCount(m_outDisplays); ++i) {
        if (!outIsMine(i))
            continue;
        const QVariantMap d = QmlCall::row(m_outDisplays, i);
        const QString name = textOf(d.value(QStringLiteral("name")));
        const bool open = truthy(d.value(QStringLiteral("open")));
        if (m_netNodeOutWant.contains(name) && !truthy(m_netNodeOutWant.value(name))) {
            if (open) {
                setRowField(m_outDisplays, i, QStringLiteral("open"), false);
                changed = true;
            }
            continue;
        }
        if (!open) {
            setRowField(m_outDisplays, i, QStringLiteral("open"), true);
            changed = true;
        }
        if (!openScr.contains(QString::number(i)))
            openNative(i);
    }
    if (changed)
        bumpOutRev();
}

QVariantList NetLogic::netNodeForeignOpen(const QVariant &rows, const QVariant &me) const
{
    return NetRules::nodeForeignOpen(listOf(rows), textOf(me));
}

QVariantList NetLogic::dispRowsKeepLive(const QVariant &darr, const QVariant &cur) const
{
    return NetRules::dispRowsKeepLive(listOf(darr), listOf(cur));
}

QVariantList NetLogic::netOutRowsLive() const
{
    QStringList fields = mapOf(getOn(winPart("outputs"), "dispTransient")).keys();
    if (fields.isEmpty())
        fields = {QStringLiteral("open"), QStringLiteral("full"), QStringLiteral("hz"),
                  QStringLiteral("routedSrc"), QStringLiteral("test")};
    QVariantList out;
    for (const QVariant &v : modelRows(m_outDisplays)) {
        const QVariantMap d = mapOf(v);
        QVariantMap row{{QStringLiteral("name"), d.value(QStringLiteral("name"))}};
        for (const QString &f : std::as_const(fields)) {
            if (d.contains(f))
                row.insert(f, d.value(f));
        }
        out << QVariant(row);
    }
    return out;
}

bool NetLogic::outNodeOwned(const QVariant &iv) const
{
    const int i = int(numOr(iv, -1));
    if (i < 0 || i >= QmlCall::rowCount(m_outDisplays))
        return false;
    return !textOf(QmlCall::row(m_outDisplays, i).value(QStringLiteral("nodeOwner"))).isEmpty() &&
           !outIsMine(i);
}

bool NetLogic::nodePreviewWanted() const
{
    if (!m_netEnabled || m_netRole != NetRules::Master || winFlag("showLocked"))
        return false;
    // The window's visibility is an enumeration, not a plain number.
    const QVariant visibility = QmlCall::get(m_win, "visibility");
    if (visibility.isValid() && visibility.toInt() == QWindow::Minimized)
        return false;
    if (truthy(getOn(winPart("config"), "launcherOpen")))
        return false;
    const int tab = int(numOr(getOn(m_win, "currentTab"), 0));
    if (tab != 0 && tab != 2)
        return false;
    for (int i = 0; i < QmlCall::rowCount(m_outDisplays); ++i) {
        if (outNodeOwned(i))
            return true;
    }
    return false;
}

void NetLogic::previewTick()
{
    QObject *sync = service(QStringLiteral("NetSync"));
    if (m_netRole == NetRules::Master) {
        callOn(sync, "setWantSnaps", {nodePreviewWanted()});
        return;
    }
    if (m_netRole != NetRules::Node || !truthy(callOn(sync, "masterWantsSnaps")))
        return;
    QObject *comp = service(QStringLiteral("CompositorEngine"));
    for (int i = 0; i < QmlCall::rowCount(m_outDisplays); ++i) {
        if (!outIsMine(i) || !truthy(QmlCall::row(m_outDisplays, i).value(QStringLiteral("open"))))
            continue;
        const QVariantMap r = mapOf(callOn(comp, "snapshotOutput", {i, 256, true, 55, true}));
        if (truthy(r.value(QStringLiteral("ok"))))
            callOn(sync, "sendSnap", {i, r.value(QStringLiteral("dataUri"))});
    }
}

void NetLogic::syncWriteNodeMedia()
{
    const QString dir = projectDir();
    if (dir.isEmpty())
        return;
    QObject *transfer = service(QStringLiteral("SyncTransfer"));
    const QString show = syncShowFile();
    const QString path = dir + QLatin1Char('/') + nodeMediaFile();
    const QStringList names =
        QmlCall::plain(callOn(transfer, "showNodeNames", {show})).toStringList();
    if (names.isEmpty()) {
        if (QFileInfo::exists(path))
            QFile::remove(path);
        return;
    }
    QJsonObject nodes;
    for (const QString &n : names)
        nodes.insert(
            n, QJsonArray::fromStringList(
                   QmlCall::plain(callOn(transfer, "nodeSkipSrcs", {show, n})).toStringList()));
    // Written in the order a reader expects: version, note, then the nodes.
    QString nodesText = indented(nodes, 1);
    if (names.size() > 1) {
        QStringList parts;
        for (const QString &n : names)
            parts << QStringLiteral("  ") + indented(QJsonValue(n), 0) + QStringLiteral(": ") +
                         indented(nodes.value(n), 2);
        nodesText =
            QStringLiteral("{\n") + parts.join(QStringLiteral(",\n")) + QStringLiteral("\n }");
    }
    const QString text =
        QStringLiteral("{\n \"v\": 1,\n \"note\": ") +
        indented(QJsonValue(QStringLiteral(
                     "ZOMO: media each node does not need (written by the master before SYNC)")),
                 0) +
        QStringLiteral(",\n \"nodes\": ") + nodesText + QStringLiteral("\n}");
    FileIO io;
    if (io.read(path) == text)
        return;
    if (!io.write(path, text))
        warn(QStringLiteral("[sync] could not write ") + path +
             QStringLiteral(" - a node may report the media it was not sent as missing"));
}

QVariantMap NetLogic::nodeMediaSkipSet() const
{
    const QString dir = projectDir();
    if (!(m_netEnabled && m_netRole == NetRules::Node) || dir.isEmpty())
        return {};
    const QString text = FileIO().read(dir + QLatin1Char('/') + nodeMediaFile());
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    const QString me = textOf(getOn(service(QStringLiteral("NetSync")), "machineName"));
    const QJsonValue list = doc.object().value(QStringLiteral("nodes")).toObject().value(me);
    QVariantMap set;
    QObject *bin = winPart("bin");
    for (const QJsonValue &p : list.toArray()) {
        QString abs = textOf(callOn(m_win, "toAbs", {p.toString()}));
        if (abs.isEmpty())
            abs = p.toString();
        const QVariant key = callOn(bin, "mediaKey", {abs});
        set.insert(key.isValid() ? textOf(key) : abs.toLower(), true);
    }
    return set;
}

// ---- push queue and sync status

QString NetLogic::syncShowFile() const
{
    return projectDir() + QLatin1Char('/') + projectName() + QStringLiteral(".zomo");
}

bool NetLogic::syncIsMaster() const
{
    return m_netEnabled && m_netRole == NetRules::Master;
}

QVariantList NetLogic::syncTargets() const
{
    QVariantList out;
    for (const QVariant &v : netPeers()) {
        const QVariantMap p = mapOf(v);
        const int role = int(numOr(p.value(QStringLiteral("role")), 0));
        if ((role == NetRules::Backup || role == NetRules::Node) &&
            !textOf(p.value(QStringLiteral("addr"))).isEmpty() &&
            numOr(p.value(QStringLiteral("tport")), 0) > 0)
            out << v;
    }
    return out;
}

QString NetLogic::targetName(const QVariantMap &target) const
{
    const QString name = textOf(target.value(QStringLiteral("name")));
    return name.isEmpty() ? textOf(target.value(QStringLiteral("addr"))) : name;
}

void NetLogic::setSyncMsg(const QString &msg)
{
    put(m_syncMsg, msg, &NetLogic::syncMsgChanged);
}

void NetLogic::setSyncStatus(const QString &addr, const QVariantMap &record)
{
    QVariantMap status = m_syncStatus;
    status.insert(addr, record);
    put(m_syncStatus, status, &NetLogic::syncStatusChanged);
    put(m_syncStatusRev, m_syncStatusRev + 1, &NetLogic::syncStatusRevChanged);
}

void NetLogic::netSyncPushMode(const QString &mode)
{
    const QVariantList targets = syncTargets();
    if (targets.isEmpty()) {
        alert(QStringLiteral("No backup machine found on the network.\nOn the backup: Network ON "
                             "→ role Backup → choose a backup folder."));
        return;
    }
    if (projectDir().isEmpty()) {
        alert(QStringLiteral("Save the project first — there is nothing to sync yet."));
        return;
    }
    // A push never sends an unsaved show.
    if (!syncSaveBeforePush())
        return;
    put(m_syncQueue, targets, &NetLogic::syncQueueChanged);
    put(m_syncQueueMode, mode.isEmpty() ? QStringLiteral("quick") : mode,
        &NetLogic::syncQueueModeChanged);
    syncPushNext();
}

bool NetLogic::syncSaveBeforePush()
{
    if (truthy(callOn(winPart("project"), "saveProjectToDir", {true})))
        return true;
    alert(QStringLiteral("Could not save the project to:\n") + projectDir() +
          QStringLiteral("\n\n") +
          QStringLiteral("Nothing was sent to the backup — it would have carried an OLD show. ") +
          QStringLiteral("Check the drive, save, then sync again."));
    return false;
}

void NetLogic::syncQueueAll(const QVariant &targets, const QString &mode)
{
    put(m_syncQueue, listOf(targets), &NetLogic::syncQueueChanged);
    put(m_syncQueueMode, mode.isEmpty() ? QStringLiteral("quick") : mode,
        &NetLogic::syncQueueModeChanged);
}

void NetLogic::syncPushNext()
{
    if (m_syncQueue.isEmpty()) {
        put(m_syncActive, false, &NetLogic::syncActiveChanged);
        setSyncMsg(syncReport());
        m_syncSoon->restart();
        QObject *project = winPart("project");
        if (truthy(getOn(project, "syncAutoAgain"))) {
            QmlCall::set(project, "syncAutoAgain", false);
            QPointer<QObject> p(project);
            QMetaObject::invokeMethod(
                this, [this, p] { callOn(p, "syncAutoPushAfterSave"); }, Qt::QueuedConnection);
        }
        return;
    }
    const QVariantMap p = mapOf(m_syncQueue.first());
    put(m_syncActive, true, &NetLogic::syncActiveChanged);
    put(m_syncProg, 0.0, &NetLogic::syncProgChanged);
    setSyncMsg(QStringLiteral("connecting to ") + targetName(p) + QStringLiteral("…") +
               (m_syncQueue.size() > 1
                    ? QStringLiteral("  (") + QString::number(m_syncQueue.size()) +
                          QStringLiteral(" left)")
                    : QString()));
    QObject *transfer = service(QStringLiteral("SyncTransfer"));
    callOn(transfer, "setExtraFiles", {callOn(m_win, "syncExtraFiles")});
    syncWriteNodeMedia();
    syncSkipPrepare(p);
    callOn(transfer, "pushTo",
           {p.value(QStringLiteral("addr")), int(numOr(p.value(QStringLiteral("tport")), 0)),
            projectDir(), projectName(), m_syncQueueMode});
}

void NetLogic::syncSkipPrepare(const QVariant &pv)
{
    const QVariantMap p = mapOf(pv);
    QStringList skip;
    QObject *transfer = service(QStringLiteral("SyncTransfer"));
    // A node need not receive what only other machines' screens use; a backup gets everything.
    if (int(numOr(p.value(QStringLiteral("role")), 0)) == NetRules::Node) {
        for (const QString &s :
             QmlCall::plain(callOn(transfer, "nodeSkipSrcs",
                                   {syncShowFile(), textOf(p.value(QStringLiteral("name")))}))
                 .toStringList()) {
            const QString abs = textOf(callOn(m_win, "toAbs", {s}));
            skip << (abs.isEmpty() ? s : abs);
        }
    }
    callOn(transfer, "setSkipFor", {p.value(QStringLiteral("addr")), skip});
}

void NetLogic::saveAndSync()
{
    if (projectDir().isEmpty()) {
        alert(QStringLiteral("Save the project first (Ctrl+S) — there is nothing to sync yet."));
        return;
    }
    if (syncTargets().isEmpty()) {
        alert(QStringLiteral("No backup or node found on the network.\nOn the other machine: "
                             "Network ON → role Backup/Node → choose a folder → enter the pairing "
                             "code."));
        return;
    }
    if (truthy(getOn(service(QStringLiteral("SyncTransfer")), "busy")) || m_syncActive)
        return;
    netSyncPushMode(QStringLiteral("quick"));
}

void NetLogic::syncStart(const QVariant &doCollect, const QVariant &convertFmt, const QString &mode)
{
    if (syncTargets().isEmpty()) {
        alert(QStringLiteral("No backup machine on the network.\nOn the backup: Network ON → "
                             "Backup → choose a folder."));
        return;
    }
    if (projectDir().isEmpty()) {
        alert(QStringLiteral("Save the project first — there is nothing to sync yet."));
        return;
    }
    put(m_syncPendingMode, mode, &NetLogic::syncPendingModeChanged);
    if (!truthy(doCollect)) {
        netSyncPushMode(mode);
        return;
    }
    put(m_syncPendingPush, true, &NetLogic::syncPendingPushChanged);
    put(m_syncActive, true, &NetLogic::syncActiveChanged);
    put(m_syncProg, 0.0, &NetLogic::syncProgChanged);
    setSyncMsg(QStringLiteral("collecting media…"));
    QObject *bin = winPart("bin");
    const QString fmt = textOf(convertFmt);
    if (fmt.isEmpty()) {
        callOn(bin, "collectFiles", {QStringLiteral("all")});
        syncAfterCollect();
        return;
    }
    const auto started = bin ? QmlCall::call(bin, "collectAndConvert", {fmt}) : std::nullopt;
    // Without a bin that converts, or with nothing to convert, the push goes on at once.
    if (!started || numOr(getOn(bin, "collectPending"), 0) == 0)
        syncAfterCollect();
}

void NetLogic::syncAfterCollect()
{
    if (!m_syncPendingPush)
        return;
    put(m_syncPendingPush, false, &NetLogic::syncPendingPushChanged);
    netSyncPushMode(m_syncPendingMode);
    // A push that did not start (no receiver, save failed) leaves nothing running.
    if (m_syncQueue.isEmpty() && !truthy(getOn(service(QStringLiteral("SyncTransfer")), "busy")))
        put(m_syncActive, false, &NetLogic::syncActiveChanged);
}

void NetLogic::onCollectStatus()
{
    // A conversion that failed never calls back: the pending push ends here with its words.
    const QString status = textOf(getOn(winPart("bin"), "collectStatus"));
    if (!m_syncPendingPush || !status.startsWith(QLatin1String("Collect FAILED")))
        return;
    put(m_syncPendingPush, false, &NetLogic::syncPendingPushChanged);
    put(m_syncActive, false, &NetLogic::syncActiveChanged);
    setSyncMsg(QStringLiteral("✗ ") + status);
}

void NetLogic::syncCancelAll()
{
    put(m_syncQueue, QVariantList(), &NetLogic::syncQueueChanged);
    callOn(service(QStringLiteral("SyncTransfer")), "cancel");
}

void NetLogic::syncCheckTick()
{
    QObject *transfer = service(QStringLiteral("SyncTransfer"));
    if (!syncIsMaster() || projectDir().isEmpty() || !m_syncQueue.isEmpty() ||
        truthy(getOn(transfer, "busy")) || truthy(getOn(transfer, "checking")))
        return;
    const QVariantList targets = syncTargets();
    if (targets.isEmpty())
        return;
    int idx = m_syncCheckIdx;
    if (idx >= targets.size() || idx < 0)
        idx = 0;
    const QVariantMap p = mapOf(targets.at(idx));
    put(m_syncCheckIdx, int((idx + 1) % targets.size()), &NetLogic::syncCheckIdxChanged);
    put(m_syncCheckGen, m_syncGen, &NetLogic::syncCheckGenChanged);
    callOn(transfer, "setExtraFiles", {callOn(m_win, "syncExtraFiles")});
    syncWriteNodeMedia();
    syncSkipPrepare(p);
    callOn(transfer, "checkTo",
           {p.value(QStringLiteral("addr")), int(numOr(p.value(QStringLiteral("tport")), 0)),
            projectDir(), projectName(), QStringLiteral("quick")});
}

void NetLogic::transferChecked(const QString &host, bool ok, int behind, int total, double mb,
                               const QString &message, double mbShow, int waiting)
{
    // The show changed while the check ran: its answer is about another show.
    if (m_syncCheckGen != m_syncGen)
        return;
    QString name = host;
    for (const QVariant &t : syncTargets()) {
        const QVariantMap m = mapOf(t);
        if (textOf(m.value(QStringLiteral("addr"))) == host) {
            name = targetName(m);
            break;
        }
    }
    setSyncStatus(host, {{QStringLiteral("name"), name},
                         {QStringLiteral("behind"), behind},
                         {QStringLiteral("waiting"), waiting},
                         {QStringLiteral("total"), total},
                         {QStringLiteral("mb"), mb},
                         {QStringLiteral("mbShow"), mbShow},
                         {QStringLiteral("ok"), ok},
                         {QStringLiteral("at"), wallNowMs()},
                         {QStringLiteral("msg"), message}});
}

void NetLogic::transferProgress(const QString &who, int done, int total, double mbDone,
                                double mbTotal, const QString &)
{
    if (who != QLatin1String("send"))
        m_receiveShown = true;
    put(m_syncActive, true, &NetLogic::syncActiveChanged);
    const double prog =
        mbTotal > 0 ? std::min(1.0, mbDone / mbTotal) : (total > 0 ? double(done) / total : 0.0);
    put(m_syncProg, prog, &NetLogic::syncProgChanged);
    setSyncMsg(
        (who == QLatin1String("send") ? QStringLiteral("Sending ") : QStringLiteral("Receiving ")) +
        QString::number(done) + QLatin1Char('/') + QString::number(total) +
        QStringLiteral("  ·  ") + QString::number(qint64(std::round(mbDone))) + QLatin1Char('/') +
        QString::number(qint64(std::round(mbTotal))) + QStringLiteral(" MB"));
}

void NetLogic::transferFinished(bool ok, const QString &message)
{
    const double now = wallNowMs();
    put(m_syncProg, ok ? 1.0 : 0.0, &NetLogic::syncProgChanged);
    if (ok)
        put(m_syncLastPushAt, now, &NetLogic::syncLastPushAtChanged);
    if (!ok) {
        if (message.startsWith(QLatin1String("PAIRING: that machine runs an older")))
            alert(QStringLiteral("The backup runs an older ZOMO.\n\n") +
                  QStringLiteral("Machines of one show must run the same ZOMO version - update "
                                 "every master, backup and node.\n") +
                  QStringLiteral("Nothing was sent."));
        else if (message.startsWith(QLatin1String("PAIRING")))
            alert(QStringLiteral("The backup refused the connection: the pairing code does not "
                                 "match.\n\n") +
                  QStringLiteral("The 8-character code shown on this master must be typed into "
                                 "every backup and node\n") +
                  QStringLiteral("(SETUP → Multi-server → Pairing code). Pressing ") +
                  QStringLiteral("\"New code\"") + QStringLiteral(" here makes the old\n") +
                  QStringLiteral("code invalid everywhere — receivers keep refusing until you "
                                 "retype it.\nNothing was sent."));
        else if (message.startsWith(QLatin1String("no space")))
            alert(QStringLiteral("The backup has no room for this show.\n\n") + message +
                  QStringLiteral("\n\nFree up space on the receiving drive, or point it at another "
                                 "one\n") +
                  QStringLiteral("(on the backup: SETUP → Multi-server → Choose…)."));
    }
    if (m_syncQueue.isEmpty()) {
        // A push whose queue was emptied while it ran.
        put(m_syncActive, false, &NetLogic::syncActiveChanged);
        setSyncMsg((ok ? QStringLiteral("✓ ") : QStringLiteral("✗ ")) + message);
        return;
    }
    const QVariantMap p = mapOf(m_syncQueue.first());
    const QString addr = textOf(p.value(QStringLiteral("addr")));
    const QString name = targetName(p);
    if (!ok) {
        setSyncStatus(addr, {{QStringLiteral("name"), name},
                             {QStringLiteral("behind"), -1},
                             {QStringLiteral("total"), 0},
                             {QStringLiteral("mb"), 0},
                             {QStringLiteral("ok"), false},
                             {QStringLiteral("at"), now},
                             {QStringLiteral("msg"), message}});
    } else {
        const int w = int(numOr(callOn(service(QStringLiteral("SyncTransfer")), "lastWaiting"), 0));
        const QVariantMap before = mapOf(m_syncStatus.value(addr));
        setSyncStatus(
            addr,
            {{QStringLiteral("name"), name},
             {QStringLiteral("behind"), w},
             {QStringLiteral("waiting"), w},
             {QStringLiteral("total"), int(numOr(before.value(QStringLiteral("total")), 0))},
             {QStringLiteral("mb"), 0},
             {QStringLiteral("mbShow"), numOr(before.value(QStringLiteral("mbShow")), 0)},
             {QStringLiteral("ok"), true},
             {QStringLiteral("at"), now},
             {QStringLiteral("msg"),
              w > 0 ? QString::number(w) +
                          (w == 1 ? QStringLiteral(" file is") : QStringLiteral(" files are")) +
                          QStringLiteral(" playing there now - in place the moment its cue leaves "
                                         "the air")
                    : QString()}});
    }
    if (!ok && message.contains(QLatin1String("cancel"))) {
        const int more = int(m_syncQueue.size()) - 1;
        put(m_syncQueue, QVariantList(), &NetLogic::syncQueueChanged);
        put(m_syncActive, false, &NetLogic::syncActiveChanged);
        setSyncMsg(QStringLiteral("✕ cancelled on ") + name +
                   (more > 0 ? QStringLiteral("  ·  ") + QString::number(more) +
                                   QStringLiteral(" more not sent")
                             : QString()));
        return;
    }
    QVariantList rest = m_syncQueue;
    rest.removeFirst();
    put(m_syncQueue, rest, &NetLogic::syncQueueChanged);
    setSyncMsg((ok ? QStringLiteral("✓ ") : QStringLiteral("✗ ")) + name + QStringLiteral(": ") +
               message);
    syncPushNext();
}

QString NetLogic::syncTargetWord() const
{
    return NetRules::syncTargetWord(syncTargets());
}

QVariantMap NetLogic::syncAgg() const
{
    return NetRules::syncAgg(syncTargets(), m_syncStatus);
}

QString NetLogic::syncStateText() const
{
    return NetRules::syncStateText(!m_syncQueue.isEmpty(), m_syncProg, syncAgg());
}

QColor NetLogic::syncStateColor() const
{
    QObject *ui = service(QStringLiteral("Ui"));
    const auto colour = [&](QObject *from, const char *name, const char *fallback) {
        const QVariant v = QmlCall::get(from, name);
        return v.isValid() ? v.value<QColor>() : QColor(QLatin1String(fallback));
    };
    switch (NetRules::syncStateTone(!m_syncQueue.isEmpty(), syncAgg())) {
    case NetRules::Tone::Sending: {
        const QVariant lg = callOn(ui, "lg", {QStringLiteral("#4a9be0")});
        return lg.isValid() ? QColor(textOf(lg)) : QColor(QStringLiteral("#4a9be0"));
    }
    case NetRules::Tone::Dim:
        return colour(m_win, "cDim", "#54677e");
    case NetRules::Tone::Amber:
        return colour(ui, "amber", "#e0b020");
    case NetRules::Tone::Error:
        return colour(ui, "err", "#e05050");
    case NetRules::Tone::Muted:
        return colour(m_win, "cMut", "#7f93ab");
    case NetRules::Tone::Green:
        break;
    }
    return colour(ui, "cGreen", "#27c264");
}

QString NetLogic::syncAgoText() const
{
    return NetRules::syncAgoText(m_syncLastPushAt, wallNowMs());
}

QString NetLogic::syncReport() const
{
    QVariantList records;
    for (const QVariant &t : syncTargets()) {
        const QString addr = textOf(mapOf(t).value(QStringLiteral("addr")));
        if (m_syncStatus.contains(addr))
            records << m_syncStatus.value(addr);
    }
    return NetRules::syncReport(records, syncAgg(), truthy(getOn(winPart("project"), "docDirty")),
                                syncAgoText());
}

QString NetLogic::syncVolumeLines(const QVariant &records) const
{
    return NetRules::syncVolumeLines(listOf(records));
}

QString NetLogic::syncSizeText(const QVariant &mb) const
{
    return NetRules::syncSizeText(mb);
}

QString NetLogic::pinMasked(const QString &pretty, const QVariant &reveal) const
{
    return NetRules::pinMasked(pretty, truthy(reveal));
}

void NetLogic::syncForgetState()
{
    put(m_syncStatus, QVariantMap(), &NetLogic::syncStatusChanged);
    put(m_syncStatusRev, m_syncStatusRev + 1, &NetLogic::syncStatusRevChanged);
    put(m_syncLastPushAt, 0.0, &NetLogic::syncLastPushAtChanged);
    put(m_syncGen, m_syncGen + 1, &NetLogic::syncGenChanged);
    updateTimers();
}

// ---- failover and standing in

void NetLogic::peersChanged()
{
    QObject *sync = service(QStringLiteral("NetSync"));
    const bool on = truthy(getOn(sync, "masterOnline"));
    if (on) {
        put(m_netEverSawMaster, true, &NetLogic::netEverSawMasterChanged);
        put(m_netNoMasterPrompt, false, &NetLogic::netNoMasterPromptChanged);
    }
    const bool backup = m_netEnabled && m_netRole == NetRules::Backup;
    if (backup) {
        if (m_netPrevMasterOnline && !on) {
            put(m_netMasterBackFlag, false, &NetLogic::netMasterBackFlagChanged);
            if (m_netAutoFailover && !m_netTookOver)
                netPromote(QStringLiteral("heartbeat lost"));
        } else if (!m_netPrevMasterOnline && on && m_netTookOver) {
            // The master is back: this backup stays live until its operator hands over.
            put(m_netMasterBackFlag, true, &NetLogic::netMasterBackFlagChanged);
        }
    }
    put(m_netPrevMasterOnline, on, &NetLogic::netPrevMasterOnlineChanged);
    QStringList names;
    if (backup) {
        for (const QVariant &v : netPeers()) {
            const QVariantMap p = mapOf(v);
            const QString name = textOf(p.value(QStringLiteral("name")));
            if (int(numOr(p.value(QStringLiteral("role")), 0)) == NetRules::Node && !name.isEmpty())
                names << name;
        }
    }
    netNodesUpdate(names);
}

void NetLogic::netPromote(const QString &reason)
{
    if (m_netTookOver)
        return;
    if (!m_netNodeTaken.isEmpty()) {
        say(QStringLiteral(
                "[failover] the master is lost - it comes first, the stand-in for node ") +
            m_netNodeTaken + QStringLiteral(" ends"));
        netReleaseNode();
    }
    put(m_netNodeLostPrompt, QString(), &NetLogic::netNodeLostPromptChanged);
    put(m_netTookOver, true, &NetLogic::netTookOverChanged);
    put(m_netMasterBackFlag, false, &NetLogic::netMasterBackFlagChanged);
    put(m_netNoMasterPrompt, false, &NetLogic::netNoMasterPromptChanged);
    put(m_netDemoteArmed, false, &NetLogic::netDemoteArmedChanged);
    for (int i = 0; i < QmlCall::rowCount(m_outDisplays); ++i) {
        if (truthy(QmlCall::row(m_outDisplays, i).value(QStringLiteral("open"))))
            continue;
        setRowField(m_outDisplays, i, QStringLiteral("open"), true);
        openNative(i);
    }
    say(QStringLiteral("[failover] PROMOTE - ") + reason +
        QStringLiteral(" (this machine now runs the show; it no longer follows the master)"));
}

void NetLogic::netDemoteRequest()
{
    if (truthy(getOn(service(QStringLiteral("NetSync")), "masterOnline")) || m_netDemoteArmed) {
        netDemote();
        return;
    }
    put(m_netDemoteArmed, true, &NetLogic::netDemoteArmedChanged);
    m_demoteTimer->restart();
}

void NetLogic::netDemote()
{
    put(m_netTookOver, false, &NetLogic::netTookOverChanged);
    put(m_netMasterBackFlag, false, &NetLogic::netMasterBackFlagChanged);
    put(m_netDemoteArmed, false, &NetLogic::netDemoteArmedChanged);
    m_demoteTimer->stop();
    say(QStringLiteral("[failover] back to standby - following the master again (outputs stay "
                       "live)"));
    if (m_netPendingProject.isEmpty())
        return;
    if (truthy(callOn(winPart("project"), "openProjectFile",
                      {m_netPendingProject, QStringLiteral("sync")}))) {
        put(m_netPendingProject, QString(), &NetLogic::netPendingProjectChanged);
        setSyncMsg(QStringLiteral("✓ standby: the show received earlier is now open"));
    } else {
        setSyncMsg(QStringLiteral("✗ standby: the show received earlier could NOT be opened — "
                                  "ask the master to send it again"));
    }
}

bool NetLogic::netNodeHasStandIn(const QString &nm) const
{
    QObject *outputs = winPart("outputs");
    for (int i = 0; i < QmlCall::rowCount(m_outDisplays); ++i) {
        const QVariantMap d = QmlCall::row(m_outDisplays, i);
        if (textOf(d.value(QStringLiteral("nodeOwner"))) == nm &&
            truthy(callOn(outputs, "outHasBindRow", {d})))
            return true;
    }
    return false;
}

void NetLogic::netNodesUpdate(const QVariant &namesv)
{
    const QStringList was = m_netNodesOnline;
    const QStringList names = QmlCall::plain(namesv).toStringList();
    put(m_netNodesOnline, names, &NetLogic::netNodesOnlineChanged);
    if (!(m_netEnabled && m_netRole == NetRules::Backup))
        return;
    if (!m_netNodeTaken.isEmpty() && names.contains(m_netNodeTaken) &&
        !was.contains(m_netNodeTaken)) {
        put(m_netNodeBackFlag, true, &NetLogic::netNodeBackFlagChanged);
        say(QStringLiteral("[failover] node ") + m_netNodeTaken +
            QStringLiteral(" is back - this backup still drives its outputs; Return to standby "
                           "hands them back"));
    }
    if (!m_netNodeLostPrompt.isEmpty() && names.contains(m_netNodeLostPrompt))
        put(m_netNodeLostPrompt, QString(), &NetLogic::netNodeLostPromptChanged);
    for (const QString &name : was) {
        if (names.contains(name) || name == m_netNodeTaken)
            continue;
        if (!netNodeHasStandIn(name)) {
            say(QStringLiteral("[failover] node ") + name +
                QStringLiteral(" lost - no stand-in output for it on this backup (SETUP > "
                               "Multi-server > Stand-in)"));
            continue;
        }
        if (m_netTookOver || !m_netNodeTaken.isEmpty() || !m_netNodeLostPrompt.isEmpty()) {
            const QString busyWith = m_netTookOver               ? QStringLiteral("the master")
                                     : !m_netNodeTaken.isEmpty() ? m_netNodeTaken
                                                                 : m_netNodeLostPrompt;
            say(QStringLiteral("[failover] node ") + name +
                QStringLiteral(" lost - this backup already stands in for ") + busyWith +
                QStringLiteral(" and takes one machine only"));
            continue;
        }
        if (m_netAutoFailover) {
            netTakeNode(name, QStringLiteral("heartbeat lost"));
        } else {
            put(m_netNodeLostPrompt, name, &NetLogic::netNodeLostPromptChanged);
            say(QStringLiteral("[failover] node ") + name +
                QStringLiteral(" lost - Auto failover is off, asking the operator"));
        }
    }
}

void NetLogic::netTakeNode(const QString &nm, const QString &reason)
{
    if (m_netTookOver || !m_netNodeTaken.isEmpty() || nm.isEmpty())
        return;
    put(m_netNodeTaken, nm, &NetLogic::netNodeTakenChanged);
    put(m_netNodeBackFlag, false, &NetLogic::netNodeBackFlagChanged);
    put(m_netNodeLostPrompt, QString(), &NetLogic::netNodeLostPromptChanged);
    int count = 0;
    for (int i = 0; i < QmlCall::rowCount(m_outDisplays); ++i) {
        if (textOf(QmlCall::row(m_outDisplays, i).value(QStringLiteral("nodeOwner"))) != nm ||
            !outIsMine(i))
            continue;
        setRowField(m_outDisplays, i, QStringLiteral("open"), true);
        openNative(i);
        ++count;
    }
    callOn(m_win, "netPushCullRegions");
    say(QStringLiteral("[failover] STAND-IN for node ") + nm + QStringLiteral(" - ") + reason +
        QStringLiteral(": ") + QString::number(count) +
        QStringLiteral(" output(s) opened here with the full pieces; still following the master"));
}

void NetLogic::netReleaseNode()
{
    if (m_netNodeTaken.isEmpty())
        return;
    const QString name = m_netNodeTaken;
    QList<int> rows;
    for (int i = 0; i < QmlCall::rowCount(m_outDisplays); ++i) {
        if (textOf(QmlCall::row(m_outDisplays, i).value(QStringLiteral("nodeOwner"))) == name)
            rows << i;
    }
    put(m_netNodeTaken, QString(), &NetLogic::netNodeTakenChanged);
    put(m_netNodeBackFlag, false, &NetLogic::netNodeBackFlagChanged);
    for (int i : std::as_const(rows)) {
        callOn(winPart("outputs"), "closeNative", {i});
        setRowField(m_outDisplays, i, QStringLiteral("open"), false);
    }
    callOn(m_win, "netPushCullRegions");
    say(QStringLiteral("[failover] stand-in for node ") + name +
        QStringLiteral(" ended - its outputs are dark here again"));
}

// ---- applying a received show

bool NetLogic::netApplyReceived(const QString &projFile)
{
    // The show has arrived: the receiving progress ends here.
    if (m_receiveShown) {
        m_receiveShown = false;
        put(m_syncActive, false, &NetLogic::syncActiveChanged);
    }
    if (m_netTookOver) {
        put(m_netPendingProject, projFile, &NetLogic::netPendingProjectChanged);
        setSyncMsg(QStringLiteral("✓ received — will apply on standby"));
        return true;
    }
    if (syncApplyInPlace(projFile)) {
        setSyncMsg(QStringLiteral("✓ received — changes applied to the open show (air not "
                                  "interrupted)"));
        if (m_netLastReceived != projFile) {
            put(m_netLastReceived, projFile, &NetLogic::netLastReceivedChanged);
            saveConfig();
        }
        if (m_netRole == NetRules::Node)
            netNodeEnsureOutputs();
        return true;
    }
    if (!truthy(
            callOn(winPart("project"), "openProjectFile", {projFile, QStringLiteral("sync")}))) {
        setSyncMsg(QStringLiteral("✗ received but NOT opened — the file did not survive the "
                                  "transfer; ask the master to send it again"));
        return false;
    }
    setSyncMsg(QStringLiteral("✓ received & opened"));
    put(m_netLastReceived, projFile, &NetLogic::netLastReceivedChanged);
    saveConfig();
    if (m_netRole == NetRules::Node)
        netNodeGoLive();
    return true;
}

bool NetLogic::syncApplyInPlace(const QString &projFile)
{
    if (projectDir().isEmpty() || winFlag("loading") ||
        truthy(getOn(winPart("config"), "launcherOpen"))) {
        say(QStringLiteral("[sync] the show here is not open and settled - opening the received "
                           "one"));
        return false;
    }
    const QString open = syncShowFile();
    if (slashedLower(projFile) != slashedLower(open)) {
        say(QStringLiteral("[sync] received file is not the open show (") + projFile +
            QStringLiteral(" vs ") + open + QStringLiteral(") - opening it"));
        return false;
    }
    // The same file by the rule above: read through the open show's own path.
    QFile f(open);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &error);
    if (error.error != QJsonParseError::NoError)
        return false;
    const QJsonObject show = doc.object();
    const QString pid = show.contains(QStringLiteral("pid"))
                            ? textOf(show.value(QStringLiteral("pid")).toVariant())
                            : QString();
    const QString here = textOf(getOn(m_win, "projectId"));
    if (!doc.isObject() || pid.isEmpty() || pid != here) {
        say(QStringLiteral("[sync] received show has another id (") +
            (pid.isEmpty() ? QStringLiteral("?") : pid) + QStringLiteral(" vs ") + here +
            QStringLiteral(") - opening it"));
        return false;
    }
    return ShowInPlaceUpdate(*this).apply(show);
}

int NetLogic::netReloadFiles(const QVariant &pathsv)
{
    QObject *bin = winPart("bin");
    QStringList done;
    for (const QString &path : QmlCall::plain(pathsv).toStringList()) {
        const QVariantList rows = listOf(callOn(bin, "binRowsByPath", {path}));
        if (rows.isEmpty())
            continue;
        const int first = int(numOr(rows.first(), -1));
        const QString current =
            textOf(QmlCall::row(m_mediaModel, first).value(QStringLiteral("path")));
        // The same path gets the next generation mark: every use, on air too, reloads it.
        callOn(bin, "replaceMediaFile", {first, current, true, true});
        const QVariant now = QmlCall::row(m_mediaModel, first).value(QStringLiteral("path"));
        for (int k = 1; k < rows.size(); ++k)
            setRowField(m_mediaModel, int(numOr(rows.at(k), -1)), QStringLiteral("path"), now);
        done << path;
    }
    if (!done.isEmpty())
        say(QStringLiteral("[sync] ") + QString::number(done.size()) +
            QStringLiteral(" file(s) the master replaced are reloaded here, on air too: ") +
            done.join(QStringLiteral(", ")));
    return int(done.size());
}

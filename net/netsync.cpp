#include "net/netsync.h"

#include "net/netadapters.h"
#include "net/nodesnaps.h"
#include "net/pairingcode.h"
#include "net/syncdatagrams.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QMutex>
#include <QNetworkDatagram>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QUdpSocket>

#include <cmath>
#include <memory>
#include <time.h>

ZM_QML_TYPE(NetSync);

namespace
{

constexpr int beaconMs = 100;
constexpr int housekeepingMs = 250;
constexpr int clockQueryMs = 500;
constexpr qint64 peerSilenceMs = 2500;
constexpr qint64 problemHoldMs = 5000;
constexpr int maxPeers = 64;
constexpr qint64 uiCommandMs = 10000;
constexpr qint64 snapResendMs = 4000;

QAtomicInt servicesCreated;

// Stamps of interface commands rise strictly across every service of the process.
double lastUiCommandStamp = 0;

double monotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

NetSync::Clocks systemClocks()
{
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    return {[timer] { return timer->elapsed(); }, monotonicMs,
            [] { return QDateTime::currentMSecsSinceEpoch(); }};
}

QJsonValue parsedJson(const QString &json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return {};
    if (doc.isArray())
        return doc.array();
    if (doc.isObject())
        return doc.object();
    return {};
}

double thousandths(double v)
{
    return std::round(qBound(0.0, v, 1.0) * 1000.0) / 1000.0;
}

const char *roleName(int role)
{
    static const char *names[] = {"Standalone", "Master", "Backup", "Node"};
    return names[qBound(0, role, 3)];
}

} // namespace

NetSync::NetSync(QObject *parent) : NetSync(systemClocks(), parent) {}

NetSync::NetSync(Clocks clocks, QObject *parent) : QObject(parent), m_clocks(std::move(clocks))
{
    m_machineName = QSysInfo::machineHostName().trimmed().left(64);
    if (m_machineName.isEmpty())
        m_machineName = QStringLiteral("ZOMO");
    const int instance = servicesCreated.fetchAndAddOrdered(1);
    m_nodeId = QStringLiteral("%1-%2-%3")
                   .arg(QCoreApplication::applicationPid())
                   .arg(instance)
                   .arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    m_runId = QString::number(QRandomGenerator::system()->generate64(), 16);
    m_status = QStringLiteral("off");
    m_peersJson = QStringLiteral("[]");
    m_beaconTimer.setInterval(beaconMs);
    m_housekeepingTimer.setInterval(housekeepingMs);
    m_clockTimer.setInterval(clockQueryMs);
    connect(&m_beaconTimer, &QTimer::timeout, this, &NetSync::sendBeacon);
    connect(&m_housekeepingTimer, &QTimer::timeout, this, &NetSync::housekeeping);
    connect(&m_clockTimer, &QTimer::timeout, this, &NetSync::queryClock);
}

NetSync::~NetSync()
{
    if (m_syncSocket)
        m_syncSocket->deleteLater();
    delete m_previewSocket;
}

bool NetSync::isOn() const
{
    return m_enabled && (m_syncSocket || m_offlineSender);
}

double NetSync::steadyNowMs() const
{
    return m_clocks.steadyMs() + m_clockSkewMs;
}

void NetSync::setEnabled(bool on)
{
    if (on == m_enabled)
        return;
    if (on)
        start();
    else
        stop();
}

void NetSync::runWithoutNetwork(Sender sender)
{
    if (m_enabled)
        stop();
    m_offlineSender = std::move(sender);
    m_enabled = true;
    m_startFailure.clear();
    applyPreviewRule();
    sendBeacon();
    updateStatus();
    emit stateChanged();
}

void NetSync::start()
{
    m_interfaceProblem = adapterProblem(m_syncInterface);
    if (!m_interfaceProblem.isEmpty()) {
        qWarning("[netsync] refusing to start: %s", qPrintable(m_interfaceProblem));
        updateStatus();
        emit stateChanged();
        return;
    }
    auto *socket = new QUdpSocket(this);
    if (!socket->bind(QHostAddress::AnyIPv4, syncPort,
                      QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        qWarning("[netsync] bind :%d failed: %s", int(syncPort), qPrintable(socket->errorString()));
        m_startFailure =
            QStringLiteral("port %1 busy: %2").arg(syncPort).arg(socket->errorString());
        delete socket;
        updateStatus();
        emit stateChanged();
        return;
    }
    const QNetworkInterface iface = adapterMulticastInterface(m_syncInterface);
    const QHostAddress group(QString::fromLatin1(syncGroup));
    const bool joined = iface.isValid() ? socket->joinMulticastGroup(group, iface)
                                        : socket->joinMulticastGroup(group);
    if (!joined) {
        m_startFailure = QStringLiteral("multicast join failed: %1").arg(socket->errorString());
        qWarning("[netsync] joinMulticastGroup %s failed: %s - sync NOT started", syncGroup,
                 qPrintable(socket->errorString()));
        delete socket;
        updateStatus();
        emit stateChanged();
        return;
    }
    m_startFailure.clear();
    if (iface.isValid())
        socket->setMulticastInterface(iface);
    socket->setSocketOption(QAbstractSocket::MulticastTtlOption, 1);
    socket->setSocketOption(QAbstractSocket::MulticastLoopbackOption, 1);
    connect(socket, &QUdpSocket::readyRead, this, &NetSync::readSyncSocket);
    m_syncSocket = socket;
    m_enabled = true;
    qInfo("[netsync] on %s:%d as \"%s\" role=%d id=%s", syncGroup, int(syncPort),
          qPrintable(m_machineName), m_role, qPrintable(m_nodeId));
    m_beaconTimer.start();
    m_housekeepingTimer.start();
    m_clockTimer.start();
    applyPreviewRule();
    sendBeacon();
    updateStatus();
    emit stateChanged();
}

void NetSync::stop()
{
    m_beaconTimer.stop();
    m_housekeepingTimer.stop();
    m_clockTimer.stop();
    m_clock.reset();
    if (m_syncSocket) {
        m_syncSocket->close();
        m_syncSocket->deleteLater();
    }
    m_syncSocket = nullptr;
    m_offlineSender = nullptr;
    m_enabled = false;
    applyPreviewRule();
    m_peers.clear();
    m_peersJson = QStringLiteral("[]");
    m_masterOnline = false;
    m_splitBrain = false;
    emit peersChanged();
    updateStatus();
    emit stateChanged();
}

void NetSync::setRole(int role)
{
    role = qBound(0, role, 3);
    if (role == m_role)
        return;
    m_role = role;
    applyPreviewRule();
    updateStatus();
    emit stateChanged();
    if (isOn())
        sendBeacon();
}

void NetSync::setMachineName(const QString &name)
{
    const QString cut = name.trimmed().left(64);
    if (cut.isEmpty() || cut == m_machineName)
        return;
    m_machineName = cut;
    emit stateChanged();
    if (isOn())
        sendBeacon();
}

void NetSync::setSyncInterface(const QString &choice)
{
    if (choice == m_syncInterface)
        return;
    m_syncInterface = choice;
    m_interfaceProblem = adapterProblem(choice);
    if (m_enabled) {
        stop();
        start();
    } else {
        updateStatus();
        emit stateChanged();
    }
}

void NetSync::updateStatus()
{
    QString text;
    if (m_enabled) {
        const int n = peerCount();
        text = QStringLiteral("%1 · %2 peer%3")
                   .arg(QLatin1String(roleName(m_role)))
                   .arg(n)
                   .arg(n == 1 ? QString() : QStringLiteral("s"));
        if (m_role == 2)
            text += m_masterOnline ? QStringLiteral(" · master ONLINE")
                                   : QStringLiteral(" · master LOST");
        if (m_splitBrain)
            text += QStringLiteral(" · ⚠ SPLIT-BRAIN");
    } else {
        text = m_startFailure.isEmpty() ? QStringLiteral("off")
                                        : QStringLiteral("off · ") + m_startFailure;
    }
    if (text == m_status)
        return;
    m_status = text;
    emit stateChanged();
}

QString NetSync::pairProblem() const
{
    QStringList lines;
    if (m_enabled && currentShowLinkKey().isEmpty())
        lines << QStringLiteral(
            "no pairing code on this machine - the show network is silent until it is set");
    for (const QString &p : m_problems)
        if (!p.isEmpty())
            lines << p;
    return lines.join(QLatin1Char('\n'));
}

void NetSync::reportProblem(int slot, const QString &text)
{
    const size_t i = size_t(slot);
    const qint64 t = now();
    m_problemMs[i] = t;
    if (m_problems[i] == text)
        return;
    // The texts name the sender: one that gives itself a new name in every datagram must not
    // write a log line each time. While reports keep coming, a slot logs once per hold time.
    const bool log = m_problems[i].isEmpty() || t - m_problemLoggedMs[i] >= problemHoldMs;
    m_problems[i] = text;
    if (log) {
        m_problemLoggedMs[i] = t;
        qWarning("[netsync] %s", qPrintable(text));
    }
    emit stateChanged();
}

QByteArray NetSync::sign(const QJsonObject &message)
{
    const QByteArray key = currentShowLinkKey();
    if (key.isEmpty())
        return {};
    return signSyncMessage(message, key, {m_runId, ++m_counter, m_clocks.wallMs()});
}

qint64 NetSync::send(const QByteArray &datagram, const QHostAddress &to, quint16 port)
{
    if (m_offlineSender)
        return m_offlineSender(datagram, to, port);
    if (!m_syncSocket)
        return -1;
    return m_syncSocket->writeDatagram(datagram, to, port);
}

qint64 NetSync::sendToGroup(const QByteArray &datagram)
{
    return send(datagram, QHostAddress(QString::fromLatin1(syncGroup)), syncPort);
}

QJsonArray NetSync::liveUiCommands()
{
    const qint64 t = now();
    QJsonArray list;
    for (auto it = m_uiCommands.begin(); it != m_uiCommands.end();) {
        if (it->expiryMs < t) {
            it = m_uiCommands.erase(it);
            continue;
        }
        list.append(QJsonArray{it.key(), it->on, it->stamp});
        ++it;
    }
    return sanitizeUiCommands(list);
}

QJsonObject NetSync::beaconMessage()
{
    QJsonObject b;
    b.insert(QLatin1String("id"), m_nodeId);
    b.insert(QLatin1String("name"), m_machineName);
    b.insert(QLatin1String("role"), m_role);
    b.insert(QLatin1String("show"), m_showName);
    b.insert(QLatin1String("hash"), m_showHash);
    b.insert(QLatin1String("fps"), m_fps);
    b.insert(QLatin1String("ph"), m_showClock);
    b.insert(QLatin1String("cue"), m_cue);
    b.insert(QLatin1String("dpos"), m_position);
    b.insert(QLatin1String("sage"), int(qBound(qint64(0), now() - m_positionMs, qint64(10000))));
    if (m_positionStamp > 0)
        b.insert(QLatin1String("st"), m_positionStamp);
    b.insert(QLatin1String("flags"), m_flags);
    b.insert(QLatin1String("tport"), m_transferPort);
    if (!m_displays.isEmpty())
        b.insert(QLatin1String("disp"), m_displays);
    if (!m_masters.isEmpty())
        b.insert(QLatin1String("mst"), m_masters);
    if (m_speed >= 0)
        b.insert(QLatin1String("spd"), m_speed);
    if (!m_machineStats.isEmpty())
        b.insert(QLatin1String("sys"), m_machineStats);
    const QJsonArray uic = liveUiCommands();
    if (!uic.isEmpty())
        b.insert(QLatin1String("uic"), uic);
    if (m_role == 1 && !m_nodeOutputs.isEmpty())
        b.insert(QLatin1String("nout"), m_nodeOutputs);
    if (!m_matrix.isEmpty())
        b.insert(QLatin1String("mx"), m_matrix);
    if (m_role == 1 && previewPortOpen())
        b.insert(QLatin1String("snp"), int(m_previewSocket->localPort()));
    if (!m_projectId.isEmpty())
        b.insert(QLatin1String("pid"), m_projectId);
    b.insert(QLatin1String("acid"), m_airCueId);
    return b;
}

void NetSync::sendBeacon()
{
    if (!isOn())
        return;
    QByteArray datagram;
    if (currentShowLinkKey().isEmpty()) {
        const QJsonObject b{{QLatin1String("v"), syncFormatVersion},
                            {QLatin1String("id"), m_nodeId},
                            {QLatin1String("name"), m_machineName},
                            {QLatin1String("role"), m_role},
                            {QLatin1String("nokey"), 1}};
        datagram = QJsonDocument(b).toJson(QJsonDocument::Compact);
    } else {
        QJsonObject b = beaconMessage();
        m_announcedAirCueId = m_airCueId;
        datagram = sign(b);
        if (datagram.size() > syncBeaconMax && b.contains(QLatin1String("mx"))) {
            b.remove(QLatin1String("mx"));
            datagram = sign(b);
            if (!m_warnedTooBig) {
                m_warnedTooBig = true;
                qWarning("[netsync] beacon too big with the MATRIX state - sent without it "
                         "(backup keeps its MATRIX)");
            }
        }
        if (datagram.isEmpty())
            return;
    }
    if (sendToGroup(datagram) < 0) {
        if (!m_warnedSendFailure) {
            m_warnedSendFailure = true;
            qWarning("[netsync] beacon send failed: %s",
                     m_syncSocket ? qPrintable(m_syncSocket->errorString()) : "no socket");
        }
    } else {
        m_warnedSendFailure = false;
    }
}

void NetSync::publishState(const QString &showName, int showHash, double fps, double playhead,
                           double dpos, int curCue, int flags, double dposAtMs)
{
    m_positionStamp =
        std::isfinite(dposAtMs) && dposAtMs > 0 ? dposAtMs + m_clockSkewMs : steadyNowMs();
    const bool airChange = curCue != m_cue || ((flags ^ m_flags) & syncAirFlagsMask) != 0 ||
                           m_airCueId != m_announcedAirCueId;
    m_showName = showName.left(128);
    m_showClock = playhead;
    m_position = dpos;
    m_showHash = showHash;
    m_cue = curCue;
    m_flags = flags;
    m_fps = std::isfinite(fps) ? int(fps + 0.5) : 0;
    m_positionMs = now();
    if (airChange && isOn())
        sendBeacon();
}

void NetSync::setTransferPort(int p)
{
    if (p == m_transferPort)
        return;
    m_transferPort = p;
    if (isOn())
        sendBeacon();
}

void NetSync::setMasters(double vm, double am, double vlo, double vhi, double alo, double ahi,
                         bool muted)
{
    QJsonArray m;
    for (double v : {vm, am, vlo, vhi, alo, ahi})
        m.append(std::isfinite(v) ? thousandths(v) : 0.0);
    m.append(muted ? 1 : 0);
    m_masters = m;
}

void NetSync::setSpeed(double s)
{
    if (!std::isfinite(s))
        return;
    m_speed = std::round(qBound(0.0, s, 4.0) * 1000.0) / 1000.0;
}

void NetSync::setMachineStats(const QString &json)
{
    m_machineStats = sanitizeMachineStats(parsedJson(json).toObject());
}

void NetSync::setNodeOutputs(const QString &json)
{
    m_nodeOutputs = sanitizeNodeOutputs(parsedJson(json).toArray());
}

void NetSync::setDisplays(const QString &json)
{
    const QJsonArray all = parsedJson(json).toArray();
    QJsonArray kept;
    for (qsizetype i = 0; i < all.size() && i < 8; ++i)
        kept.append(all.at(i));
    m_displays = kept;
}

void NetSync::setMatrix(const QString &json)
{
    m_matrix = sanitizeMatrix(parsedJson(json).toObject());
}

void NetSync::setShowIds(const QString &pid, const QString &airCid)
{
    m_projectId = pid.left(64);
    m_airCueId = airCid.left(64);
}

void NetSync::readSyncSocket()
{
    while (m_syncSocket && m_syncSocket->hasPendingDatagrams()) {
        const QNetworkDatagram d = m_syncSocket->receiveDatagram(syncDatagramMax + 1);
        takeSyncDatagram(d.data(), d.senderAddress());
    }
    finishRead();
}

void NetSync::takeSyncDatagram(const QByteArray &datagram, const QHostAddress &sender)
{
    const SyncReceipt r =
        receiveSyncDatagram(datagram, sender, m_nodeId, currentShowLinkKey(), m_sequence, now());
    switch (r.kind) {
    case SyncReceipt::Dropped:
        break;
    case SyncReceipt::Problem:
        reportProblem(int(r.problem), r.problemText);
        break;
    case SyncReceipt::Clock:
        handleClockMessage(r.message);
        break;
    case SyncReceipt::Beacon:
        takeBeacon(r.message, r.senderAddress);
        break;
    }
    if (!m_syncSocket)
        finishRead();
}

void NetSync::finishRead()
{
    if (!m_airPending)
        return;
    m_airPending = false;
    rebuildPeers();
    emit peerAirChanged();
}

void NetSync::takeBeacon(const QJsonObject &message, const QString &address)
{
    SyncPeer peer = readSyncBeacon(message);
    peer.address = address;
    peer.lastSeenMs = now();
    auto it = m_peers.find(peer.id);
    if (it == m_peers.end()) {
        if (m_peers.size() >= maxPeers)
            return;
        m_peers.insert(peer.id, peer);
        return;
    }
    if (it->cue != peer.cue || ((it->flags ^ peer.flags) & syncAirFlagsMask) != 0 ||
        it->airCueId != peer.airCueId)
        m_airPending = true;
    *it = peer;
}

const SyncPeer *NetSync::firstMaster() const
{
    for (const SyncPeer &p : m_peers)
        if (p.role == 1)
            return &p;
    return nullptr;
}

void NetSync::rebuildPeers()
{
    const qint64 t = now();
    QJsonArray list;
    int masters = m_role == 1 ? 1 : 0;
    bool masterOnline = false;
    for (const SyncPeer &p : m_peers) {
        QJsonObject o{{QLatin1String("id"), p.id},
                      {QLatin1String("name"), p.name},
                      {QLatin1String("role"), p.role},
                      {QLatin1String("show"), p.show},
                      {QLatin1String("fps"), p.fps},
                      {QLatin1String("cue"), p.cue},
                      {QLatin1String("flags"), p.flags},
                      {QLatin1String("ph"), std::round(p.showClock * 10.0) / 10.0},
                      {QLatin1String("dpos"), p.position},
                      {QLatin1String("ageMs"), int(t - p.lastSeenMs)},
                      {QLatin1String("posAgeMs"), int(p.stateAge + t - p.lastSeenMs)},
                      {QLatin1String("addr"), p.address},
                      {QLatin1String("tport"), p.transferPort},
                      {QLatin1String("disp"), p.displays}};
        if (p.positionStamp > 0)
            o.insert(QLatin1String("st"), p.positionStamp);
        if (p.role == 1 && p.id == m_clock.masterId()) {
            o.insert(QLatin1String("clkOk"), m_clock.locked());
            o.insert(QLatin1String("clkOff"), m_clock.bestOffsetMs());
            o.insert(QLatin1String("clkRtt"), m_clock.bestRoundTripMs());
        }
        if (!p.masters.isEmpty())
            o.insert(QLatin1String("mst"), p.masters);
        if (p.speed >= 0)
            o.insert(QLatin1String("spd"), p.speed);
        if (!p.machineStats.isEmpty())
            o.insert(QLatin1String("sys"), p.machineStats);
        if (!p.matrix.isEmpty())
            o.insert(QLatin1String("mx"), p.matrix);
        if (!p.projectId.isEmpty())
            o.insert(QLatin1String("acid"), p.airCueId);
        o.insert(QLatin1String("showMatch"), !m_showName.isEmpty() && m_showName == p.show &&
                                                 m_showHash == p.hash &&
                                                 (m_projectId.isEmpty() || p.projectId.isEmpty() ||
                                                  m_projectId == p.projectId));
        list.append(o);
        if (p.role == 1) {
            ++masters;
            masterOnline = true;
        }
    }
    const QString text = QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
    const bool split = masters >= 2;
    if (text == m_peersJson && masterOnline == m_masterOnline && split == m_splitBrain)
        return;
    m_peersJson = text;
    m_masterOnline = masterOnline;
    m_splitBrain = split;
    emit peersChanged();
}

void NetSync::housekeeping()
{
    const qint64 t = now();
    for (auto it = m_peers.begin(); it != m_peers.end();) {
        if (t - it->lastSeenMs > peerSilenceMs)
            it = m_peers.erase(it);
        else
            ++it;
    }
    if (m_clock.loseIfSilent(t))
        qInfo("[netsync] clock lock to the master lost (no answers for 5 s) - following by "
              "beacon age");
    bool emptied = false;
    for (size_t i = 0; i < m_problems.size(); ++i) {
        if (!m_problems[i].isEmpty() && t - m_problemMs[i] > problemHoldMs) {
            m_problems[i].clear();
            emptied = true;
        }
    }
    if (emptied)
        emit stateChanged();
    rebuildPeers();
    updateStatus();
}

QVariantMap NetSync::masterNow() const
{
    const SyncPeer *m = firstMaster();
    if (!m)
        return {};
    QVariantMap map;
    map.insert(QStringLiteral("cue"), m->cue);
    map.insert(QStringLiteral("dpos"), m->position);
    map.insert(QStringLiteral("playing"), (m->flags & syncFlagPlaying) != 0);
    map.insert(QStringLiteral("ageMs"), int(m->stateAge + now() - m->lastSeenMs));
    if (m->positionStamp > 0)
        map.insert(QStringLiteral("st"), m->positionStamp);
    if (m->speed >= 0)
        map.insert(QStringLiteral("spd"), m->speed);
    if (!m->uiCommands.isEmpty())
        map.insert(QStringLiteral("uic"), m->uiCommands.toVariantList());
    if (!m->nodeOutputs.isEmpty())
        map.insert(QStringLiteral("nout"), m->nodeOutputs.toVariantList());
    map.insert(QStringLiteral("clkOk"), m_clock.locked() && m->id == m_clock.masterId());
    map.insert(QStringLiteral("clkOff"), m_clock.bestOffsetMs());
    return map;
}

void NetSync::queryClock()
{
    if (!isOn() || (m_role != 2 && m_role != 3))
        return;
    const SyncPeer *master = firstMaster();
    if (!master)
        return;
    m_clock.followMaster(master->id);
    const QByteArray datagram = sign(QJsonObject{{QLatin1String("k"), QStringLiteral("cq")},
                                                 {QLatin1String("id"), m_nodeId},
                                                 {QLatin1String("to"), m_clock.masterId()},
                                                 {QLatin1String("t1"), steadyNowMs()}});
    if (!datagram.isEmpty())
        sendToGroup(datagram);
}

void NetSync::handleClockMessage(const QJsonObject &message)
{
    if (message.value(QLatin1String("to")).toString() != m_nodeId)
        return;
    const QJsonValue t1 = message.value(QLatin1String("t1"));
    if (!t1.isDouble() || !std::isfinite(t1.toDouble()))
        return;
    const QString kind = message.value(QLatin1String("k")).toString();
    if (kind == QLatin1String("cq")) {
        if (m_role != 1 || !isOn())
            return;
        const QByteArray datagram = sign(QJsonObject{
            {QLatin1String("k"), QStringLiteral("ca")},
            {QLatin1String("id"), m_nodeId},
            {QLatin1String("to"), message.value(QLatin1String("id")).toString().left(64)},
            {QLatin1String("t1"), t1.toDouble()},
            {QLatin1String("t2"), steadyNowMs()}});
        if (!datagram.isEmpty())
            sendToGroup(datagram);
    } else if (kind == QLatin1String("ca")) {
        if (message.value(QLatin1String("id")).toString() != m_clock.masterId() ||
            m_clock.masterId().isEmpty())
            return;
        const QJsonValue t2 = message.value(QLatin1String("t2"));
        if (!t2.isDouble())
            return;
        if (m_clock.takeAnswer(t1.toDouble(), t2.toDouble(), steadyNowMs(), now()) ==
            SyncClockLock::Answer::Locked)
            qInfo("[netsync] clock locked to the master: offset %.2f ms (best round trip %.2f ms "
                  "of %d)",
                  m_clock.bestOffsetMs(), m_clock.bestRoundTripMs(), m_clock.sampleCount());
    }
}

bool NetSync::previewPortOpen() const
{
    return m_previewSocket && m_previewSocket->state() == QAbstractSocket::BoundState;
}

void NetSync::applyPreviewRule()
{
    if (m_enabled && m_wantSnaps && m_role == 1) {
        if (m_previewSocket)
            return;
        auto *socket = new QUdpSocket(this);
        if (!socket->bind(QHostAddress::AnyIPv4, 0)) {
            qWarning("[netsync] node preview port could not open: %s",
                     qPrintable(socket->errorString()));
            delete socket;
            return;
        }
        connect(socket, &QUdpSocket::readyRead, this, &NetSync::readPreviewSocket);
        m_previewSocket = socket;
    } else if (m_previewSocket) {
        m_previewSocket->close();
        m_previewSocket->deleteLater();
        m_previewSocket = nullptr;
    }
}

void NetSync::setWantSnaps(bool on)
{
    if (on == m_wantSnaps)
        return;
    m_wantSnaps = on;
    applyPreviewRule();
    if (isOn())
        sendBeacon();
}

bool NetSync::masterWantsSnaps() const
{
    for (const SyncPeer &p : m_peers)
        if (p.role == 1 && p.previewPort > 0)
            return true;
    return false;
}

void NetSync::readPreviewSocket()
{
    while (m_previewSocket && m_previewSocket->hasPendingDatagrams())
        takeSnapDatagram(m_previewSocket->receiveDatagram(nodeSnapReadMax).data());
}

void NetSync::takeSnapDatagram(const QByteArray &datagram)
{
    if (datagram.size() < syncDatagramMin || m_role != 1)
        return;
    const NodeSnapReceipt r =
        readNodeSnapDatagram(datagram, m_nodeId, currentShowLinkKey(), m_snapReplay);
    if (r.output < 0)
        return;
    storeNodeSnap(r.output, r.image);
    m_snapReceivedMs.insert(r.output, now());
    ++m_snapRev;
    emit snapsChanged();
}

void NetSync::sendSnap(int outIdx, const QString &dataUri)
{
    if (!isOn() || m_role == 1 || outIdx < 0 || outIdx >= nodeSnapOutputs)
        return;
    const SyncPeer *master = nullptr;
    for (const SyncPeer &p : m_peers)
        if (p.role == 1 && p.previewPort > 0) {
            master = &p;
            break;
        }
    if (!master || master->address.isEmpty())
        return;
    const QByteArray base64 = nodeSnapBase64(dataUri);
    const QByteArray jpeg = QByteArray::fromBase64(base64);
    if (jpeg.isEmpty() || jpeg.size() > nodeSnapMaxBytes)
        return;
    const quint32 hash = quint32(qHash(jpeg, 0));
    const qint64 t = now();
    const auto sent = m_snapsSent.constFind(outIdx);
    if (sent != m_snapsSent.constEnd() && sent->hash == hash && t - sent->sentMs < snapResendMs)
        return;
    const QByteArray datagram =
        sign(QJsonObject{{QLatin1String("k"), QStringLiteral("sn")},
                         {QLatin1String("id"), m_nodeId},
                         {QLatin1String("o"), outIdx},
                         {QLatin1String("img"), QString::fromLatin1(base64)}});
    if (datagram.isEmpty())
        return;
    if (send(datagram, QHostAddress(master->address), quint16(master->previewPort)) > 0)
        m_snapsSent.insert(outIdx, {hash, t});
}

int NetSync::snapAgeMs(int outIdx) const
{
    const auto it = m_snapReceivedMs.constFind(outIdx);
    if (it == m_snapReceivedMs.constEnd())
        return -1;
    return int(qMin<qint64>(now() - *it, 1000000));
}

void NetSync::setUiCommand(const QString &node, bool on)
{
    const QString name = node.left(64);
    if (name.isEmpty())
        return;
    static QMutex stampMutex;
    double stamp = 0;
    {
        QMutexLocker lock(&stampMutex);
        stamp = double(m_clocks.wallMs());
        if (!(stamp > lastUiCommandStamp))
            stamp = lastUiCommandStamp + 1;
        lastUiCommandStamp = stamp;
    }
    m_uiCommands.insert(name, {on ? 1 : 0, stamp, now() + uiCommandMs});
    qInfo("[netsync] interface %s for node %s (sent for 10 s)", on ? "ON" : "OFF",
          qPrintable(name));
}

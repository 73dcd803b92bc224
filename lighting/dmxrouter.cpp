#include "lighting/dmxrouter.h"

#include "lighting/artnetpackets.h"
#include "lighting/sacnpackets.h"
#include "net/allowlist.h"

#include <QDateTime>
#include <QNetworkInterface>
#include <QRandomGenerator>
#include "core/version.h"
#include "lighting/lightingidentity.h"
#include <algorithm>

ZM_QML_TYPE(DmxRouter);

namespace {

constexpr int sacnJoinedUniverses = 16;

quint64 blockKey(quint64 protoBit, int universe)
{
    return (protoBit << 32) + quint64(quint32(universe));
}

quint64 interestKey(quint64 protoBit, int universe, int channel)
{
    return (protoBit << 48) + (quint64(quint32(universe) & 0xFFFFFFFFu) << 16) + quint64(channel);
}

QString universeListText(const QSet<int> &set)
{
    if (set.isEmpty())
        return QStringLiteral("—");
    QList<int> sorted = set.values();
    std::sort(sorted.begin(), sorted.end());
    QStringList parts;
    for (int i = 0; i < sorted.size() && i < 8; ++i)
        parts.append(QString::number(sorted.at(i)));
    if (sorted.size() > 8)
        parts.append(QStringLiteral("…"));
    return parts.join(QLatin1Char(','));
}

}

DmxRouter::DmxRouter(QObject *parent)
    : DmxRouter(udpDatagramSockets(), [] { return QDateTime::currentMSecsSinceEpoch(); }, {}, parent)
{
}

DmxRouter::DmxRouter(DatagramSocketFactory sockets, Clock clock, Scheduler later, QObject *parent)
    : QObject(parent), m_sockets(std::move(sockets)), m_clock(std::move(clock)),
      m_later(std::move(later))
{
    if (!m_later)
        m_later = [this](int ms, std::function<void()> call) {
            QTimer::singleShot(ms, this, std::move(call));
        };
    m_statusTimer.setInterval(1000);
    connect(&m_statusTimer, &QTimer::timeout, this, &DmxRouter::updateStatus);
}

DmxRouter::~DmxRouter()
{
    closeArtNet();
    closeSacn();
}

void DmxRouter::dropBlocks(quint64 protoBit)
{
    for (auto it = m_blocks.begin(); it != m_blocks.end();) {
        if ((it.key() >> 32) == protoBit)
            it = m_blocks.erase(it);
        else
            ++it;
    }
}

void DmxRouter::closeArtNet()
{
    m_artnetSocket.reset();
    m_artnetUniverses.clear();
    m_artnetPackets = 0;
    dropBlocks(0);
}

void DmxRouter::closeSacn()
{
    m_sacnSocket.reset();
    m_sacnUniverses.clear();
    m_sacnPackets = 0;
    m_sacnSources.clear();
    dropBlocks(1);
}

void DmxRouter::followSockets()
{
    if (m_artnetSocket || m_sacnSocket)
        m_statusTimer.start();
    else
        m_statusTimer.stop();
    updateStatus();
}

void DmxRouter::setArtnetOn(bool on)
{
    if (on == artnetOn())
        return;
    if (on) {
        auto socket = m_sockets();
        if (!socket->bind(QHostAddress(QHostAddress::AnyIPv4), artNetPort, true)) {
            qWarning("[dmx] Art-Net bind :%d failed: %s", int(artNetPort),
                     qUtf8Printable(socket->errorText()));
            emit stateChanged();
            return;
        }
        socket->onReadyRead([this] { readArtNet(); });
        m_artnetSocket = std::move(socket);
        ++m_artnetGeneration;
        qInfo("[dmx] Art-Net IN on :%d", int(artNetPort));
    } else {
        closeArtNet();
    }
    followSockets();
}

void DmxRouter::setSacnOn(bool on)
{
    if (on == sacnOn())
        return;
    if (on) {
        auto socket = m_sockets();
        if (!socket->bind(QHostAddress(QHostAddress::AnyIPv4), sacnPort, true)) {
            qWarning("[dmx] sACN bind :%d failed: %s", int(sacnPort),
                     qUtf8Printable(socket->errorText()));
            emit stateChanged();
            return;
        }
        QStringList failed;
        for (int u = 1; u <= sacnJoinedUniverses; ++u) {
            if (!socket->joinMulticastGroup(QHostAddress(sacnMulticastAddress(u))))
                failed.append(QString::number(u));
        }
        if (!failed.isEmpty())
            qWarning("[dmx] sACN IN: multicast join failed for universe(s) %s - only unicast "
                     "reaches them",
                     qUtf8Printable(failed.join(QLatin1Char(','))));
        socket->onReadyRead([this] { readSacn(); });
        m_sacnSocket = std::move(socket);
        qInfo("[dmx] sACN IN on :%d (multicast U1..%d + unicast)", int(sacnPort),
              sacnJoinedUniverses);
    } else {
        closeSacn();
    }
    followSockets();
}

void DmxRouter::setInAllowFrom(const QString &text)
{
    if (text == m_allowFrom)
        return;
    m_allowFrom = text;
    m_refused = 0;
    m_lastRefused.clear();
    emit stateChanged();
}

void DmxRouter::setInterest(const QStringList &mapKeys)
{
    QSet<quint64> interest;
    for (const QString &key : mapKeys) {
        const QStringList parts = key.split(QLatin1Char('|'));
        if (parts.size() != 4 || parts.at(1) != QLatin1String("3"))
            continue;
        bool universeOk = false;
        bool channelOk = false;
        const int universe = parts.at(2).toInt(&universeOk);
        const int channel = parts.at(3).toInt(&channelOk);
        if (!universeOk || !channelOk || channel < 1 || channel > 512)
            continue;
        interest.insert(interestKey(parts.at(0) == QLatin1String("sACN") ? 1 : 0, universe, channel));
    }
    m_interest = interest;
    m_interestGiven = true;
}

void DmxRouter::setMonitor(bool on)
{
    m_monitor = on;
}

bool DmxRouter::acceptSender(const QHostAddress &address)
{
    if (allowListAccepts(m_allowFrom, address))
        return true;
    ++m_refused;
    bool ok = false;
    const QHostAddress v4(address.toIPv4Address(&ok));
    const QString text = ok ? v4.toString() : address.toString();
    if (text != m_lastRefused) {
        m_lastRefused = text;
        qWarning("[dmx] refused DMX IN from %s - not on the DMX IN allow list (SETUP -> DMX IN)",
                 qUtf8Printable(text));
        emit stateChanged();
    }
    return false;
}

void DmxRouter::readArtNet()
{
    while (m_artnetSocket && m_artnetSocket->hasPendingDatagrams()) {
        QHostAddress sender;
        const QByteArray d = m_artnetSocket->receive(&sender);
        handleArtNet(d, sender);
    }
}

void DmxRouter::readSacn()
{
    while (m_sacnSocket && m_sacnSocket->hasPendingDatagrams()) {
        QHostAddress sender;
        const QByteArray d = m_sacnSocket->receive(&sender);
        handleSacn(d, sender);
    }
}

void DmxRouter::handleArtNet(const QByteArray &datagram, const QHostAddress &sender)
{
    if (!acceptSender(sender))
        return;
    const ArtNetDatagram d = decodeArtNet(datagram);
    switch (d.kind) {
    case ArtNetDatagram::Poll: {
        ++m_pollsSeen;
        if (artNetOemCode == 0) {
            static bool told = false;
            if (!told) {
                told = true;
                qInfo("[dmx] ArtPoll seen, but Art-Net discovery is dormant: OEM code not assigned yet");
            }
            break;
        }
        const int delay = int((quint64(QRandomGenerator::global()->generate()) * 1000) >> 32);
        const int generation = m_artnetGeneration;
        m_later(delay, [this, sender, generation] {
            if (generation == m_artnetGeneration)
                replyToPoll(sender);
        });
        break;
    }
    case ArtNetDatagram::Dmx:
        if (d.length != 0) {
            ++m_artnetPackets;
            m_artnetUniverses.insert(d.universe);
            mergeUniverse(QStringLiteral("ArtNet"), d.universe, d.data, d.data.size());
        }
        break;
    case ArtNetDatagram::PollReply:
        updateNode(sender, datagram);
        break;
    case ArtNetDatagram::None:
        break;
    }
}

void DmxRouter::handleSacn(const QByteArray &datagram, const QHostAddress &sender)
{
    if (!acceptSender(sender))
        return;
    const SacnDataPacket p = decodeSacnData(datagram);
    if (!p.ok)
        return;
    // Ownership is kept alive by every packet of the source, whatever its START code.
    if (!m_sacnSources[p.universe].accept(p.cid, p.priority, p.sequence, p.terminated, m_clock()))
        return;
    if (!p.hasDmx)
        return;
    ++m_sacnPackets;
    m_sacnUniverses.insert(p.universe);
    mergeUniverse(QStringLiteral("sACN"), p.universe, p.data, p.data.size());
}

void DmxRouter::mergeUniverse(const QString &proto, int universe, const QByteArray &data,
                              qint64 length)
{
    if (length <= 0)
        return;
    const quint64 protoBit = proto == QLatin1String("sACN") ? 1 : 0;
    QByteArray &block = m_blocks[blockKey(protoBit, universe)];
    if (block.size() != 512)
        block = QByteArray(512, '\0');
    const bool everything = m_monitor || !m_interestGiven;
    const int n = int(std::min<qint64>({length, 512, data.size()}));
    for (int j = 0; j < n; ++j) {
        if (block.at(j) == data.at(j))
            continue;
        block[j] = data.at(j);
        if (everything || m_interest.contains(interestKey(protoBit, universe, j + 1)))
            emit dmxEvent(proto, universe, j + 1, uchar(data.at(j)));
    }
}

void DmxRouter::updateStatus()
{
    QString text;
    if (m_artnetSocket)
        text = QStringLiteral("Art-Net %1 pkt/s · U %2")
                   .arg(m_artnetPackets)
                   .arg(universeListText(m_artnetUniverses));
    if (m_sacnSocket)
        text += QStringLiteral("%1sACN %2 pkt/s · U %3")
                    .arg(text.isEmpty() ? QString() : QStringLiteral("   |   "))
                    .arg(m_sacnPackets)
                    .arg(universeListText(m_sacnUniverses));
    if (text.isEmpty())
        text = QStringLiteral("off");
    m_artnetPackets = 0;
    m_sacnPackets = 0;
    if (text != m_statusText) {
        m_statusText = text;
        emit stateChanged();
    } else if (m_refused != m_refusedAtLastTick) {
        emit stateChanged();
    }
    m_refusedAtLastTick = m_refused;
}

void DmxRouter::discoverNodes()
{
    if (!m_artnetSocket) {
        qInfo("[dmx] discovery needs Art-Net IN to be on - replies arrive on the same socket");
        return;
    }
    const QByteArray poll = buildArtPoll();
    const int generation = m_artnetGeneration;
    for (int ms : {0, 400, 800}) {
        m_later(ms, [this, poll, generation] {
            if (m_artnetSocket && generation == m_artnetGeneration)
                m_artnetSocket->writeDatagram(poll, QHostAddress(QHostAddress::Broadcast), artNetPort);
        });
    }
    qInfo("[dmx] discovery: broadcasting ArtPoll");
}

void DmxRouter::updateNode(const QHostAddress &sender, const QByteArray &datagram)
{
    const ArtPollReplyInfo info = decodeArtPollReply(datagram);
    if (!info.ok)
        return;
    bool ok = false;
    const QHostAddress v4(sender.toIPv4Address(&ok));
    const QString ip = ok ? v4.toString() : sender.toString();
    const bool isNew = !m_nodes.contains(ip);
    m_nodes.insert(ip, Node{info, ip, m_clock()});
    if (isNew)
        qInfo("[dmx] node discovered: %s '%s' (%s) ports=%d", qUtf8Printable(ip),
              qUtf8Printable(info.shortName), qUtf8Printable(info.longName), info.ports);
    emit nodesChanged();
}

QVariantList DmxRouter::discoveredNodes() const
{
    QVariantList list;
    const qint64 now = m_clock();
    for (const Node &n : m_nodes) {
        list.append(QVariantMap{{QStringLiteral("ip"), n.ip},
                                {QStringLiteral("shortName"), n.reply.shortName},
                                {QStringLiteral("longName"), n.reply.longName},
                                {QStringLiteral("report"), n.reply.nodeReport},
                                {QStringLiteral("ports"), n.reply.ports},
                                {QStringLiteral("style"), n.reply.style},
                                {QStringLiteral("oem"), n.reply.oem},
                                {QStringLiteral("esta"), n.reply.esta},
                                {QStringLiteral("agoMs"), qint32(now - n.lastSeen)}});
    }
    return list;
}

void DmxRouter::forgetNodes()
{
    if (m_nodes.isEmpty())
        return;
    m_nodes.clear();
    emit nodesChanged();
}

QByteArray DmxRouter::buildArtPollReply(const QHostAddress &local) const
{
    ArtPollReplyFields fields;
    fields.ipv4 = local.toIPv4Address();
    fields.mac = macForAddress(local);
    fields.replyCounter = m_replyCounter;
    fields.versionText = QString::fromLatin1(zmVersionText);
    fields.dataReceived = m_artnetPackets > 0;
    return ::buildArtPollReply(fields);
}

void DmxRouter::replyToPoll(const QHostAddress &poller)
{
    if (!m_artnetSocket)
        return;
    QHostAddress local(QHostAddress::LocalHost);
    const QList<QNetworkInterface> all = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : all) {
        const auto flags = iface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning))
            continue;
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol
                && poller.isInSubnet(entry.ip(), entry.prefixLength()))
                local = entry.ip();
        }
    }
    const QByteArray reply = buildArtPollReply(local);
    if (m_artnetSocket->writeDatagram(reply, poller, artNetPort) != reply.size())
        return;
    ++m_repliesSent;
    m_replyCounter = m_replyCounter >= 9999 ? 0 : quint16(m_replyCounter + 1);
}

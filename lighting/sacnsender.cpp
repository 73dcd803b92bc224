#include "lighting/sacnsender.h"

#include "lighting/lightingidentity.h"
#include "lighting/sacnpackets.h"
#include "net/netadapters.h"

#include <algorithm>

namespace {
const QString sourceName = QStringLiteral("ZOMO");
}

SacnSender::SacnSender(DatagramSocketFactory sockets, QObject *parent)
    : QObject(parent), m_sockets(std::move(sockets))
{
}

// Destroying a sender closes its socket without a blackout.
SacnSender::~SacnSender() = default;

void SacnSender::setCidSource(CidSource source)
{
    m_cidSource = std::move(source);
}

SacnSender::Stream &SacnSender::streamOf(int universe)
{
    Stream &stream = m_streams[universe];
    if (stream.group.isNull())
        stream.group = QHostAddress(sacnMulticastAddress(universe));
    return stream;
}

bool SacnSender::write(const QByteArray &datagram, const QHostAddress &group)
{
    return m_socket && m_socket->writeDatagram(datagram, group, sacnPort) == datagram.size();
}

void SacnSender::setActive(bool on)
{
    if (on == m_active)
        return;
    m_active = on;
    m_packetsSent = 0;
    m_syncsSent = 0;
    m_discoveryPackets = 0;
    if (on) {
        m_problem = adapterProblem(m_adapter);
        if (!m_problem.isEmpty()) {
            m_active = false;
            qWarning("[sacn] refusing to send: %s", qUtf8Printable(m_problem));
            emit stateChanged();
            return;
        }
        if (!m_socket) {
            m_socket = m_sockets();
            if (!m_socket->bind(adapterBindAddress(m_adapter), 0, false)) {
                m_problem = QStringLiteral("cannot bind to the selected network card: %1")
                                .arg(m_socket->errorText());
                qWarning("[sacn] refusing to send: %s", qUtf8Printable(m_problem));
                m_socket.reset();
                m_active = false;
                emit stateChanged();
                return;
            }
            // Lighting data stays on the local segment.
            m_socket->setMulticastTtl(1);
            const QNetworkInterface iface = adapterMulticastInterface(m_adapter);
            if (iface.isValid())
                m_socket->setMulticastInterface(iface);
        }
        // Receivers tell sources apart by this identifier: a new one mid-stream would be a new
        // source, so it is not read again until the transmission stops.
        m_cid = m_cidSource ? m_cidSource() : sacnSourceCid();
        if (!m_discoveryTimer) {
            m_discoveryTimer = new QTimer(this);
            m_discoveryTimer->setInterval(10000);
            connect(m_discoveryTimer, &QTimer::timeout, this, &SacnSender::sendDiscovery);
        }
        m_discoveryTimer->start();
        sendDiscovery();
    } else {
        stop();
    }
    emit stateChanged();
}

void SacnSender::stop()
{
    if (m_discoveryTimer)
        m_discoveryTimer->stop();
    if (m_socket && !m_streams.isEmpty()) {
        const QByteArray zeros(512, '\0');
        QList<int> universes = m_streams.keys();
        std::sort(universes.begin(), universes.end());
        for (int u : universes) {
            Stream &stream = m_streams[u];
            write(buildSacnData(u, ++stream.sequence, quint8(m_priority), m_cid, sourceName, zeros,
                                0, false),
                  stream.group);
        }
        constexpr int terminatePasses = 3;
        for (int pass = 0; pass < terminatePasses; ++pass) {
            for (int u : universes) {
                Stream &stream = m_streams[u];
                write(buildSacnData(u, ++stream.sequence, quint8(m_priority), m_cid, sourceName,
                                    zeros, 0, true),
                      stream.group);
            }
        }
        qInfo("[sacn] blackout + %d terminate packets sent to %lld universe(s) before closing%s",
              terminatePasses, qint64(universes.size()),
              m_syncUniverse > 0 ? " (sync address 0 - receivers act on the blackout immediately)"
                                 : "");
    }
    m_socket.reset();
    m_streams.clear();
    m_syncSequence = 0;
}

bool SacnSender::sendUniverse(int universe, const QByteArray &data)
{
    if (!m_active || !m_socket || universe < 1 || universe > 63999 || data.size() != 512)
        return false;
    Stream &stream = streamOf(universe);
    ++stream.sequence;
    if (stream.packet.isEmpty())
        stream.packet = buildSacnData(universe, stream.sequence, quint8(m_priority), m_cid,
                                      sourceName, data, m_syncUniverse, false);
    else
        refillSacnData(stream.packet, stream.sequence, quint8(m_priority), data, m_syncUniverse,
                       false);
    if (!write(stream.packet, stream.group))
        return false;
    ++m_packetsSent;
    return true;
}

bool SacnSender::sendSync()
{
    if (!m_active || !m_socket || m_syncUniverse <= 0)
        return false;
    // Taken before the write, so a failed write still uses up its sequence.
    ++m_syncSequence;
    if (!write(buildSacnSync(m_syncSequence, m_syncUniverse, m_cid),
               QHostAddress(sacnMulticastAddress(m_syncUniverse))))
        return false;
    ++m_syncsSent;
    ++m_packetsSent;
    return true;
}

bool SacnSender::sendDiscovery()
{
    if (!m_active || !m_socket)
        return false;
    const QList<QByteArray> pages = buildSacnDiscovery(universeList(), m_cid, sourceName);
    const QHostAddress group(sacnMulticastAddress(sacnDiscoveryUniverse));
    bool all = true;
    for (const QByteArray &page : pages)
        all = write(page, group) && all;
    if (!all)
        return false;
    m_discoveryPackets += int(pages.size());
    m_packetsSent += int(pages.size());
    return true;
}

QList<int> SacnSender::universeList() const
{
    QList<int> list = m_streams.keys();
    if (m_syncUniverse > 0 && !list.contains(m_syncUniverse))
        list.append(m_syncUniverse);
    std::sort(list.begin(), list.end());
    return list;
}

void SacnSender::setPriority(int p)
{
    const int clamped = std::clamp(p, 0, 200);
    if (clamped == m_priority)
        return;
    m_priority = clamped;
    emit stateChanged();
}

void SacnSender::setSyncUniverse(int u)
{
    const int mapped = u <= 0 ? 0 : (u >= 64000 ? 63999 : u);
    if (mapped == m_syncUniverse)
        return;
    m_syncUniverse = mapped;
    if (mapped > 0)
        qInfo("[sacn] universe sync ON -> address %d (group %s), Force_Synchronization = 1", mapped,
              qUtf8Printable(sacnMulticastAddress(mapped)));
    else
        qInfo("[sacn] universe sync OFF - data packets now carry sync address 0, so receivers act "
              "on every frame as it arrives");
    emit stateChanged();
}

void SacnSender::setAdapter(const QString &name)
{
    if (name == m_adapter)
        return;
    m_adapter = name;
    if (m_active) {
        setActive(false);
        setActive(true);
    } else {
        m_problem = adapterProblem(name);
        emit stateChanged();
    }
}

QString SacnSender::boundAddress() const
{
    return m_socket ? m_socket->localAddress().toString() : QString();
}

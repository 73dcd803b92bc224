#include "lighting/artnetsender.h"

#include "lighting/artnetpackets.h"
#include "net/netadapters.h"

#include <algorithm>

ArtNetSender::ArtNetSender(DatagramSocketFactory sockets, QObject *parent)
    : QObject(parent), m_sockets(std::move(sockets)), m_artSync(buildArtSync())
{
}

// Destroying a sender closes its socket without a blackout.
ArtNetSender::~ArtNetSender() = default;

quint8 ArtNetSender::nextSequence(Stream &stream)
{
    // 0 means "sequencing off" to receivers, so the count runs 1..255.
    stream.sequence = stream.sequence == 255 ? 1 : quint8(stream.sequence + 1);
    return stream.sequence;
}

const QHostAddress &ArtNetSender::addressFor(int portAddress) const
{
    const auto node = m_nodeAddresses.constFind(portAddress);
    return node == m_nodeAddresses.constEnd() ? m_targetAddress : *node;
}

bool ArtNetSender::write(const QByteArray &datagram, const QHostAddress &to)
{
    if (!m_socket || to.isNull())
        return false;
    return m_socket->writeDatagram(datagram, to, artNetPort) == datagram.size();
}

void ArtNetSender::refuse(const QString &problem)
{
    m_problem = problem;
    m_active = false;
    m_statusText = QStringLiteral("NOT sending — ") + problem;
    if (m_statusTimer)
        m_statusTimer->stop();
    qWarning("[artnet] refusing to send: %s", qUtf8Printable(problem));
    emit stateChanged();
}

void ArtNetSender::setActive(bool on)
{
    if (on == m_active)
        return;
    m_active = on;
    if (on) {
        if (!m_statusTimer) {
            m_statusTimer = new QTimer(this);
            m_statusTimer->setInterval(1000);
            connect(m_statusTimer, &QTimer::timeout, this, &ArtNetSender::updateStatus);
        }
        m_statusTimer->start();
        m_problem = adapterProblem(m_adapter);
        if (!m_problem.isEmpty()) {
            refuse(m_problem);
            return;
        }
        if (!m_socket) {
            m_socket = m_sockets();
            const QHostAddress bindAddress = adapterBindAddress(m_adapter);
            if (!m_socket->bind(bindAddress, artNetPort, true)
                && !m_socket->bind(bindAddress, 0, false)) {
                const QString error = m_socket->errorText();
                m_socket.reset();
                refuse(QStringLiteral("cannot bind to the selected network card: %1").arg(error));
                return;
            }
        }
    } else {
        if (m_socket && !m_streams.isEmpty()) {
            const QByteArray zeros(512, '\0');
            QList<int> universes = m_streams.keys();
            std::sort(universes.begin(), universes.end());
            for (int portAddress : universes)
                write(buildArtDmx(portAddress, nextSequence(m_streams[portAddress]), zeros),
                      addressFor(portAddress));
            if (m_sync)
                write(buildArtSync(), m_broadcastAddress);
            qInfo("[artnet] blackout sent to %lld universe(s) before closing",
                  qint64(universes.size()));
        }
        if (m_statusTimer)
            m_statusTimer->stop();
        m_socket.reset();
        m_streams.clear();
    }
    m_packetsSent = 0;
    m_packetsThisSecond = 0;
    m_syncsSent = 0;
    updateStatus();
}

bool ArtNetSender::sendUniverse(int portAddress, const QByteArray &data)
{
    if (!m_active || !m_socket || portAddress < 0 || portAddress > 0x7FFF || data.size() != 512)
        return false;
    Stream &stream = m_streams[portAddress];
    const quint8 sequence = nextSequence(stream);
    if (stream.datagram.isEmpty())
        stream.datagram = buildArtDmx(portAddress, sequence, data);
    else
        refillArtDmx(stream.datagram, sequence, data);
    if (!write(stream.datagram, addressFor(portAddress)))
        return false;
    ++m_packetsSent;
    ++m_packetsThisSecond;
    return true;
}

bool ArtNetSender::sendSync()
{
    if (!m_active || !m_socket || !m_sync || !write(m_artSync, m_broadcastAddress))
        return false;
    ++m_syncsSent;
    ++m_packetsSent;
    ++m_packetsThisSecond;
    return true;
}

void ArtNetSender::setSync(bool on)
{
    if (on == m_sync)
        return;
    m_sync = on;
    qInfo("[artnet] ArtSync %s",
          on ? "ON (frame flushed by a broadcast sync)" : "OFF (each universe outputs on arrival)");
    updateStatus();
}

void ArtNetSender::setTarget(const QString &target)
{
    if (target == m_target)
        return;
    m_target = target;
    m_targetAddress = QHostAddress(target);
    updateStatus();
}

void ArtNetSender::setNodeTargets(const QMap<int, QString> &targets)
{
    if (targets == m_nodeTargets)
        return;
    m_nodeTargets = targets;
    m_nodeAddresses.clear();
    for (auto it = targets.cbegin(); it != targets.cend(); ++it)
        if (!it.value().isEmpty())
            m_nodeAddresses.insert(it.key(), QHostAddress(it.value()));
    updateStatus();
}

QString ArtNetSender::targetFor(int portAddress) const
{
    const QString node = m_nodeTargets.value(portAddress);
    return node.isEmpty() ? m_target : node;
}

void ArtNetSender::setAdapter(const QString &name)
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

void ArtNetSender::updateStatus()
{
    const QString text = m_active ? QStringLiteral("sending -> %1 · %2 pkt/s%3")
                                        .arg(m_target)
                                        .arg(m_packetsThisSecond)
                                        .arg(m_sync ? QStringLiteral(" · sync") : QString())
                                  : QStringLiteral("off");
    m_packetsThisSecond = 0;
    if (text != m_statusText) {
        m_statusText = text;
        emit stateChanged();
    }
}

QString ArtNetSender::boundAddress() const
{
    return m_socket ? m_socket->localAddress().toString() : QString();
}

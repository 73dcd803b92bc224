#include "control/oscserver.h"

#include "control/osccodec.h"
#include "net/allowlist.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QNetworkProxy>
#include <QUdpSocket>

ZM_QML_TYPE(OscServer);

namespace
{

// Whether a destination text names this machine: "localhost", anything that is not an address
// (it cannot be looked at), loopback, broadcast, the any-addresses, or an address or broadcast
// address of one of our interfaces.
bool isThisMachine(const QString &hostText)
{
    const QString host = hostText.trimmed();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress a;
    if (!a.setAddress(host))
        return true;
    bool v4 = false;
    const quint32 ip4 = a.toIPv4Address(&v4);
    if (v4)
        a = QHostAddress(ip4);
    if (a.isLoopback() || a == QHostAddress(QHostAddress::Broadcast) ||
        a == QHostAddress(QHostAddress::Any) || a == QHostAddress(QHostAddress::AnyIPv4) ||
        a == QHostAddress(QHostAddress::AnyIPv6))
        return true;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry &e : iface.addressEntries()) {
            if (e.ip().isEqual(a, QHostAddress::TolerantConversion) ||
                (!e.broadcast().isNull() &&
                 e.broadcast().isEqual(a, QHostAddress::TolerantConversion)))
                return true;
        }
    }
    return false;
}

QString ipv4Text(const QHostAddress &a)
{
    bool ok = false;
    const quint32 v4 = a.toIPv4Address(&ok);
    return ok ? QHostAddress(v4).toString() : a.toString();
}

} // namespace

OscServer::OscServer(QObject *parent) : QObject(parent)
{
    m_sweep.setInterval(kReadSweepMs);
    connect(&m_sweep, &QTimer::timeout, this, [this] {
        if (m_in && m_in->hasPendingDatagrams())
            readDatagrams();
    });
}

OscServer::~OscServer()
{
    delete m_in.data();
}

void OscServer::setAllowFrom(const QString &list)
{
    if (list == m_allowFrom)
        return;
    m_allowFrom = list;
    m_refused = 0;
    m_lastRefused.clear();
    emit changed();
}

void OscServer::setOutHost(const QString &host)
{
    if (host == m_outHost)
        return;
    m_outHost = host;
    m_loopWarned = false;
    emit changed();
}

void OscServer::setOutPort(int port)
{
    if (port == m_outPort)
        return;
    m_outPort = port;
    m_loopWarned = false;
    emit changed();
}

void OscServer::start(int port)
{
    m_sweep.stop();
    if (m_in) {
        m_in->close();
        m_in->deleteLater();
        m_in = nullptr;
        qInfo("[osc] stopped");
    }
    m_listening = false;
    emit changed();
    m_port = port < 1 ? kDefaultPort : port;
    auto *socket = new QUdpSocket(this);
    // Datagrams go straight to the network: a system proxy lookup would only stall this thread.
    socket->setProxy(QNetworkProxy::NoProxy);
    if (socket->bind(QHostAddress::AnyIPv4, quint16(m_port), QUdpSocket::ShareAddress)) {
        m_in = socket;
        connect(socket, &QUdpSocket::readyRead, this, &OscServer::readDatagrams);
        m_listening = true;
        m_sweep.start();
        qInfo("[osc] listening on UDP %d", m_port);
    } else {
        qWarning("[osc] bind FAILED port %d %s", m_port, qUtf8Printable(socket->errorString()));
        delete socket;
    }
    emit changed();
}

void OscServer::stop()
{
    m_sweep.stop();
    if (m_in) {
        m_in->close();
        m_in->deleteLater();
        m_in = nullptr;
        qInfo("[osc] stopped");
    }
    m_listening = false;
    emit changed();
}

QString OscServer::listProblem(const QString &list)
{
    return allowListProblem(list);
}

void OscServer::readDatagrams()
{
    m_readQueued = false;
    // A bounded batch per wake-up keeps a flood from holding the interface thread.
    for (int i = 0; i < kReadBatch && m_in && m_in->hasPendingDatagrams(); ++i) {
        const QNetworkDatagram d = m_in->receiveDatagram();
        if (d.isValid())
            handleDatagram(d.data(), d.senderAddress());
    }
    if (m_in && m_in->hasPendingDatagrams() && !m_readQueued) {
        m_readQueued = true;
        QMetaObject::invokeMethod(this, &OscServer::readDatagrams, Qt::QueuedConnection);
    }
}

void OscServer::handleDatagram(const QByteArray &datagram, const QHostAddress &sender)
{
    if (allowListAccepts(m_allowFrom, sender))
        deliver(datagram);
    else
        refuse(sender);
}

void OscServer::deliver(const QByteArray &datagram)
{
    for (OscMessage &m : decodeOscPacket(datagram)) {
        m_lastMessage = oscMessageText(m.address, m.args);
        emit changed();
        emit message(m.address, m.args);
    }
}

void OscServer::refuse(const QHostAddress &sender)
{
    ++m_refused;
    const QString who = ipv4Text(sender);
    if (who == m_lastRefused) {
        if ((m_refused & 63) == 0)
            emit changed();
        return;
    }
    m_lastRefused = who;
    qWarning("[osc] refused OSC from %s - not on the OSC IN allow list (SETUP -> OSC IN)",
             qUtf8Printable(who));
    emit changed();
}

bool OscServer::outWouldLoop() const
{
    return m_listening && m_outPort == m_port && isThisMachine(m_outHost);
}

bool OscServer::sendMsg(const QString &address, const QVariantList &args)
{
    const QString host = m_outHost.trimmed();
    if (host.isEmpty() || m_outPort <= 0)
        return false;
    if (outWouldLoop()) {
        if (!m_loopWarned) {
            m_loopWarned = true;
            qWarning(
                "[osc] OUT refused: destination port %d is the port we listen on - that would feed "
                "our own commands back to us",
                m_outPort);
        }
        return false;
    }
    const QByteArray packet = encodeOscMessage(address, args);
    if (packet.isEmpty()) {
        qWarning("[osc] OUT refused: address must start with '/'");
        return false;
    }
    if (!m_out) {
        m_out = new QUdpSocket(this);
        m_out->setProxy(QNetworkProxy::NoProxy);
    }
    // Host names are not looked up: a text that is not an address fails the send.
    const QHostAddress to(host);
    if (to.isNull())
        return false;
    if (m_out->writeDatagram(packet, to, quint16(m_outPort)) < packet.size())
        return false;
    ++m_packetsSent;
    m_lastSent = oscMessageText(address, args);
    emit changed();
    return true;
}

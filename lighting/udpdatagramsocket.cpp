#include "lighting/udpdatagramsocket.h"

#include <QVariant>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>

bool UdpDatagramSocket::bind(const QHostAddress &address, quint16 port, bool shared)
{
    const auto mode = shared ? (QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)
                             : QAbstractSocket::DefaultForPlatform;
    if (!m_socket.bind(address, port, mode))
        return false;
    if (m_socket.localAddress().protocol() == QAbstractSocket::IPv4Protocol)
        m_ipv4Descriptor = m_socket.socketDescriptor();
    return true;
}

qint64 UdpDatagramSocket::writeDatagram(const QByteArray &datagram, const QHostAddress &to,
                                        quint16 port)
{
    // A pixel wall writes tens of thousands of datagrams a second; Qt's path adds an address
    // copy, a packet header and a signal to each, so IPv4 goes straight to the descriptor.
    bool ipv4 = false;
    const quint32 address = to.toIPv4Address(&ipv4);
    if (m_ipv4Descriptor < 0 || !ipv4)
        return m_socket.writeDatagram(datagram, to, port);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = htonl(address);
    ssize_t sent;
    do {
        sent = ::sendto(int(m_ipv4Descriptor), datagram.constData(), size_t(datagram.size()), 0,
                        reinterpret_cast<const sockaddr *>(&target), sizeof target);
    } while (sent < 0 && errno == EINTR);
    return sent;
}

QString UdpDatagramSocket::errorText() const
{
    return m_socket.errorString();
}

QHostAddress UdpDatagramSocket::localAddress() const
{
    return m_socket.localAddress();
}

void UdpDatagramSocket::setMulticastTtl(int ttl)
{
    m_socket.setSocketOption(QAbstractSocket::MulticastTtlOption, ttl);
}

void UdpDatagramSocket::setMulticastInterface(const QNetworkInterface &iface)
{
    m_socket.setMulticastInterface(iface);
}

bool UdpDatagramSocket::joinMulticastGroup(const QHostAddress &group)
{
    return m_socket.joinMulticastGroup(group);
}

bool UdpDatagramSocket::hasPendingDatagrams() const
{
    return m_socket.hasPendingDatagrams();
}

QByteArray UdpDatagramSocket::receive(QHostAddress *sender)
{
    const qint64 size = m_socket.pendingDatagramSize();
    if (size < 0)
        return {};
    QByteArray d(size, '\0');
    const qint64 n = m_socket.readDatagram(d.data(), size, sender);
    if (n < 0)
        return {};
    d.resize(n);
    return d;
}

void UdpDatagramSocket::onReadyRead(std::function<void()> callback)
{
    QObject::connect(&m_socket, &QUdpSocket::readyRead, &m_socket, std::move(callback));
}

DatagramSocketFactory udpDatagramSockets()
{
    return [] { return std::unique_ptr<DatagramSocket>(new UdpDatagramSocket); };
}

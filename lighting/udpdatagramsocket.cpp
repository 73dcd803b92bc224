#include "lighting/udpdatagramsocket.h"

#include <QVariant>

bool UdpDatagramSocket::bind(const QHostAddress &address, quint16 port, bool shared)
{
    const auto mode = shared ? (QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)
                             : QAbstractSocket::DefaultForPlatform;
    return m_socket.bind(address, port, mode);
}

qint64 UdpDatagramSocket::writeDatagram(const QByteArray &datagram, const QHostAddress &to,
                                        quint16 port)
{
    return m_socket.writeDatagram(datagram, to, port);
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

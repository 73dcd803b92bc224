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

DatagramSocketFactory udpDatagramSockets()
{
    return [] { return std::unique_ptr<DatagramSocket>(new UdpDatagramSocket); };
}

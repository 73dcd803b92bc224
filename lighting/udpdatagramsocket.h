#pragma once

#include "lighting/datagramsocket.h"

#include <QUdpSocket>

// DatagramSocket on a QUdpSocket of the calling thread.
class UdpDatagramSocket : public DatagramSocket
{
public:
    bool bind(const QHostAddress &address, quint16 port, bool shared) override;
    qint64 writeDatagram(const QByteArray &datagram, const QHostAddress &to, quint16 port) override;
    QString errorText() const override;
    QHostAddress localAddress() const override;
    void setMulticastTtl(int ttl) override;
    void setMulticastInterface(const QNetworkInterface &iface) override;
    bool joinMulticastGroup(const QHostAddress &group) override;
    bool hasPendingDatagrams() const override;
    QByteArray receive(QHostAddress *sender) override;
    void onReadyRead(std::function<void()> callback) override;

private:
    QUdpSocket m_socket;
    // The descriptor of a socket bound to an IPv4 address, written to directly; -1 otherwise.
    qintptr m_ipv4Descriptor = -1;
};

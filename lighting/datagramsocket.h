#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QString>
#include <functional>
#include <memory>

// The UDP socket the lighting senders write to, so that tests can stand in for the network.
class DatagramSocket
{
public:
    virtual ~DatagramSocket() = default;
    // shared: share the port with other programs and reuse the address.
    virtual bool bind(const QHostAddress &address, quint16 port, bool shared) = 0;
    // Bytes written, or -1.
    virtual qint64 writeDatagram(const QByteArray &datagram, const QHostAddress &to, quint16 port) = 0;
    virtual QString errorText() const = 0;
    virtual QHostAddress localAddress() const = 0;
    virtual void setMulticastTtl(int ttl) = 0;
    virtual void setMulticastInterface(const QNetworkInterface &iface) = 0;

    // Receiving side, used by the input router.
    virtual bool joinMulticastGroup(const QHostAddress &group) = 0;
    virtual bool hasPendingDatagrams() const = 0;
    // The next datagram and its sender; empty when none is pending.
    virtual QByteArray receive(QHostAddress *sender) = 0;
    // Called on the socket's thread whenever datagrams arrive.
    virtual void onReadyRead(std::function<void()> callback) = 0;
};

using DatagramSocketFactory = std::function<std::unique_ptr<DatagramSocket>()>;

// A factory of sockets on the machine's network.
DatagramSocketFactory udpDatagramSockets();

#pragma once

#include "lighting/datagramsocket.h"

#include <QList>
#include <QPair>
#include <functional>
#include <memory>

struct SentDatagram {
    QByteArray bytes;
    QString to;
    quint16 port = 0;
};

// What every socket of one factory wrote, and how it behaves.
struct FakeNetwork {
    QList<SentDatagram> sent;
    bool refuseBind = false;
    bool failWrites = false;
    int sockets = 0;
    int ttl = -1;
    QList<quint16> bindPorts;
    QList<QString> joined;
    bool refuseJoins = false;
    // Datagrams waiting on the next socket that reads, with their senders.
    QList<QPair<QByteArray, QString>> incoming;
    std::function<void()> readyRead;   // of the socket that asked last
    // Hands datagrams to the reading socket the way arrival does.
    void deliver(const QByteArray &d, const QString &from)
    {
        incoming.append({d, from});
        if (readyRead)
            readyRead();
    }
};

class FakeDatagramSocket : public DatagramSocket
{
public:
    explicit FakeDatagramSocket(std::shared_ptr<FakeNetwork> net) : m_net(std::move(net)) {}
    bool bind(const QHostAddress &, quint16 port, bool) override
    {
        m_net->bindPorts.append(port);
        return !m_net->refuseBind;
    }
    qint64 writeDatagram(const QByteArray &d, const QHostAddress &to, quint16 port) override
    {
        if (m_net->failWrites || to.isNull())
            return -1;
        m_net->sent.append({d, to.toString(), port});
        return d.size();
    }
    QString errorText() const override { return QStringLiteral("address in use"); }
    QHostAddress localAddress() const override { return QHostAddress(QStringLiteral("198.18.0.1")); }
    void setMulticastTtl(int ttl) override { m_net->ttl = ttl; }
    void setMulticastInterface(const QNetworkInterface &) override {}
    bool joinMulticastGroup(const QHostAddress &group) override
    {
        m_net->joined.append(group.toString());
        return !m_net->refuseJoins;
    }
    bool hasPendingDatagrams() const override { return !m_net->incoming.isEmpty(); }
    QByteArray receive(QHostAddress *sender) override
    {
        if (m_net->incoming.isEmpty())
            return {};
        const auto next = m_net->incoming.takeFirst();
        if (sender)
            *sender = QHostAddress(next.second);
        return next.first;
    }
    void onReadyRead(std::function<void()> callback) override { m_net->readyRead = std::move(callback); }

private:
    std::shared_ptr<FakeNetwork> m_net;
};

inline DatagramSocketFactory fakeSockets(const std::shared_ptr<FakeNetwork> &net)
{
    return [net] {
        ++net->sockets;
        return std::unique_ptr<DatagramSocket>(new FakeDatagramSocket(net));
    };
}

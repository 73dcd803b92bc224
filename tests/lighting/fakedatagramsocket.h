#pragma once

#include "lighting/datagramsocket.h"

#include <QList>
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

#pragma once

#include "lighting/datagramsocket.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

// Sends universes as E1.31 data to their multicast groups, announces them every 10 s, and
// blacks them out and terminates its streams before the socket closes. The source identifier is
// taken once per transmission, and each universe's packet is refilled in place. GUI thread.
class SacnSender : public QObject
{
    Q_OBJECT
public:
    // The source identifier of this machine; sacnSourceCid unless a test sets its own.
    using CidSource = std::function<QByteArray()>;

    explicit SacnSender(DatagramSocketFactory sockets = udpDatagramSockets(),
                        QObject *parent = nullptr);
    ~SacnSender() override;

    // Read when a transmission starts; the one in use stays until it stops.
    void setCidSource(CidSource source);
    QByteArray cid() const { return m_cid; }

    void setActive(bool on);
    bool sendUniverse(int universe, const QByteArray &data);
    bool sendSync();
    bool sendDiscovery();
    QList<int> universeList() const;
    void setPriority(int p);
    void setSyncUniverse(int u);
    void setAdapter(const QString &name);
    QString boundAddress() const;

    bool active() const { return m_active; }
    int packetsSent() const { return m_packetsSent; }
    int priority() const { return m_priority; }
    QString adapter() const { return m_adapter; }
    QString problem() const { return m_problem; }
    int syncUniverse() const { return m_syncUniverse; }
    int syncsSent() const { return m_syncsSent; }
    int discoveryPackets() const { return m_discoveryPackets; }

signals:
    void stateChanged();

private:
    // One universe of the transmission: its last sequence, its packet and its group.
    struct Stream {
        quint8 sequence = 0;
        QByteArray packet;
        QHostAddress group;
    };

    Stream &streamOf(int universe);
    bool write(const QByteArray &datagram, const QHostAddress &group);
    void stop();

    DatagramSocketFactory m_sockets;
    std::unique_ptr<DatagramSocket> m_socket;
    bool m_active = false;
    int m_packetsSent = 0;
    int m_priority = 100;
    QString m_adapter;
    QString m_problem;
    QHash<int, Stream> m_streams;
    CidSource m_cidSource;
    QByteArray m_cid;
    int m_syncUniverse = 0;
    quint8 m_syncSequence = 0;
    int m_syncsSent = 0;
    QTimer *m_discoveryTimer = nullptr;
    int m_discoveryPackets = 0;
};

#pragma once

#include "lighting/datagramsocket.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QTimer>
#include <memory>

// Sends universes as E1.31 data to their multicast groups, announces them every 10 s, and
// blacks them out and terminates its streams before the socket closes. GUI thread.
class SacnSender : public QObject
{
    Q_OBJECT
public:
    explicit SacnSender(DatagramSocketFactory sockets = udpDatagramSockets(),
                        QObject *parent = nullptr);
    ~SacnSender() override;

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
    quint8 nextSequence(int universe);
    bool write(const QByteArray &datagram, const QString &group);
    void stop();

    DatagramSocketFactory m_sockets;
    std::unique_ptr<DatagramSocket> m_socket;
    bool m_active = false;
    int m_packetsSent = 0;
    int m_priority = 100;
    QString m_adapter;
    QString m_problem;
    QMap<int, quint8> m_sequences;
    int m_syncUniverse = 0;
    quint8 m_syncSequence = 0;
    int m_syncsSent = 0;
    QTimer *m_discoveryTimer = nullptr;
    int m_discoveryPackets = 0;
};

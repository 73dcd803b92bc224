#pragma once

#include "lighting/datagramsocket.h"

#include <QHash>
#include <QHostAddress>
#include <QMap>
#include <QObject>
#include <QTimer>
#include <memory>

// Sends universes as ArtDmx, one socket per transmission, with a sequence per universe and a
// blackout before the socket closes. Targets are read once, when they are set, and each
// universe's datagram is refilled in place. GUI thread.
class ArtNetSender : public QObject
{
    Q_OBJECT
public:
    explicit ArtNetSender(DatagramSocketFactory sockets = udpDatagramSockets(),
                          QObject *parent = nullptr);
    ~ArtNetSender() override;

    void setActive(bool on);
    bool sendUniverse(int portAddress, const QByteArray &data);
    bool sendSync();
    void setSync(bool on);
    void setTarget(const QString &target);
    void setNodeTargets(const QMap<int, QString> &targets);
    QString targetFor(int portAddress) const;
    void setAdapter(const QString &name);
    void updateStatus();
    QString boundAddress() const;

    bool active() const { return m_active; }
    QString target() const { return m_target; }
    QString statusText() const { return m_statusText; }
    QString adapter() const { return m_adapter; }
    QString problem() const { return m_problem; }
    int packetsSent() const { return m_packetsSent; }
    int packetsThisSecond() const { return m_packetsThisSecond; }
    bool sync() const { return m_sync; }
    int syncsSent() const { return m_syncsSent; }
    QMap<int, QString> nodeTargets() const { return m_nodeTargets; }

signals:
    void stateChanged();

private:
    // One universe of the transmission: its last sequence and its datagram.
    struct Stream {
        quint8 sequence = 0;
        QByteArray datagram;
    };

    quint8 nextSequence(Stream &stream);
    const QHostAddress &addressFor(int portAddress) const;
    bool write(const QByteArray &datagram, const QHostAddress &to);
    void refuse(const QString &problem);

    DatagramSocketFactory m_sockets;
    std::unique_ptr<DatagramSocket> m_socket;
    bool m_active = false;
    QString m_target = QStringLiteral("255.255.255.255");
    QString m_statusText = QStringLiteral("off");
    QString m_adapter;
    QString m_problem;
    int m_packetsSent = 0;
    int m_packetsThisSecond = 0;
    QTimer *m_statusTimer = nullptr;
    QHash<int, Stream> m_streams;
    bool m_sync = false;
    int m_syncsSent = 0;
    QMap<int, QString> m_nodeTargets;
    QHostAddress m_targetAddress{QHostAddress::Broadcast};
    QHostAddress m_broadcastAddress{QHostAddress::Broadcast};
    QByteArray m_artSync;
    // The node targets that name an address of their own; null where the text is no address.
    QHash<int, QHostAddress> m_nodeAddresses;
};

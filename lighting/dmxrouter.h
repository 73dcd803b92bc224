#pragma once

#include "core/qmltypes.h"
#include "lighting/artnetpackets.h"
#include "lighting/datagramsocket.h"
#include "lighting/sacnsourcestate.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <functional>
#include <memory>

// Art-Net and sACN IN: keeps the last value of every channel heard and reports the changes the
// show listens to as `dmxEvent`. Senders can be limited by an allow list. GUI thread.
class DmxRouter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool artnetOn READ artnetOn WRITE setArtnetOn NOTIFY stateChanged)
    Q_PROPERTY(bool sacnOn READ sacnOn WRITE setSacnOn NOTIFY stateChanged)
    Q_PROPERTY(QString status READ status NOTIFY stateChanged)
    Q_PROPERTY(QString inAllowFrom READ inAllowFrom WRITE setInAllowFrom NOTIFY stateChanged)
    Q_PROPERTY(int inRefused READ inRefused NOTIFY stateChanged)
    Q_PROPERTY(QString inLastRefused READ inLastRefused NOTIFY stateChanged)
public:
    using Clock = std::function<qint64()>;   // ms since the epoch
    // Runs the call after the delay in ms on this thread.
    using Scheduler = std::function<void(int, std::function<void()>)>;

    explicit DmxRouter(QObject *parent = nullptr);
    DmxRouter(DatagramSocketFactory sockets, Clock clock, Scheduler later = {},
              QObject *parent = nullptr);
    ~DmxRouter() override;

    bool artnetOn() const { return bool(m_artnetSocket); }
    bool sacnOn() const { return bool(m_sacnSocket); }
    QString status() const { return m_statusText; }
    QString inAllowFrom() const { return m_allowFrom; }
    int inRefused() const { return m_refused; }
    QString inLastRefused() const { return m_lastRefused; }
    int pollsSeen() const { return m_pollsSeen; }
    int artnetPackets() const { return m_artnetPackets; }
    int sacnPackets() const { return m_sacnPackets; }

    void setArtnetOn(bool on);
    void setSacnOn(bool on);
    void setInAllowFrom(const QString &text);
    Q_INVOKABLE void setInterest(const QStringList &mapKeys);
    Q_INVOKABLE void setMonitor(bool on);
    Q_INVOKABLE void discoverNodes();
    Q_INVOKABLE QVariantList discoveredNodes() const;
    Q_INVOKABLE void forgetNodes();
    void updateNode(const QHostAddress &sender, const QByteArray &datagram);
    void replyToPoll(const QHostAddress &poller);
    // The ArtPollReply this router sends from the given local IPv4 address.
    QByteArray buildArtPollReply(const QHostAddress &local) const;
    int repliesSent() const { return m_repliesSent; }

    bool acceptSender(const QHostAddress &address);
    void readArtNet();
    void readSacn();
    void mergeUniverse(const QString &proto, int universe, const QByteArray &data, qint64 length);
    void updateStatus();

    // One received datagram, as the socket handlers pass them on.
    void handleArtNet(const QByteArray &datagram, const QHostAddress &sender);
    void handleSacn(const QByteArray &datagram, const QHostAddress &sender);

signals:
    void dmxEvent(const QString &proto, int universe, int channel, int value);
    void stateChanged();
    void nodesChanged();

private:
    void closeArtNet();
    void closeSacn();
    void dropBlocks(quint64 protoBit);
    void followSockets();

    DatagramSocketFactory m_sockets;
    Clock m_clock;
    std::unique_ptr<DatagramSocket> m_artnetSocket;
    std::unique_ptr<DatagramSocket> m_sacnSocket;
    QHash<quint64, QByteArray> m_blocks;
    QSet<int> m_artnetUniverses;
    QSet<int> m_sacnUniverses;
    QHash<int, SacnSourceState> m_sacnSources;
    int m_artnetPackets = 0;
    int m_sacnPackets = 0;
    QString m_allowFrom;
    int m_refused = 0;
    int m_refusedAtLastTick = 0;
    QString m_lastRefused;
    QString m_statusText = QStringLiteral("off");
    QTimer m_statusTimer;
    QSet<quint64> m_interest;
    bool m_interestGiven = false;
    bool m_monitor = false;
    int m_pollsSeen = 0;

    struct Node {
        ArtPollReplyInfo reply;
        QString ip;
        qint64 lastSeen = 0;
    };
    Scheduler m_later;
    QMap<QString, Node> m_nodes;   // ordered by the address text
    quint16 m_replyCounter = 0;
    int m_repliesSent = 0;
    // Rises with every Art-Net IN socket, so that sends scheduled for a closed one are dropped.
    int m_artnetGeneration = 0;
};

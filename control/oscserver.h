#pragma once

#include "core/qmltypes.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantList>

class QUdpSocket;

// OSC over UDP: listens on one port for allowed senders and hands every decoded message on as
// `message`; sends single messages to one destination, but never to its own listening port on
// this machine, so our own commands cannot come back to us. Lives on the GUI thread.
class OscServer : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(bool listening READ listening NOTIFY changed)
    Q_PROPERTY(int port READ port NOTIFY changed)
    Q_PROPERTY(QString lastMessage READ lastMessage NOTIFY changed)
    Q_PROPERTY(QString allowFrom READ allowFrom WRITE setAllowFrom NOTIFY changed)
    Q_PROPERTY(int refused READ refused NOTIFY changed)
    Q_PROPERTY(QString lastRefused READ lastRefused NOTIFY changed)
    Q_PROPERTY(QString outHost READ outHost WRITE setOutHost NOTIFY changed)
    Q_PROPERTY(int outPort READ outPort WRITE setOutPort NOTIFY changed)
    Q_PROPERTY(int packetsSent READ packetsSent NOTIFY changed)
    Q_PROPERTY(QString lastSent READ lastSent NOTIFY changed)

public:
    static constexpr int kDefaultPort = 53000;
    static constexpr int kDefaultOutPort = 53001;
    // Datagrams read per wake-up; the rest wait for the next turn of the event loop.
    static constexpr int kReadBatch = 64;
    // While listening, pending datagrams are also looked for this often: a socket whose read
    // notification went quiet with datagrams waiting is never left stuck.
    static constexpr int kReadSweepMs = 100;

    explicit OscServer(QObject *parent = nullptr);
    ~OscServer() override;

    bool listening() const { return m_listening; }
    int port() const { return m_port; }
    QString lastMessage() const { return m_lastMessage; }
    QString allowFrom() const { return m_allowFrom; }
    void setAllowFrom(const QString &list);
    int refused() const { return m_refused; }
    QString lastRefused() const { return m_lastRefused; }
    QString outHost() const { return m_outHost; }
    void setOutHost(const QString &host);
    int outPort() const { return m_outPort; }
    void setOutPort(int port);
    int packetsSent() const { return m_packetsSent; }
    QString lastSent() const { return m_lastSent; }

    Q_INVOKABLE void start(int port);
    Q_INVOKABLE void stop();
    Q_INVOKABLE bool sendMsg(const QString &address, const QVariantList &args);
    Q_INVOKABLE static QString listProblem(const QString &list);

    // Whether the destination is our own listening port on this machine.
    bool outWouldLoop() const;

    // One received datagram and its sender, as the socket hands it over (tests use senders they
    // cannot send from).
    void handleDatagram(const QByteArray &datagram, const QHostAddress &sender);

signals:
    void message(const QString &address, const QVariantList &args);
    void changed();

private:
    void readDatagrams();
    void deliver(const QByteArray &datagram);
    void refuse(const QHostAddress &sender);

    QPointer<QUdpSocket> m_in;
    QTimer m_sweep;
    QUdpSocket *m_out = nullptr;
    bool m_listening = false;
    int m_port = kDefaultPort;
    QString m_lastMessage;
    QString m_allowFrom;
    int m_refused = 0;
    QString m_lastRefused;
    QString m_outHost = QStringLiteral("127.0.0.1");
    int m_outPort = kDefaultOutPort;
    int m_packetsSent = 0;
    QString m_lastSent;
    bool m_loopWarned = false;
    bool m_readQueued = false;
};

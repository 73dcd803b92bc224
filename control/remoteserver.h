#pragma once

#include "core/qmltypes.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

class QTcpServer;
class QTcpSocket;
class QUdpSocket;
class RemotePreview;

// The phone remote: a small web server of its own on one TCP port that serves the phone page,
// upgrades "/ws" to a WebSocket for the page's JSON messages, answers discovery on the port
// above, keeps one trusted phone (PIN pairing, then challenge and proof) and relays preview
// frames to it. Everything runs on the GUI thread through event-driven sockets.
class RemoteServer : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY stateChanged)
    Q_PROPERTY(int port READ port WRITE setPort NOTIFY stateChanged)
    Q_PROPERTY(QString status READ status NOTIFY stateChanged)
    Q_PROPERTY(QString url READ url NOTIFY stateChanged)
    Q_PROPERTY(QString qr READ qr NOTIFY stateChanged)
    Q_PROPERTY(bool phoneConnected READ phoneConnected NOTIFY stateChanged)
    Q_PROPERTY(QString pin READ pin NOTIFY stateChanged)
    Q_PROPERTY(bool paired READ paired NOTIFY stateChanged)
    Q_PROPERTY(QString pairedName READ pairedName NOTIFY stateChanged)

public:
    static constexpr int kDefaultPort = 7720;
    static constexpr int kMaxConnections = 32;
    static constexpr int kMaxPerAddress = 8;
    // Frames read from one connection per wake-up: a flood never holds the interface thread.
    static constexpr int kFramesPerWake = 64;
    static constexpr int kHandshakeMs = 10000;
    static constexpr qint64 kPreviewBacklog = 262144;

    explicit RemoteServer(QObject *parent = nullptr);
    ~RemoteServer() override;

    bool enabled() const { return m_enabled; }
    void setEnabled(bool on);
    int port() const { return m_port; }
    void setPort(int port);
    QString status() const { return m_status; }
    QString url() const;
    QString qr() const;
    bool phoneConnected() const { return m_trustedSocket != nullptr; }
    QString pin() const { return m_pin; }
    bool paired() const { return !m_tokenHashHex.isEmpty(); }
    QString pairedName() const { return m_pairedName; }

    Q_INVOKABLE void setLayout(const QString &layoutJson);
    Q_INVOKABLE void sendLed(int id, const QString &color);
    Q_INVOKABLE void sendValue(int id, int value);
    Q_INVOKABLE void setTrust(const QString &tokenHashHex, const QString &name);
    Q_INVOKABLE void forgetPhone();
    Q_INVOKABLE void newPin();
    Q_INVOKABLE void sendMsg(const QString &json);

    // The address part of `url` for a list of interfaces (tests give their own).
    struct InterfaceAddresses {
        bool upRunning = false;
        bool loopback = false;
        QStringList ipv4;
    };
    static QString chooseAddress(const QList<InterfaceAddresses> &interfaces);

    RemotePreview *preview() const { return m_preview; }
    QString layoutJson() const { return QString::fromUtf8(m_layoutJson); }
    int graceMs() const { return m_graceMs; }
    void setGraceMs(int ms) { m_graceMs = ms; }
    int connectionCount() const { return int(m_connections.size()); }
    // How long a connection may stay without upgrading (tests shorten it).
    void setHandshakeMsForTest(int ms) { m_handshakeMs = ms; }
    // Epoch clock of the PIN lockout (tests move it).
    void setClockForTest(qint64 (*clock)()) { m_clock = clock; }
    // The relay of one preview frame, as the queued signal delivers it.
    void onPreviewFrame(const QByteArray &jpeg);

signals:
    void stateChanged();
    void controlEvent(int id, int kind, int value);
    void controlReset(int id);
    void layoutEdited(const QString &layoutJson);
    void trustChanged(const QString &tokenHashHex, const QString &name);
    void generateRequested(const QString &what, int page);

private:
    bool startListening();
    void stopListening();
    void onNewConnection();
    void onSocketReadyRead(QTcpSocket *s);
    void handleHttpRequest(QTcpSocket *s, const QByteArray &head);
    void processFrames(QTcpSocket *s);
    void handleMessage(QTcpSocket *s, const QByteArray &text);
    void sendTextFrame(QTcpSocket *s, const QByteArray &bytes);
    void dropConnection(QTcpSocket *s);
    void onSocketDisconnected(QTcpSocket *s);
    void onHandshakeTimeout(QTcpSocket *s);
    void onGraceTimeout(QTcpSocket *s);
    void onDiscoveryDatagram();
    void trustConnection(QTcpSocket *s);
    void handleHello(QTcpSocket *s, const QJsonObject &m);
    void handleProof(QTcpSocket *s, const QJsonObject &m);
    void handlePin(QTcpSocket *s, const QJsonObject &m);
    void closeGracefully(QTcpSocket *s);
    void setStatus(const QString &status);
    qint64 nowMs() const;

    QTcpServer *m_tcpServer = nullptr;
    QUdpSocket *m_discoverySocket = nullptr;
    RemotePreview *m_preview = nullptr;
    bool m_enabled = false;
    int m_port = kDefaultPort;
    QString m_status = QStringLiteral("off");
    QByteArray m_layoutJson = QByteArrayLiteral("{\"v\":1,\"nextId\":1,\"controls\":[]}");
    QHash<QTcpSocket *, QByteArray> m_inBuffers;
    QSet<QTcpSocket *> m_webSockets;
    QTcpSocket *m_trustedSocket = nullptr;
    QString m_pin;
    QByteArray m_tokenHashHex;
    QString m_pairedName;
    QHash<QString, int> m_wrongPins;
    QHash<QString, qint64> m_lockedUntil;
    QHash<QTcpSocket *, QByteArray> m_challenges;
    QList<QTcpSocket *> m_connections;
    int m_graceMs = 60000;
    int m_handshakeMs = kHandshakeMs;
    qint64 (*m_clock)() = nullptr;
};

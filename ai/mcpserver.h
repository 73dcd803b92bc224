#pragma once

#include "ai/jsonrpccodec.h"
#include "core/qmltypes.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <unordered_map>
#include <vector>

class AiTimer;
class AiTimerSource;
class McpToolExecutor;
class QTcpServer;
class QTcpSocket;

// The tool server for outside AI agents: HTTP/1.1 with JSON-RPC 2.0 bodies on one TCP port,
// loopback by default, guarded by the bearer token and the Origin rule. It runs no tool itself:
// each call goes to the interface (execToolRequested) or to a C++ executor, which answers it or
// holds it for the operator. Everything runs on the GUI thread.
class McpServer : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY stateChanged)
    Q_PROPERTY(int port READ port WRITE setPort NOTIFY stateChanged)
    Q_PROPERTY(bool lan READ lan WRITE setLan NOTIFY stateChanged)
    Q_PROPERTY(QString token READ token WRITE setToken NOTIFY stateChanged)
    Q_PROPERTY(QString status READ status NOTIFY stateChanged)
    Q_PROPERTY(int clientCount READ clientCount NOTIFY stateChanged)

public:
    explicit McpServer(QObject *parent = nullptr);
    // `timers` (not owned) makes the idle guards and the operator windows; tests pass a fake clock.
    McpServer(AiTimerSource *timers, QObject *parent);
    ~McpServer() override;

    bool enabled() const { return m_enabled; }
    void setEnabled(bool on);
    int port() const { return m_port; }
    void setPort(int port);
    bool lan() const { return m_lan; }
    void setLan(bool on);
    QString token() const { return m_token; }
    void setToken(const QString &token);
    QString status() const { return m_status; }
    int clientCount() const { return int(m_connections.size()); }

    // Idle time-out of a connection (30000 ms; the self-test shortens it).
    int idleMs = 30000;
    // Not owned; may be null. Runs calls that no interface handler answered or held.
    void setToolExecutor(McpToolExecutor *executor) { m_executor = executor; }

    static QString randomHex(int n);

    Q_INVOKABLE QString generateToken();
    Q_INVOKABLE void setTools(const QString &toolsJson);
    Q_INVOKABLE void setServerInfo(const QString &name, const QString &version);
    Q_INVOKABLE void toolResult(const QString &reqId, const QString &resultJson);
    Q_INVOKABLE void deferResult(const QString &reqId);

signals:
    void stateChanged();
    void execToolRequested(const QString &reqId, const QString &name, const QString &argsJson);
    void confirmExpired(const QString &reqId);
    void logLine(const QString &line);

private:
    struct ConnectionRecord
    {
        QByteArray buffer;
        // Bytes of the request whose head has passed; nothing is framed again before they are in.
        qsizetype awaiting = 0;
        std::unique_ptr<AiTimer> idleTimer;
    };
    struct PendingCall
    {
        QPointer<QTcpSocket> socket;
        JsonRpcRequest request;
        bool awaitingOperator = false;
    };

    bool startListening();
    void stopListening();
    void acceptConnections();
    void onSocketReadyRead(QTcpSocket *socket);
    void onSocketDisconnected(QTcpSocket *socket);
    void onIdle(QTcpSocket *socket);
    void rearmIdleTimer(QTcpSocket *socket);
    void parseHttpRequest(QTcpSocket *socket);
    void dispatchJsonRpc(QTcpSocket *socket, const QByteArray &body, const QByteArray &protocolVersionHeader);
    void startToolCall(QTcpSocket *socket, const JsonRpcRequest &request, const QString &name,
                       const QString &argsJson);
    void replyResult(QTcpSocket *socket, const JsonRpcRequest &request, const QJsonValue &result);
    void replyError(QTcpSocket *socket, const JsonRpcRequest &request, int code, const QString &message);
    void onCallExpired(const QString &reqId);
    void writeHttpResponse(QTcpSocket *socket, int code, const QByteArray &body,
                           const QByteArray &extraHeaders = {});
    void closeGracefully(QTcpSocket *socket);

    bool m_enabled = false;
    int m_port = 7710;
    bool m_lan = false;
    QString m_token;
    QString m_status = QStringLiteral("off");
    QString m_serverName = QStringLiteral("ZOMO");
    QString m_serverVersion = QStringLiteral("1.0");
    QJsonArray m_tools;
    QTcpServer *m_server = nullptr;
    std::unordered_map<QTcpSocket *, ConnectionRecord> m_connections;
    QHash<QString, PendingCall> m_pending;
    qint64 m_callCounter = 0;
    McpToolExecutor *m_executor = nullptr;
    std::unique_ptr<AiTimerSource> m_ownTimers;
    AiTimerSource *m_timers = nullptr;
    std::vector<std::unique_ptr<AiTimer>> m_expiryTimers;
};

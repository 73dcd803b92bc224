#include "ai/mcpserver.h"

#include "ai/aitimer.h"
#include "ai/httpframing.h"
#include "ai/mcptoolexecutor.h"
#include "ai/qttimersource.h"
#include "ai/toolcallfastpath.h"

#include <QJsonObject>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>

ZM_QML_TYPE(McpServer);

namespace
{
constexpr int maxConnections = 32;
constexpr int operatorWindowMs = 120000;
} // namespace

// A timer may be the one whose handler is running (the idle guard closes its socket, which can
// report the disconnection at once): it is stopped now and destroyed from the event loop.
static void retireTimer(QObject *context, std::unique_ptr<AiTimer> timer)
{
    if (!timer)
        return;
    timer->stop();
    std::shared_ptr<AiTimer> held(std::move(timer));
    QMetaObject::invokeMethod(context, [held] {}, Qt::QueuedConnection);
}

McpServer::McpServer(QObject *parent) : McpServer(nullptr, parent) {}

McpServer::McpServer(AiTimerSource *timers, QObject *parent) : QObject(parent), m_timers(timers)
{
    if (!m_timers) {
        m_ownTimers = std::make_unique<QtTimerSource>();
        m_timers = m_ownTimers.get();
    }
}

McpServer::~McpServer()
{
    stopListening();
}

QString McpServer::randomHex(int n)
{
    QByteArray bytes(n, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), n / 4);
    return QString::fromLatin1(bytes.toHex());
}

void McpServer::setEnabled(bool on)
{
    if (on == m_enabled)
        return;
    m_enabled = on;
    if (on) {
        if (!startListening())
            m_enabled = false;
    } else {
        stopListening();
    }
    emit stateChanged();
}

void McpServer::setPort(int port)
{
    const int clamped = qBound(1, port, 65535);
    if (clamped == m_port)
        return;
    if (m_enabled) {
        stopListening();
        m_port = clamped;
        if (!startListening())
            m_enabled = false;
    } else {
        m_port = clamped;
    }
    emit stateChanged();
}

void McpServer::setLan(bool on)
{
    if (on == m_lan)
        return;
    const bool wasEnabled = m_enabled;
    if (wasEnabled)
        stopListening();
    m_lan = on;
    if (on && m_token.isEmpty())
        m_token = randomHex(24);
    if (wasEnabled && !startListening())
        m_enabled = false;
    emit stateChanged();
}

void McpServer::setToken(const QString &token)
{
    QString t = token.trimmed().left(128);
    if (m_lan && t.isEmpty())
        t = randomHex(24);
    if (t == m_token)
        return;
    m_token = t;
    emit stateChanged();
}

QString McpServer::generateToken()
{
    m_token = randomHex(24);
    emit stateChanged();
    return m_token;
}

void McpServer::setTools(const QString &toolsJson)
{
    m_tools = publishedTools(toolsJson);
}

void McpServer::setServerInfo(const QString &name, const QString &version)
{
    if (!name.isEmpty())
        m_serverName = name.left(64);
    if (!version.isEmpty())
        m_serverVersion = version.left(32);
}

bool McpServer::startListening()
{
    if (m_lan && m_token.isEmpty())
        m_token = randomHex(24);
    m_server = new QTcpServer(this);
    const QString host = m_lan ? QStringLiteral("0.0.0.0") : QStringLiteral("127.0.0.1");
    const QHostAddress address = m_lan ? QHostAddress(QHostAddress::AnyIPv4) : QHostAddress(QHostAddress::LocalHost);
    if (!m_server->listen(address, quint16(m_port))) {
        m_status = QStringLiteral("bind :%1 failed").arg(m_port);
        const QString line = QStringLiteral("[mcp] listen %1:%2 FAILED: %3").arg(host).arg(m_port).arg(m_server->errorString());
        qWarning("%s", qUtf8Printable(line));
        emit logLine(line);
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QTcpServer::newConnection, this, &McpServer::acceptConnections);
    m_status = QStringLiteral("listening %1:%2%3").arg(host).arg(m_port).arg(m_token.isEmpty() ? QString() : QStringLiteral(" · token"));
    const QString line = QStringLiteral("[mcp] listening %1:%2 (%3 tools%4)")
                             .arg(host)
                             .arg(m_port)
                             .arg(m_tools.size())
                             .arg(m_token.isEmpty() ? QString() : QStringLiteral(", token required"));
    qInfo("%s", qUtf8Printable(line));
    emit logLine(line);
    return true;
}

void McpServer::stopListening()
{
    auto connections = std::move(m_connections);
    m_connections.clear();
    for (auto &[socket, record] : connections) {
        retireTimer(this, std::move(record.idleTimer));
        disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        socket->deleteLater();
    }
    QStringList waiting;
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it)
        if (it->awaitingOperator)
            waiting.append(it.key());
    m_pending.clear();
    for (const QString &id : std::as_const(waiting))
        emit confirmExpired(id);
    if (m_server) {
        m_server->close();
        m_server->deleteLater();
        m_server = nullptr;
    }
    m_status = QStringLiteral("off");
}

void McpServer::acceptConnections()
{
    if (!m_server)
        return;
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        if (m_connections.size() >= maxConnections) {
            qWarning("[mcp] connection refused: %d already open (cap %d)", int(m_connections.size()), maxConnections);
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ConnectionRecord record;
        record.idleTimer = m_timers->makeTimer();
        record.idleTimer->onTimeout = [this, socket] { onIdle(socket); };
        record.idleTimer->start(idleMs);
        m_connections.emplace(socket, std::move(record));
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onSocketReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { onSocketDisconnected(socket); });
    }
    emit stateChanged();
}

void McpServer::onIdle(QTcpSocket *socket)
{
    if (m_connections.find(socket) == m_connections.end())
        return;
    qInfo("[mcp] connection idle for %d ms - closed", idleMs);
    socket->disconnectFromHost();
}

void McpServer::rearmIdleTimer(QTcpSocket *socket)
{
    const auto it = m_connections.find(socket);
    if (it == m_connections.end() || !it->second.idleTimer)
        return;
    for (const PendingCall &call : std::as_const(m_pending)) {
        if (call.socket == socket && call.awaitingOperator) {
            it->second.idleTimer->stop();
            return;
        }
    }
    it->second.idleTimer->start(idleMs);
}

void McpServer::onSocketReadyRead(QTcpSocket *socket)
{
    const auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    if (socket->state() == QAbstractSocket::ClosingState) {
        socket->readAll();
        return;
    }
    rearmIdleTimer(socket);
    it->second.buffer.append(socket->readAll());
    if (it->second.buffer.size() < it->second.awaiting)
        return;
    parseHttpRequest(socket);
}

void McpServer::closeGracefully(QTcpSocket *socket)
{
    const auto it = m_connections.find(socket);
    if (it != m_connections.end())
        it->second.buffer.clear();
    socket->disconnectFromHost();
}

void McpServer::parseHttpRequest(QTcpSocket *socket)
{
    for (;;) {
        const auto it = m_connections.find(socket);
        if (it == m_connections.end())
            return;
        const HttpGate gate{m_lan, m_token.toUtf8()};
        const HttpFrame frame = frameHttpRequest(it->second.buffer, gate);
        it->second.awaiting = frame.kind == HttpFrameKind::NeedMore ? frame.needed : 0;
        switch (frame.kind) {
        case HttpFrameKind::NeedMore:
            return;
        case HttpFrameKind::Reject:
            writeHttpResponse(socket, frame.status, frame.body, httpRejectHeaders(frame.status));
            closeGracefully(socket);
            return;
        case HttpFrameKind::NotPost:
            it->second.buffer.remove(0, frame.consumed);
            writeHttpResponse(socket, 405, httpRejectBody(405), httpRejectHeaders(405));
            continue;
        case HttpFrameKind::Request:
            it->second.buffer.remove(0, frame.consumed);
            dispatchJsonRpc(socket, frame.body, httpHeaderValue(frame.head, "mcp-protocol-version"));
            continue;
        }
    }
}

void McpServer::writeHttpResponse(QTcpSocket *socket, int code, const QByteArray &body,
                                  const QByteArray &extraHeaders)
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    socket->write(httpResponseBytes(code, httpReason(code), body, "application/json", extraHeaders));
    socket->flush();
}

void McpServer::replyResult(QTcpSocket *socket, const JsonRpcRequest &request, const QJsonValue &result)
{
    if (request.notification)
        writeHttpResponse(socket, 202, {});
    else
        writeHttpResponse(socket, 200, jsonRpcResult(request, result));
}

void McpServer::replyError(QTcpSocket *socket, const JsonRpcRequest &request, int code, const QString &message)
{
    if (request.notification)
        writeHttpResponse(socket, 202, {});
    else
        writeHttpResponse(socket, 200, jsonRpcError(request, code, message));
}

void McpServer::dispatchJsonRpc(QTcpSocket *socket, const QByteArray &body, const QByteArray &protocolVersionHeader)
{
    // Most traffic is tool calls in their plain form: read without building a document.
    if (auto fast = readToolCallFast(body)) {
        JsonRpcRequest request;
        request.ok = true;
        request.method = QStringLiteral("tools/call");
        request.notification = false;
        request.id = fast->id;
        request.idJson = std::move(fast->idJson);
        startToolCall(socket, request, fast->name, fast->argumentsJson);
        return;
    }
    const JsonRpcRequest request = decodeJsonRpc(body);
    if (!request.ok) {
        writeHttpResponse(socket, 200, jsonRpcParseError());
        return;
    }
    const QString &method = request.method;
    if (method == QLatin1String("initialize")) {
        QString version = request.params.value(QStringLiteral("protocolVersion")).toString();
        if (version.isEmpty())
            version = protocolVersionHeader.isEmpty() ? QStringLiteral("2024-11-05")
                                                      : QString::fromUtf8(protocolVersionHeader);
        const QJsonObject result{
            {QStringLiteral("capabilities"), QJsonObject{{QStringLiteral("tools"), QJsonObject()}}},
            {QStringLiteral("protocolVersion"), version},
            {QStringLiteral("serverInfo"),
             QJsonObject{{QStringLiteral("name"), m_serverName}, {QStringLiteral("version"), m_serverVersion}}}};
        writeHttpResponse(socket, 200, jsonRpcResult(request, result),
                          "Mcp-Session-Id: " + randomHex(16).toLatin1() + "\r\n");
        return;
    }
    if (method == QLatin1String("notifications/initialized") || method == QLatin1String("initialized")) {
        writeHttpResponse(socket, 202, {});
        return;
    }
    if (method == QLatin1String("ping")) {
        replyResult(socket, request, QJsonObject());
        return;
    }
    if (method == QLatin1String("tools/list")) {
        replyResult(socket, request, QJsonObject{{QStringLiteral("tools"), m_tools}});
        return;
    }
    if (method != QLatin1String("tools/call")) {
        replyError(socket, request, -32601, QStringLiteral("method not found: ") + method);
        return;
    }
    const QString name = request.params.value(QStringLiteral("name")).toString();
    if (name.isEmpty()) {
        replyError(socket, request, -32602, QStringLiteral("tools/call: missing name"));
        return;
    }
    startToolCall(socket, request, name, toolCallArguments(request.params));
}

void McpServer::startToolCall(QTcpSocket *socket, const JsonRpcRequest &request,
                              const QString &name, const QString &argsJson)
{
    const QString reqId = QStringLiteral("r%1").arg(++m_callCounter);
    m_pending.insert(reqId, PendingCall{socket, request, false});
    emit execToolRequested(reqId, name, argsJson);
    auto undecided = [this, &reqId] {
        const auto it = m_pending.constFind(reqId);
        return it != m_pending.constEnd() && !it->awaitingOperator;
    };
    if (undecided() && m_executor)
        m_executor->execTool(*this, reqId, name, argsJson);
    if (undecided()) {
        m_pending.remove(reqId);
        replyError(socket, request, -32603, QStringLiteral("tool handler unavailable"));
    }
}

void McpServer::toolResult(const QString &reqId, const QString &resultJson)
{
    const auto it = m_pending.find(reqId);
    if (it == m_pending.end())
        return;
    const PendingCall call = it.value();
    m_pending.erase(it);
    QTcpSocket *socket = call.socket.data();
    if (!socket || m_connections.find(socket) == m_connections.end())
        return;
    rearmIdleTimer(socket);
    writeHttpResponse(
        socket, 200,
        call.request.idJson.isEmpty()
            ? jsonRpcResult(call.request, toolCallResult(resultJson, toolAnswerIsError(resultJson)))
            : writeToolReplyFast(call.request.idJson, resultJson));
}

void McpServer::deferResult(const QString &reqId)
{
    const auto it = m_pending.find(reqId);
    if (it == m_pending.end())
        return;
    it->awaitingOperator = true;
    rearmIdleTimer(it->socket.data());
    for (auto &t : m_expiryTimers)
        if (t && !t->isActive())
            retireTimer(this, std::move(t));
    std::erase_if(m_expiryTimers, [](const std::unique_ptr<AiTimer> &t) { return !t; });
    auto timer = m_timers->makeTimer();
    timer->onTimeout = [this, reqId] { onCallExpired(reqId); };
    timer->start(operatorWindowMs);
    m_expiryTimers.push_back(std::move(timer));
}

void McpServer::onCallExpired(const QString &reqId)
{
    const auto it = m_pending.find(reqId);
    if (it == m_pending.end() || !it->awaitingOperator)
        return;
    const PendingCall call = it.value();
    m_pending.erase(it);
    QTcpSocket *socket = call.socket.data();
    if (socket && m_connections.find(socket) != m_connections.end()) {
        writeHttpResponse(socket, 200,
                          jsonRpcResult(call.request, toolCallResult(QStringLiteral(R"({"error":"operator confirmation timed out"})"), true)));
        rearmIdleTimer(socket);
    }
    emit confirmExpired(reqId);
}

void McpServer::onSocketDisconnected(QTcpSocket *socket)
{
    const auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    retireTimer(this, std::move(it->second.idleTimer));
    m_connections.erase(it);
    QStringList waiting;
    for (auto p = m_pending.begin(); p != m_pending.end();) {
        if (p->socket == socket || !p->socket) {
            if (p->awaitingOperator)
                waiting.append(p.key());
            p = m_pending.erase(p);
        } else {
            ++p;
        }
    }
    socket->deleteLater();
    for (const QString &id : std::as_const(waiting))
        emit confirmExpired(id);
    emit stateChanged();
}

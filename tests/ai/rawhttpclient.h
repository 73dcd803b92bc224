#pragma once

#include "tests/ai/aitestsupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <optional>

// A byte-level HTTP client for the tool server tests: sends exactly what the test writes and
// splits what comes back into responses.
struct RawHttpReply
{
    int status = 0;
    QByteArray head;
    QByteArray body;
    QByteArray header(const QByteArray &lowerName) const
    {
        for (const QByteArray &line : head.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == lowerName)
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

class RawHttpClient
{
public:
    bool connectTo(int port)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, quint16(port));
        return processEventsUntil([this] { return m_socket.state() == QAbstractSocket::ConnectedState; });
    }
    void send(const QByteArray &bytes)
    {
        m_socket.write(bytes);
        m_socket.flush();
    }
    std::optional<RawHttpReply> next(int timeoutMs = 5000)
    {
        std::optional<RawHttpReply> out;
        processEventsUntil(
            [&] {
                m_buffer += m_socket.readAll();
                out = take();
                return out.has_value() || m_socket.state() == QAbstractSocket::UnconnectedState;
            },
            timeoutMs);
        if (!out) {
            m_buffer += m_socket.readAll();
            out = take();
        }
        return out;
    }
    // Nothing arrives while the event loop runs briefly.
    bool quiet()
    {
        processEventsUntil([] { return false; }, 30);
        m_buffer += m_socket.readAll();
        return m_buffer.isEmpty();
    }
    bool waitClosed()
    {
        return processEventsUntil([this] { return m_socket.state() == QAbstractSocket::UnconnectedState; });
    }
    bool connected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    QTcpSocket &socket() { return m_socket; }

    static QByteArray post(const QByteArray &body, const QByteArray &extra = {})
    {
        return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" + extra +
               "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    }

    static int freePort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

private:
    std::optional<RawHttpReply> take()
    {
        const qsizetype end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return std::nullopt;
        RawHttpReply r;
        r.head = m_buffer.left(end);
        const qsizetype length = r.header("content-length").toLongLong();
        if (m_buffer.size() < end + 4 + length)
            return std::nullopt;
        r.status = r.head.mid(9, 3).toInt();
        r.body = m_buffer.mid(end + 4, length);
        m_buffer.remove(0, end + 4 + length);
        return r;
    }
    QTcpSocket m_socket;
    QByteArray m_buffer;
};

#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

// A one-answer HTTP/1.1 server on 127.0.0.1 for tests: it reads each request whole
// (Content-Length bodies), records it and replies with the configured status and body.
class LoopbackHttpServer
{
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };

    LoopbackHttpServer()
    {
        m_server->listen(QHostAddress::LocalHost, 0);
        QObject::connect(m_server.get(), &QTcpServer::newConnection, m_server.get(),
                         [this] { acceptPending(); });
    }

    bool isListening() const { return m_server->isListening(); }
    quint16 port() const { return m_server->serverPort(); }
    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
    }

    void setAnswer(int status, const QByteArray &body,
                   const QByteArray &contentType = "application/json")
    {
        m_status = status;
        m_body = body;
        m_contentType = contentType;
    }

    const QList<Request> &requests() const { return m_requests; }

private:
    void acceptPending()
    {
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                *buffer += socket->readAll();
                Request request;
                if (takeRequest(*buffer, &request)) {
                    m_requests.append(request);
                    reply(socket);
                }
            });
        }
    }

    static bool takeRequest(QByteArray &buffer, Request *out)
    {
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return false;
        const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        Request request;
        request.method = first.value(0);
        request.path = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                       lines[i].mid(colon + 1).trimmed());
        }
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        if (buffer.size() < headEnd + 4 + length)
            return false;
        request.body = buffer.mid(headEnd + 4, length);
        buffer.remove(0, headEnd + 4 + length);
        *out = request;
        return true;
    }

    void reply(QTcpSocket *socket) const
    {
        QByteArray reason = "Status";
        if (m_status == 200)
            reason = "OK";
        else if (m_status == 400)
            reason = "Bad Request";
        else if (m_status == 429)
            reason = "Too Many Requests";
        else if (m_status == 500)
            reason = "Internal Server Error";
        QByteArray answer = "HTTP/1.1 " + QByteArray::number(m_status) + ' ' + reason + "\r\n";
        answer += "Content-Type: " + m_contentType + "\r\n";
        answer += "Content-Length: " + QByteArray::number(m_body.size()) + "\r\n";
        answer += "Connection: close\r\n\r\n";
        answer += m_body;
        socket->write(answer);
        socket->disconnectFromHost();
    }

    std::unique_ptr<QTcpServer> m_server = std::make_unique<QTcpServer>();
    QList<Request> m_requests;
    int m_status = 200;
    QByteArray m_body = "{\"ok\":true}";
    QByteArray m_contentType = "application/json";
};

#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QSslServer>
#include <QSslConfiguration>

#include <memory>

#include <functional>

// A loopback stand-in for the model messages API: records every request and answers each with
// the next scripted reply (or stays silent).
class FakeMessagesApi : public QObject
{
public:
    struct Request
    {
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
    struct Reply
    {
        int status = 200;
        QByteArray body;
        bool silent = false;  // never answer
        bool inPieces = false; // send the body in three writes, chunked
    };

    // With `tls`, the API is served over TLS with that configuration.
    explicit FakeMessagesApi(const QSslConfiguration *tls = nullptr)
    {
        if (tls) {
            auto ssl = std::make_unique<QSslServer>();
            ssl->setSslConfiguration(*tls);
            m_server = std::move(ssl);
            m_scheme = QStringLiteral("https");
        } else {
            m_server = std::make_unique<QTcpServer>();
        }
        m_server->listen(QHostAddress::LocalHost, 0);
        connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *s = m_server->nextPendingConnection()) {
                s->setParent(this);
                connect(s, &QTcpSocket::readyRead, this, [this, s] { onData(s); });
            }
        });
    }
    QString base() const { return QStringLiteral("%1://127.0.0.1:%2").arg(m_scheme).arg(m_server->serverPort()); }
    void queue(const Reply &r) { m_replies.append(r); }
    void queueJson(const QByteArray &body) { m_replies.append(Reply{200, body, false, false}); }
    QList<Request> requests;
    std::function<void(const Request &)> onRequest;

private:
    void onData(QTcpSocket *s)
    {
        QByteArray &buf = m_buffers[s];
        buf += s->readAll();
        for (;;) {
            const qsizetype end = buf.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            Request r;
            r.head = buf.left(end);
            const qsizetype length = r.header("content-length").toLongLong();
            if (buf.size() < end + 4 + length)
                return;
            r.body = buf.mid(end + 4, length);
            buf.remove(0, end + 4 + length);
            requests.append(r);
            if (onRequest)
                onRequest(r);
            const Reply reply = m_replies.isEmpty() ? Reply{200, R"({"content":[]})"} : m_replies.takeFirst();
            if (reply.silent)
                continue;
            const QByteArray reason = reply.status == 200 ? "OK" : "Error";
            if (!reply.inPieces) {
                s->write("HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reason +
                         "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(reply.body.size()) +
                         "\r\n\r\n" + reply.body);
            } else {
                s->write("HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reason +
                         "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n");
                const qsizetype third = reply.body.size() / 3 + 1;
                for (qsizetype at = 0; at < reply.body.size(); at += third) {
                    const QByteArray piece = reply.body.mid(at, third);
                    s->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
                    s->flush();
                }
                s->write("0\r\n\r\n");
            }
        }
    }

    std::unique_ptr<QTcpServer> m_server;
    QString m_scheme = QStringLiteral("http");
    QList<Reply> m_replies;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

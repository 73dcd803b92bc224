#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>

// An HTTP/1.1 file server on 127.0.0.1 for the model download's tests, on the thread that makes
// it (the download's own event loop serves it). Each path answers as its entry says: the file
// with Range support, the whole file whatever was asked, an error status, the first bytes and
// then silence, or fewer bytes than announced.
class ModelFileServer
{
public:
    enum class Mode { Serve, IgnoreRange, Status, StallAfter, CutShort };

    struct Entry {
        Entry(QByteArray b = {}, Mode m = Mode::Serve, int s = 200)
            : body(std::move(b)), mode(m), status(s)
        {
        }
        QByteArray body;
        Mode mode = Mode::Serve;
        int status = 200;      // Status: the answer's status
        qint64 stallAfter = 0; // StallAfter: bytes sent before going silent
        std::function<void()> onStall;
    };

    struct Request {
        QByteArray path;
        QByteArray range; // the Range header, empty when none
        QByteArray userAgent;
    };

    ModelFileServer()
    {
        m_server->listen(QHostAddress::LocalHost, 0);
        QObject::connect(m_server.get(), &QTcpServer::newConnection, m_server.get(),
                         [this] { acceptPending(); });
    }

    bool isListening() const { return m_server->isListening(); }
    QString base() const
    {
        return QStringLiteral("http://127.0.0.1:%1/m/").arg(m_server->serverPort());
    }
    void set(const QByteArray &path, const Entry &entry) { m_entries.insert(path, entry); }
    const QList<Request> &requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }

private:
    void acceptPending()
    {
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                *buffer += socket->readAll();
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                Request r;
                const QList<QByteArray> lines = buffer->left(end).split('\n');
                r.path = lines.value(0).split(' ').value(1);
                for (qsizetype i = 1; i < lines.size(); ++i) {
                    const qsizetype colon = lines[i].indexOf(':');
                    const QByteArray name = lines[i].left(colon).trimmed().toLower();
                    const QByteArray value = lines[i].mid(colon + 1).trimmed();
                    if (name == "range")
                        r.range = value;
                    else if (name == "user-agent")
                        r.userAgent = value;
                }
                buffer->clear();
                m_requests.append(r);
                answer(socket, r);
            });
        }
    }

    static QByteArray head(int status, qint64 length, const QByteArray &extra = {})
    {
        return "HTTP/1.1 " + QByteArray::number(status) + (status < 300 ? " OK" : " Error") +
               "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
               QByteArray::number(length) + "\r\n" + extra + "Connection: close\r\n\r\n";
    }

    void answer(QTcpSocket *socket, const Request &r)
    {
        const auto it = m_entries.constFind(r.path);
        if (it == m_entries.cend()) {
            socket->write(head(404, 9) + "not found");
            socket->disconnectFromHost();
            return;
        }
        const Entry &e = *it;
        qint64 from = 0;
        if (r.range.startsWith("bytes=") && r.range.endsWith('-'))
            from = r.range.mid(6).chopped(1).toLongLong();
        switch (e.mode) {
        case Mode::Serve:
            if (from > 0) {
                socket->write(head(206, e.body.size() - from,
                                   "Content-Range: bytes " + QByteArray::number(from) + '-' +
                                       QByteArray::number(e.body.size() - 1) + '/' +
                                       QByteArray::number(e.body.size()) + "\r\n") +
                              e.body.mid(from));
            } else {
                socket->write(head(200, e.body.size()) + e.body);
            }
            socket->disconnectFromHost();
            break;
        case Mode::IgnoreRange:
            socket->write(head(200, e.body.size()) + e.body);
            socket->disconnectFromHost();
            break;
        case Mode::Status:
            socket->write(head(e.status, e.body.size()) + e.body);
            socket->disconnectFromHost();
            break;
        case Mode::StallAfter:
            // Announces the rest of the file, sends some of it and then nothing.
            socket->write(head(from > 0 ? 206 : 200, e.body.size() - from) +
                          e.body.mid(from, e.stallAfter));
            socket->flush();
            if (e.onStall)
                e.onStall();
            break;
        case Mode::CutShort:
            socket->write(head(200, e.body.size() / 2) + e.body.left(e.body.size() / 2));
            socket->disconnectFromHost();
            break;
        }
    }

    std::unique_ptr<QTcpServer> m_server = std::make_unique<QTcpServer>();
    QHash<QByteArray, Entry> m_entries;
    QList<Request> m_requests;
};

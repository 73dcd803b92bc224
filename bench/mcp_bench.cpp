// Tool server round trip: a tools/call through McpServer (framing, token check, JSON-RPC, an
// executor that answers at once with the call's arguments) against a bare HTTP server on a
// QTcpServer that echoes the same body, both on loopback with one keep-alive client thread, in
// turns. Prints the median and p99 per round trip, for 1 KB and 64 KB payloads, and the ratio of
// the medians (goal: at most 2x the echo's).
#include "ai/mcpserver.h"
#include "ai/mcptoolexecutor.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

class EchoArguments : public McpToolExecutor
{
public:
    void execTool(McpServer &server, const QString &reqId, const QString &, const QString &argsJson) override
    {
        server.toolResult(reqId, argsJson);
    }
};

// The baseline: frames by Content-Length and answers each body with itself.
class BareEcho : public QObject
{
public:
    BareEcho()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                s->setParent(this);
                connect(s, &QTcpSocket::readyRead, this, [this, s] { onData(s); });
            }
        });
    }
    int port() const { return m_server.serverPort(); }

private:
    void onData(QTcpSocket *s)
    {
        m_buffer += s->readAll();
        for (;;) {
            const qsizetype end = m_buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const qsizetype at = m_buffer.indexOf("Content-Length: ");
            const qsizetype length = m_buffer.mid(at + 16, m_buffer.indexOf('\r', at) - at - 16).toLongLong();
            if (m_buffer.size() < end + 4 + length)
                return;
            const QByteArray body = m_buffer.mid(end + 4, length);
            m_buffer.remove(0, end + 4 + length);
            s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                     QByteArray::number(body.size()) + "\r\nConnection: keep-alive\r\n\r\n" + body);
            s->flush();
        }
    }
    QTcpServer m_server;
    QByteArray m_buffer;
};

bool readResponse(int fd, std::vector<char> &buf)
{
    size_t have = 0;
    buf.resize(std::max<size_t>(buf.size(), 1 << 20));
    for (;;) {
        const ssize_t n = ::recv(fd, buf.data() + have, buf.size() - have, 0);
        if (n <= 0)
            return false;
        have += size_t(n);
        const QByteArray view = QByteArray::fromRawData(buf.data(), qsizetype(have));
        const qsizetype end = view.indexOf("\r\n\r\n");
        if (end < 0)
            continue;
        const qsizetype at = view.indexOf("Content-Length: ");
        const qsizetype length = view.mid(at + 16, view.indexOf('\r', at) - at - 16).toLongLong();
        if (qsizetype(have) >= end + 4 + length)
            return true;
    }
}

// Round trips in microseconds, one request at a time on one connection.
std::vector<double> run(int port, const QByteArray &request, int count)
{
    std::vector<double> out;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(quint16(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return out;
    }
    std::vector<char> buf;
    for (int i = 0; i < count; ++i) {
        const auto t0 = Clock::now();
        if (::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) != request.size() ||
            !readResponse(fd, buf))
            break;
        out.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    ::close(fd);
    return out;
}

std::vector<double> turn(int port, const QByteArray &request, int count)
{
    std::atomic<bool> done{false};
    std::vector<double> figures;
    std::thread client([&] {
        figures = run(port, request, count);
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    client.join();
    return figures;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[size_t(p * double(v.size() - 1))];
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    EchoArguments executor;
    McpServer server;
    server.setToolExecutor(&executor);
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int mcpPort = probe.serverPort();
    probe.close();
    server.setPort(mcpPort);
    server.setToken(QStringLiteral("bench-token"));
    server.setEnabled(true);
    if (!server.enabled()) {
        std::fprintf(stderr, "the tool server did not start: %s\n", qPrintable(server.status()));
        return 1;
    }
    BareEcho echo;

    std::printf("tools/call round trip through McpServer vs a bare HTTP echo (one keep-alive client, in turns)\n");
    for (const int size : {1024, 65536}) {
        const QByteArray payload(size, 'x');
        const QByteArray body = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"echo","arguments":{"p":")" +
                                payload + R"("}}})";
        const QByteArray head = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                                "Authorization: Bearer bench-token\r\nContent-Length: " +
                                QByteArray::number(body.size()) + "\r\n\r\n";
        const QByteArray request = head + body;
        const int count = size > 4096 ? 400 : 2000;
        std::vector<double> ours, bare;
        for (int t = 0; t < 3; ++t) {
            const auto a = turn(mcpPort, request, count);
            const auto b = turn(echo.port(), request, count);
            if (int(a.size()) != count || int(b.size()) != count) {
                std::fprintf(stderr, "a turn ended early (%zu, %zu of %d)\n", a.size(), b.size(), count);
                return 1;
            }
            ours.insert(ours.end(), a.begin(), a.end());
            bare.insert(bare.end(), b.begin(), b.end());
        }
        const double o50 = percentile(ours, 0.5), b50 = percentile(bare, 0.5);
        std::printf("%6d B payload: McpServer p50 %.1f us p99 %.1f us | bare echo p50 %.1f us p99 %.1f us | ratio %.2fx (goal <= 2x)\n",
                    size, o50, percentile(ours, 0.99), b50, percentile(bare, 0.99), b50 > 0 ? o50 / b50 : 0.0);
    }
    return 0;
}

#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"

#include "ai/mcpserver.h"
#include "services/agentpathcheck.h"
#include "services/fileio.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

// The tool server for outside AI agents over real TCP connections to 127.0.0.1:7710: the JSON-RPC
// methods, the HTTP gatekeeping, the resource guards, a call parked for the operator against the
// idle guard, and the token rule of LAN mode; in the middle, which files an agent may have read.
namespace
{

constexpr quint16 kPort = 7710;
constexpr int kWaitMs = 3000;

// Handles events until the socket has news or `ms` passed.
void eventSlice(QTcpSocket &socket, int ms)
{
    QEventLoop loop;
    QObject::connect(&socket, &QTcpSocket::readyRead, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool connectTo(QTcpSocket &socket)
{
    socket.connectToHost(QStringLiteral("127.0.0.1"), kPort);
    return socket.waitForConnected(kWaitMs);
}

QByteArray headOf(const QByteArray &answer)
{
    const qsizetype end = answer.indexOf("\r\n\r\n");
    return end < 0 ? answer : answer.left(end);
}

bool hasHeader(const QByteArray &answer, const QByteArray &lowerName)
{
    for (const QByteArray &line : headOf(answer).split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == lowerName)
            return true;
    }
    return false;
}

// The body is complete when a Content-Length header says so.
bool answerComplete(const QByteArray &answer)
{
    const qsizetype end = answer.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    for (const QByteArray &line : answer.left(end).split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length") {
            bool ok = false;
            const qint64 length = line.mid(colon + 1).trimmed().toLongLong(&ok);
            return ok && answer.size() - (end + 4) >= length;
        }
    }
    return false;
}

QByteArray mcpPost(const QByteArray &method, const QByteArray &body, const QByteArray &extra = {})
{
    QTcpSocket socket;
    if (!connectTo(socket))
        return {};
    socket.write(method + " / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
                 extra + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    socket.flush();
    QByteArray answer;
    QElapsedTimer since;
    since.start();
    while (!answerComplete(answer) && since.elapsed() <= kWaitMs) {
        eventSlice(socket, 20);
        answer += socket.readAll();
    }
    return answer;
}

QByteArray mcpSendRaw(const QByteArray &bytes)
{
    QTcpSocket socket;
    if (!connectTo(socket))
        return {};
    socket.write(bytes);
    socket.flush();
    QByteArray answer;
    QElapsedTimer since;
    since.start();
    while (!answer.contains("\r\n\r\n") && since.elapsed() <= kWaitMs) {
        eventSlice(socket, 20);
        answer += socket.readAll();
    }
    return answer;
}

QByteArray mcpPostRaw(const QByteArray &headerLines, const QByteArray &lengthLine,
                      const QByteArray &body)
{
    const QByteArray length = lengthLine.isEmpty()
                                  ? "Content-Length: " + QByteArray::number(body.size()) + "\r\n"
                                  : lengthLine;
    return mcpSendRaw("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headerLines + length + "\r\n" +
                      body);
}

QJsonObject responseJson(const QByteArray &answer)
{
    const qsizetype end = answer.indexOf("\r\n\r\n");
    if (end < 0)
        return {};
    return QJsonDocument::fromJson(answer.mid(end + 4)).object();
}

std::unique_ptr<McpServer> makeServer(const QString &tool, const QString &description)
{
    auto server = std::make_unique<McpServer>();
    server->setServerInfo(QStringLiteral("ZOMO"), QStringLiteral("test"));
    server->setTools(
        QStringLiteral(
            R"([{"name":"%1","description":"%2","input_schema":{"type":"object","properties":{}}}])")
            .arg(tool, description));
    return server;
}

void writeFile(const QString &path, qint64 bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(QByteArray(bytes, 'x'));
}

} // namespace

int zmRunMcpTest()
{
    // First server.
    std::unique_ptr<McpServer> server =
        makeServer(QStringLiteral("get_state"), QStringLiteral("state"));
    McpServer *first = server.get();
    QObject::connect(
        first, &McpServer::execToolRequested, first,
        [first](const QString &reqId, const QString &name, const QString &) {
            first->toolResult(reqId, name == QLatin1String("get_state")
                                         ? QStringLiteral(R"({"ok":true,"fps":25})")
                                         : QStringLiteral(R"({"error":"unknown tool"})"));
        },
        Qt::DirectConnection);
    first->setEnabled(true);

    const QByteArray init = mcpPost(
        "POST",
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})");
    const QJsonObject initResult = responseJson(init).value(QStringLiteral("result")).toObject();
    const bool okInit = initResult.value(QStringLiteral("serverInfo"))
                                .toObject()
                                .value(QStringLiteral("name"))
                                .toString() == QLatin1String("ZOMO") &&
                        hasHeader(init, "mcp-session-id") &&
                        initResult.value(QStringLiteral("protocolVersion")).toString() ==
                            QLatin1String("2025-06-18");

    const QJsonArray tools =
        responseJson(mcpPost("POST", R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"))
            .value(QStringLiteral("result"))
            .toObject()
            .value(QStringLiteral("tools"))
            .toArray();
    const bool okList = tools.size() == 1 &&
                        tools.at(0).toObject().value(QStringLiteral("name")).toString() ==
                            QLatin1String("get_state") &&
                        tools.at(0).toObject().contains(QStringLiteral("inputSchema"));

    const QJsonObject callResult =
        responseJson(
            mcpPost(
                "POST",
                R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"get_state","arguments":{}}})"))
            .value(QStringLiteral("result"))
            .toObject();
    const bool okCall = callResult.value(QStringLiteral("content"))
                            .toArray()
                            .at(0)
                            .toObject()
                            .value(QStringLiteral("text"))
                            .toString()
                            .contains(QLatin1String("\"fps\":25")) &&
                        callResult.value(QStringLiteral("isError")) == QJsonValue(false);

    const bool okToolErr =
        responseJson(
            mcpPost(
                "POST",
                R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"nope","arguments":{}}})"))
            .value(QStringLiteral("result"))
            .toObject()
            .value(QStringLiteral("isError")) == QJsonValue(true);
    const auto errorCode = [](const QByteArray &answer) {
        return responseJson(answer)
            .value(QStringLiteral("error"))
            .toObject()
            .value(QStringLiteral("code"))
            .toInt();
    };
    const bool okBadMethod =
        errorCode(mcpPost("POST", R"({"jsonrpc":"2.0","id":5,"method":"no/such"})")) == -32601;
    const bool okBadJson = errorCode(mcpPost("POST", "{not json")) == -32700;
    const bool okGet405 = httpStatusOf(mcpPost("GET", {})) == 405;

    const QByteArray body8 = R"({"jsonrpc":"2.0","id":8,"method":"tools/list"})";
    const bool okOrigSpoof =
        httpStatusOf(mcpPostRaw(
            "Content-Type: application/json\r\nOrigin: https://127.0.0.1.evil.example\r\n", {},
            body8)) == 403;
    const bool okOrigOk = httpStatusOf(mcpPostRaw(
                              "Content-Type: application/json\r\nOrigin: http://127.0.0.1:5173\r\n",
                              {}, body8)) == 200;
    const bool okCtype = httpStatusOf(mcpPostRaw("Content-Type: text/plain\r\n", {}, body8)) == 415;
    const bool okClen = httpStatusOf(mcpPostRaw("Content-Type: application/json\r\n",
                                                "Content-Length: -1\r\n", body8)) == 400;

    first->setToken(QStringLiteral("hidden487"));
    const QByteArray body9 = R"({"jsonrpc":"2.0","id":9,"method":"tools/list"})";
    const bool okTok401 = httpStatusOf(mcpPost("POST", body9)) == 401;
    const bool okTok200 =
        httpStatusOf(mcpPost("POST", body9, "Authorization: Bearer hidden487\r\n")) == 200;

    QElapsedTimer early;
    early.start();
    const int earlyStatus =
        httpStatusOf(mcpSendRaw("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                                "application/json\r\nContent-Length: 8000000\r\n\r\n"));
    const qint64 earlyMs = early.elapsed();
    const bool okEarly = earlyStatus == 401 && earlyMs < 2000;
    qInfo("[selftest] mcp S6 8 MB promised, no token, body never sent -> HTTP %d after %lld ms "
          "(want 401 at once)",
          earlyStatus, static_cast<long long>(earlyMs));

    bool headClosed = false;
    {
        QTcpSocket socket;
        if (connectTo(socket)) {
            socket.write("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
            const QByteArray junk = "X-Junk: " + QByteArray(1000, 'a') + "\r\n";
            for (int i = 0; i < 100 && socket.state() == QAbstractSocket::ConnectedState; ++i) {
                socket.write(junk);
                socket.flush();
                eventSlice(socket, 5);
            }
            QElapsedTimer since;
            since.start();
            while (socket.state() == QAbstractSocket::ConnectedState && since.elapsed() < 1500)
                eventSlice(socket, 20);
            headClosed = socket.state() != QAbstractSocket::ConnectedState;
        }
    }
    qInfo("[selftest] mcp S6 100 KB of headers with no end -> %s",
          headClosed ? "connection closed" : "STILL BUFFERING");

    bool okPaths = false;
    {
        QTemporaryDir temp;
        if (temp.isValid()) {
            const QString t = temp.path() + QLatin1Char('/');
            for (const char *name : {"markers.csv", "list.TXT", "s.zomo", "tool.exe"})
                writeFile(t + QLatin1String(name), 100);
            writeFile(t + QStringLiteral("huge.csv"), 9437184);
            const struct {
                QString path;
                const char *kind;
                bool allowed;
                const char *label;
            } rows[] = {
                {t + "markers.csv", "text", true, "a local CSV export"},
                {t + "list.TXT", "text", true, "a local .TXT (extension case does not matter)"},
                {t + "s.zomo", "show", true, "a local .zomo show"},
                {QStringLiteral("\\\\server\\share\\markers.csv"), "text", false,
                 "\\\\server\\share (UNC)"},
                {QStringLiteral("//server/share/markers.csv"), "text", false,
                 "//server/share (UNC, forward slashes)"},
                {QStringLiteral("file://server/share/markers.csv"), "text", false,
                 "file://server/share URL"},
                {QStringLiteral("\\\\?\\UNC\\server\\share\\markers.csv"), "text", false,
                 "\\\\?\\UNC long form"},
                {QStringLiteral("\\\\.\\pipe\\x"), "text", false, "a device path"},
                {t + "tool.exe", "text", false, "a file that is not a text export"},
                {t + "markers.csv", "show", false, "a CSV where a show is expected"},
                {t + "huge.csv", "text", false, "a 9 MB 'export' (bigger than any marker list)"},
                {QStringLiteral("markers.csv"), "text", false, "a relative path"},
                {t + "missing.csv", "text", false, "a file that is not there"},
            };
            // The temporary folder stands where an open show's folder would.
            const QStringList allowedBefore = agentAllowedFolders();
            setAgentAllowedFolders({temp.path()});
            FileIO io;
            okPaths = true;
            for (const auto &r : rows) {
                const QString why = io.agentPathProblem(r.path, QLatin1String(r.kind));
                const bool ok = why.isEmpty() == r.allowed;
                okPaths = okPaths && ok;
                qInfo("[selftest] mcp S7 %-4s %s -> %s", ok ? "ok" : "FAIL", r.label,
                      why.isEmpty() ? "allowed" : qUtf8Printable(why));
            }
            setAgentAllowedFolders(allowedBefore);
        }
    }
    first->setEnabled(false);

    // Parking against the idle guard.
    bool parked = false, delivered = false, closed = false;
    {
        std::unique_ptr<McpServer> second =
            makeServer(QStringLiteral("go_cue"), QStringLiteral("go"));
        second->idleMs = 300;
        QString heldId;
        McpServer *s = second.get();
        QObject::connect(
            s, &McpServer::execToolRequested, s,
            [s, &heldId](const QString &reqId, const QString &, const QString &) {
                heldId = reqId;
                s->deferResult(reqId);
            },
            Qt::DirectConnection);
        s->setEnabled(true);
        QTcpSocket socket;
        if (connectTo(socket)) {
            const QByteArray body40 =
                R"({"jsonrpc":"2.0","id":40,"method":"tools/call","params":{"name":"go_cue","arguments":{}}})";
            socket.write("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                         "application/json\r\nContent-Length: " +
                         QByteArray::number(body40.size()) + "\r\n\r\n" + body40);
            socket.flush();
            QElapsedTimer since;
            since.start();
            while (since.elapsed() < 900)
                eventSlice(socket, 20);
            parked = !heldId.isEmpty();
            if (parked)
                s->toolResult(heldId, QStringLiteral(R"({"ok":true,"went":"live"})"));
            QByteArray answer;
            since.restart();
            while (!answer.contains("went") && since.elapsed() < 1500) {
                eventSlice(socket, 20);
                answer += socket.readAll();
            }
            delivered = answer.contains("went");
            since.restart();
            while (since.elapsed() < 1000)
                eventSlice(socket, 20);
            closed = socket.state() != QAbstractSocket::ConnectedState;
        }
        qInfo("[selftest] mcp L92 parked=%s answer after 900 ms (idle 300 ms): %s; idle guard "
              "after answer: %s",
              parked ? "yes" : "NO", delivered ? "delivered" : "LOST",
              closed ? "closed" : "still open");
        s->setEnabled(false);
    }

    // LAN mode never runs without a token.
    bool regenerated = false;
    {
        McpServer third;
        third.setLan(true);
        third.setToken(QString());
        regenerated = !third.token().isEmpty();
        qInfo("[selftest] mcp L91 LAN + empty token -> token %s",
              regenerated ? "regenerated" : "EMPTY (no auth on the LAN!)");
    }

    const bool flags[] = {okEarly,     headClosed,  okPaths,   okInit,   okList,   okCall,
                          okToolErr,   okBadMethod, okBadJson, okGet405, okTok401, okTok200,
                          okOrigSpoof, okOrigOk,    okCtype,   okClen};
    bool green = delivered && closed && regenerated;
    for (const bool f : flags)
        green = green && f;
    qInfo("[selftest] MCPTEST: s6early401=%d s6headCap=%d s7agentPath=%d init=%d list=%d call=%d "
          "toolErr=%d "
          "badMethod=%d badJson=%d get405=%d tok401=%d tok200=%d origSpoof=%d origOk=%d "
          "ctype415=%d clen400=%d -> %s",
          okEarly, headClosed, okPaths, okInit, okList, okCall, okToolErr, okBadMethod, okBadJson,
          okGet405, okTok401, okTok200, okOrigSpoof, okOrigOk, okCtype, okClen,
          green ? "GREEN" : "RED");
    server.reset();
    return green ? 0 : 1;
}

ZM_SELF_TEST(zmRunMcpTest);

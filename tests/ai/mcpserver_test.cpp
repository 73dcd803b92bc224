#include "ai/mcpserver.h"
#include "ai/mcptoolexecutor.h"
#include "tests/ai/rawhttpclient.h"

#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace
{
class McpServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureAiTestApp();
        server = std::make_unique<McpServer>(&clock, nullptr);
        server->idleMs = 300;
        port = RawHttpClient::freePort();
        server->setPort(port);
        server->setEnabled(true);
        ASSERT_TRUE(server->enabled()) << server->status().toStdString();
        QObject::connect(server.get(), &McpServer::execToolRequested,
                         [this](const QString &reqId, const QString &name, const QString &args) {
                             calls << reqId + ' ' + name + ' ' + args;
                             if (handler)
                                 handler(reqId, name);
                         });
        QObject::connect(server.get(), &McpServer::confirmExpired, [this](const QString &id) { expired << id; });
    }
    void TearDown() override { server.reset(); }

    RawHttpReply call(RawHttpClient &c, const QByteArray &body, const QByteArray &extra = {})
    {
        c.send(RawHttpClient::post(body, extra));
        return c.next().value_or(RawHttpReply{});
    }

    FakeTimerSource clock;
    std::unique_ptr<McpServer> server;
    int port = 0;
    QStringList calls;
    QStringList expired;
    std::function<void(const QString &, const QString &)> handler;
};

QByteArray toolCall(int id, const QByteArray &name, const QByteArray &args = "{}")
{
    return R"({"jsonrpc":"2.0","id":)" + QByteArray::number(id) + R"(,"method":"tools/call","params":{"name":")" + name +
           R"(","arguments":)" + args + "}}";
}

class AnswerAtOnce : public McpToolExecutor
{
public:
    void execTool(McpServer &server, const QString &reqId, const QString &name, const QString &argsJson) override
    {
        server.toolResult(reqId, R"({"ran":")" + name + R"(","args":)" + argsJson + "}");
    }
};
} // namespace

TEST_F(McpServerTest, MethodsAnswerAsAClientExpects)
{
    server->setTools(R"([{"name":"go_cue","description":"Fire","input_schema":{"type":"object"}},{"name":"bare"}])");
    RawHttpClient c;
    ASSERT_TRUE(c.connectTo(port));
    struct Case
    {
        QByteArray body;
        QByteArray extra;
        int status;
        QByteArray reply;  // exact body; empty: see below
    };
    const std::vector<Case> cases = {
        {R"({"id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})", {}, 200,
         R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2025-06-18","serverInfo":{"name":"ZOMO","version":"1.0"}}})"},
        {R"({"id":2,"method":"initialize"})", {}, 200,
         R"({"id":2,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2024-11-05","serverInfo":{"name":"ZOMO","version":"1.0"}}})"},
        {R"({"id":3,"method":"initialize"})", "MCP-Protocol-Version: 2025-03-26\r\nMcp-Session-Id: anything\r\n", 200,
         R"({"id":3,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2025-03-26","serverInfo":{"name":"ZOMO","version":"1.0"}}})"},
        {R"({"method":"notifications/initialized"})", {}, 202, ""},
        {R"({"id":9,"method":"initialized"})", {}, 202, ""},
        {R"({"method":"ping"})", {}, 202, ""},
        {R"({"id":null,"method":"ping"})", {}, 200, R"({"id":null,"jsonrpc":"2.0","result":{}})"},
        {R"({"id":"t","method":"tools/list"})", {}, 200,
         R"({"id":"t","jsonrpc":"2.0","result":{"tools":[{"description":"Fire","inputSchema":{"type":"object"},"name":"go_cue"},{"description":"","inputSchema":{"type":"object"},"name":"bare"}]}})"},
        {R"({"id":5,"method":"no/such"})", {}, 200,
         R"({"error":{"code":-32601,"message":"method not found: no/such"},"id":5,"jsonrpc":"2.0"})"},
        {R"({"method":"no/such"})", {}, 202, ""},
        {"{not json", {}, 200, R"({"error":{"code":-32700,"message":"parse error"},"id":null,"jsonrpc":"2.0"})"},
        {R"([{"id":1,"method":"ping"}])", {}, 200, R"({"error":{"code":-32700,"message":"parse error"},"id":null,"jsonrpc":"2.0"})"},
        {"", {}, 200, R"({"error":{"code":-32700,"message":"parse error"},"id":null,"jsonrpc":"2.0"})"},
        {R"({"id":6,"method":"tools/call","params":{"arguments":{}}})", {}, 200,
         R"({"error":{"code":-32602,"message":"tools/call: missing name"},"id":6,"jsonrpc":"2.0"})"},
        {toolCall(7, "go_cue"), {}, 200, R"({"error":{"code":-32603,"message":"tool handler unavailable"},"id":7,"jsonrpc":"2.0"})"},
    };
    QSet<QByteArray> sessions;
    for (const Case &k : cases) {
        const RawHttpReply r = call(c, k.body, k.extra);
        EXPECT_EQ(r.status, k.status) << k.body.constData();
        EXPECT_EQ(r.body, k.reply) << k.body.constData();
        EXPECT_EQ(r.header("content-type"), "application/json");
        const QByteArray session = r.header("mcp-session-id");
        if (k.body.contains("initialize\"")) {
            EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(QString::fromLatin1(session)).hasMatch());
            sessions.insert(session);
        } else {
            EXPECT_TRUE(session.isEmpty());
        }
    }
    EXPECT_EQ(sessions.size(), 3);
    EXPECT_TRUE(c.connected());  // parse errors keep the connection

    server->setServerInfo("Show A", "");
    const RawHttpReply info = call(c, R"({"id":1,"method":"initialize"})");
    EXPECT_EQ(info.json().value("result").toObject().value("serverInfo").toObject(),
              (QJsonObject{{"name", "Show A"}, {"version", "1.0"}}));
}

TEST_F(McpServerTest, ToolCallsReachTheHandlerAndCarryItsAnswer)
{
    RawHttpClient c;
    ASSERT_TRUE(c.connectTo(port));
    handler = [this](const QString &reqId, const QString &name) {
        if (name == "ok")
            server->toolResult(reqId, R"({"done":true})");
        else if (name == "fails")
            server->toolResult(reqId, R"({"error":null})");
        else if (name == "text")
            server->toolResult(reqId, "plain words");
    };
    RawHttpReply r = call(c, toolCall(1, "ok", R"({"b":1,"a":2})"));
    EXPECT_EQ(r.body, R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"{\"done\":true}","type":"text"}],"isError":false}})");
    r = call(c, toolCall(2, "fails", "[1,2]"));
    EXPECT_TRUE(r.json().value("result").toObject().value("isError").toBool());
    r = call(c, toolCall(3, "text"));
    EXPECT_EQ(r.json().value("result").toObject().value("content").toArray().at(0).toObject().value("text").toString(),
              "plain words");
    r = call(c, toolCall(4, "nobody"));
    EXPECT_EQ(r.json().value("error").toObject().value("code").toInt(), -32603);
    // A call sent without an id still gets its answer.
    r = call(c, R"({"method":"tools/call","params":{"name":"ok"}})");
    EXPECT_EQ(r.status, 200);
    EXPECT_FALSE(r.json().contains("id"));
    EXPECT_EQ(calls, (QStringList{R"(r1 ok {"a":2,"b":1})", "r2 fails {}", "r3 text {}", "r4 nobody {}", "r5 ok {}"}));
}

TEST_F(McpServerTest, AnExecutorAnswersWhatNoHandlerTook)
{
    AnswerAtOnce executor;
    server->setToolExecutor(&executor);
    RawHttpClient c;
    ASSERT_TRUE(c.connectTo(port));
    const RawHttpReply r = call(c, toolCall(1, "snap", R"({"i":0})"));
    EXPECT_EQ(r.json().value("result").toObject().value("content").toArray().at(0).toObject().value("text").toString(),
              R"({"ran":"snap","args":{"i":0}})");
    server->setToolExecutor(nullptr);
    EXPECT_EQ(call(c, toolCall(2, "snap")).json().value("error").toObject().value("code").toInt(), -32603);
}

TEST_F(McpServerTest, TransportRefusalsAndPipelining)
{
    struct Case
    {
        const char *what;
        QByteArray bytes;
        int status;
        bool closes;
    };
    QByteArray openHead = "POST / HTTP/1.1\r\n";
    while (openHead.size() <= 100000)
        openHead += "X-Filler: 0123456789abcdef0123456789\r\n";
    const std::vector<Case> cases = {
        {"get", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", 405, false},
        {"bad length", "POST / HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: -1\r\n\r\n", 400, true},
        {"text/plain", "POST / HTTP/1.1\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\n{}", 415, true},
        {"foreign origin", RawHttpClient::post("{}", "Origin: http://127.0.0.1.evil.example\r\n"), 403, true},
        {"head without end", openHead, 431, true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        RawHttpClient c;
        ASSERT_TRUE(c.connectTo(port));
        c.send(k.bytes);
        const auto r = c.next();
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->status, k.status);
        if (k.closes) {
            EXPECT_TRUE(c.waitClosed());
        } else {
            EXPECT_EQ(r->header("allow"), "POST");
            EXPECT_EQ(r->body, "{}");
            EXPECT_EQ(call(c, R"({"id":1,"method":"ping"})").status, 200);
        }
    }
    // Two requests in one packet are both answered, in order.
    RawHttpClient c;
    ASSERT_TRUE(c.connectTo(port));
    c.send(RawHttpClient::post(R"({"id":1,"method":"ping"})") + RawHttpClient::post(R"({"id":2,"method":"ping"})"));
    EXPECT_EQ(c.next()->json().value("id").toInt(), 1);
    EXPECT_EQ(c.next()->json().value("id").toInt(), 2);
}

TEST_F(McpServerTest, TheTokenIsDemandedBeforeTheBodyArrives)
{
    server->setToken("  tok-en  ");
    EXPECT_EQ(server->token(), "tok-en");
    RawHttpClient c;
    ASSERT_TRUE(c.connectTo(port));
    c.send("POST / HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 8000000\r\n\r\n");
    const auto r = c.next();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->status, 401);
    EXPECT_EQ(r->header("www-authenticate"), "Bearer");
    EXPECT_TRUE(c.waitClosed());
    RawHttpClient d;
    ASSERT_TRUE(d.connectTo(port));
    EXPECT_EQ(call(d, R"({"id":1,"method":"ping"})", "Authorization: Bearer tok-en\r\n").status, 200);
}

TEST_F(McpServerTest, TooMuchBufferedIsRefused)
{
    RawHttpClient c;
    ASSERT_TRUE(c.connectTo(port));
    const QByteArray head = "POST / HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 16777216\r\n\r\n";
    c.send(head);
    c.send(QByteArray(16777216, ' '));
    const auto r = c.next(20000);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->status, 413);
    EXPECT_TRUE(c.waitClosed());
}

TEST_F(McpServerTest, AWaitingCallHoldsTheIdleGuardUntilAnswered)
{
    QString waiting;
    handler = [&](const QString &reqId, const QString &) {
        waiting = reqId;
        server->deferResult(reqId);
    };
    RawHttpClient c;
    ASSERT_TRUE(c.connectTo(port));
    ASSERT_TRUE(processEventsUntil([this] { return server->clientCount() == 1; }));
    c.send(RawHttpClient::post(toolCall(1, "go_cue")));
    ASSERT_TRUE(processEventsUntil([&] { return !waiting.isEmpty(); }));
    clock.advance(900);
    EXPECT_TRUE(c.quiet());
    EXPECT_TRUE(c.connected());
    server->toolResult(waiting, R"({"fired":1})");
    const auto r = c.next();
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(r->json().value("result").toObject().value("isError").toBool());
    clock.advance(299);
    EXPECT_TRUE(c.connected());
    clock.advance(1);
    EXPECT_TRUE(c.waitClosed());
    EXPECT_TRUE(processEventsUntil([this] { return server->clientCount() == 0; }));
    EXPECT_TRUE(expired.isEmpty());
}

TEST_F(McpServerTest, WaitingCallsEndByExpiryDisconnectOrStop)
{
    QStringList waiting;
    handler = [&](const QString &reqId, const QString &) {
        waiting << reqId;
        server->deferResult(reqId);
    };
    RawHttpClient a;
    ASSERT_TRUE(a.connectTo(port));
    a.send(RawHttpClient::post(toolCall(1, "x")));
    ASSERT_TRUE(processEventsUntil([&] { return waiting.size() == 1; }));
    clock.advance(119999);
    EXPECT_TRUE(a.quiet());
    clock.advance(1);
    const auto r = a.next();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->body, R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"{\"error\":\"operator confirmation timed out\"}","type":"text"}],"isError":true}})");
    EXPECT_EQ(expired, (QStringList{"r1"}));
    server->toolResult("r1", "{}");
    EXPECT_TRUE(a.quiet());

    RawHttpClient b;
    ASSERT_TRUE(b.connectTo(port));
    b.send(RawHttpClient::post(toolCall(2, "y")));
    ASSERT_TRUE(processEventsUntil([&] { return waiting.size() == 2; }));
    b.socket().abort();
    ASSERT_TRUE(processEventsUntil([&] { return expired.size() == 2; }));
    EXPECT_EQ(expired.last(), "r2");

    a.send(RawHttpClient::post(toolCall(3, "z1")) + RawHttpClient::post(toolCall(4, "z2")));
    ASSERT_TRUE(processEventsUntil([&] { return waiting.size() == 4; }));
    server->setEnabled(false);
    EXPECT_EQ(expired.size(), 4);
    EXPECT_EQ(server->status(), "off");
    EXPECT_EQ(server->clientCount(), 0);
    server->setEnabled(true);
    handler = [&](const QString &reqId, const QString &) { server->toolResult(reqId, "{}"); };
    RawHttpClient c;
    ASSERT_TRUE(c.connectTo(port));
    call(c, toolCall(5, "after"));
    EXPECT_EQ(calls.last(), "r5 after {}");
}

TEST_F(McpServerTest, TheThirtyThirdConnectionIsRefused)
{
    std::vector<std::unique_ptr<RawHttpClient>> clients;
    for (int i = 0; i < 32; ++i) {
        clients.push_back(std::make_unique<RawHttpClient>());
        ASSERT_TRUE(clients.back()->connectTo(port));
    }
    ASSERT_TRUE(processEventsUntil([this] { return server->clientCount() == 32; }));
    RunLogCapture log;
    RawHttpClient extra;
    extra.socket().connectToHost(QHostAddress::LocalHost, quint16(port));
    EXPECT_TRUE(processEventsUntil([&] { return log.contains("[mcp] connection refused"); }));
    EXPECT_TRUE(extra.waitClosed());
    EXPECT_TRUE(log.contains("[mcp] connection refused: 32 already open (cap 32)"));
    EXPECT_EQ(call(*clients.front(), R"({"id":1,"method":"ping"})").status, 200);
}

TEST(McpServerState, SettersTokensAndBinding)
{
    ensureAiTestApp();
    FakeTimerSource clock;
    McpServer s(&clock, nullptr);
    QSignalSpy changed(&s, &McpServer::stateChanged);
    s.setPort(0);
    EXPECT_EQ(s.port(), 1);
    s.setPort(70000);
    s.setPort(65535);
    EXPECT_EQ(s.port(), 65535);
    EXPECT_EQ(changed.count(), 2);

    const QRegularExpression hex48("^[0-9a-f]{48}$");
    s.setLan(true);
    EXPECT_TRUE(hex48.match(s.token()).hasMatch());
    const QString first = s.token();
    s.setToken("   ");
    EXPECT_TRUE(hex48.match(s.token()).hasMatch());
    EXPECT_NE(s.token(), first);
    s.setLan(false);
    s.setToken(QString(200, 'x'));
    EXPECT_EQ(s.token().size(), 128);
    EXPECT_NE(s.generateToken(), s.generateToken().left(0));

    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    s.setToken("");
    s.setPort(taken.serverPort());
    QStringList lines;
    QObject::connect(&s, &McpServer::logLine, [&](const QString &l) { lines << l; });
    s.setEnabled(true);
    EXPECT_FALSE(s.enabled());
    EXPECT_EQ(s.status(), QStringLiteral("bind :%1 failed").arg(taken.serverPort()));
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("[mcp] listen 127.0.0.1:%1 FAILED: ").arg(taken.serverPort())));

    const int free = RawHttpClient::freePort();
    s.setPort(free);
    s.setToken("abc");
    s.setEnabled(true);
    EXPECT_EQ(s.status(), QStringLiteral("listening 127.0.0.1:%1 · token").arg(free));
    EXPECT_EQ(lines.last(), QStringLiteral("[mcp] listening 127.0.0.1:%1 (0 tools, token required)").arg(free));
    for (const QString &l : lines)
        EXPECT_FALSE(l.contains("abc"));
}

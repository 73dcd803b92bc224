#include "ai/aiagent.h"
#include "tests/ai/aitestsupport.h"
#include "tests/ai/fakemessagesapi.h"

#include <QJsonArray>
#include <QProcess>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslKey>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
const QString key = QStringLiteral("sk-test-KEY-0123456789");

QByteArray textReply(const QString &text)
{
    return QJsonDocument(QJsonObject{{"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", text}}}},
                                     {"stop_reason", "end_turn"}})
        .toJson(QJsonDocument::Compact);
}

QByteArray toolReply(const QString &text, const QStringList &ids)
{
    QJsonArray content{QJsonObject{{"type", "text"}, {"text", text}}};
    for (const QString &id : ids)
        content.append(QJsonObject{{"type", "tool_use"}, {"id", id}, {"name", "tool_" + id}, {"input", QJsonObject{{"n", 1}}}});
    return QJsonDocument(QJsonObject{{"content", content}}).toJson(QJsonDocument::Compact);
}

class AiAgentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureAiTestApp();
        api = std::make_unique<FakeMessagesApi>();
        agent = std::make_unique<AiAgent>(&clock, nullptr);
        ASSERT_TRUE(agent->setApiBase(QUrl(api->base())));
        agent->setApiKey(key);
        connect();
    }
    void TearDown() override
    {
        agent.reset();
        for (const QString &line : log.lines)
            EXPECT_FALSE(line.contains(key)) << line.toStdString();
    }
    void connect()
    {
        QObject::connect(agent.get(), &AiAgent::assistantMessage, [this](const QString &t) { events << "text:" + t; });
        QObject::connect(agent.get(), &AiAgent::toolCall, [this](const QString &id, const QString &name, const QString &args) {
            events << "call:" + id + ' ' + name + ' ' + args;
            if (onCall)
                onCall(id);
        });
        QObject::connect(agent.get(), &AiAgent::errorOccurred, [this](const QString &m) { events << "error:" + m; });
        QObject::connect(agent.get(), &AiAgent::busyChanged, [this] { events << QStringLiteral("busy:%1").arg(agent->busy()); });
        QObject::connect(agent.get(), &AiAgent::awaitingOperatorChanged,
                         [this] { events << QStringLiteral("awaiting:%1").arg(agent->awaitingOperator()); });
    }
    bool waitIdle() { return processEventsUntil([this] { return !agent->busy(); }); }
    bool waitRequests(int n) { return processEventsUntil([this, n] { return api->requests.size() >= n; }); }

    RunLogCapture log;
    FakeTimerSource clock;
    std::unique_ptr<FakeMessagesApi> api;
    std::unique_ptr<AiAgent> agent;
    QStringList events;
    std::function<void(const QString &)> onCall;
};
} // namespace

TEST_F(AiAgentTest, SendsTheRequestTheApiExpectsAndShowsTheText)
{
    agent->setSystemPrompt("You build shows.");
    agent->setTools(R"([{"name":"go_cue","input_schema":{"type":"object"}}])");
    api->queue({200, textReply("  Hello  "), false, true});
    agent->send("hi");
    EXPECT_TRUE(agent->busy());
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(api->requests.size(), 1);
    const auto &r = api->requests[0];
    EXPECT_TRUE(r.head.startsWith("POST /v1/messages "));
    EXPECT_EQ(r.header("x-api-key"), key.toUtf8());
    EXPECT_EQ(r.header("anthropic-version"), "2023-06-01");
    EXPECT_EQ(r.header("content-type"), "application/json");
    const QJsonObject body = r.json();
    EXPECT_EQ(body.value("model").toString(), "claude-sonnet-4-6");
    EXPECT_EQ(body.value("max_tokens").toInt(), 8192);
    EXPECT_EQ(body.value("system").toString(), "You build shows.");
    EXPECT_EQ(body.value("tools").toArray().size(), 1);
    EXPECT_EQ(body.value("messages").toArray(), (QJsonArray{QJsonObject{{"role", "user"}, {"content", "hi"}}}));
    // The key travels in its header only.
    EXPECT_FALSE(r.body.contains(key.toUtf8()));
    EXPECT_EQ(events, (QStringList{"busy:1", "text:Hello", "busy:0"}));
    EXPECT_EQ(agent->messages().size(), 2);

    // Without a system prompt or tools those members are left out.
    AiAgent bare(&clock, nullptr);
    ASSERT_TRUE(bare.setApiBase(QUrl(api->base())));
    bare.setApiKey(key);
    bare.send("x");
    ASSERT_TRUE(processEventsUntil([&] { return !bare.busy(); }));
    EXPECT_FALSE(api->requests.last().json().contains("system"));
    EXPECT_FALSE(api->requests.last().json().contains("tools"));
}

TEST_F(AiAgentTest, ToolCallsAnsweredInAnyOrderGoBackInOneTurn)
{
    api->queueJson(toolReply("On it.", {"a", "b"}));
    api->queueJson(textReply("Done"));
    agent->send("build");
    ASSERT_TRUE(waitRequests(1));
    ASSERT_TRUE(processEventsUntil([this] { return events.size() >= 4; }));
    EXPECT_EQ(events, (QStringList{"busy:1", "text:On it.", R"(call:a tool_a {"n":1})", R"(call:b tool_b {"n":1})"}));
    EXPECT_EQ(agent->answerWindowMs(), 60000);
    agent->toolResult("b", R"({"ok":"b"})");
    EXPECT_EQ(api->requests.size(), 1);
    agent->toolResult("b", R"({"again":1})");
    EXPECT_TRUE(log.contains("[ai] toolResult ignored (stale/reset): b"));
    agent->toolResult("a", R"({"ok":"a"})");
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(api->requests.size(), 2);
    const QJsonArray sent = api->requests[1].json().value("messages").toArray();
    ASSERT_EQ(sent.size(), 3);
    const QJsonArray results = sent.at(2).toObject().value("content").toArray();
    ASSERT_EQ(results.size(), 2);
    EXPECT_EQ(results.at(0).toObject(), (QJsonObject{{"type", "tool_result"}, {"tool_use_id", "b"}, {"content", R"({"ok":"b"})"}}));
    EXPECT_EQ(results.at(1).toObject().value("tool_use_id").toString(), "a");
    EXPECT_EQ(events.last(), "busy:0");
}

TEST_F(AiAgentTest, AnswersGivenInsideTheCallSignalPostTheNextRequest)
{
    onCall = [this](const QString &id) { agent->toolResult(id, "{}"); };
    api->queueJson(toolReply("", {"x", "y"}));
    api->queueJson(textReply("fin"));
    agent->send("go");
    ASSERT_TRUE(waitRequests(2));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(events.filter("call:").size(), 2);
    EXPECT_EQ(events.filter("text:"), (QStringList{"text:fin"}));
}

TEST_F(AiAgentTest, AnswerWindowsCloseTheTurnOnTheFakeClock)
{
    struct Case
    {
        const char *what;
        std::function<void(AiAgent &, FakeTimerSource &)> steps;
        qint64 closesAt;   // clock time when the turn closes
        int seconds;       // in the warning
    };
    const std::vector<Case> cases = {
        {"app answers", [](AiAgent &, FakeTimerSource &) {}, 60000, 60},
        {"one answer restarts the window",
         [](AiAgent &a, FakeTimerSource &c) {
             c.advance(30000);
             a.toolResult("p", R"({"ok":1})");
         },
         90000, 60},
        {"operator window",
         [](AiAgent &a, FakeTimerSource &c) {
             c.advance(1000);
             a.awaitOperator(true);
         },
         901000, 900},
        {"back from the operator",
         [](AiAgent &a, FakeTimerSource &c) {
             a.awaitOperator(true);
             c.advance(500000);
             a.awaitOperator(false);
         },
         560000, 60},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        agent->reset();
        events.clear();
        log.lines.clear();
        const int before = int(api->requests.size());
        api->queueJson(toolReply("", {"p", "q"}));
        agent->send("go");
        ASSERT_TRUE(processEventsUntil([this] { return events.filter("call:").size() == 2; }));
        const qint64 start = clock.now();
        c.steps(*agent, clock);
        clock.advance(start + c.closesAt - clock.now() - 1);
        EXPECT_TRUE(agent->busy());
        clock.advance(1);
        EXPECT_FALSE(agent->busy());
        EXPECT_FALSE(agent->awaitingOperator());
        EXPECT_TRUE(log.contains(QStringLiteral("[ai] tools with no response after %1s:").arg(c.seconds)));
        EXPECT_TRUE(events.last().startsWith("error:The app did not answer"));
        const QJsonArray m = agent->messages();
        const QJsonArray results = m.last().toObject().value("content").toArray();
        EXPECT_EQ(results.last().toObject().value("content").toString(),
                  R"({"error":"the app did not answer this tool call in time"})");
        EXPECT_EQ(api->requests.size(), before + 1);  // nothing posted
    }
    EXPECT_TRUE(events.last().contains("did not answer 2 tool call(s)") || events.last().contains("did not answer 1 tool call(s)"));
}

TEST_F(AiAgentTest, AwaitOperatorRepeatsChangeNothing)
{
    agent->awaitOperator(false);
    agent->awaitOperator(true);
    agent->awaitOperator(true);
    EXPECT_EQ(events, (QStringList{"awaiting:1"}));
    QSignalSpy keySpy(agent.get(), &AiAgent::apiKeyChanged);
    QSignalSpy modelSpy(agent.get(), &AiAgent::modelChanged);
    agent->setApiKey("other");
    agent->setApiKey("other");
    agent->setModel("claude-sonnet-4-6");
    EXPECT_EQ(keySpy.count(), 1);
    EXPECT_EQ(modelSpy.count(), 0);
}

TEST_F(AiAgentTest, ResetMidRequestDropsItsReply)
{
    api->queue({200, {}, true, false});
    agent->send("slow");
    ASSERT_TRUE(waitRequests(1));
    agent->reset();
    EXPECT_FALSE(agent->busy());
    EXPECT_TRUE(agent->messages().isEmpty());
    api->queueJson(textReply("fresh"));
    agent->send("again");
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(events.filter("error:"), QStringList());
    EXPECT_EQ(api->requests.last().json().value("messages").toArray().size(), 1);
    EXPECT_EQ(events.filter("text:"), (QStringList{"text:fresh"}));
}

TEST_F(AiAgentTest, ResetInsideACallSignalStopsTheRemainingCalls)
{
    onCall = [this](const QString &) { agent->reset(); };
    api->queueJson(toolReply("", {"a", "b", "c"}));
    agent->send("go");
    ASSERT_TRUE(processEventsUntil([this] { return !events.filter("call:").isEmpty(); }));
    processEventsUntil([] { return false; }, 50);
    EXPECT_EQ(events.filter("call:").size(), 1);
    EXPECT_FALSE(agent->busy());
}

TEST_F(AiAgentTest, FailuresEndTheTurnWithTheirMessage)
{
    struct Case
    {
        const char *what;
        FakeMessagesApi::Reply reply;
        QString error;  // the start of the message
    };
    const std::vector<Case> cases = {
        {"server error echoing the key", {500, "upstream saw x-api-key " + key.toUtf8(), false, false},
         "Request error: upstream saw x-api-key [key]"},
        {"error without body", {404, {}, false, false}, "Request error: "},
        {"not json", {200, "<html>", false, false}, "Invalid API response."},
        {"error object", {200, R"({"type":"error","error":{"message":"Overloaded"}})", false, false}, "API: Overloaded"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        events.clear();
        agent->reset();
        api->queue(c.reply);
        agent->send("x");
        ASSERT_TRUE(waitIdle());
        ASSERT_EQ(events.size(), 3);
        EXPECT_TRUE(events[1].startsWith("error:" + c.error)) << events[1].toStdString();
        EXPECT_FALSE(events[1].contains(key));
        EXPECT_EQ(events[2], "busy:0");
        // The sent turn stays; nothing of the reply joins the conversation.
        EXPECT_EQ(agent->messages().size(), 1);
    }
    EXPECT_TRUE(log.contains("[ai] HTTP error:"));
}

TEST_F(AiAgentTest, SilenceEndsAtTheTransferLimit)
{
    agent->setTransferTimeout(100);
    api->queue({200, {}, true, false});
    agent->send("anyone?");
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(events.filter("error:").size(), 1);
    EXPECT_TRUE(events.filter("error:")[0].startsWith("error:Request error: "));
}

TEST_F(AiAgentTest, RefusalsBeforeSending)
{
    agent->setApiKey("");
    agent->send("x");
    agent->sendWithAttachments("x", {"/nonexistent"});
    EXPECT_EQ(events, (QStringList{"error:No API key set (AI ASSISTANT tab).", "error:No API key set (AI ASSISTANT tab)."}));
    EXPECT_TRUE(agent->messages().isEmpty());
    agent->setApiKey(key);
    api->queue({200, {}, true, false});
    agent->send("one");
    agent->send("two");
    EXPECT_TRUE(log.contains("[ai] send ignored: busy"));
    EXPECT_EQ(agent->messages().size(), 1);
    agent->setTools("{bad");
    EXPECT_TRUE(log.contains("[ai] setTools: bad JSON:"));
}

TEST(AiAgentBase, PlainHttpOnlyToLoopback)
{
    ensureAiTestApp();
    AiAgent agent;
    EXPECT_EQ(agent.apiBase().scheme(), "https");
    EXPECT_FALSE(agent.setApiBase(QUrl("http://api.example.com")));
    EXPECT_FALSE(agent.setApiBase(QUrl("http://192.168.1.4:8080")));
    EXPECT_FALSE(agent.setApiBase(QUrl("ftp://127.0.0.1")));
    EXPECT_TRUE(agent.setApiBase(QUrl("http://127.0.0.2:9000")));
    EXPECT_TRUE(agent.setApiBase(QUrl("http://[::1]:9000")));
    EXPECT_TRUE(agent.setApiBase(QUrl("https://api.example.com")));
}

TEST(AiAgentTls, TalksToTheApiOverHttps)
{
    ensureAiTestApp();
    if (QStandardPaths::findExecutable("openssl").isEmpty())
        GTEST_SKIP() << "openssl is not installed (scripts/setup installs it)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                              "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                              "-keyout", dir.filePath("key.pem"), "-out", dir.filePath("cert.pem")});
    ASSERT_TRUE(openssl.waitForFinished(30000));
    ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().constData();
    QFile certFile(dir.filePath("cert.pem")), keyFile(dir.filePath("key.pem"));
    ASSERT_TRUE(certFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly));
    const QSslCertificate cert(certFile.readAll(), QSsl::Pem);
    const QSslKey privateKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem);
    ASSERT_FALSE(cert.isNull());
    ASSERT_FALSE(privateKey.isNull());

    QSslConfiguration serverTls = QSslConfiguration::defaultConfiguration();
    serverTls.setLocalCertificate(cert);
    serverTls.setPrivateKey(privateKey);
    FakeMessagesApi api(&serverTls);
    api.queueJson(textReply("secure hello"));

    FakeTimerSource clock;
    AiAgent agent(&clock, nullptr);
    ASSERT_TRUE(agent.setApiBase(QUrl(api.base())));
    QSslConfiguration clientTls = QSslConfiguration::defaultConfiguration();
    clientTls.setCaCertificates({cert});
    agent.setSslConfiguration(clientTls);
    agent.setApiKey(key);
    QStringList texts, errors;
    QObject::connect(&agent, &AiAgent::assistantMessage, [&](const QString &t) { texts << t; });
    QObject::connect(&agent, &AiAgent::errorOccurred, [&](const QString &e) { errors << e; });
    agent.send("over tls");
    ASSERT_TRUE(processEventsUntil([&] { return !agent.busy(); }, 15000));
    EXPECT_EQ(errors, QStringList());
    EXPECT_EQ(texts, QStringList{"secure hello"});
    ASSERT_EQ(api.requests.size(), 1);
    EXPECT_EQ(api.requests[0].header("x-api-key"), key.toUtf8());

    // A certificate nobody vouches for ends the turn with a request error.
    AiAgent untrusting(&clock, nullptr);
    ASSERT_TRUE(untrusting.setApiBase(QUrl(api.base())));
    untrusting.setApiKey(key);
    QStringList refused;
    QObject::connect(&untrusting, &AiAgent::errorOccurred, [&](const QString &e) { refused << e; });
    untrusting.send("x");
    ASSERT_TRUE(processEventsUntil([&] { return !untrusting.busy(); }, 15000));
    ASSERT_EQ(refused.size(), 1);
    EXPECT_TRUE(refused[0].startsWith("Request error: "));
    EXPECT_EQ(api.requests.size(), 1);
}

#include "ai/mcpserver.h"
#include "ai/mcptoolexecutor.h"
#include "tests/ai/mcpsdkpeer.h"
#include "tests/ai/rawhttpclient.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

// The MCP SDK's own TypeScript client (installed by scripts/setup under tests/ai/mcpsdk) talks to
// our tool server over loopback.
namespace
{
class ShowTools : public McpToolExecutor
{
public:
    void execTool(McpServer &server, const QString &reqId, const QString &name, const QString &argsJson) override
    {
        if (name == QLatin1String("snapshot_output"))
            server.toolResult(reqId, R"({"image":"data:image/png;base64,iVBORw0KGgo=","output":)" + argsJson + "}");
        else if (name == QLatin1String("gated"))
            server.deferResult(reqId);
        else
            server.toolResult(reqId, QStringLiteral(R"({"error":"unknown tool: %1"})").arg(name));
    }
};

} // namespace

class McpSdkPeer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureAiTestApp();
        if (!mcpSdkInstalled())
            GTEST_SKIP() << "the MCP SDK is not installed (scripts/setup installs it)";
        server = std::make_unique<McpServer>();
        server->setTools(R"([{"name":"snapshot_output","description":"Picture of an output",
                              "input_schema":{"type":"object","properties":{"output":{"type":"integer"}}}},
                             {"name":"missing_tool","description":"Not built yet"},
                             {"name":"gated","description":"Needs the operator"}])");
        server->setToolExecutor(&tools);
        port = RawHttpClient::freePort();
        server->setPort(port);
        server->setToken("peer-token");
        server->setEnabled(true);
        ASSERT_TRUE(server->enabled());
    }

    McpSdkPeerRun run(const QString &token, const QString &origin, const QStringList &calls,
                      const std::function<void()> &whileRunning = {})
    {
        return runMcpSdkPeer(port, token, origin, calls, whileRunning);
    }

    ShowTools tools;
    std::unique_ptr<McpServer> server;
    int port = 0;
};

TEST_F(McpSdkPeer, InitialisesListsAndCallsTools)
{
    QStringList held;
    QObject::connect(server.get(), &McpServer::execToolRequested, [&](const QString &reqId, const QString &name, const QString &) {
        if (name == "gated")
            held << reqId;
    });
    int answered = 0;
    const McpSdkPeerRun r =
        run("peer-token", "-",
            {R"(snapshot_output={"output":0})", "missing_tool", "gated", "gated"}, [&] {
                // The first held call is allowed, the second denied.
                if (answered < held.size()) {
                    server->toolResult(held[answered],
                                       answered == 0 ? R"({"ok":true})"
                                                     : R"({"error":"denied by the operator"})");
                    ++answered;
                }
            });
    ASSERT_EQ(r.exitCode, 0) << QJsonDocument(QJsonArray::fromVariantList({})).toJson().constData();
    EXPECT_EQ(r.step("initialized").value("server").toObject().value("name").toString(), "ZOMO");
    EXPECT_EQ(r.step("listed").value("count").toInt(), 3);
    const QJsonObject snap = r.step("called", 0);
    EXPECT_FALSE(snap.value("isError").toBool());
    EXPECT_TRUE(snap.value("text").toString().contains("data:image/png;base64,"));
    const QJsonObject missing = r.step("called", 1);
    EXPECT_TRUE(missing.value("isError").toBool());
    EXPECT_EQ(missing.value("text").toString(), R"({"error":"unknown tool: missing_tool"})");
    EXPECT_FALSE(r.step("called", 2).value("isError").toBool());
    EXPECT_TRUE(r.step("called", 3).value("isError").toBool());
    EXPECT_EQ(answered, 2);
    EXPECT_FALSE(r.step("done").isEmpty());
}

TEST_F(McpSdkPeer, RefusedWithoutTheTokenOrFromAForeignOrigin)
{
    struct Case
    {
        QString token;
        QString origin;
        int status;
    };
    for (const Case &c : std::vector<Case>{{"-", "-", 401}, {"peer-tokeN", "-", 401}, {"peer-token", "http://evil.example", 403}}) {
        const McpSdkPeerRun r = run(c.token, c.origin, {});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.step("initialized").isEmpty());
        EXPECT_EQ(r.step("failed").value("code").toInt(), c.status)
            << r.step("failed").value("message").toString().toStdString();
    }
}

#include "tests/qml/aifakes.h"

#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace aifakes;

namespace
{

// One agent connection to the tool server: posts tool calls and reads the answers by id.
class Agent
{
public:
    explicit Agent(int port)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, quint16(port));
        EXPECT_TRUE(
            waitUntil([this] { return m_socket.state() == QAbstractSocket::ConnectedState; }));
    }
    void call(int id, const QString &tool, const QString &args = QStringLiteral("{}"))
    {
        const QByteArray body =
            QStringLiteral(
                R"({"jsonrpc":"2.0","id":%1,"method":"tools/call","params":{"name":"%2","arguments":%3}})")
                .arg(id)
                .arg(tool, args)
                .toUtf8();
        m_socket.write("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                       "application/json\r\nContent-Length: " +
                       QByteArray::number(body.size()) + "\r\n\r\n" + body);
        m_socket.flush();
    }
    struct Answer {
        bool got = false;
        bool isError = false;
        QJsonObject text; // the tool's answer text, parsed
        QString error() const { return text.value("error").toString(); }
    };
    // The answer to request `id`.
    Answer answer(int id, int timeoutMs = 5000)
    {
        Answer out;
        waitUntil(
            [&] {
                m_buffer += m_socket.readAll();
                for (;;) {
                    const qsizetype end = m_buffer.indexOf("\r\n\r\n");
                    if (end < 0)
                        break;
                    const qsizetype at = m_buffer.indexOf("Content-Length: ");
                    const qsizetype length =
                        m_buffer.mid(at + 16, m_buffer.indexOf('\r', at) - at - 16).toLongLong();
                    if (m_buffer.size() < end + 4 + length)
                        break;
                    const QJsonObject reply =
                        QJsonDocument::fromJson(m_buffer.mid(end + 4, length)).object();
                    m_buffer.remove(0, end + 4 + length);
                    m_answers.insert(reply.value("id").toInt(), reply.value("result").toObject());
                }
                if (!m_answers.contains(id))
                    return false;
                const QJsonObject result = m_answers.take(id);
                out.got = true;
                out.isError = result.value("isError").toBool();
                out.text = QJsonDocument::fromJson(result.value("content")
                                                       .toArray()
                                                       .at(0)
                                                       .toObject()
                                                       .value("text")
                                                       .toString()
                                                       .toUtf8())
                               .object();
                return true;
            },
            timeoutMs);
        return out;
    }
    bool nothingFor(int id) { return !answer(id, 60).got; }

private:
    QTcpSocket m_socket;
    QByteArray m_buffer;
    QHash<int, QJsonObject> m_answers;
};

class AiMcpDispatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rig.addCues({"A", "B", "C"});
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
        probe.close();
        rig.server.setPort(port);
        rig.ai.mcpSetup();
        rig.server.setEnabled(true);
        ASSERT_TRUE(rig.server.enabled());
        agent = std::make_unique<Agent>(port);
    }
    Rig rig;
    int port = 0;
    std::unique_ptr<Agent> agent;
};

} // namespace

TEST_F(AiMcpDispatchTest, ADangerousCallWaitsForTheOperatorAndASecondOneIsRefused)
{
    agent->call(1, "go_cue", R"({"cue":1})");
    ASSERT_TRUE(waitUntil([&] { return !rig.ai.mcpPendingReq().isEmpty(); }));
    EXPECT_EQ(rig.ai.mcpPendingName(), "go_cue");
    EXPECT_EQ(rig.ai.mcpPendingArgs(), R"({"cue":1})");
    EXPECT_EQ(rig.ai.mcpPendingDesc(), "GO cue 2  “B”  to LIVE");
    EXPECT_TRUE(agent->nothingFor(1));
    agent->call(2, "blackout");
    const Agent::Answer second = agent->answer(2);
    EXPECT_TRUE(second.isError);
    EXPECT_EQ(second.error(), "another confirmation is already pending on the operator");
    EXPECT_EQ(rig.ai.mcpPendingName(), "go_cue") << "the waiting call is left alone";
    // Calls that need no consent still run at once.
    agent->call(3, "list_cues");
    EXPECT_EQ(agent->answer(3).text.value("cues").toArray().size(), 3);
    agent->call(4, "create_cue", R"({"name":"Late"})");
    EXPECT_TRUE(agent->answer(4).text.value("ok").toBool());

    rig.ai.mcpConfirmAllow();
    const Agent::Answer went = agent->answer(1);
    EXPECT_FALSE(went.isError);
    EXPECT_EQ(went.text.value("onAirCue").toInt(), 1);
    EXPECT_TRUE(rig.ai.mcpPendingReq().isEmpty());
    EXPECT_EQ(rig.ai.mcpPendingArgs(), "{}");
    EXPECT_EQ(rig.ai.aiMutSteps(), 0) << "an agent's calls are no build steps";
}

TEST_F(AiMcpDispatchTest, DenyExpiryAndAutoApprove)
{
    QmlLogCapture log;
    agent->call(1, "blackout", R"({"on":true})");
    ASSERT_TRUE(waitUntil([&] { return !rig.ai.mcpPendingReq().isEmpty(); }));
    rig.ai.mcpConfirmDeny();
    EXPECT_EQ(agent->answer(1).error(), "operator denied the request");
    EXPECT_FALSE(rig.showctl.blackout);

    agent->call(2, "blackout", R"({"on":true})");
    ASSERT_TRUE(waitUntil([&] { return !rig.ai.mcpPendingReq().isEmpty(); }));
    rig.clock.advance(119999);
    EXPECT_FALSE(rig.ai.mcpPendingReq().isEmpty());
    rig.clock.advance(1);
    EXPECT_TRUE(rig.ai.mcpPendingReq().isEmpty());
    EXPECT_EQ(agent->answer(2).error(), "operator confirmation timed out");
    rig.ai.mcpConfirmAllow(); // pressed too late: nothing runs
    EXPECT_FALSE(rig.showctl.blackout);

    // Switching auto-approve on denies the call that waits, then runs later ones at once.
    agent->call(3, "set_timecode", R"({"source":"show"})");
    ASSERT_TRUE(waitUntil([&] { return !rig.ai.mcpPendingReq().isEmpty(); }));
    rig.ai.setMcpAutoApprove(true);
    EXPECT_EQ(agent->answer(3).error(), "operator denied the request");
    EXPECT_TRUE(rig.ai.mcpPendingReq().isEmpty());
    rig.config.diagLog = true;
    agent->call(4, "blackout", R"({"on":true})");
    EXPECT_TRUE(agent->answer(4).text.value("blackout").toBool());
    EXPECT_EQ(log.matching("[mcp] auto-approved:"),
              QStringList{"[mcp] auto-approved: BLACKOUT — cut all output to black"});
}

TEST_F(AiMcpDispatchTest, SavingOverTheShowFileAlwaysAsks)
{
    QTemporaryDir dir;
    rig.win.projectDir = dir.path();
    rig.ai.setMcpAutoApprove(true);
    agent->call(1, "save_project", R"({"to_main":true})");
    ASSERT_TRUE(waitUntil([&] { return !rig.ai.mcpPendingReq().isEmpty(); }));
    EXPECT_EQ(rig.ai.mcpPendingDesc(), "OVERWRITE the saved show file  “Gala.zomo”");
    EXPECT_FALSE(rig.journal.has("saveProjectToDir"));
    rig.ai.mcpConfirmAllow();
    const Agent::Answer saved = agent->answer(1);
    EXPECT_TRUE(saved.text.value("ok").toBool());
    EXPECT_EQ(saved.text.value("file").toString(), dir.path() + "/Gala.zomo");
    // Without to_main an agent's save lands in the AI area, backup or not.
    agent->call(2, "save_project", R"({"backup":true})");
    const Agent::Answer copy = agent->answer(2);
    EXPECT_TRUE(copy.text.value("ok").toBool());
    EXPECT_EQ(copy.text.value("file").toString(),
              dir.path() + "/ai/saves/mcp_20250101_120000.zomo");
    EXPECT_TRUE(QFileInfo::exists(dir.path() + "/ai/saves/mcp_20250101_120000.zomo"));
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/backups"));
}

TEST_F(AiMcpDispatchTest, AnEditOfTheCueOnAirWaitsWithItsOwnBanner)
{
    rig.cue.editMode = false;
    rig.cue.hasLiveAir = true;
    rig.ai.setMcpAutoApprove(false);
    agent->call(1, "set_layer_transform", R"({"x":10})");
    ASSERT_TRUE(waitUntil([&] { return !rig.ai.mcpPendingReq().isEmpty(); }));
    EXPECT_EQ(rig.ai.mcpPendingDesc(),
              "CHANGE THE PICTURE ON AIR — set layer transform on the cue that is playing");
    rig.ai.mcpConfirmAllow();
    // Its logic has not joined the program yet: an error result, after the consent.
    const Agent::Answer after = agent->answer(1);
    EXPECT_TRUE(after.isError);
    EXPECT_EQ(after.error(), "unknown tool: set_layer_transform");
}

TEST_F(AiMcpDispatchTest, ALanTokenTheServerMadeIsKeptForTheSettings)
{
    rig.server.setEnabled(false); // LAN mode would listen on every address
    rig.ai.setMcpToken("");
    rig.server.setLan(true);
    EXPECT_FALSE(rig.server.token().isEmpty());
    EXPECT_EQ(rig.ai.mcpToken(), rig.server.token());
    rig.server.setLan(false);
    rig.ai.setMcpToken("chosen");
    rig.server.setToken("chosen");
    EXPECT_EQ(rig.ai.mcpToken(), "chosen");
}

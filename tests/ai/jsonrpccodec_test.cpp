#include "ai/jsonrpccodec.h"
#include "tests/ai/aitestsupport.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

TEST(JsonRpcCodec, DecodesRequests)
{
    struct Case
    {
        QByteArray body;
        bool ok;
        QString method;
        bool notification;
        QByteArray idJson;
    };
    const std::vector<Case> cases = {
        {R"({"jsonrpc":"2.0","id":5,"method":"ping"})", true, "ping", false, "5"},
        {R"({"id":null,"method":"ping"})", true, "ping", false, "null"},
        {R"({"method":"notifications/initialized"})", true, "notifications/initialized", true, ""},
        {R"({"id":"a","method":7})", true, "", false, R"("a")"},
        {R"({not json)", false, "", true, ""},
        {R"([{"id":1,"method":"ping"}])", false, "", true, ""},
        {R"("ping")", false, "", true, ""},
        {"", false, "", true, ""},
    };
    for (const Case &c : cases) {
        keepFuzzSeed("mcphttp", "POST / HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: " +
                                    QByteArray::number(c.body.size()) + "\r\n\r\n" + c.body);
        const JsonRpcRequest r = decodeJsonRpc(c.body);
        EXPECT_EQ(r.ok, c.ok) << c.body.constData();
        EXPECT_EQ(r.method, c.method) << c.body.constData();
        EXPECT_EQ(r.notification, c.notification) << c.body.constData();
        if (!c.notification) {
            EXPECT_EQ(QJsonDocument(QJsonArray{r.id}).toJson(QJsonDocument::Compact), "[" + c.idJson + "]")
                << c.body.constData();
        }
    }
}

TEST(JsonRpcCodec, RepliesAreCompactWithKeysInOrder)
{
    const JsonRpcRequest five = decodeJsonRpc(R"({"id":5,"method":"no/such"})");
    EXPECT_EQ(jsonRpcError(five, -32601, "method not found: no/such"),
              R"({"error":{"code":-32601,"message":"method not found: no/such"},"id":5,"jsonrpc":"2.0"})");
    EXPECT_EQ(jsonRpcParseError(), R"({"error":{"code":-32700,"message":"parse error"},"id":null,"jsonrpc":"2.0"})");
    const JsonRpcRequest note = decodeJsonRpc(R"({"method":"tools/call"})");
    EXPECT_EQ(jsonRpcResult(note, toolCallResult(R"({"ok":true})", false)),
              R"({"jsonrpc":"2.0","result":{"content":[{"text":"{\"ok\":true}","type":"text"}],"isError":false}})");
}

TEST(JsonRpcCodec, ToolArgumentsAndAnswers)
{
    EXPECT_EQ(toolCallArguments(QJsonDocument::fromJson(R"({"arguments":{"b":1,"a":2}})").object()), R"({"a":2,"b":1})");
    for (const char *p : {R"({"arguments":[1]})", R"({"arguments":"x"})", R"({"arguments":null})", "{}"})
        EXPECT_EQ(toolCallArguments(QJsonDocument::fromJson(p).object()), "{}") << p;

    const std::vector<std::pair<QString, bool>> answers = {
        {R"({"error":"x"})", true}, {R"({"error":null})", true}, {R"({"ok":1})", false},
        {"not json", false},        {R"([{"error":1}])", false},
        {R"({"\u0065rror":1})", true}, {R"({"note":"error"})", false},
    };
    for (const auto &[text, isError] : answers)
        EXPECT_EQ(toolAnswerIsError(text), isError) << text.toStdString();
}

TEST(JsonRpcCodec, PublishedToolsTakeEitherSchemaKey)
{
    const QJsonArray tools = publishedTools(
        R"([{"name":"a","description":"d","input_schema":{"type":"object","required":["x"]}},
            {"name":"b","inputSchema":null,"input_schema":{"type":"object"}}, 7, {"name":3}])");
    ASSERT_EQ(tools.size(), 4);
    EXPECT_EQ(tools[0].toObject().value("inputSchema").toObject().value("required").toArray().size(), 1);
    EXPECT_TRUE(tools[1].toObject().value("inputSchema").isNull());
    EXPECT_EQ(tools[2].toObject().value("inputSchema").toObject(), (QJsonObject{{"type", "object"}}));
    EXPECT_EQ(tools[3].toObject().value("name").toString(), "");
    EXPECT_TRUE(publishedTools(R"({"name":"a"})").isEmpty());
}

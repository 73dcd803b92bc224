#include "ai/jsonrpccodec.h"
#include "ai/toolcallfastpath.h"
#include "tests/ai/aitestsupport.h"

#include <gtest/gtest.h>

// The fast road must give what the full decoder and writer give, or decline.
TEST(ToolCallFastPath, ReadsPlainCallsAsTheFullDecoderDoes)
{
    const QByteArray accepted[] = {
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_state","arguments":{}}})",
        // Members in any order, white space between them, other members skipped.
        " {\"params\" : {\"arguments\":{\"cue\":3,\"media\":[0,1,2]}, \"name\":\"fill_cue\", "
        "\"_meta\":{\"progressToken\":9}},\n"
        "  \"method\":\"tools/call\",\t\"id\":\"req-7\", \"jsonrpc\":\"2.0\"}\r\n",
        R"({"jsonrpc":"2.0","id":-12,"method":"tools/call","params":{"name":"x","arguments":{"a":{"b":[true,false,null,"s"]},"b":0,"c":-5}}})",
        R"({"jsonrpc":"2.0","id":999999999999999,"method":"tools/call","params":{"name":"x","arguments":{"A":1,"_":2,"a":3}}})",
    };
    for (const QByteArray &body : accepted) {
        keepFuzzSeed("mcpfast", body);
        const auto fast = readToolCallFast(body);
        ASSERT_TRUE(fast.has_value()) << body.constData();
        const JsonRpcRequest full = decodeJsonRpc(body);
        ASSERT_TRUE(full.ok);
        EXPECT_EQ(fast->name, full.params.value("name").toString());
        EXPECT_EQ(fast->argumentsJson, toolCallArguments(full.params)) << body.constData();
        EXPECT_EQ(writeToolReplyFast(fast->idJson, R"({"ok":true})"),
                  jsonRpcResult(full, toolCallResult(R"({"ok":true})", false)));
    }
}

TEST(ToolCallFastPath, DeclinesWhatItDoesNotKnowSoTheFullRoadDecides)
{
    const QByteArray declined[] = {
        R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})",
        R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"x","arguments":{}}})", // no id
        R"({"jsonrpc":"2.0","id":null,"method":"tools/call","params":{"name":"x","arguments":{}}})",
        R"({"jsonrpc":"2.0","id":1.5,"method":"tools/call","params":{"name":"x","arguments":{}}})",
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"x","arguments":{"b":1,"a":2}}})", // unsorted
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"x","arguments":{"a": 1}}})", // white space
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"x","arguments":{"a":1.0}}})",
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"x","arguments":{"a":1e2}}})",
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"x","arguments":{"a":-0}}})",
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"x","arguments":{"a":"\n"}}})",
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/"
        "call\",\"params\":{\"name\":\"x\",\"arguments\":{\"a\":\"\xef\xbb\xbfz\"}}}",
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"x","arguments":{"a":1,"a":2}}})",
        R"({"jsonrpc":"2.0","id":1,"id":2,"method":"tools/call","params":{"name":"x","arguments":{}}})",
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"x","arguments":[]}})",
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"","arguments":{}}})",
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"x","arguments":{}}} x)",
        "\xef\xbb\xbf{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/"
        "call\",\"params\":{\"name\":\"x\",\"arguments\":{}}}",
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"x","arguments":{"a":1}})", // cut short
    };
    for (const QByteArray &body : declined) {
        keepFuzzSeed("mcpfast", body);
        EXPECT_FALSE(readToolCallFast(body).has_value()) << body.constData();
    }
}

TEST(ToolCallFastPath, WritesAnswersByteForByteAsTheFullWriter)
{
    JsonRpcRequest request;
    request.ok = true;
    request.notification = false;
    request.id = QJsonValue(QStringLiteral("a-1"));
    const QString texts[] = {
        QString(),
        QStringLiteral(R"({"error":"unknown tool: x"})"),
        QStringLiteral(R"({"note":"an \"error\" inside a text","ok":true})"),
        QStringLiteral(R"({"\u0065rror":"escaped key"})"),
        QString(40, QChar('x')) + QStringLiteral("\"") + QString(9, QChar('y')) + QChar(0xe9) +
            QString(30, QChar('z')),
        QStringLiteral("quote \" backslash \\ slash / tab \t cr \r lf \n bs \b ff \f"),
        QString(QChar(0)) + QChar(0x1f) + QChar(0x7f) + QStringLiteral("é€😀 ✓ “marks”"),
        QString(QChar(0xd800)) + QStringLiteral("a") + QChar(0xdc00) +
            QChar(0xd83d), // lone surrogates
        QString(QChar(0xfeff)) + QStringLiteral("bom") + QChar(0x2028),
    };
    for (const QString &text : texts) {
        bool isError = false;
        EXPECT_EQ(writeToolReplyFast("\"a-1\"", text, &isError),
                  jsonRpcResult(request, toolCallResult(text, toolAnswerIsError(text))))
            << text.toStdString();
        EXPECT_EQ(isError, toolAnswerIsError(text)) << text.toStdString();
    }
}

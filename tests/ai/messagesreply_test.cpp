#include "ai/messagesreply.h"
#include "tests/ai/aitestsupport.h"

#include <gtest/gtest.h>

TEST(MessagesReply, ReadsReplies)
{
    struct Case
    {
        QByteArray body;
        MessagesReply::Kind kind;
        QString text;
        QStringList calls;  // "id name args"
        QString error;
    };
    using K = MessagesReply::Kind;
    const std::vector<Case> cases = {
        {R"({"content":[{"type":"text","text":"Hi "},{"type":"thinking"},{"type":"text","text":"there "}]})", K::Content,
         "Hi there", {}, {}},
        {R"({"content":[{"type":"text","text":"ok"},{"type":"tool_use","id":"t1","name":"go_cue","input":{"z":1,"a":[2]}},
            {"type":"tool_use","id":"t2","name":"blackout","input":"bad"}]})",
         K::Content, "ok", {R"(t1 go_cue {"a":[2],"z":1})", "t2 blackout {}"}, {}},
        {R"({"content":[{"type":"text","text":"  \n "}]})", K::Content, "", {}, {}},
        {R"({"content":"not an array","stop_reason":"tool_use"})", K::Content, "", {}, {}},
        {R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})", K::Error, "", {}, "Overloaded"},
        {R"({"error":"plain"})", K::Error, "", {}, ""},
        {"<html>bad gateway</html>", K::Invalid, "", {}, {}},
        {"[]", K::Invalid, "", {}, {}},
        {"", K::Invalid, "", {}, {}},
    };
    for (const Case &c : cases) {
        keepFuzzSeed("messagesreply", c.body);
        const MessagesReply r = readMessagesReply(c.body);
        EXPECT_EQ(int(r.kind), int(c.kind)) << c.body.constData();
        EXPECT_EQ(r.text, c.text) << c.body.constData();
        EXPECT_EQ(r.errorMessage, c.error) << c.body.constData();
        QStringList calls;
        for (const MessagesToolCall &call : r.toolCalls)
            calls.append(call.id + ' ' + call.name + ' ' + call.argsJson);
        EXPECT_EQ(calls, c.calls) << c.body.constData();
    }
}

#include "ai/aiagent.h"
#include "ai/mcpserver.h"
#include "core/qmltypes.h"

#include <QMetaMethod>
#include <QMetaProperty>

#include <gtest/gtest.h>

namespace
{
bool hasMember(const QMetaObject &mo, const char *name)
{
    if (mo.indexOfProperty(name) >= 0)
        return true;
    for (int i = mo.methodOffset(); i < mo.methodCount(); ++i)
        if (mo.method(i).name() == name)
            return true;
    return false;
}

bool isWritable(const QMetaObject &mo, const char *name)
{
    const int i = mo.indexOfProperty(name);
    return i >= 0 && mo.property(i).isWritable();
}

bool isSingleton(const QMetaObject &mo)
{
    const int i = mo.indexOfClassInfo("QML.Singleton");
    return i >= 0 && qstrcmp(mo.classInfo(i).value(), "true") == 0;
}
} // namespace

// What the documents reach by name: a renamed member would fail silently there.
TEST(AiSurface, ServicesJoinTheModuleWithTheirMembers)
{
    const QList<QByteArray> names = zmQmlTypeNames();
    const struct
    {
        const QMetaObject *mo;
        std::vector<const char *> members;
        std::vector<const char *> writable;
        std::vector<const char *> readOnly;
    } rows[] = {
        {&AiAgent::staticMetaObject,
         {"apiKey", "model", "busy", "awaitingOperator", "apiKeyChanged", "modelChanged", "busyChanged",
          "awaitingOperatorChanged", "assistantMessage", "toolCall", "errorOccurred", "setTools", "setSystemPrompt",
          "send", "sendWithAttachments", "toolResult", "reset", "awaitOperator"},
         {"apiKey", "model"},
         {"busy", "awaitingOperator"}},
        {&McpServer::staticMetaObject,
         {"enabled", "port", "lan", "token", "status", "clientCount", "stateChanged", "execToolRequested",
          "confirmExpired", "logLine", "generateToken", "setTools", "setServerInfo", "toolResult", "deferResult"},
         {"enabled", "port", "lan", "token"},
         {"status", "clientCount"}},
    };
    for (const auto &r : rows) {
        EXPECT_TRUE(names.contains(r.mo->className())) << r.mo->className();
        EXPECT_TRUE(isSingleton(*r.mo)) << r.mo->className();
        for (const char *m : r.members)
            EXPECT_TRUE(hasMember(*r.mo, m)) << r.mo->className() << "." << m;
        for (const char *w : r.writable)
            EXPECT_TRUE(isWritable(*r.mo, w)) << r.mo->className() << "." << w;
        for (const char *w : r.readOnly)
            EXPECT_FALSE(isWritable(*r.mo, w)) << r.mo->className() << "." << w;
    }
}

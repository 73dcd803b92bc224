#pragma once

#include <QHash>
#include <QJsonObject>
#include <QMetaMethod>
#include <QObject>
#include <QString>

class AiLogic;

// One tool's branch of aiExecTool: the call's arguments (already checked against the tool's
// schema) and the caller ("ai" or "mcp") in, the result object out.
using AiToolBranch = QJsonObject (*)(AiLogic &ai, const QJsonObject &args, const QString &via);
using AiToolTable = QHash<QString, AiToolBranch>;

// Whether a neighbour offers a function of that name (a native invokable or a document's function).
inline bool aiHasFunction(const QObject *obj, const char *name)
{
    if (!obj)
        return false;
    const QMetaObject *mo = obj->metaObject();
    for (int m = 0; m < mo->methodCount(); ++m) {
        const QMetaMethod method = mo->method(m);
        if (method.methodType() != QMetaMethod::Signal && method.name() == name)
            return true;
    }
    return false;
}

// Result objects shared by the branches.
namespace AiToolResult
{
inline QJsonObject error(const QString &text)
{
    return QJsonObject{{QStringLiteral("error"), text}};
}
// A neighbour the tool works through has not joined this program.
inline QJsonObject unavailable(const QString &what)
{
    return error(what + QStringLiteral(" is not available in this ZOMO - nothing was changed"));
}
} // namespace AiToolResult

#include "ai/messagesreply.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

MessagesReply readMessagesReply(const QByteArray &body)
{
    MessagesReply r;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return r;
    const QJsonObject o = doc.object();
    if (o.contains(QStringLiteral("error"))) {
        r.kind = MessagesReply::Kind::Error;
        r.errorMessage = o.value(QStringLiteral("error")).toObject().value(QStringLiteral("message")).toString();
        return r;
    }
    r.kind = MessagesReply::Kind::Content;
    r.content = o.value(QStringLiteral("content")).toArray();
    QString text;
    for (const QJsonValue &v : std::as_const(r.content)) {
        const QJsonObject block = v.toObject();
        const QString type = block.value(QStringLiteral("type")).toString();
        if (type == QLatin1String("text")) {
            text += block.value(QStringLiteral("text")).toString();
        } else if (type == QLatin1String("tool_use")) {
            MessagesToolCall call;
            call.id = block.value(QStringLiteral("id")).toString();
            call.name = block.value(QStringLiteral("name")).toString();
            const QJsonValue input = block.value(QStringLiteral("input"));
            call.argsJson = input.isObject()
                                ? QString::fromUtf8(QJsonDocument(input.toObject()).toJson(QJsonDocument::Compact))
                                : QStringLiteral("{}");
            r.toolCalls.append(call);
        }
    }
    r.text = text.trimmed();
    return r;
}

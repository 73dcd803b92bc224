#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QList>
#include <QString>

// Reading one reply body of the model messages API, as a pure function over bytes.

struct MessagesToolCall
{
    QString id;
    QString name;
    QString argsJson;  // the block's "input" as compact JSON; "{}" unless an object
};

struct MessagesReply
{
    enum class Kind { Invalid, Error, Content };
    Kind kind = Kind::Invalid;
    QString errorMessage;              // Error: the error object's "message"
    QJsonArray content;                // Content: the "content" array, unchanged
    QString text;                      // Content: the text blocks joined, trimmed
    QList<MessagesToolCall> toolCalls; // Content: the tool_use blocks in order
};

MessagesReply readMessagesReply(const QByteArray &body);

#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// The tool server's JSON-RPC 2.0 messages as pure functions: reading one request body and
// writing the replies. Every reply is compact JSON with its object members in key order.

struct JsonRpcRequest
{
    bool ok = false;          // the body is one JSON object
    QString method;           // empty when missing or not a string
    bool notification = true; // no "id" member (an "id" of null is not a notification)
    QJsonValue id;            // as received
    QJsonObject params;       // empty when missing or not an object
    QByteArray idJson;        // the id as a reply writes it, when the request came the fast way
};

JsonRpcRequest decodeJsonRpc(const QByteArray &body);

QByteArray jsonRpcResult(const JsonRpcRequest &request, const QJsonValue &result);
QByteArray jsonRpcError(const JsonRpcRequest &request, int code, const QString &message);
// The parse error reply: id null.
QByteArray jsonRpcParseError();

// The "arguments" of a tools/call as compact JSON with its keys in order; "{}" unless an object.
QString toolCallArguments(const QJsonObject &params);

// The published tool list built from the tool records' JSON text (empty unless an array).
QJsonArray publishedTools(const QString &toolsJson);

// A tool's answer counts as failed exactly when it reads as an object with an "error" member.
bool toolAnswerIsError(const QString &resultJson);

// The result of a tools/call: the answer text unchanged as one text content item.
QJsonObject toolCallResult(const QString &resultJson, bool isError);

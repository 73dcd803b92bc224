#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <optional>

// The tool server's everyday traffic without a JSON document in between: a tools/call request in
// its plain form is read straight from the body's bytes, and the reply to it is written straight
// from the tool's answer text. Both give exactly the bytes of the full decoder and writer
// (jsonrpccodec.h); anything unusual (escapes, text beyond printable ASCII in the request,
// fractions, repeated or unsorted keys, white space inside the arguments) is declined, and the
// caller then takes the full road.

struct FastToolCall {
    QJsonValue id;     // as the full decoder gives it
    QByteArray idJson; // the id as the reply writes it
    QString name;
    QString argumentsJson; // compact, keys in order: what toolCallArguments() gives
};

std::optional<FastToolCall> readToolCallFast(const QByteArray &body);

// jsonRpcResult() of toolCallResult(resultJson, toolAnswerIsError(resultJson)) for a request
// whose id writes as `idJson`; `isError` (optional) gets that verdict.
QByteArray writeToolReplyFast(const QByteArray &idJson, const QString &resultJson,
                              bool *isError = nullptr);

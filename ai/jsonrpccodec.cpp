#include "ai/jsonrpccodec.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace
{
QByteArray compact(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QJsonObject envelope(const JsonRpcRequest &request)
{
    QJsonObject o;
    if (!request.notification)
        o.insert(QStringLiteral("id"), request.id);
    o.insert(QStringLiteral("jsonrpc"), QStringLiteral("2.0"));
    return o;
}
} // namespace

JsonRpcRequest decodeJsonRpc(const QByteArray &body)
{
    JsonRpcRequest r;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return r;
    const QJsonObject o = doc.object();
    r.ok = true;
    r.method = o.value(QStringLiteral("method")).toString();
    const auto id = o.constFind(QStringLiteral("id"));
    r.notification = id == o.constEnd();
    if (!r.notification)
        r.id = id.value();
    r.params = o.value(QStringLiteral("params")).toObject();
    return r;
}

QByteArray jsonRpcResult(const JsonRpcRequest &request, const QJsonValue &result)
{
    QJsonObject o = envelope(request);
    o.insert(QStringLiteral("result"), result);
    return compact(o);
}

QByteArray jsonRpcError(const JsonRpcRequest &request, int code, const QString &message)
{
    QJsonObject o = envelope(request);
    o.insert(QStringLiteral("error"),
             QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}});
    return compact(o);
}

QByteArray jsonRpcParseError()
{
    JsonRpcRequest r;
    r.notification = false;
    r.id = QJsonValue(QJsonValue::Null);
    return jsonRpcError(r, -32700, QStringLiteral("parse error"));
}

QString toolCallArguments(const QJsonObject &params)
{
    const QJsonValue args = params.value(QStringLiteral("arguments"));
    if (!args.isObject())
        return QStringLiteral("{}");
    return QString::fromUtf8(compact(args.toObject()));
}

QJsonArray publishedTools(const QString &toolsJson)
{
    QJsonArray out;
    const QJsonDocument doc = QJsonDocument::fromJson(toolsJson.toUtf8());
    if (!doc.isArray())
        return out;
    for (const QJsonValue &v : doc.array()) {
        const QJsonObject rec = v.toObject();
        QJsonObject entry;
        entry.insert(QStringLiteral("name"), rec.value(QStringLiteral("name")).toString());
        entry.insert(QStringLiteral("description"), rec.value(QStringLiteral("description")).toString());
        if (rec.contains(QStringLiteral("inputSchema")))
            entry.insert(QStringLiteral("inputSchema"), rec.value(QStringLiteral("inputSchema")));
        else if (rec.contains(QStringLiteral("input_schema")))
            entry.insert(QStringLiteral("inputSchema"), rec.value(QStringLiteral("input_schema")));
        else
            entry.insert(QStringLiteral("inputSchema"), QJsonObject{{QStringLiteral("type"), QStringLiteral("object")}});
        out.append(entry);
    }
    return out;
}

bool toolAnswerIsError(const QString &resultJson)
{
    // A member named "error" is spelt out or escaped; without either no parse is needed.
    if (!resultJson.contains(QLatin1String("\"error\"")) && !resultJson.contains(QLatin1String("\\u")))
        return false;
    const QJsonDocument doc = QJsonDocument::fromJson(resultJson.toUtf8());
    return doc.isObject() && doc.object().contains(QStringLiteral("error"));
}

QJsonObject toolCallResult(const QString &resultJson, bool isError)
{
    const QJsonObject item{{QStringLiteral("text"), resultJson}, {QStringLiteral("type"), QStringLiteral("text")}};
    return QJsonObject{{QStringLiteral("content"), QJsonArray{item}}, {QStringLiteral("isError"), isError}};
}

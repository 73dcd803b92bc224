#include "qml/aitoolargs.h"

#include "qml/jsconvert.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>

namespace
{

QString kindOf(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("a boolean");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::String:
        return QStringLiteral("text");
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("nothing");
}

QString wanted(const QString &type)
{
    if (type == QLatin1String("integer"))
        return QStringLiteral("an integer");
    if (type == QLatin1String("number"))
        return QStringLiteral("a number");
    if (type == QLatin1String("string"))
        return QStringLiteral("a text");
    if (type == QLatin1String("boolean"))
        return QStringLiteral("true or false");
    if (type == QLatin1String("array"))
        return QStringLiteral("an array");
    return QStringLiteral("an object");
}

bool fits(const QString &type, const QJsonValue &v)
{
    if (type.isEmpty())
        return true;
    if (type == QLatin1String("integer") || type == QLatin1String("number"))
        return AiToolArgs::number(v).has_value();
    if (type == QLatin1String("string"))
        return v.isString() || v.isDouble();
    if (type == QLatin1String("boolean"))
        return v.isBool();
    if (type == QLatin1String("array"))
        return v.isArray();
    if (type == QLatin1String("object"))
        return v.isObject();
    return true;
}

QString problemOf(const QJsonObject &schema, const QJsonValue &v, const QString &path);

QString objectProblem(const QJsonObject &schema, const QJsonObject &o, const QString &prefix)
{
    const QJsonObject props = schema.value(QLatin1String("properties")).toObject();
    for (auto it = props.begin(); it != props.end(); ++it) {
        const auto given = o.constFind(it.key());
        if (given == o.constEnd())
            continue;
        const QString problem = problemOf(it.value().toObject(), given.value(), prefix + it.key());
        if (!problem.isEmpty())
            return problem;
    }
    return {};
}

QString problemOf(const QJsonObject &schema, const QJsonValue &v, const QString &path)
{
    const QString type = schema.value(QLatin1String("type")).toString();
    if (!fits(type, v))
        return path + QStringLiteral(" must be ") + wanted(type) + QStringLiteral(", not ") +
               kindOf(v) + QStringLiteral(" (see the tool's input_schema)");
    if (v.isArray() && schema.contains(QLatin1String("items"))) {
        const QJsonObject items = schema.value(QLatin1String("items")).toObject();
        const QJsonArray list = v.toArray();
        for (qsizetype i = 0; i < list.size(); ++i) {
            const QString problem = problemOf(
                items, list.at(i), path + QLatin1Char('[') + QString::number(i) + QLatin1Char(']'));
            if (!problem.isEmpty())
                return problem;
        }
    }
    if (v.isObject() && schema.contains(QLatin1String("properties")))
        return objectProblem(schema, v.toObject(), path + QLatin1Char('.'));
    return {};
}

} // namespace

QJsonObject AiToolArgs::parse(const QString &argsJson)
{
    const QJsonDocument doc = QJsonDocument::fromJson(argsJson.toUtf8());
    return doc.isObject() ? doc.object() : QJsonObject();
}

QString AiToolArgs::typeProblem(const QJsonObject &schema, const QJsonObject &args)
{
    return objectProblem(schema, args, QString());
}

bool AiToolArgs::has(const QJsonObject &args, const QString &key)
{
    return args.contains(key);
}

std::optional<double> AiToolArgs::number(const QJsonValue &value)
{
    double d = 0;
    if (value.isDouble()) {
        d = value.toDouble();
    } else if (value.isString()) {
        if (value.toString().trimmed().isEmpty())
            return std::nullopt;
        d = JsConvert::number(value);
    } else {
        return std::nullopt;
    }
    if (!std::isfinite(d))
        return std::nullopt;
    return std::clamp(d, -serviceLimit, serviceLimit);
}

std::optional<double> AiToolArgs::number(const QJsonObject &args, const QString &key)
{
    return number(args.value(key));
}

double AiToolArgs::numberOr(const QJsonObject &args, const QString &key, double fallback)
{
    return number(args, key).value_or(fallback);
}

std::optional<int> AiToolArgs::index(const QJsonValue &value, int count)
{
    const auto d = number(value);
    if (!d || *d < 0 || *d >= count)
        return std::nullopt;
    const double r = JsConvert::round(*d);
    if (r < 0 || r >= count)
        return std::nullopt;
    return int(r);
}

std::optional<int> AiToolArgs::index(const QJsonObject &args, const QString &key, int count)
{
    return index(args.value(key), count);
}

QString AiToolArgs::shown(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Undefined:
        return QStringLiteral("undefined");
    case QJsonValue::Array: {
        // As the scripting language joins an array.
        QStringList parts;
        for (const QJsonValue &v : value.toArray())
            parts.append(v.isNull() || v.isUndefined() ? QString() : shown(v));
        return parts.join(QLatin1Char(','));
    }
    case QJsonValue::Object:
        return QStringLiteral("[object Object]");
    default:
        return JsConvert::text(value);
    }
}

QString AiToolArgs::shown(const QJsonObject &args, const QString &key)
{
    return shown(args.value(key));
}

QString AiToolArgs::text(const QJsonObject &args, const QString &key, const QString &fallback)
{
    const QJsonValue v = args.value(key);
    if (v.isUndefined() || v.isNull())
        return fallback;
    return JsConvert::text(v);
}

bool AiToolArgs::isTrue(const QJsonObject &args, const QString &key)
{
    const QJsonValue v = args.value(key);
    return v.isBool() && v.toBool();
}

bool AiToolArgs::isFalse(const QJsonObject &args, const QString &key)
{
    const QJsonValue v = args.value(key);
    return v.isBool() && !v.toBool();
}

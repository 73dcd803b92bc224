#include "qml/showfilecodec.h"

#include "qml/jsconvert.h"
#include "qml/jsonrewrite.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

namespace
{

void indent(QString &out, int depth)
{
    out.append(u'\n');
    out.append(QString(depth * 2, QLatin1Char(' ')));
}

} // namespace

ShowFileCodec::Parsed ShowFileCodec::parse(const QString &text)
{
    return parse(text.toUtf8());
}

ShowFileCodec::Parsed ShowFileCodec::parse(const QByteArray &bytes)
{
    Parsed out;
    QByteArray body = bytes;
    if (body.startsWith("\xEF\xBB\xBF"))
        body.remove(0, 3);
    if (body.trimmed().isEmpty()) {
        out.error = QStringLiteral("the file is empty");
        return out;
    }
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
    if (err.error != QJsonParseError::NoError) {
        out.error =
            QStringLiteral("not JSON: %1 at byte %2").arg(err.errorString()).arg(err.offset);
        return out;
    }
    if (!doc.isObject()) {
        out.error = QStringLiteral("not a show document (the text holds no JSON object)");
        return out;
    }
    out.ok = true;
    out.doc = doc.object();
    return out;
}

void ShowFileCodec::writeValue(QString &out, const QJsonValue &value, int depth)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        out.append(QLatin1String("null"));
        return;
    case QJsonValue::Bool:
        out.append(value.toBool() ? QLatin1String("true") : QLatin1String("false"));
        return;
    case QJsonValue::Double: {
        const double d = value.toDouble();
        out.append(std::isfinite(d) ? JsConvert::numberText(d) : QStringLiteral("null"));
        return;
    }
    case QJsonValue::String:
        out.append(JsonRewrite::quote(value.toString()));
        return;
    case QJsonValue::Array: {
        const QJsonArray a = value.toArray();
        if (a.isEmpty()) {
            out.append(QLatin1String("[]"));
            return;
        }
        out.append(u'[');
        for (qsizetype i = 0; i < a.size(); ++i) {
            if (i)
                out.append(u',');
            indent(out, depth + 1);
            writeValue(out, a.at(i), depth + 1);
        }
        indent(out, depth);
        out.append(u']');
        return;
    }
    case QJsonValue::Object: {
        const QJsonObject o = value.toObject();
        bool first = true;
        for (auto it = o.begin(); it != o.end(); ++it) {
            if (it.value().isUndefined())
                continue;
            out.append(first ? u'{' : u',');
            first = false;
            indent(out, depth + 1);
            out.append(JsonRewrite::quote(it.key()));
            out.append(QLatin1String(": "));
            writeValue(out, it.value(), depth + 1);
        }
        if (first) {
            out.append(QLatin1String("{}"));
            return;
        }
        indent(out, depth);
        out.append(u'}');
        return;
    }
    }
}

QString ShowFileCodec::write(const Entries &doc)
{
    QString out;
    bool first = true;
    for (const auto &[key, value] : doc) {
        if (value.isUndefined())
            continue;
        out.append(first ? u'{' : u',');
        first = false;
        indent(out, 1);
        out.append(JsonRewrite::quote(key));
        out.append(QLatin1String(": "));
        writeValue(out, value, 1);
    }
    if (first)
        return QStringLiteral("{}");
    out.append(QLatin1String("\n}"));
    return out;
}

const QStringList &ShowFileCodec::keyOrder()
{
    static const QStringList keys = {
        QStringLiteral("ver"),
        QStringLiteral("cues"),
        QStringLiteral("displays"),
        QStringLiteral("slices"),
        QStringLiteral("media"),
        QStringLiteral("comp"),
        QStringLiteral("prog"),
        QStringLiteral("screenGroups"),
        QStringLiteral("dmxCueSlots"),
        QStringLiteral("io"),
        QStringLiteral("opInputs"),
        QStringLiteral("opHideOut"),
        QStringLiteral("remote"),
        QStringLiteral("liveCc"),
        QStringLiteral("splitRetired"),
        QStringLiteral("mediaGen"),
        QStringLiteral("masterLim"),
        QStringLiteral("layerCues"),
        QStringLiteral("cueTabs"),
        QStringLiteral("actionScope"),
        QStringLiteral("actionPreroll"),
        QStringLiteral("actionKeepPast"),
        QStringLiteral("audioXfMix"),
        QStringLiteral("salvos"),
        QStringLiteral("matrixSrcs"),
        QStringLiteral("progXf"),
        QStringLiteral("pixelmap"),
        QStringLiteral("pixOut"),
        QStringLiteral("outMapPath"),
        QStringLiteral("outMapName"),
        QStringLiteral("ui"),
        QStringLiteral("pid"),
    };
    return keys;
}

QString ShowFileCodec::text(const QJsonValue &value)
{
    if (value.isUndefined())
        return QString();
    if (value.isString())
        return value.toString();
    if (value.isObject())
        return QStringLiteral("[object Object]");
    return JsConvert::text(value);
}

QJsonArray ShowFileCodec::cueTabsFromSaved(const QJsonValue &value)
{
    QJsonArray out;
    const QJsonArray in = value.toArray();
    for (const QJsonValue &entry : in) {
        const QJsonObject t = entry.toObject();
        const QJsonValue tid = t.value(QLatin1String("tid"));
        if (!entry.isObject() || tid.isUndefined() || tid.isNull())
            continue;
        QJsonObject tab;
        tab.insert(QLatin1String("tid"), text(tid));
        const QJsonValue name = t.value(QLatin1String("name"));
        tab.insert(QLatin1String("name"),
                   name.isUndefined() || name.isNull() ? QString() : text(name));
        tab.insert(QLatin1String("tc"), t.value(QLatin1String("tc")) == QJsonValue(true));
        out.append(tab);
    }
    if (out.isEmpty()) {
        QJsonObject tab;
        tab.insert(QLatin1String("tid"), QString());
        tab.insert(QLatin1String("name"), QString());
        tab.insert(QLatin1String("tc"), false);
        out.append(tab);
    }
    return out;
}

QJsonArray ShowFileCodec::textList(const QJsonValue &value)
{
    QJsonArray out;
    if (!value.isArray())
        return out;
    for (const QJsonValue &v : value.toArray())
        out.append(text(v));
    return out;
}

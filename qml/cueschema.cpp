#include "qml/cueschema.h"

#include "qml/jsconvert.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

#include <cmath>

namespace
{

using Rule = CueSchema::Rule;

CueSchema::Field f(const char *name, const QJsonValue &d, Rule rule = Rule::Plain)
{
    return {QString::fromLatin1(name), d, rule};
}

void appendString(QString &out, const QString &s)
{
    out.append(QLatin1Char('"'));
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        const char16_t u = c.unicode();
        switch (u) {
        case u'"':
            out.append(QLatin1String("\\\""));
            break;
        case u'\\':
            out.append(QLatin1String("\\\\"));
            break;
        case u'\b':
            out.append(QLatin1String("\\b"));
            break;
        case u'\f':
            out.append(QLatin1String("\\f"));
            break;
        case u'\n':
            out.append(QLatin1String("\\n"));
            break;
        case u'\r':
            out.append(QLatin1String("\\r"));
            break;
        case u'\t':
            out.append(QLatin1String("\\t"));
            break;
        default: {
            // Lone surrogates are escaped so that the text stays valid UTF-16 everywhere.
            const bool lone =
                (c.isHighSurrogate() && !(i + 1 < s.size() && s.at(i + 1).isLowSurrogate())) ||
                (c.isLowSurrogate() && !(i > 0 && s.at(i - 1).isHighSurrogate()));
            if (u < 0x20 || lone)
                out.append(QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0')));
            else
                out.append(c);
        }
        }
    }
    out.append(QLatin1Char('"'));
}

void appendValue(QString &out, const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Bool:
        out.append(v.toBool() ? QLatin1String("true") : QLatin1String("false"));
        break;
    case QJsonValue::Double: {
        const double d = v.toDouble();
        out.append(std::isfinite(d) ? JsConvert::numberText(d) : QStringLiteral("null"));
        break;
    }
    case QJsonValue::String:
        appendString(out, v.toString());
        break;
    case QJsonValue::Array: {
        out.append(QLatin1Char('['));
        const QJsonArray a = v.toArray();
        for (qsizetype i = 0; i < a.size(); ++i) {
            if (i)
                out.append(QLatin1Char(','));
            appendValue(out, a.at(i));
        }
        out.append(QLatin1Char(']'));
        break;
    }
    case QJsonValue::Object: {
        out.append(QLatin1Char('{'));
        const QJsonObject o = v.toObject();
        bool first = true;
        for (auto it = o.begin(); it != o.end(); ++it) {
            if (!first)
                out.append(QLatin1Char(','));
            first = false;
            appendString(out, it.key());
            out.append(QLatin1Char(':'));
            appendValue(out, it.value());
        }
        out.append(QLatin1Char('}'));
        break;
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        out.append(QLatin1String("null"));
        break;
    }
}

} // namespace

const CueSchema::Fields &CueSchema::cueFields()
{
    static const Fields fields{
        f("name", QString()),
        f("snap", QStringLiteral("[]"), Rule::Falsy),
        f("dur", 30, Rule::Falsy),
        f("nl", 0, Rule::Falsy),
        f("splitOf", QString(), Rule::Falsy),
        f("splitDir", QString(), Rule::Falsy),
        f("timecode", 0, Rule::Falsy),
        f("transition", 0, Rule::Falsy),
        f("transDur", 1.0),
        f("wipeSoft", 8),
        f("onEnd", 1),
        f("nextCue", -1),
        f("collapsed", true, Rule::Falsy),
        f("thumb", QString(), Rule::Falsy),
        f("markers", QStringLiteral("[]"), Rule::Falsy),
        f("col", 0, Rule::Falsy),
        f("en", true),
        f("num", 0, Rule::Falsy),
        f("cid", QString()),
        f("note", QString(), Rule::Falsy),
        f("tab", QString(), Rule::Falsy),
    };
    return fields;
}

const CueSchema::Fields &CueSchema::layerFields()
{
    static const Fields fields = [] {
        Fields l{
            f("name", QStringLiteral("LAYER 1")),
            f("src", QString(), Rule::Falsy),
            f("clipName", QString(), Rule::Falsy),
            f("start", 0, Rule::Falsy),
            f("len", 0, Rule::Falsy),
            f("col", QStringLiteral("#2f6fb0"), Rule::Falsy),
            f("px", 0),
            f("py", 0),
            f("sx", 100),
            f("sy", 100),
            f("op", 100),
            f("rot", 0, Rule::Falsy),
            f("anchorX", 0, Rule::Falsy),
            f("anchorY", 0, Rule::Falsy),
            f("link", true),
            f("vis", true),
            f("locked", false),
            f("split", QString(), Rule::Falsy),
            f("splitMuted", false, Rule::StrictTrue),
            f("fadeIn", 0, Rule::Falsy),
            f("fadeOut", 0, Rule::Falsy),
            f("sourceIn", 0, Rule::Falsy),
            f("speed", 100, Rule::Falsy),
            f("loop", true),
            f("audioOn", true),
            f("volume", 1.0),
            f("audioLinked", true),
            f("audioSrc", QString(), Rule::Falsy),
            f("aStart", 0, Rule::Falsy),
            f("aLen", 0, Rule::Falsy),
            f("aSourceIn", 0, Rule::Falsy),
            f("cropL", 0, Rule::Falsy),
            f("cropT", 0, Rule::Falsy),
            f("cropR", 0, Rule::Falsy),
            f("cropB", 0, Rule::Falsy),
            f("feaOn", false, Rule::Falsy),
            f("feaL", 10),
            f("feaT", 10),
            f("feaR", 10),
            f("feaB", 10),
            f("lsolo", false, Rule::Falsy),
            f("cpOn", false, Rule::Falsy),
        };
        for (const char *cp : {"cp0x", "cp0y", "cp1x", "cp1y", "cp2x", "cp2y", "cp3x", "cp3y"})
            l.append(f(cp, 0, Rule::Falsy));
        l.append({f("keys", QString(), Rule::Falsy), f("adj", false, Rule::Falsy),
                  f("fx", QString(), Rule::Falsy), f("clips", QString(), Rule::Falsy),
                  f("fxOn", true), f("blend", 0), f("lh", 46), f("ah", 80),
                  f("lid", QString(), Rule::Falsy)});
        return l;
    }();
    return fields;
}

QVariantMap CueSchema::schemaMap(const Fields &fields)
{
    QVariantMap out;
    for (const Field &field : fields) {
        QVariantMap spec{{QStringLiteral("d"), field.d.toVariant()}};
        if (field.rule == Rule::Falsy)
            spec.insert(QStringLiteral("falsy"), true);
        else if (field.rule == Rule::StrictTrue)
            spec.insert(QStringLiteral("strictTrue"), true);
        else if (field.rule == Rule::StrictNotFalse)
            spec.insert(QStringLiteral("strictNotFalse"), true);
        out.insert(field.name, spec);
    }
    return out;
}

QJsonValue CueSchema::value(const Field &field, const QJsonValue &v)
{
    switch (field.rule) {
    case Rule::StrictTrue:
        return v.isBool() && v.toBool();
    case Rule::StrictNotFalse:
        return !(v.isBool() && !v.toBool());
    case Rule::Falsy:
        return JsConvert::truthy(v) ? v : field.d;
    case Rule::Plain:
        break;
    }
    return v.isUndefined() || v.isNull() ? field.d : v;
}

CueSchema::Record CueSchema::saved(const Fields &fields, const QJsonObject &o)
{
    Record out;
    out.reserve(fields.size());
    for (const Field &field : fields)
        out.append({field.name, value(field, o.value(field.name))});
    return out;
}

QJsonObject CueSchema::object(const Record &record)
{
    QJsonObject o;
    for (const auto &[k, v] : record)
        o.insert(k, v);
    return o;
}

QString CueSchema::text(const Record &record)
{
    QString out;
    out.append(QLatin1Char('{'));
    for (qsizetype i = 0; i < record.size(); ++i) {
        if (i)
            out.append(QLatin1Char(','));
        appendString(out, record.at(i).first);
        out.append(QLatin1Char(':'));
        appendValue(out, record.at(i).second);
    }
    out.append(QLatin1Char('}'));
    return out;
}

QString CueSchema::text(const QJsonValue &value)
{
    QString out;
    appendValue(out, value);
    return out;
}

QJsonObject CueSchema::layerRowObj(const QJsonValue &stored, int j)
{
    const QJsonObject s = stored.isObject() ? stored.toObject() : QJsonObject();
    QJsonObject row = object(saved(layerFields(), s));
    if (!JsConvert::truthy(s.value(QStringLiteral("name"))))
        row.insert(QStringLiteral("name"), QStringLiteral("LAYER %1").arg(j + 1));
    row.insert(QStringLiteral("expanded"), false);
    return row;
}

QString CueSchema::layersText(const QJsonArray &layers)
{
    QString out;
    out.append(QLatin1Char('['));
    for (qsizetype i = 0; i < layers.size(); ++i) {
        if (i)
            out.append(QLatin1Char(','));
        const QJsonValue l = layers.at(i);
        out.append(text(saved(layerFields(), l.isObject() ? l.toObject() : QJsonObject())));
    }
    out.append(QLatin1Char(']'));
    return out;
}

QString CueSchema::snapNormalized(const QString &snap)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(snap.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return snap;
    const QJsonArray stored = doc.array();
    QJsonArray rows;
    for (qsizetype j = 0; j < stored.size(); ++j)
        rows.append(layerRowObj(stored.at(j), int(j)));
    return layersText(rows);
}

QJsonObject CueSchema::cueRowFromSaved(const QJsonValue &stored, int i)
{
    const QJsonObject pc = stored.isObject() ? stored.toObject() : QJsonObject();
    QJsonObject row = object(saved(cueFields(), pc));
    const QJsonValue name = row.value(QStringLiteral("name"));
    if (name.isString() ? name.toString().isEmpty() : !JsConvert::truthy(name))
        row.insert(QStringLiteral("name"), QStringLiteral("CUE %1").arg(i + 1));
    const QJsonValue snap = row.value(QStringLiteral("snap"));
    if (snap.isString())
        row.insert(QStringLiteral("snap"), snapNormalized(snap.toString()));
    return row;
}

CueSchema::Record CueSchema::cueRowToSaved(const QJsonObject &row)
{
    return saved(cueFields(), row);
}

QString CueSchema::stripReloadMarks(const QString &text)
{
    static const QRegularExpression mark(QStringLiteral("#g\\d+(?=\")"));
    QString out = text;
    out.remove(mark);
    return out;
}

QString CueSchema::pathWithoutReload(const QString &path)
{
    static const QRegularExpression mark(QStringLiteral("#g\\d+$"));
    QString out = path;
    out.remove(mark);
    return out;
}

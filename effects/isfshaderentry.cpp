#include "effects/isfshaderentry.h"

#include "effects/isfglsl.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtDebug>

#include <cmath>

namespace
{

double numberOr(const QJsonValue &v, double fallback)
{
    return v.isDouble() ? v.toDouble() : fallback;
}

QString gText(double v)
{
    return QString::number(v, 'g', 6);
}

// PERSISTENT and FLOAT: true, a number other than 0, or a text other than "", "0", "false".
bool flagOf(const QJsonValue &v)
{
    if (v.isBool())
        return v.toBool();
    if (v.isDouble())
        return v.toDouble() != 0.0;
    if (v.isString()) {
        const QString s = v.toString();
        return !(s.isEmpty() || s == QLatin1String("0") ||
                 s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0);
    }
    return false;
}

QString sizeExprOf(const QJsonValue &v)
{
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return gText(v.toDouble());
    return {};
}

std::array<float, 4> vecOf(const QJsonValue &v, float fill)
{
    const QJsonArray a = v.toArray();
    if (a.isEmpty())
        return {fill, fill, fill, fill};
    std::array<float, 4> out = {0, 0, 0, 0};
    for (int i = 0; i < 4 && i < a.size(); ++i)
        out[size_t(i)] = float(numberOr(a[i], 0.0));
    return out;
}

IsfInput readInput(const QJsonObject &o, const QString &name, const QString &type)
{
    IsfInput in;
    in.name = name;
    in.label = o.value(QLatin1String("LABEL")).toString();
    if (in.label.isEmpty())
        in.label = name;
    const QJsonValue def = o.value(QLatin1String("DEFAULT"));
    if (type == QLatin1String("color")) {
        in.type = type;
        in.vec = vecOf(def, 1.0f);
    } else if (type == QLatin1String("point2D")) {
        in.type = type;
        in.vec = vecOf(def, 0.0f);
    } else if (type == QLatin1String("long")) {
        in.type = type;
        for (const QJsonValue &l : o.value(QLatin1String("LABELS")).toArray())
            in.labels.append(l.toString());
        for (const QJsonValue &v : o.value(QLatin1String("VALUES")).toArray())
            in.values.append(numberOr(v, 0.0));
        if (in.labels.isEmpty()) {
            for (const QVariant &v : std::as_const(in.values))
                in.labels.append(gText(v.toDouble()));
        }
        in.max = std::max(0, int(in.labels.size()) - 1);
        in.defaultValue = numberOr(def, in.values.isEmpty() ? 0.0 : in.values.first().toDouble());
    } else if (type == QLatin1String("bool")) {
        in.type = type;
        if (def.isBool())
            in.defaultValue = def.toBool() ? 1.0 : 0.0;
        else
            in.defaultValue = numberOr(def, 0.0) != 0.0 ? 1.0 : 0.0;
    } else {
        in.type = QStringLiteral("float");
        in.min = numberOr(o.value(QLatin1String("MIN")), 0.0);
        in.max = numberOr(o.value(QLatin1String("MAX")), 1.0);
        if (!(in.min < in.max))
            in.max = in.min + 1.0;
        in.defaultValue = numberOr(def, in.min);
    }
    return in;
}

} // namespace

bool splitIsfHeader(const QByteArray &file, QByteArray &header, QByteArray &body)
{
    const qsizetype open = file.indexOf("/*");
    if (open < 0)
        return false;
    const qsizetype close = file.indexOf("*/", open + 2);
    if (close < 0)
        return false;
    header = file.mid(open + 2, close - open - 2).trimmed();
    body = file.mid(close + 2);
    return true;
}

bool parseIsfHeader(const QString &path, IsfShaderEntry &entry)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        entry.error = QStringLiteral("cannot open");
        return false;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    return parseIsfText(bytes, path, entry);
}

bool parseIsfText(const QByteArray &file, const QString &path, IsfShaderEntry &entry)
{
    QByteArray header;
    QByteArray body;
    if (!splitIsfHeader(file, header, body)) {
        entry.error = QStringLiteral("no ISF JSON header");
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(header, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        entry.error = QStringLiteral("bad JSON: %1").arg(parseError.errorString());
        return false;
    }
    const QJsonObject root = doc.object();
    entry.path = path;
    entry.name = QFileInfo(path).completeBaseName();
    entry.description = root.value(QLatin1String("DESCRIPTION")).toString();
    entry.credit = root.value(QLatin1String("CREDIT")).toString();
    QStringList categories;
    for (const QJsonValue &c : root.value(QLatin1String("CATEGORIES")).toArray())
        categories.append(c.toString());
    entry.categories = categories.join(QLatin1String(", "));

    for (const QJsonValue &v : root.value(QLatin1String("INPUTS")).toArray()) {
        const QJsonObject o = v.toObject();
        const QString name = o.value(QLatin1String("NAME")).toString();
        if (name.isEmpty())
            continue;
        const QString type = o.value(QLatin1String("TYPE")).toString();
        if (type == QLatin1String("image")) {
            entry.imageInputs.append(name);
            continue;
        }
        if (type == QLatin1String("audio") || type == QLatin1String("audioFFT")) {
            entry.error = QStringLiteral("audio input not supported yet");
            return false;
        }
        entry.inputs.append(readInput(o, name, type));
    }
    if (entry.inputs.size() > kIsfMaxInputs) {
        entry.error = QStringLiteral("too many inputs (%1 > 14)").arg(entry.inputs.size());
        return false;
    }
    if (entry.imageInputs.isEmpty()) {
        entry.imageInputs.append(QStringLiteral("inputImage"));
    } else if (entry.imageInputs.size() > 1) {
        qInfo("[isf] %s: declares %lld image inputs - ZOMO feeds the layer frame into EACH of them",
              qUtf8Printable(entry.name), qlonglong(entry.imageInputs.size()));
    }

    for (const QJsonValue &v : root.value(QLatin1String("PASSES")).toArray()) {
        const QJsonObject o = v.toObject();
        IsfPass pass;
        const QJsonValue target = o.value(QLatin1String("TARGET"));
        pass.target = target.isString() ? target.toString() : QString();
        pass.persistent = flagOf(o.value(QLatin1String("PERSISTENT")));
        pass.isFloat = flagOf(o.value(QLatin1String("FLOAT")));
        pass.widthExpr = sizeExprOf(o.value(QLatin1String("WIDTH")));
        pass.heightExpr = sizeExprOf(o.value(QLatin1String("HEIGHT")));
        if (!pass.target.isEmpty()) {
            if (entry.imageInputs.contains(pass.target)) {
                entry.error = QStringLiteral("pass TARGET '%1' collides with an image input")
                                  .arg(pass.target);
                return false;
            }
            qsizetype at = entry.bufferNames.indexOf(pass.target);
            if (at < 0) {
                entry.bufferNames.append(pass.target);
                at = entry.bufferNames.size() - 1;
            }
            pass.targetIndex = int(at);
        }
        entry.passes.append(pass);
    }
    if (entry.passes.size() > kIsfMaxPasses) {
        entry.error =
            QStringLiteral("too many passes (%1 > %2)").arg(entry.passes.size()).arg(kIsfMaxPasses);
        return false;
    }
    if (entry.imageInputs.size() + entry.bufferNames.size() > kIsfMaxTextureSlots) {
        entry.error = QStringLiteral("too many texture slots (%1 inputs + %2 buffers > %3)")
                          .arg(entry.imageInputs.size())
                          .arg(entry.bufferNames.size())
                          .arg(kIsfMaxTextureSlots);
        return false;
    }
    entry.samplerNames = entry.imageInputs + entry.bufferNames;
    entry.glsl = prepareIsfGlsl(body, entry.inputs, entry.samplerNames);
    return true;
}

#include "qml/cuesnapshot.h"

#include "qml/cueschema.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>
#include <QStringList>

#include <optional>

namespace
{

std::optional<QJsonArray> parseArray(const QString &text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    return doc.array();
}

QJsonArray arrayOf(const QJsonValue &text)
{
    return text.isString() ? parseArray(text.toString()).value_or(QJsonArray()) : QJsonArray();
}

bool sameValue(const QJsonValue &a, const QJsonValue &b)
{
    return CueSchema::text(a) == CueSchema::text(b);
}

bool indexOk(const QString &part, qsizetype size, int &out)
{
    bool ok = false;
    out = part.toInt(&ok);
    return ok && out >= 0 && out < size;
}

// One effect entry ("layer|x|clip|effect|on" or "...|p|param") against an effect list.
bool takeBackEffect(QJsonArray &fx, const QStringList &parts, const QJsonValue &s,
                    const QJsonValue &v)
{
    int ei = -1;
    if (!indexOk(parts.at(3), fx.size(), ei) || !fx.at(ei).isObject())
        return false;
    QJsonObject effect = fx.at(ei).toObject();
    if (parts.at(4) == QLatin1String("on") && parts.size() == 5) {
        const QJsonValue on = effect.value(QStringLiteral("on"));
        const bool isOn = !(on.isBool() && !on.toBool());
        if (!sameValue(QJsonValue(isOn), v))
            return false;
        effect.insert(QStringLiteral("on"), s);
    } else if (parts.at(4) == QLatin1String("p") && parts.size() == 6) {
        QJsonObject params = effect.value(QStringLiteral("params")).toObject();
        if (!params.value(parts.at(5)).isObject())
            return false;
        QJsonObject param = params.value(parts.at(5)).toObject();
        if (!sameValue(param.value(QStringLiteral("v")), v))
            return false;
        param.insert(QStringLiteral("v"), s);
        params.insert(parts.at(5), param);
        effect.insert(QStringLiteral("params"), params);
    } else {
        return false;
    }
    fx.replace(ei, effect);
    return true;
}

} // namespace

QString CueSnapshot::dirtyDetail(const QString &savedText, const QString &editorText)
{
    const QString a = CueSchema::stripReloadMarks(savedText);
    const QString b = CueSchema::stripReloadMarks(editorText);
    if (a == b)
        return QStringLiteral("(layers equal - length or markers differ)");
    qsizetype t = 0;
    while (t < a.size() && t < b.size() && a.at(t) == b.at(t))
        ++t;
    const qsizetype from = std::max<qsizetype>(0, t - 40);
    return QStringLiteral("cue snap differs at char %1: saved='%2' editor='%3'")
        .arg(t)
        .arg(a.mid(from, 90), b.mid(from, 90));
}

QString CueSnapshot::takeBackLive(const QString &snap, const QJsonObject &liveOv)
{
    if (liveOv.isEmpty())
        return snap;
    std::optional<QJsonArray> parsed = parseArray(snap);
    if (!parsed)
        return snap;
    QJsonArray layers = *parsed;

    // Clip lists and effect lists are parsed once and written back once.
    QHash<int, QJsonArray> clipsOf;
    QHash<QString, QJsonArray> fxOf; // "layer|clip"
    QSet<int> clipsChanged;
    QSet<QString> fxChanged;
    bool changed = false;

    auto clips = [&](int li) -> QJsonArray & {
        if (!clipsOf.contains(li))
            clipsOf.insert(li, arrayOf(layers.at(li).toObject().value(QStringLiteral("clips"))));
        return clipsOf[li];
    };
    auto effects = [&](int li, int ci) -> QJsonArray & {
        const QString key = QStringLiteral("%1|%2").arg(li).arg(ci);
        if (!fxOf.contains(key))
            fxOf.insert(key, arrayOf(clips(li).at(ci).toObject().value(QStringLiteral("fx"))));
        return fxOf[key];
    };
    // A layer without a clip list is its own single clip: its clip 0 is the layer itself.
    auto singleClip = [&](int li) {
        const QJsonValue c = layers.at(li).toObject().value(QStringLiteral("clips"));
        return !c.isString() || c.toString().size() <= 2;
    };
    QHash<int, QJsonArray> layerFx;
    QSet<int> layerFxChanged;

    for (auto it = liveOv.begin(); it != liveOv.end(); ++it) {
        const QStringList parts = it.key().split(QLatin1Char('|'));
        const QJsonObject entry = it.value().toObject();
        const QJsonValue s = entry.value(QStringLiteral("s"));
        const QJsonValue v = entry.value(QStringLiteral("v"));
        int li = -1;
        if (parts.size() < 3 || !indexOk(parts.at(0), layers.size(), li) ||
            !layers.at(li).isObject())
            continue;
        const QString kind = parts.at(1);
        const bool ownClip =
            parts.size() >= 4 && parts.at(2) == QLatin1String("0") && singleClip(li);
        if ((kind == QLatin1String("f") && parts.size() == 3) ||
            (kind == QLatin1String("c") && parts.size() == 4 && ownClip)) {
            const QString field = parts.last();
            QJsonObject layer = layers.at(li).toObject();
            if (sameValue(layer.value(field), v)) {
                layer.insert(field, s);
                layers.replace(li, layer);
                changed = true;
            }
        } else if (kind == QLatin1String("x") && parts.size() >= 5 && ownClip) {
            if (!layerFx.contains(li))
                layerFx.insert(li, arrayOf(layers.at(li).toObject().value(QStringLiteral("fx"))));
            if (takeBackEffect(layerFx[li], parts, s, v))
                layerFxChanged.insert(li);
        } else if (kind == QLatin1String("c") && parts.size() == 4) {
            QJsonArray &list = clips(li);
            int ci = -1;
            if (!indexOk(parts.at(2), list.size(), ci) || !list.at(ci).isObject())
                continue;
            QJsonObject clip = list.at(ci).toObject();
            if (sameValue(clip.value(parts.at(3)), v)) {
                clip.insert(parts.at(3), s);
                list.replace(ci, clip);
                clipsChanged.insert(li);
            }
        } else if (kind == QLatin1String("x") && parts.size() >= 5) {
            QJsonArray &list = clips(li);
            int ci = -1;
            if (!indexOk(parts.at(2), list.size(), ci) || !list.at(ci).isObject())
                continue;
            if (takeBackEffect(effects(li, ci), parts, s, v))
                fxChanged.insert(QStringLiteral("%1|%2").arg(li).arg(ci));
        }
    }
    if (!changed && clipsChanged.isEmpty() && fxChanged.isEmpty() && layerFxChanged.isEmpty())
        return snap;

    for (int li : layerFxChanged) {
        QJsonObject layer = layers.at(li).toObject();
        layer.insert(QStringLiteral("fx"), CueSchema::text(layerFx.value(li)));
        layers.replace(li, layer);
    }

    for (const QString &key : fxChanged) {
        const int li = key.section(QLatin1Char('|'), 0, 0).toInt();
        const int ci = key.section(QLatin1Char('|'), 1, 1).toInt();
        QJsonArray &list = clips(li);
        QJsonObject clip = list.at(ci).toObject();
        clip.insert(QStringLiteral("fx"), CueSchema::text(fxOf.value(key)));
        list.replace(ci, clip);
        clipsChanged.insert(li);
    }
    for (int li : clipsChanged) {
        QJsonObject layer = layers.at(li).toObject();
        layer.insert(QStringLiteral("clips"), CueSchema::text(clipsOf.value(li)));
        layers.replace(li, layer);
    }
    return CueSchema::layersText(layers);
}

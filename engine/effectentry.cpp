#include "engine/effectentry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

const EffectParam *EffectEntry::param(const QString &name) const
{
    const auto &map = params();
    const auto it = map.constFind(name);
    return it == map.constEnd() ? nullptr : &it.value();
}

QList<EffectEntry> EffectEntry::parseList(const QString &text)
{
    QList<EffectEntry> list;
    if (text.isEmpty())
        return list;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isArray())
        return list;
    const QJsonArray array = doc.array();
    list.reserve(array.size());
    for (const QJsonValue &element : array) {
        const QJsonObject o = element.toObject();
        EffectEntry entry;
        entry.type = o.value(QLatin1String("type")).toString();
        const QJsonValue on = o.value(QLatin1String("on"));
        entry.on = on.isBool() ? on.toBool() : true;
        const QJsonObject params = o.value(QLatin1String("params")).toObject();
        auto &map = entry.params();
        for (auto it = params.constBegin(); it != params.constEnd(); ++it) {
            const QJsonObject po = it.value().toObject();
            EffectParam p;
            const QJsonValue v = po.value(QLatin1String("v"));
            if (v.isString()) {
                p.text = v.toString();
                p.isText = true;
            } else if (v.isBool()) {
                p.value = v.toBool() ? 1.0 : 0.0;
            } else {
                p.value = v.toDouble(0.0);
            }
            p.automation = KeyTrack::parse(po.value(QLatin1String("a")).toObject());
            p.audioBand = po.value(QLatin1String("ab")).toInt(0);
            p.audioAmount = po.value(QLatin1String("aa")).toDouble(0.0);
            map.insert(it.key(), p);
        }
        list.append(entry);
    }
    return list;
}

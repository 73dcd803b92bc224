#include "engine/keytrack.h"

#include <QJsonArray>
#include <QJsonValue>

KeyTrack KeyTrack::parse(const QJsonObject &object)
{
    KeyTrack track;
    track.on = object.value(QLatin1String("on")).toBool(false);
    const QJsonArray keys = object.value(QLatin1String("k")).toArray();
    track.keys.reserve(keys.size());
    for (const QJsonValue &value : keys) {
        const QJsonObject o = value.toObject();
        KeyFrame k;
        k.t = o.value(QLatin1String("t")).toDouble(0.0);
        k.x = o.value(QLatin1String("x")).toDouble(0.0);
        k.y = o.value(QLatin1String("y")).toDouble(0.0);
        k.v = o.value(QLatin1String("v")).toDouble(0.0);
        k.ip = o.value(QLatin1String("ip")).toInt(0);
        k.eo = o.value(QLatin1String("eo")).toBool(false);
        k.ei = o.value(QLatin1String("ei")).toBool(false);
        track.keys.append(k);
    }
    return track;
}

namespace
{

double component(const KeyFrame &k, KeyTrack::Component c)
{
    switch (c) {
    case KeyTrack::X:
        return k.x;
    case KeyTrack::Y:
        return k.y;
    case KeyTrack::V:
        break;
    }
    return k.v;
}

} // namespace

double KeyTrack::evaluate(const QList<KeyFrame> &keys, Component c, double t)
{
    if (keys.isEmpty())
        return 0.0;
    if (t <= keys.first().t)
        return component(keys.first(), c);
    if (t >= keys.last().t)
        return component(keys.last(), c);
    for (qsizetype i = 1; i < keys.size(); ++i) {
        const KeyFrame &b = keys.at(i);
        if (!(t <= b.t))
            continue;
        const KeyFrame &a = keys.at(i - 1);
        const double va = component(a, c);
        const double vb = component(b, c);
        if (a.ip == 2)
            return va;
        if (b.t - a.t < 1e-6)
            return vb;
        const double u = (t - a.t) / (b.t - a.t);
        double e = u;
        if (a.eo && b.ei)
            e = u * u * (3.0 - 2.0 * u);
        else if (b.ei)
            e = 1.0 - (1.0 - u) * (1.0 - u);
        else if (a.eo)
            e = u * u;
        return va + (vb - va) * e;
    }
    return component(keys.last(), c);
}

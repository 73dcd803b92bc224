#pragma once

#include "engine/keyframe.h"

#include <QJsonObject>
#include <QList>

// A keyframe track: overrides its static value when on and holding at least one key. Keys stay
// in the order given (the interface keeps them sorted by time).
struct KeyTrack {
    enum Component { X, Y, V };

    bool on = false;
    QList<KeyFrame> keys;

    bool active() const { return on && !keys.isEmpty(); }
    double value(Component component, double t) const { return evaluate(keys, component, t); }

    // JSON form {"on": bool, "k": [ {t, x, y, v, ip, eo, ei}, ... ]}; lenient throughout.
    static KeyTrack parse(const QJsonObject &object);
    // Value of a component at time t (seconds): held at the ends, hold keys (ip 2), eased or
    // linear in between; 0 without keys.
    static double evaluate(const QList<KeyFrame> &keys, Component component, double t);
};

inline KeyTrack parseKeyTrack(const QJsonObject &object)
{
    return KeyTrack::parse(object);
}

inline double evalKeyTrack(const QList<KeyFrame> &keys, KeyTrack::Component component, double t)
{
    return KeyTrack::evaluate(keys, component, t);
}

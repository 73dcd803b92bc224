#pragma once

#include "engine/keytrack.h"

#include <QString>

// One parameter of an effect entry. The effective value at a time is the automation's value (or
// `value` when the automation is off or empty) plus the band level times audioAmount when a
// band is chosen.
struct EffectParam {
    double value = 0.0;
    QString text;
    KeyTrack automation; // component v
    bool isText = false;
    qint32 audioBand = 0; // 0 none, 1 low, 2 mid, 3 high, 4 overall
    double audioAmount = 0.0;
};

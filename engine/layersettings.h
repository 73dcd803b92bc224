#pragma once

#include "engine/effectentry.h"
#include "engine/keytrack.h"

#include <QList>

// The look and sound settings of a layer, which each of its clips copies or overrides.
struct LayerSettings {
    double px = 960.0;
    double py = 540.0;
    double sx = 100.0;
    double sy = 100.0;
    double op = 100.0;
    double rot = 0.0;
    double anchorX = 0.0;
    double anchorY = 0.0;
    qint32 blend = 0;
    double cropL = 0.0, cropT = 0.0, cropR = 0.0, cropB = 0.0;
    bool feaOn = false;
    double feaL = 0.0, feaT = 0.0, feaR = 0.0, feaB = 0.0;
    bool cpOn = false;
    double cp0x = 0.0, cp0y = 0.0, cp1x = 0.0, cp1y = 0.0;
    double cp2x = 0.0, cp2y = 0.0, cp3x = 0.0, cp3y = 0.0;
    bool fxOn = true;
    double volume = 1.0;
    bool audioOn = true;
    KeyTrack keyPos, keyScale, keyRot, keyOp, keyAnchor, keyVol;
    QList<EffectEntry> fx;
};

#pragma once

#include "engine/effectentry.h"
#include "engine/keytrack.h"

#include <QList>
#include <QString>

// One clip of a layer cut into several clips. The second group holds the clip's copies of layer
// settings, taken from the clip object or inherited from its layer.
struct LayerClip {
    QString src;
    QString audioSrc;
    double start = 0.0;
    double len = 0.0;
    double sourceIn = 0.0;
    double speed = 100.0;
    double fadeIn = 0.0;
    double fadeOut = 0.0;
    double aStart = 0.0;
    double aLen = 0.0;
    double aSourceIn = 0.0;
    bool loop = true;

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

    double xfL = 0.0;
    double xfR = 0.0;
    double xfNat = 0.0;
};

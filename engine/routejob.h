#pragma once

#include "engine/effectop.h"
#include "engine/titlerecord.h"

#include <QList>
#include <QString>

// The clip settings of a route job's file source.
struct RouteClip {
    double in = 0.0;  // media seconds
    double out = 0.0; // not above in: no out point
    double speed = 1.0;
    bool loop = true;
    double fadeIn = 0.0;
    double fadeOut = 0.0;
    int gen = 0; // a new value restarts the clip

    bool operator==(const RouteClip &other) const = default;
};

// What a clip route tells the interface each tick: the media time shown and whether a clip
// without loop has played to its out point.
struct RouteClipTime {
    double t = 0.0;
    bool ended = false;
    bool operator==(const RouteClipTime &other) const = default;
};

// One job of the routing matrix: a route source drawn into its own texture "route|job|" + key
// with its own transform, crop, feather, corner pin, effects, titles and clip settings.
struct RouteJob {
    QString key;
    QString src;
    int w = 0;
    int h = 0;
    double px = 0.0;
    double py = 0.0;
    double sx = 100.0;
    double sy = 100.0;
    double rot = 0.0;
    double ax = 0.0;
    double ay = 0.0;
    double crop[4] = {0, 0, 0, 0};    // fractions: left, top, right, bottom
    double feather[4] = {0, 0, 0, 0}; // fractions: left, top, right, bottom
    bool cpOn = false;
    double cornerPin[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    QList<EffectOp> ops;
    QList<TitleRecord> texts;
    RouteClip clip;
    bool hasClip = false; // the job's clip map was not empty

    bool operator==(const RouteJob &other) const = default;
};

#pragma once

#include "text/textanimator.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

// One keyframe of an animator parameter. interp: 1 linear, 2 bezier, 3 hold (others linear);
// speeds in value units per second, influences as fractions of the segment's duration.
struct TextAnimKey
{
    double time = 0.0;
    double value = 0.0;
    int interp = 1;
    double inSpeed = 0.0;
    double inInfl = 0.0;
    double outSpeed = 0.0;
    double outInfl = 0.0;
};

// One animator parameter of a preset: a constant, or keys ascending in time.
struct TextAnimTrack
{
    QString key;
    double value = 0.0;
    QList<TextAnimKey> keys;
};

struct TextAnimPreset
{
    QString name;
    QList<TextAnimTrack> tracks;
};

// The built-in presets, built once on first use and never changed.
const QList<TextAnimPreset> &textAnimPresets();

// The preset named exactly `name` (case-sensitive), or null.
const TextAnimPreset *findTextAnimPreset(const QString &name);

QStringList textAnimPresetNameList();

// The value of a key list at time t (seconds); 0 without keys.
double evalTextAnimTrack(const QList<TextAnimKey> &keys, double t);

// Stores a value under a parameter key ("animStart", "animBasedOn", ...); unknown keys are ignored.
void setTextAnimatorParam(TextAnimator &animator, const QString &key, double value);

// The animator a preset describes at time t; a disabled default one for an unknown name.
TextAnimator presetAnimatorAt(const QString &name, double t);

// A preset as keyframed text-card parameters: one map per track with "key", "value" and, when
// keyed, "keys" (maps of "t", "v", "interp", "inSpeed", "inInfl", "outSpeed", "outInfl").
// Empty for a name that matches no preset.
QVariantList textAnimPresetParamList(const QString &name);

#pragma once

#include <QVariantMap>

// The settings of a title's range-selector animator, as the title style carries them. Nothing
// is clamped on input: the evaluation decides what out-of-range values do.
struct TextAnimator
{
    bool enabled = false;
    bool selector = true;
    int basedOn = 1; // 1 characters, 2 characters excluding spaces, 3 words, 4 lines
    int mode = 1;    // 1 add, 2 subtract
    int shape = 1;   // 1 square, 2 ramp up, 3 ramp down, 4 triangle, 5 round, 6 smooth
    double start = 0.0;
    double end = 100.0;
    double offset = 0.0;
    double amount = 100.0;
    double smooth = 100.0;
    double easeHigh = 0.0;
    double easeLow = 0.0;
    bool random = false;
    int seed = 0;
    double opacity = 100.0;
    double posX = 0.0;
    double posY = 0.0;
    double scaleX = 100.0;
    double scaleY = 100.0;
    double rotation = 0.0;
    double tracking = 0.0;
    double blurX = 0.0;
    double blurY = 0.0;

    bool operator==(const TextAnimator &) const = default;

    // The animator of a style's "anim" map: enabled only when the map is not empty and its "on"
    // converts to a non-zero int; otherwise a default (off) animator.
    static TextAnimator fromStyleMap(const QVariantMap &map);
};

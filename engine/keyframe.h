#pragma once

#include <QtGlobal>

// One key of a keyframe track; a track uses x and y (position, scale, anchor) or v.
struct KeyFrame {
    double t = 0.0;
    double x = 0.0;
    double y = 0.0;
    double v = 0.0;
    qint32 ip = 0;   // 2 holds this key's value until the next key; anything else interpolates
    bool eo = false; // ease out of this key
    bool ei = false; // ease into this key
};

#pragma once

#include <QString>

// The clip chosen for a layer at the playhead.
struct ClipPick {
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
    bool gap = false; // the layer has clips but none is live at the playhead
};

#pragma once

#include <QString>

// Where a clip sits on the deck's timeline and which part of its media (picture and sound) it
// plays. A layer without clips carries one of these for its single clip.
struct ClipTiming {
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
};

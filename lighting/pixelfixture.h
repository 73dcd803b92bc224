#pragma once

#include <QString>

// Where a fixture stands on the canvas and which DMX address it takes.
struct PixelFixture
{
    int fixtureId = 0;   // 0: not numbered yet
    QString profileId;
    int universe = 0;
    int startChannel = 1;
    double x = 0.0;   // top-left corner of the box of its cells, in cells
    double y = 0.0;
    int rotation = 0;   // degrees; 0, 90, 180 or 270 after reduction modulo 360
    bool flipX = false;
    bool flipY = false;
    int cells = 0;   // element count of a freeform fixture, 0 for every other
    int out = 0;     // index of the output whose picture it samples
    bool locked = false;
    bool disabled = false;

    bool operator==(const PixelFixture &) const = default;
};

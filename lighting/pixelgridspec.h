#pragma once

#include <QString>

enum class PixelStartCorner : int { TopLeft = 0, TopRight = 1, BottomLeft = 2, BottomRight = 3 };

// Settings of the grid generator: a wall of one profile, so many across and down.
struct PixelGridSpec
{
    QString profileId;
    int startFixtureId = 1;
    int countX = 1;
    int countY = 1;
    double startX = 0.0;
    double startY = 0.0;
    double stepX = 0.0;   // 0 or less: the fixture's own width
    double stepY = 0.0;   // 0 or less: the fixture's own height
    int rotation = 0;
    int startUniverse = 0;
    int startChannel = 1;
    int startCorner = int(PixelStartCorner::TopLeft);
    bool vertical = false;   // wiring runs down the columns
    bool snake = false;      // every second line runs backwards
    bool applyFixtureRotation = false;   // fixtures on backward lines turn a further 180
    int out = 0;
};

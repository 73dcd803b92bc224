#pragma once

#include <QList>

// The animated change of one glyph at one moment. A default state changes nothing.
struct GlyphAnimState
{
    double x = 0.0;         // offset to the right, pixels
    double y = 0.0;         // offset downwards, pixels
    double scaleX = 100.0;  // percent
    double scaleY = 100.0;  // percent
    double rotation = 0.0;  // degrees, clockwise
    double opacity = 100.0; // percent
    double blurX = 0.0;
    double blurY = 0.0;

    bool operator==(const GlyphAnimState &) const = default;

    static QList<GlyphAnimState> defaults(qsizetype count)
    {
        return QList<GlyphAnimState>(count < 0 ? 0 : count);
    }
};

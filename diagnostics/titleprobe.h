#pragma once

#include "text/textstyle.h"
#include "text/titleimage.h"

#include <QVariantMap>

// A title drawn whole at 1920 x 1080, with where its picture lands: the probe the blur and
// atlas checks lay their alpha maps on.
class TitleProbe
{
public:
    explicit TitleProbe(QVariantMap styleMap);

    // Puts the text into the style map, parses it, draws the block and places it.
    void setText(const QString &text);

    QVariantMap styleMap;
    TextStyle style;
    TitleImage drawn;
    TitleQuad quad;
    double left = 0.0; // the block's top-left in canvas pixels
    double top = 0.0;
    // The area alpha maps cover, in canvas pixels.
    int areaX = 0;
    int areaY = 0;
    int areaW = 0;
    int areaH = 0;

    // Sets the area to the block grown by `margin` on every side.
    void setMargin(int margin);
};

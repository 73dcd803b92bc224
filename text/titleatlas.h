#pragma once

#include "text/textstyle.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QRectF>
#include <QString>

// One pre-blurred copy of a glyph: its area on the canvas in title pixels and its layer images
// in the raster (empty when the layer does not exist).
struct TitleBlurLevel
{
    QRectF box;
    QRect shadow;
    QRect outline;
    QRect fill;
};

// One glyph of a title's atlas: its cell and inked box in title pixels, its layer images in the
// raster and the unit indices the animators count.
struct TitleGlyph
{
    QString text;
    QRectF cell;
    QRectF box;
    QRect fill;
    QRect outline;
    QRect shadow;
    int charIndex = 0;
    int indexNoSpaces = -1;
    int wordIndex = -1;
    int lineIndex = 0;
    bool blank = false;
    int runIndex = -1;
    double baseline = 0.0;
    QList<TitleBlurLevel> levels;
};

// Every glyph of a title rasterised once into one raster (RGBA8888, straight alpha) that fits
// one GPU texture; null raster when the title has nothing to draw.
struct TitleAtlas
{
    QImage raster;
    QList<TitleGlyph> glyphs;
    int blurLevels = 0;
    int canvasW = 0;
    int canvasH = 0;
};

// Builds a title's glyph atlas for a canvas. Until the glyph rasteriser lands this gives an
// empty atlas, which the render jobs and renderers treat as a title that could not be drawn.
TitleAtlas renderTitleAtlas(const TextStyle &style, int canvasW, int canvasH);

#pragma once

#include "text/textstyle.h"

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QList>
#include <QRect>
#include <QRectF>
#include <QString>

#include <vector>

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

// Builds a title's glyph atlas for a canvas, at a raster scale below 1 when the title would not
// fit one GPU texture. An empty atlas (null raster, no glyphs) when nothing can be drawn.
TitleAtlas renderTitleAtlas(const TextStyle &style, int canvasW, int canvasH);

// One build at a raster scale. `failed` is set when the packed raster would exceed 8192 pixels
// on a side and there are no blurred copies left to drop.
TitleAtlas buildTitleAtlas(const TextStyle &style, int canvasW, int canvasH, double scale, bool &failed);

// One layer of a glyph: the path in title pixels filled (strokeWidth 0) or stroked, on a
// transparent RGBA8888 image covering `box` at `scale`.
QImage drawTitleGlyphLayer(const QPainterPath &path, const QRectF &box, double scale, const QColor &colour,
                           double strokeWidth);

// A w x h plane reduced by `factor` with box weights (partial pixels weighted by their share).
std::vector<float> downsampleBox(const std::vector<float> &plane, int w, int h, double factor, int &outW,
                                 int &outH);

// Separable gaussian blur in place; the radius is 1..6 samples, samples outside count as 0.
void gaussianBlurFloat(std::vector<float> &plane, int w, int h, double sigma);

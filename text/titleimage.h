#pragma once

#include "text/textstyle.h"

#include <QImage>
#include <QList>
#include <QRectF>

// A whole title drawn as one picture: 8-bit RGBA with straight alpha, cropped to the ink (plus
// box, outline, shadow and 2 px), and where it sits relative to the title's anchor.
struct TitleImage
{
    QImage image;             // null when nothing could be drawn
    QRectF rect;              // canvas pixels relative to the anchor, whole numbers
    QList<QRectF> glyphRects; // the cell of every laid glyph, layout order
};

// The placement of a whole-title image in normalised device coordinates, with the turn about
// the anchor: left, top, right, bottom, cos, minus sin, pivot x, pivot y.
struct TitleQuad
{
    float left = -1.0f;
    float top = 1.0f;
    float right = 1.0f;
    float bottom = -1.0f;
    float cosine = 1.0f;
    float minusSine = 0.0f;
    float pivotX = 0.0f;
    float pivotY = 0.0f;
};

// Draws the title for a canvas; any thread may call it. Null image for a canvas side of 0 or
// less, a blank text, a path without ink or a picture larger than twice the canvas.
TitleImage renderTitleImage(const TextStyle &style, int canvasW, int canvasH);

// The title with invisible text and no outline, shadow or per-glyph effects: it lays out like
// the title and draws only its backing box.
TextStyle boxOnlyCopy(const TextStyle &style);

TitleQuad titleQuadNdc(const TextStyle &style, int canvasW, int canvasH, const QRectF &rect);

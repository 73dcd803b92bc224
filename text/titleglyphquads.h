#pragma once

#include "text/glyphanimstate.h"
#include "text/textstyle.h"
#include "text/titleatlas.h"

#include <QList>

// One textured quad of one glyph layer, ready for a triangle-strip draw: 14 four-byte values.
struct TitleGlyphQuad
{
    qint32 glyph = 0;
    float x[4] = {}; // clip space, corners top-left, top-right, bottom-left, bottom-right
    float y[4] = {};
    float uLeft = 0.0f;
    float vTop = 0.0f;
    float uRight = 0.0f;
    float vBottom = 0.0f;
    float alpha = 1.0f;
};
static_assert(sizeof(TitleGlyphQuad) == 14 * 4, "quads are uploaded as 14 packed values");

// Lists 0 shadows, 1 outlines, 2 fills: drawn in that order, every shadow lies under every
// outline and every outline under every fill.
using TitleGlyphQuadLists = QList<TitleGlyphQuad>[3];

// Clears the lists and fills them for every glyph of the atlas moved by its state (states
// shorter than the glyph list leave the rest at rest), placed by the style's "x", "y", "rot".
void emitTitleGlyphQuads(const TextStyle &style, const TitleAtlas &atlas, const QList<GlyphAnimState> &states,
                         int canvasW, int canvasH, TitleGlyphQuadLists &lists);

// The quads of one glyph; level -1 is the sharp glyph, else one of its blurred copies.
void emitGlyphLayerQuads(const TextStyle &style, const TitleAtlas &atlas, int glyph, const GlyphAnimState &state,
                         int level, double fade, double anchorX, double anchorY, float cosine, float sine,
                         int canvasW, int canvasH, TitleGlyphQuadLists &lists);

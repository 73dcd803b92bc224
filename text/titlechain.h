#pragma once

#include "text/glyphanimstate.h"
#include "text/textstyle.h"
#include "text/titleatlas.h"

#include <QList>
#include <QPointF>
#include <QSizeF>

// The lyric camera chain: every line of the title is one link, laid out after the previous one
// along a winding path, and a camera flies from line to line, revealing each while it is sung.

// `count` turns in degrees (0, 90 or -90); the first is 0, and the same seed gives the same chain.
// A turned chain keeps its direction two times in three, then straightens: it never turns from 90
// straight to -90.
QList<int> chainTurns(int seed, int count);

// The centre of every link for the links' unturned sizes and turns (both lists cut to the shorter
// length): each link goes under its predecessor, or round a corner when the turn changes, and is
// pushed clear of the earlier links (the 256 before it in a longer chain).
QList<QPointF> chainWordPositions(const QList<QSizeF> &sizes, const QList<int> &turns);

// One state per atlas glyph: the chain seen through the camera, centred on the canvas whatever
// the title's "x" and "y" (when the title is not rotated), lines after "vis" hidden.
QList<GlyphAnimState> chainGlyphStates(const TextStyle &style, const TitleAtlas &atlas);

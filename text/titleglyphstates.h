#pragma once

#include "text/glyphanimstate.h"
#include "text/textstyle.h"
#include "text/titleatlas.h"

#include <QList>

// The per-glyph states of a glyph-atlas title at its current moment, from its own effect: the
// camera chain, else the pop (and exit), else the animator, else the states the style holds
// (that list unchanged, which may be shorter than the glyph list).
QList<GlyphAnimState> titleGlyphStatesFor(const TextStyle &style, const TitleAtlas &atlas);

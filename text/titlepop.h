#pragma once

#include "text/glyphanimstate.h"
#include "text/textstyle.h"
#include "text/titleatlas.h"

#include <QList>

// The lyric pop: the run `popRun` swells from 1.6 times its size and fades in as "p" goes 0..1,
// and at the title's exit every glyph shrinks to 0.67 of its size towards the title's centre and
// fades out. One state per atlas glyph.
QList<GlyphAnimState> popGlyphStates(const TextStyle &style, const TitleAtlas &atlas);

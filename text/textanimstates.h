#pragma once

#include "text/glyphanimstate.h"
#include "text/textanimator.h"
#include "text/textstyle.h"
#include "text/titleatlas.h"

#include <QList>

// The shaped, eased and scaled amount (0..1) of unit `unit` for a range lo..hi in units;
// `order` maps a unit to its place in the range.
double animatorUnitAmount(const TextAnimator &animator, int unit, const QList<int> &order, double lo, double hi);

// One state per atlas glyph, in glyph order: the animator's targets scaled by the amount of the
// glyph's unit, plus the tracking spread of each line. Default states when the animator is off.
QList<GlyphAnimState> computeGlyphAnimStates(const TextAnimator &animator, const TitleAtlas &atlas,
                                             const TextStyle &style);

#pragma once

#include "platform/gfx/gfxtypes.h"
#include "text/glyphanimstate.h"
#include "text/textstyle.h"
#include "text/titleatlas.h"
#include "text/titleglyphquads.h"
#include "text/titlekeys.h"

#include <QList>

class GfxContext;
class LayerDraw;

// The glyph states of a glyph-animated title now: its camera chain's, else its pop's, else its
// animator's when that is on, else the states its style carries.
QList<GlyphAnimState> titleImageFor(const TextStyle &title, const TitleAtlas &atlas);

// Draws every quad of the three lists (shadows, outlines, fills) with the sheet's view through
// the base pipeline the caller bound: one corner-placed quad of four vertices per glyph layer,
// at opacity x the quad's alpha. Nothing without a context or a view.
void drawTextQuads(GfxContext *context, LayerDraw &draw, const GfxTextureViewPtr &view,
                   const TitleGlyphQuadLists &lists, float opacity, float aspect);

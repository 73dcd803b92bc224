#include "text/titleglyphstates.h"

#include "text/textanimstates.h"
#include "text/titlechain.h"
#include "text/titlepop.h"

QList<GlyphAnimState> titleGlyphStatesFor(const TextStyle &style, const TitleAtlas &atlas)
{
    if (style.chainOn)
        return chainGlyphStates(style, atlas);
    if (style.popOn)
        return popGlyphStates(style, atlas);
    if (style.anim.enabled)
        return computeGlyphAnimStates(style.anim, atlas, style);
    return style.glyphStates;
}

#include "engine/titledraw.h"

#include "engine/layerdraw.h"
#include "platform/gfx/gfxcontext.h"
#include "text/titleglyphstates.h"

QList<GlyphAnimState> titleImageFor(const TextStyle &title, const TitleAtlas &atlas)
{
    return titleGlyphStatesFor(title, atlas);
}

void drawTextQuads(GfxContext *context, LayerDraw &draw, const GfxTextureViewPtr &view,
                   const TitleGlyphQuadLists &lists, float opacity, float aspect)
{
    if (!context || !view)
        return;
    BaseConstants c;
    c.texAlpha = 1.0f;
    c.aspect = aspect;
    c.warp[0] = 1.0f;
    for (const QList<TitleGlyphQuad> &list : lists) {
        for (const TitleGlyphQuad &q : list) {
            c.opacity = opacity * q.alpha;
            c.uv[0] = q.uLeft;
            c.uv[1] = q.vTop;
            c.uv[2] = q.uRight;
            c.uv[3] = q.vBottom;
            for (int j = 0; j < 4; ++j) {
                c.corners[j][0] = q.x[j];
                c.corners[j][1] = q.y[j];
                c.corners[j][2] = 0.0f;
                c.corners[j][3] = 1.0f;
            }
            draw.drawQuad(context, c, view);
        }
    }
}

#include "text/titleglyphquads.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr double degrees = 0.01745329252;

} // namespace

void emitTitleGlyphQuads(const TextStyle &style, const TitleAtlas &atlas, const QList<GlyphAnimState> &states,
                         int canvasW, int canvasH, TitleGlyphQuadLists &lists)
{
    for (QList<TitleGlyphQuad> &list : lists)
        list.clear();
    if (canvasW < 1 || canvasH < 1 || atlas.raster.isNull())
        return;
    double ax = style.x / 100.0 * canvasW;
    double ay = style.y / 100.0 * canvasH;
    if (style.rot == 0.0) {
        ax = std::floor(ax + 0.5);
        ay = std::floor(ay + 0.5);
    }
    const float angle = float(style.rot * degrees);
    const float cosine = std::cos(angle);
    const float sine = std::sin(angle);
    const GlyphAnimState rest;
    for (qsizetype i = 0; i < atlas.glyphs.size(); ++i) {
        const GlyphAnimState &state = i < states.size() ? states.at(i) : rest;
        if (!(state.opacity > 0.0))
            continue;
        const double bx = std::abs(state.blurX);
        const double by = std::abs(state.blurY);
        const double sigma = std::sqrt((bx * bx + by * by) / 2.0) / 3.0;
        int level = -1;
        if (sigma >= 0.5 && atlas.blurLevels > 0 && atlas.glyphs.at(i).levels.size() == atlas.blurLevels) {
            const double wanted = 4.0 * std::log2(sigma);
            level = int(std::clamp(std::round(wanted), 0.0, double(atlas.blurLevels - 1)));
        }
        emitGlyphLayerQuads(style, atlas, int(i), state, level, 1.0, ax, ay, cosine, sine, canvasW, canvasH, lists);
    }
}

void emitGlyphLayerQuads(const TextStyle &style, const TitleAtlas &atlas, int glyph, const GlyphAnimState &state,
                         int level, double fade, double anchorX, double anchorY, float cosine, float sine,
                         int canvasW, int canvasH, TitleGlyphQuadLists &lists)
{
    if (glyph < 0 || glyph >= atlas.glyphs.size() || canvasW < 1 || canvasH < 1 || atlas.raster.isNull())
        return;
    const TitleGlyph &g = atlas.glyphs.at(glyph);
    const bool blurred = level >= 0 && level < g.levels.size();
    const QRectF dest = blurred ? g.levels.at(level).box : g.box;
    const QRect rects[3] = {blurred ? g.levels.at(level).shadow : g.shadow,
                            blurred ? g.levels.at(level).outline : g.outline,
                            blurred ? g.levels.at(level).fill : g.fill};
    if (rects[0].isEmpty() && rects[1].isEmpty() && rects[2].isEmpty())
        return;

    const double cx[4] = {dest.left(), dest.right(), dest.left(), dest.right()};
    const double cy[4] = {dest.top(), dest.top(), dest.bottom(), dest.bottom()};
    double X[4], Y[4];
    const bool atRest = state.x == 0.0 && state.y == 0.0 && state.scaleX == 100.0 && state.scaleY == 100.0
                        && state.rotation == 0.0 && style.rot == 0.0;
    if (atRest) {
        for (int c = 0; c < 4; ++c) {
            X[c] = cx[c] + anchorX;
            Y[c] = cy[c] + anchorY;
        }
    } else {
        const double px = g.cell.left() + g.cell.width() / 2.0;
        const double py = g.baseline;
        const float a = float(state.rotation * degrees);
        const double ca = std::cos(a);
        const double sa = std::sin(a);
        for (int c = 0; c < 4; ++c) {
            const double dx = (cx[c] - px) * state.scaleX / 100.0;
            const double dy = (cy[c] - py) * state.scaleY / 100.0;
            const double x1 = dx * ca - dy * sa + px + state.x;
            const double y1 = dx * sa + dy * ca + py + state.y;
            X[c] = x1 * cosine - y1 * sine + anchorX;
            Y[c] = x1 * sine + y1 * cosine + anchorY;
        }
    }
    TitleGlyphQuad q;
    q.glyph = glyph;
    for (int c = 0; c < 4; ++c) {
        q.x[c] = float(2.0 * X[c] / canvasW - 1.0);
        q.y[c] = float(1.0 - 2.0 * Y[c] / canvasH);
    }
    q.alpha = float(state.opacity / 100.0 * fade);
    const double rw = atlas.raster.width();
    const double rh = atlas.raster.height();
    for (int l = 0; l < 3; ++l) {
        const QRect &r = rects[l];
        if (r.isEmpty())
            continue;
        q.uLeft = float(r.left() / rw);
        q.vTop = float(r.top() / rh);
        q.uRight = float((r.right() + 1) / rw);
        q.vBottom = float((r.bottom() + 1) / rh);
        lists[l].append(q);
    }
}

#include "text/titlepop.h"

#include "text/titlesmooth.h"

#include <QPointF>
#include <QRectF>

#include <algorithm>

namespace
{

// A union that remembers whether anything joined it: a glyph's cell may have no area.
struct CellUnion {
    QRectF rect;
    bool any = false;

    void add(const QRectF &r)
    {
        rect = any ? rect.united(r) : r;
        any = true;
    }
};

} // namespace

QList<GlyphAnimState> popGlyphStates(const TextStyle &style, const TitleAtlas &atlas)
{
    QList<GlyphAnimState> states = GlyphAnimState::defaults(atlas.glyphs.size());
    CellUnion all;
    CellUnion run;
    for (const TitleGlyph &g : atlas.glyphs) {
        if (g.blank)
            continue;
        all.add(g.cell);
        if (g.runIndex == style.popRun)
            run.add(g.cell);
    }
    const bool popping = style.popRun >= 0 && style.popP < 1.0 && run.any;
    const double grow = 1.0 + 0.6 * (1.0 - titleSmooth(style.popP));
    const double popOpacity = std::clamp(style.popP * 2.5, 0.0, 1.0) * 100.0;
    const double e = titleSmooth(style.exit);
    const double exitScale = 1.0 - 0.33 * e;
    const QPointF runCentre = run.rect.center();
    const QPointF allCentre = all.rect.center();

    for (qsizetype i = 0; i < atlas.glyphs.size(); ++i) {
        const TitleGlyph &g = atlas.glyphs.at(i);
        const QPointF anchor(g.cell.left() + g.cell.width() / 2.0, g.baseline);
        QPointF p = anchor;
        double scale = 1.0;
        double opacity = 100.0;
        if (popping && g.runIndex == style.popRun) {
            p = runCentre + (anchor - runCentre) * grow;
            scale = grow;
            opacity = popOpacity;
        }
        if (e > 0.0) {
            p = allCentre + (p - allCentre) * exitScale;
            scale *= exitScale;
            opacity *= 1.0 - e;
        }
        GlyphAnimState &s = states[i];
        s.x = p.x() - anchor.x();
        s.y = p.y() - anchor.y();
        s.scaleX = scale * 100.0;
        s.scaleY = scale * 100.0;
        s.opacity = opacity;
    }
    return states;
}

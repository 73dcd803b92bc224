#include "text/titleglyphquads.h"

#include "text/textanimpresets.h"
#include "text/textanimstates.h"
#include "text/titleimage.h"

#include "titletestapp.h"

#include <cmath>

namespace
{

constexpr int W = 640;
constexpr int H = 360;

// Two glyphs on a 100 x 50 raster: glyph 0 with all three layers and two blur levels, glyph 1
// blank.
TitleAtlas smallAtlas()
{
    TitleAtlas a;
    a.raster = QImage(100, 50, QImage::Format_RGBA8888);
    a.raster.fill(Qt::transparent);
    a.blurLevels = 2;
    a.canvasW = W;
    a.canvasH = H;
    TitleGlyph g;
    g.text = "A";
    g.cell = QRectF(-20, -30, 20, 40);
    g.baseline = 0;
    g.box = QRectF(-22, -32, 24, 36);
    g.shadow = QRect(0, 0, 24, 36);
    g.outline = QRect(25, 0, 24, 36);
    g.fill = QRect(50, 0, 24, 36);
    g.levels = {TitleBlurLevel{QRectF(-29, -39, 38, 50), QRect(), QRect(), QRect(75, 0, 10, 12)},
                TitleBlurLevel{QRectF(-36, -46, 52, 64), QRect(), QRect(), QRect(86, 0, 6, 8)}};
    a.glyphs.append(g);
    TitleGlyph blank;
    blank.text = " ";
    blank.blank = true;
    blank.cell = QRectF(0, -30, 10, 40);
    blank.box = blank.cell;
    blank.levels.resize(2);
    a.glyphs.append(blank);
    return a;
}

TextStyle placed(double x, double y, double rot = 0.0)
{
    TextStyle s;
    s.x = x;
    s.y = y;
    s.rot = rot;
    return s;
}

struct Quads
{
    TitleGlyphQuadLists lists;
};

QPointF pixel(const TitleGlyphQuad &q, int corner)
{
    return QPointF((q.x[corner] + 1.0) / 2.0 * W, (1.0 - q.y[corner]) / 2.0 * H);
}

} // namespace

TEST(TitleGlyphQuads, AtRestTheBoxLandsOnWholePixels)
{
    const TitleAtlas a = smallAtlas();
    Quads q;
    emitTitleGlyphQuads(placed(50, 50), a, {}, W, H, q.lists);
    for (const auto &list : q.lists)
        ASSERT_EQ(list.size(), 1);
    const TitleGlyphQuad &fill = q.lists[2][0];
    EXPECT_EQ(fill.glyph, 0);
    // Box (-22, -32, 24, 36) at the anchor (320, 180).
    const float left = float(2.0 * 298 / W - 1.0), right = float(2.0 * 322 / W - 1.0);
    const float top = float(1.0 - 2.0 * 148 / H), bottom = float(1.0 - 2.0 * 184 / H);
    EXPECT_FLOAT_EQ(fill.x[0], left);
    EXPECT_FLOAT_EQ(fill.x[1], right);
    EXPECT_FLOAT_EQ(fill.x[2], left);
    EXPECT_FLOAT_EQ(fill.x[3], right);
    EXPECT_FLOAT_EQ(fill.y[0], top);
    EXPECT_FLOAT_EQ(fill.y[1], top);
    EXPECT_FLOAT_EQ(fill.y[2], bottom);
    EXPECT_FLOAT_EQ(fill.y[3], bottom);
    EXPECT_FLOAT_EQ(fill.uLeft, 0.5f);
    EXPECT_FLOAT_EQ(fill.vTop, 0.0f);
    EXPECT_FLOAT_EQ(fill.uRight, 0.74f);
    EXPECT_FLOAT_EQ(fill.vBottom, 0.72f);
    EXPECT_FLOAT_EQ(fill.alpha, 1.0f);
    EXPECT_FLOAT_EQ(q.lists[0][0].uLeft, 0.0f);
    EXPECT_FLOAT_EQ(q.lists[1][0].uLeft, 0.25f);

    // The anchor rounds to whole pixels when the title is not turned.
    emitTitleGlyphQuads(placed(50.1, 50), a, {}, W, H, q.lists);
    EXPECT_NEAR(pixel(q.lists[2][0], 0).x(), 321 - 22, 1e-3);
}

TEST(TitleGlyphQuads, PositionMovesEveryQuadExactly)
{
    const TitleAtlas a = smallAtlas();
    Quads left, right, low;
    emitTitleGlyphQuads(placed(25, 50), a, {}, W, H, left.lists);
    emitTitleGlyphQuads(placed(75, 50), a, {}, W, H, right.lists);
    emitTitleGlyphQuads(placed(25, 60), a, {}, W, H, low.lists);
    for (int l = 0; l < 3; ++l) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_FLOAT_EQ(right.lists[l][0].x[c] - left.lists[l][0].x[c], 1.0f);
            EXPECT_FLOAT_EQ(right.lists[l][0].y[c], left.lists[l][0].y[c]);
            EXPECT_LT(low.lists[l][0].y[c], left.lists[l][0].y[c]);
        }
    }
}

TEST(TitleGlyphQuads, StatesMoveScaleTurnAndFadeOneGlyph)
{
    const TitleAtlas a = smallAtlas();
    const TextStyle s = placed(50, 50);
    Quads rest;
    emitTitleGlyphQuads(s, a, {}, W, H, rest.lists);
    const TitleGlyphQuad &base = rest.lists[2][0];

    Quads moved;
    GlyphAnimState shift;
    shift.x = 7;
    shift.y = -3;
    emitTitleGlyphQuads(s, a, {shift}, W, H, moved.lists);
    for (int c = 0; c < 4; ++c) {
        EXPECT_NEAR(pixel(moved.lists[2][0], c).x() - pixel(base, c).x(), 7.0, 1e-4);
        EXPECT_NEAR(pixel(moved.lists[2][0], c).y() - pixel(base, c).y(), -3.0, 1e-4);
    }

    // Scale 0 shrinks into the pivot: the cell's middle on the baseline.
    Quads shrunk;
    GlyphAnimState zero;
    zero.scaleX = 0;
    zero.scaleY = 0;
    zero.opacity = 40;
    emitTitleGlyphQuads(s, a, {zero}, W, H, shrunk.lists);
    for (int c = 0; c < 4; ++c) {
        EXPECT_NEAR(pixel(shrunk.lists[2][0], c).x(), 320 - 10, 1e-4);
        EXPECT_NEAR(pixel(shrunk.lists[2][0], c).y(), 180, 1e-4);
    }
    EXPECT_FLOAT_EQ(shrunk.lists[2][0].alpha, 0.4f);

    // A quarter turn clockwise: the top-left corner goes to the top-right of the pivot.
    Quads turned;
    GlyphAnimState quarter;
    quarter.rotation = 90;
    emitTitleGlyphQuads(s, a, {quarter}, W, H, turned.lists);
    // Top-left (-22, -32) relative to the pivot (-10, 0) is (-12, -32): turned to (32, -12).
    EXPECT_NEAR(pixel(turned.lists[2][0], 0).x(), 320 - 10 + 32, 1e-3);
    EXPECT_NEAR(pixel(turned.lists[2][0], 0).y(), 180 - 12, 1e-3);

    // The title's own quarter turn swings every glyph around the anchor the same way.
    Quads title;
    emitTitleGlyphQuads(placed(50, 50, 90), a, {}, W, H, title.lists);
    EXPECT_NEAR(pixel(title.lists[2][0], 0).x(), 320 + 32, 1e-3);
    EXPECT_NEAR(pixel(title.lists[2][0], 0).y(), 180 - 22, 1e-3);

    // Opacity 0 draws nothing.
    GlyphAnimState gone;
    gone.opacity = 0;
    Quads none;
    emitTitleGlyphQuads(s, a, {gone, GlyphAnimState()}, W, H, none.lists);
    for (const auto &list : none.lists)
        EXPECT_TRUE(list.isEmpty());
}

TEST(TitleGlyphQuads, BlurPicksTheNearestCopy)
{
    const TitleAtlas a = smallAtlas();
    struct Case {
        double blur; // x and y alike; sigma = blur / 3
        QRect fill;
    };
    const Case cases[] = {
        {0.0, QRect(50, 0, 24, 36)},
        {1.4, QRect(50, 0, 24, 36)},   // sigma below 0.5: sharp
        {3.0, QRect(75, 0, 10, 12)},   // sigma 1: level 0
        {3.0 * std::pow(2.0, 0.25), QRect(86, 0, 6, 8)},
        {300.0, QRect(86, 0, 6, 8)},   // beyond the largest level
    };
    for (const Case &c : cases) {
        GlyphAnimState st;
        st.blurX = c.blur;
        st.blurY = -c.blur;
        Quads q;
        emitTitleGlyphQuads(placed(50, 50), a, {st}, W, H, q.lists);
        ASSERT_EQ(q.lists[2].size(), 1) << c.blur;
        EXPECT_FLOAT_EQ(q.lists[2][0].uLeft, float(c.fill.left() / 100.0)) << c.blur;
        EXPECT_FLOAT_EQ(q.lists[2][0].uRight, float((c.fill.right() + 1) / 100.0)) << c.blur;
        EXPECT_FLOAT_EQ(q.lists[2][0].vBottom, float((c.fill.bottom() + 1) / 50.0)) << c.blur;
        // Blurred copies have no shadow or outline images here.
        EXPECT_EQ(q.lists[0].size(), c.fill.left() == 50 ? 1 : 0) << c.blur;
    }
}

TEST(TitleGlyphQuads, NothingWithoutACanvasOrRaster)
{
    Quads q;
    q.lists[0].append(TitleGlyphQuad());
    emitTitleGlyphQuads(placed(50, 50), smallAtlas(), {}, 0, H, q.lists);
    for (const auto &list : q.lists)
        EXPECT_TRUE(list.isEmpty());
    emitTitleGlyphQuads(placed(50, 50), TitleAtlas(), {}, W, H, q.lists);
    for (const auto &list : q.lists)
        EXPECT_TRUE(list.isEmpty());
}

class TitleGlyphQuadsDrawn : public TitleTest
{
};

// A real title at rest: every fill quad sits at its glyph box on whole pixels, inside the area
// the whole-title picture covers, and samples exactly its own image of the raster.
TEST_F(TitleGlyphQuadsDrawn, RealTitleAtRestMatchesTheWholePicture)
{
    TextStyle s;
    parseTextStyle({{"str", "Hello quads"}, {"font", TitleTest::family}, {"x", 30}, {"y", 60}, {"outline", 2}}, s);
    const TitleAtlas a = renderTitleAtlas(s, W, H);
    const TitleImage whole = renderTitleImage(s, W, H);
    ASSERT_FALSE(a.raster.isNull());
    ASSERT_FALSE(whole.image.isNull());
    Quads q;
    emitTitleGlyphQuads(s, a, computeGlyphAnimStates(s.anim, a, s), W, H, q.lists);
    EXPECT_EQ(q.lists[2].size(), 10);
    EXPECT_EQ(q.lists[1].size(), 10);
    EXPECT_TRUE(q.lists[0].isEmpty());
    const QRectF picture = whole.rect.translated(std::floor(0.3 * W + 0.5), std::floor(0.6 * H + 0.5));
    for (const TitleGlyphQuad &quad : q.lists[2]) {
        const TitleGlyph &g = a.glyphs[quad.glyph];
        const QPointF tl = pixel(quad, 0), br = pixel(quad, 3);
        EXPECT_NEAR(tl.x(), std::round(tl.x()), 1e-3);
        EXPECT_NEAR(tl.y(), std::round(tl.y()), 1e-3);
        EXPECT_NEAR(br.x() - tl.x(), g.box.width(), 1e-3);
        EXPECT_NEAR(br.y() - tl.y(), g.box.height(), 1e-3);
        EXPECT_TRUE(picture.adjusted(-3, -3, 3, 3).contains(QRectF(tl, br))) << quad.glyph;
        EXPECT_NEAR(quad.uLeft * a.raster.width(), g.fill.left(), 1e-3);
        EXPECT_NEAR(quad.uRight * a.raster.width(), g.fill.left() + g.fill.width(), 1e-3);
        EXPECT_NEAR(quad.vTop * a.raster.height(), g.fill.top(), 1e-3);
        EXPECT_NEAR(quad.vBottom * a.raster.height(), g.fill.top() + g.fill.height(), 1e-3);
    }
}

TEST_F(TitleGlyphQuadsDrawn, AnimatedTitleEmitsOnlyVisibleGlyphs)
{
    TextStyle s;
    parseTextStyle({{"str", "abcd"}, {"font", TitleTest::family}}, s);
    const TitleAtlas a = renderTitleAtlas(s, W, H);
    ASSERT_EQ(a.glyphs.size(), 4);
    const QList<GlyphAnimState> states = computeGlyphAnimStates(presetAnimatorAt("Typewriter", 1.25), a, s);
    Quads q;
    emitTitleGlyphQuads(s, a, states, W, H, q.lists);
    ASSERT_EQ(q.lists[2].size(), 2);
    EXPECT_EQ(q.lists[2][0].glyph, 0);
    EXPECT_EQ(q.lists[2][1].glyph, 1);
}

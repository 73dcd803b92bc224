#include "text/titlepop.h"

#include "text/titleglyphstates.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// Two words on one line, "ab cd": glyphs 20 px wide on the baseline 0, cells 40 px tall; the
// second word is run 1.
TitleAtlas twoWords()
{
    TitleAtlas a;
    a.canvasW = 640;
    a.canvasH = 360;
    a.raster = QImage(8, 8, QImage::Format_RGBA8888);
    const char *texts[] = {"a", "b", " ", "c", "d"};
    for (int i = 0; i < 5; ++i) {
        TitleGlyph g;
        g.text = QString::fromLatin1(texts[i]);
        g.cell = QRectF(-50 + 20 * i, -30, 20, 40);
        g.box = g.cell.adjusted(-2, -2, 2, 2);
        g.baseline = 0;
        g.blank = i == 2;
        g.runIndex = i >= 3 ? 1 : -1;
        if (!g.blank)
            g.fill = QRect(0, 0, 4, 4);
        a.glyphs.append(g);
    }
    return a;
}

TextStyle pop(int run, double p, double exit = 0.0)
{
    TextStyle s;
    s.popOn = true;
    s.popRun = run;
    s.popP = p;
    s.exit = exit;
    return s;
}

double anchorX(const TitleGlyph &g)
{
    return g.cell.left() + g.cell.width() / 2.0;
}

} // namespace

TEST(TitlePop, WithoutARunningPopOrExitEveryGlyphStaysInPlace)
{
    const TitleAtlas a = twoWords();
    const struct {
        int run;
        double p;
    } cases[] = {{-1, 0.0}, {-1, 0.5}, {1, 1.0}, {1, 7.0}, {5, 0.2}};
    for (const auto &c : cases) {
        const QList<GlyphAnimState> states = popGlyphStates(pop(c.run, c.p), a);
        ASSERT_EQ(states.size(), a.glyphs.size());
        for (const GlyphAnimState &s : states)
            EXPECT_EQ(s, GlyphAnimState()) << "run " << c.run << " p " << c.p;
    }
}

TEST(TitlePop, ThePoppingRunGrowsFromItsCentreAndFadesIn)
{
    const TitleAtlas a = twoWords();
    // Run 1 covers x 10..50, y -30..10: its centre is (30, -10).
    const struct {
        double p;
        double grow;
        double opacity;
    } cases[] = {{0.0, 1.6, 0.0},
                 {0.2, 1.0 + 0.6 * (1 - 0.104), 50.0},
                 {0.4, 1.0 + 0.6 * (1 - 0.352), 100.0},
                 {0.5, 1.3, 100.0}};
    for (const auto &c : cases) {
        const QList<GlyphAnimState> states = popGlyphStates(pop(1, c.p), a);
        for (int i = 0; i < a.glyphs.size(); ++i) {
            const GlyphAnimState &s = states[i];
            if (a.glyphs[i].runIndex != 1) {
                EXPECT_EQ(s, GlyphAnimState()) << i;
                continue;
            }
            const double ax = anchorX(a.glyphs[i]);
            EXPECT_NEAR(s.x, (30 + (ax - 30) * c.grow) - ax, 1e-9) << "p " << c.p;
            EXPECT_NEAR(s.y, (-10 + 10 * c.grow) - 0, 1e-9);
            EXPECT_NEAR(s.scaleX, c.grow * 100, 1e-9);
            EXPECT_NEAR(s.scaleY, c.grow * 100, 1e-9);
            EXPECT_NEAR(s.opacity, c.opacity, 1e-9);
            EXPECT_EQ(s.rotation, 0.0);
        }
    }
}

TEST(TitlePop, TheExitGathersEveryGlyphTowardsTheCentreAndFadesIt)
{
    const TitleAtlas a = twoWords();
    // All non-blank cells: x -50..50, y -30..10, centre (0, -10).
    for (const double exit : {0.5, 1.0}) {
        const double e = (3 - 2 * exit) * exit * exit;
        const double k = 1 - 0.33 * e;
        const QList<GlyphAnimState> states = popGlyphStates(pop(-1, 1.0, exit), a);
        for (int i = 0; i < a.glyphs.size(); ++i) {
            const double ax = anchorX(a.glyphs[i]);
            EXPECT_NEAR(states[i].x, ax * k - ax, 1e-9);
            EXPECT_NEAR(states[i].y, -10 + 10 * k, 1e-9);
            EXPECT_NEAR(states[i].scaleX, k * 100, 1e-9);
            EXPECT_NEAR(states[i].opacity, (1 - e) * 100, 1e-9);
        }
    }
    // At the end of the exit every glyph is invisible at two thirds of its size.
    for (const GlyphAnimState &s : popGlyphStates(pop(-1, 1.0, 1.0), a)) {
        EXPECT_NEAR(s.scaleX, 67.0, 1e-9);
        EXPECT_EQ(s.opacity, 0.0);
    }
}

TEST(TitlePop, PopAndExitTogetherMultiply)
{
    const TitleAtlas a = twoWords();
    const QList<GlyphAnimState> states = popGlyphStates(pop(1, 0.0, 1.0), a);
    // The run starts at 1.6 and the exit takes it to 0.67 of that, invisible either way.
    EXPECT_NEAR(states[3].scaleX, 160 * 0.67, 1e-9);
    EXPECT_EQ(states[3].opacity, 0.0);
    EXPECT_NEAR(states[0].scaleX, 67.0, 1e-9);
}

TEST(TitleGlyphStates, TheChainWinsOverThePopWhichWinsOverTheAnimator)
{
    const TitleAtlas a = twoWords();
    TextStyle s = pop(1, 0.0);
    s.anim.enabled = true;
    EXPECT_EQ(titleGlyphStatesFor(s, a), popGlyphStates(s, a));
    s.chainOn = true;
    s.chainVis = 0;
    const QList<GlyphAnimState> chained = titleGlyphStatesFor(s, a);
    ASSERT_EQ(chained.size(), a.glyphs.size());
    EXPECT_NE(chained, popGlyphStates(s, a));

    // Nothing on: the stored states come back unchanged, even shorter than the glyph list.
    TextStyle still;
    GlyphAnimState moved;
    moved.x = 4;
    still.glyphStates = {moved};
    EXPECT_EQ(titleGlyphStatesFor(still, a), still.glyphStates);
}

TEST(TitlePop, AnEmptyAtlasGivesNoStates)
{
    EXPECT_TRUE(popGlyphStates(pop(0, 0.0, 1.0), TitleAtlas()).isEmpty());
}

#include "text/titlechain.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

constexpr int W = 1920;
constexpr int H = 1080;

// One word per line: line l has `letters[l]` glyphs 30 px wide on its baseline, cells 60 px tall,
// inked boxes 2 px outside the cells.
TitleAtlas lines(const QList<int> &letters)
{
    TitleAtlas a;
    a.canvasW = W;
    a.canvasH = H;
    a.raster = QImage(8, 8, QImage::Format_RGBA8888);
    for (int l = 0; l < letters.size(); ++l) {
        const double baseline = 70.0 * l;
        for (int i = 0; i < letters[l]; ++i) {
            TitleGlyph g;
            g.text = QStringLiteral("x");
            g.cell = QRectF(-15.0 * letters[l] + 30 * i, baseline - 45, 30, 60);
            g.box = g.cell.adjusted(-2, -2, 2, 2);
            g.fill = QRect(0, 0, 4, 4);
            g.baseline = baseline;
            g.lineIndex = l;
            a.glyphs.append(g);
        }
    }
    return a;
}

TextStyle chain(int k, int vis, double p = 1.0, double z = 0.0, int seed = 0)
{
    TextStyle s;
    s.chainOn = true;
    s.chainK = k;
    s.chainVis = vis;
    s.chainP = p;
    s.chainZ = z;
    s.chainSeed = seed;
    return s;
}

// Where the glyph quads put a glyph's anchor for its state (title not rotated).
QPointF placedAnchor(const TextStyle &s, const TitleGlyph &g, const GlyphAnimState &st)
{
    const double ax = std::floor(s.x / 100.0 * W + 0.5);
    const double ay = std::floor(s.y / 100.0 * H + 0.5);
    return {ax + g.cell.left() + g.cell.width() / 2.0 + st.x, ay + g.baseline + st.y};
}

// The bounds of points (a QRectF union skips empty rectangles).
struct Bounds {
    double left = 1e300, top = 1e300, right = -1e300, bottom = -1e300;
    void add(const QPointF &p)
    {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    QPointF centre() const { return {(left + right) / 2, (top + bottom) / 2}; }
};

double folded(double deg)
{
    double a = std::fmod(deg, 360.0);
    if (a > 180)
        a -= 360;
    if (a < -180)
        a += 360;
    return a;
}

} // namespace

TEST(TitleChainTurns, ASeedAlwaysGivesTheSameChain)
{
    // Worked out by hand from the hash for these seeds.
    const struct {
        int seed;
        QList<int> turns;
    } cases[] = {
        {0, {0, 0, -90, 0, 0, -90, -90, -90}},   {1, {0, 0, 0, -90, 0, 0, -90, -90}},
        {2, {0, -90, -90, -90, -90, 0, 90, 90}}, {7, {0, -90, 0, 90, 90, 0, 90, 0}},
        {-5, {0, 90, 0, -90, -90, 0, 90, 90}},   {123456, {0, 90, 0, 90, 90, 90, 0, -90}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(chainTurns(c.seed, 8), c.turns) << "seed " << c.seed;
        EXPECT_EQ(chainTurns(c.seed, 3), c.turns.mid(0, 3));
    }
    EXPECT_TRUE(chainTurns(3, 0).isEmpty());
    EXPECT_TRUE(chainTurns(3, -4).isEmpty());
    EXPECT_EQ(chainTurns(3, 1), QList<int>{0});
}

TEST(TitleChainTurns, NeighboursNeverDifferByMoreThanAQuarterTurn)
{
    int changes = 0;
    for (int seed = 1; seed <= 300; ++seed) {
        const QList<int> t = chainTurns(seed, 12);
        ASSERT_EQ(t.size(), 12);
        EXPECT_EQ(t[0], 0);
        for (int i = 1; i < t.size(); ++i) {
            EXPECT_TRUE(t[i] == 0 || t[i] == 90 || t[i] == -90);
            EXPECT_LE(std::abs(t[i] - t[i - 1]), 90) << "seed " << seed;
            changes += t[i] != t[i - 1];
        }
    }
    EXPECT_GT(changes, 300);
}

TEST(TitleChainLayout, LinksWithTheSameTurnStackUnderEachOtherLeftAligned)
{
    const QList<QPointF> pos = chainWordPositions({QSizeF(400, 100), QSizeF(200, 60)}, {0, 0});
    ASSERT_EQ(pos.size(), 2);
    // Gap 4 % of the smaller height: 2.4 px; left edges both at -200.
    EXPECT_NEAR(pos[1].y() - 30 - (pos[0].y() + 50), 2.4, 1e-9);
    EXPECT_NEAR(pos[1].x() - 100, -200, 1e-9);

    // The lists are cut to the shorter one.
    EXPECT_EQ(chainWordPositions({QSizeF(1, 1), QSizeF(1, 1), QSizeF(1, 1)}, {0, 0}).size(), 2);
    EXPECT_TRUE(chainWordPositions({}, {0}).isEmpty());
}

TEST(TitleChainLayout, ATurnGoesRoundTheCornerToItsSide)
{
    // From level, a link turned clockwise reads downwards and goes on at the left of the first;
    // turned anticlockwise it reads upwards at the right. Both hang from the first's top edge.
    const QList<QPointF> right = chainWordPositions({QSizeF(400, 100), QSizeF(300, 80)}, {0, -90});
    const QList<QPointF> left = chainWordPositions({QSizeF(400, 100), QSizeF(300, 80)}, {0, 90});
    const double gap = 0.04 * 80;
    EXPECT_NEAR(right[1].x(), 200 + gap + 40, 1e-9);
    EXPECT_NEAR(right[1].y(), 150 - 50, 1e-9);
    EXPECT_NEAR(left[1].x(), -(200 + gap + 40), 1e-9);
    EXPECT_NEAR(left[1].y(), 150 - 50, 1e-9);
}

TEST(TitleChainLayout, NoLinkLiesOnAnotherAfterThePush)
{
    int clashes = 0;
    for (int seed = 1; seed <= 300; ++seed) {
        QList<QSizeF> sizes;
        for (int i = 0; i < 12; ++i) {
            const int k = (seed * 977 + i * 131) % 7;
            sizes.append(k == 0 ? QSizeF(380, 760) : QSizeF(1600, 60 * k + 300));
        }
        const QList<int> turns = chainTurns(seed, 12);
        const QList<QPointF> pos = chainWordPositions(sizes, turns);
        ASSERT_EQ(pos.size(), 12);
        QList<QRectF> boxes;
        for (int i = 0; i < 12; ++i) {
            const QSizeF s = turns[i] ? sizes[i].transposed() : sizes[i];
            boxes.append(
                QRectF(pos[i] - QPointF(s.width() / 2, s.height() / 2), s).adjusted(1, 1, -1, -1));
        }
        for (int i = 0; i < 12; ++i)
            for (int j = 0; j < i; ++j)
                clashes += boxes[i].intersects(boxes[j]);
    }
    EXPECT_EQ(clashes, 0);
}

TEST(TitleChainStates, RevealShowsLinesBeforeVisAndTypesVisOn)
{
    const TitleAtlas a = lines({5, 4, 5, 3});
    const struct {
        int vis;
        double r;
        QList<double> line2; // opacities of line 2's glyphs
        double before;
        double after;
    } cases[] = {
        {-1, 1.0, {0, 0, 0, 0, 0}, 0, 0},
        {2, 0.4, {100, 100, 60, 0, 0}, 100, 0},
        {2, 0.0, {0, 0, 0, 0, 0}, 100, 0},
        {2, 0.77, {100, 100, 100, 100, 100}, 100, 0},
        {5, 0.0, {100, 100, 100, 100, 100}, 100, 100},
    };
    for (const auto &c : cases) {
        TextStyle s = chain(0, c.vis);
        s.chainR = c.r;
        const QList<GlyphAnimState> st = chainGlyphStates(s, a);
        ASSERT_EQ(st.size(), a.glyphs.size());
        int n2 = 0;
        for (int i = 0; i < a.glyphs.size(); ++i) {
            const int l = a.glyphs[i].lineIndex;
            if (l < 2)
                EXPECT_NEAR(st[i].opacity, c.before, 1e-9) << "vis " << c.vis;
            else if (l > 2)
                EXPECT_NEAR(st[i].opacity, c.after, 1e-9) << "vis " << c.vis;
            else
                EXPECT_NEAR(st[i].opacity, c.line2[n2++], 1e-9) << "vis " << c.vis << " r " << c.r;
        }
    }
}

TEST(TitleChainStates, TheCameraLineReadsLevelAndStandsInTheCanvasCentre)
{
    const TitleAtlas a = lines({5, 4, 6, 3});
    // Seeds whose chains turn, wherever the title's anchor is.
    for (const int seed : {2, 7, 123456}) {
        const QList<int> turns = chainTurns(seed, 4);
        for (const int k : {0, 1, 2, 3}) {
            TextStyle s = chain(k, 3, 1.0, 0.0, seed);
            s.x = 30;
            s.y = 80;
            const QList<GlyphAnimState> st = chainGlyphStates(s, a);
            Bounds line;
            for (int i = 0; i < a.glyphs.size(); ++i) {
                if (a.glyphs[i].lineIndex != k)
                    continue;
                EXPECT_NEAR(folded(st[i].rotation), 0.0, 1e-9) << "seed " << seed << " k " << k;
                line.add(placedAnchor(s, a.glyphs[i], st[i]));
            }
            // The anchors sit on the baseline: the line's middle is level with the box's centre
            // less the baseline's depth (15 px at this zoom).
            const double zoom = st[0].scaleX / 100.0;
            EXPECT_NEAR(line.centre().x(), 960, 1e-4) << "seed " << seed << " k " << k;
            EXPECT_NEAR(line.centre().y(), 540 + 15 * zoom, 1e-4) << "seed " << seed << " k " << k;
            EXPECT_NEAR(line.bottom - line.top, 0, 1e-4);
            EXPECT_GT(line.right - line.left, 50);
            // Every glyph turns by its line's turn plus the camera's.
            for (int i = 0; i < a.glyphs.size(); ++i)
                EXPECT_NEAR(st[i].rotation, turns[a.glyphs[i].lineIndex] - turns[k], 1e-9);
        }
    }
}

TEST(TitleChainStates, TheCameraRestsOnTheFirstOrLastLineOutsideTheChain)
{
    const TitleAtlas a = lines({5, 4, 6});
    EXPECT_EQ(chainGlyphStates(chain(99, 2, 1.0, 0.0, 2), a),
              chainGlyphStates(chain(2, 2, 1.0, 0.0, 2), a));
    EXPECT_EQ(chainGlyphStates(chain(-3, 2, 0.5, 0.0, 2), a),
              chainGlyphStates(chain(0, 2, 1.0, 0.0, 2), a));
}

TEST(TitleChainStates, InMidMoveTheCameraPullsBack)
{
    const TitleAtlas a = lines({5, 5});
    const double z0 = chainGlyphStates(chain(0, 1), a)[0].scaleX;
    const double z1 = chainGlyphStates(chain(1, 1), a)[0].scaleX;
    const double mid = chainGlyphStates(chain(1, 1, 0.5), a)[0].scaleX;
    // Equal lines share a zoom; half-way it is 0.8 of that.
    EXPECT_NEAR(z0, z1, 1e-9);
    EXPECT_NEAR(mid, 0.8 * z1, 1e-9);
    EXPECT_EQ(chainGlyphStates(chain(1, 1, 0.0), a), chainGlyphStates(chain(0, 1), a));
}

TEST(TitleChainStates, TheOverviewShowsTheWholeChainLevelAndNeverCloser)
{
    const TitleAtlas a = lines({5, 4, 6, 3, 7});
    for (const int seed : {2, 7}) {
        const QList<GlyphAnimState> near = chainGlyphStates(chain(4, 4, 1.0, 0.0, seed), a);
        TextStyle whole = chain(4, 4, 1.0, 1.0, seed);
        const QList<GlyphAnimState> st = chainGlyphStates(whole, a);
        const QList<int> turns = chainTurns(seed, 5);
        EXPECT_LE(st[0].scaleX, near[0].scaleX + 1e-9);
        Bounds all;
        for (int i = 0; i < a.glyphs.size(); ++i) {
            EXPECT_NEAR(st[i].rotation, turns[a.glyphs[i].lineIndex], 1e-9);
            all.add(placedAnchor(whole, a.glyphs[i], st[i]));
        }
        EXPECT_GE(all.left, 0);
        EXPECT_LE(all.right, W);
        EXPECT_GE(all.top, 0);
        EXPECT_LE(all.bottom, H);
        EXPECT_GT(all.right - all.left, 100);
    }
}

TEST(TitleChainStates, NoCanvasOrNoGlyphsLeavesEveryStateNeutral)
{
    TitleAtlas a = lines({3});
    a.canvasW = 0;
    for (const GlyphAnimState &s : chainGlyphStates(chain(0, 0), a))
        EXPECT_EQ(s, GlyphAnimState());
    EXPECT_TRUE(chainGlyphStates(chain(0, 0), TitleAtlas()).isEmpty());
}

TEST(TitleChainLayout, AVeryLongChainIsLaidOutInBoundedTime)
{
    // Thousands of lines: each is pushed clear of the 256 before it, so the layout stays linear.
    QList<QSizeF> sizes(20000, QSizeF(300, 60));
    const QList<int> turns = chainTurns(7, int(sizes.size()));
    const QList<QPointF> pos = chainWordPositions(sizes, turns);
    ASSERT_EQ(pos.size(), sizes.size());
    for (const QPointF &p : pos)
        ASSERT_TRUE(std::isfinite(p.x()) && std::isfinite(p.y()));
}

#include "outputs/sliceconfig.h"
#include "outputs/slicegeometry.h"
#include "outputs/slicemask.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

SliceConfig outputRect(float ox, float oy, float ow, float oh)
{
    SliceConfig s;
    s.sw = s.sh = 100;
    s.ox = ox;
    s.oy = oy;
    s.ow = ow;
    s.oh = oh;
    return s;
}

// Back-buffer pixel of a clip position.
QPointF pixelOf(const std::array<float, 4> &pos, double targetW, double targetH)
{
    const QPointF c = clipPoint(pos);
    return {(c.x() + 1) / 2 * targetW, (1 - c.y()) / 2 * targetH};
}

SliceConfig identityMesh(int cols, int rows, bool smooth)
{
    SliceConfig s = outputRect(0, 0, 1920, 1080);
    s.meshOn = true;
    s.meshC = cols;
    s.meshR = rows;
    s.meshSmooth = smooth;
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < cols; ++i) {
            s.meshPts.push_back(float(i) / float(cols - 1));
            s.meshPts.push_back(float(j) / float(rows - 1));
        }
    }
    return s;
}

struct UvCase {
    const char *name;
    bool mh = false, mv = false;
    float inRot = 0, outRot = 0;
    std::array<float, 4> u, v;
};

CornerUvs unitCorners()
{
    return {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}};
}

TEST(SliceGeometry, PlainSliceMapsItsSourceRectangleOntoTheOutputRectangle)
{
    const SliceConfig s = outputRect(100, 50, 800, 400);
    const UvRect uv{0.25f, 0.1f, 0.75f, 0.6f};
    const OutputQuad q = sliceCornerPinQuad(s, 1.0f, 1920, 1080, {0, 1, 0, 1}, {0, 0, 1, 1}, uv);
    const QPointF expectedPx[4] = {{100, 50}, {900, 50}, {100, 450}, {900, 450}};
    const std::array<float, 2> expectedUv[4] = {
        {0.25f, 0.1f}, {0.75f, 0.1f}, {0.25f, 0.6f}, {0.75f, 0.6f}};
    const std::array<float, 2> expectedSuv[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int k = 0; k < 4; ++k) {
        const QPointF p = pixelOf(q[k].pos, 1920, 1080);
        EXPECT_NEAR(p.x(), expectedPx[k].x(), 1e-3) << k;
        EXPECT_NEAR(p.y(), expectedPx[k].y(), 1e-3) << k;
        EXPECT_FLOAT_EQ(q[k].pos[3], 1.0f);
        EXPECT_EQ(q[k].uv, expectedUv[k]) << k;
        EXPECT_EQ(q[k].suv, expectedSuv[k]) << k;
    }
}

TEST(SliceGeometry, ScaleTakesDesignPixelsToBackBufferPixels)
{
    const SliceConfig s = outputRect(960, 540, 960, 540);
    const OutputQuad q = sliceCornerPinQuad(s, 0.5f, 960, 540, {0, 1, 0, 1}, {0, 0, 1, 1}, {});
    EXPECT_NEAR(pixelOf(q[0].pos, 960, 540).x(), 480, 1e-3);
    EXPECT_NEAR(pixelOf(q[3].pos, 960, 540).y(), 540, 1e-3);
}

TEST(SliceGeometry, QuarterTurnsPermuteCornersAndWrap)
{
    const CornerUvs c = unitCorners();
    // One quarter turn puts the old bottom-left at the top-left.
    const CornerUvs one{{{0, 1}, {0, 0}, {1, 1}, {1, 0}}};
    const CornerUvs two{{{1, 1}, {0, 1}, {1, 0}, {0, 0}}};
    const CornerUvs three{{{1, 0}, {1, 1}, {0, 0}, {0, 1}}};
    const struct {
        int n;
        CornerUvs expected;
    } cases[] = {{0, c},      {1, one},  {2, two},    {3, three}, {4, c},
                 {-1, three}, {-2, two}, {-5, three}, {9, one}};
    for (const auto &k : cases)
        EXPECT_EQ(quarterTurnCorners(k.n, c), k.expected) << k.n;
    EXPECT_EQ(quarterTurnCorners(1, quarterTurnCorners(1, c)), two);
}

TEST(SliceGeometry, MirroringAndRotationsGiveTheCornerCoordinates)
{
    const UvCase cases[] = {
        {"plain", false, false, 0, 0, {0, 1, 0, 1}, {0, 0, 1, 1}},
        {"mirror h", true, false, 0, 0, {1, 0, 1, 0}, {0, 0, 1, 1}},
        {"mirror v", false, true, 0, 0, {0, 1, 0, 1}, {1, 1, 0, 0}},
        {"out 90", false, false, 0, 90, {0, 0, 1, 1}, {1, 0, 1, 0}},
        {"out -90 as 270", false, false, 0, -90, {1, 1, 0, 0}, {0, 1, 0, 1}},
        {"out 270", false, false, 0, 270, {1, 1, 0, 0}, {0, 1, 0, 1}},
        {"out 44 stays", false, false, 0, 44, {0, 1, 0, 1}, {0, 0, 1, 1}},
        {"out 46 turns", false, false, 0, 46, {0, 0, 1, 1}, {1, 0, 1, 0}},
        {"out 100 acts as 90", false, false, 0, 100, {0, 0, 1, 1}, {1, 0, 1, 0}},
        {"out 360", false, false, 0, 360, {0, 1, 0, 1}, {0, 0, 1, 1}},
        {"out -360", false, false, 0, -360, {0, 1, 0, 1}, {0, 0, 1, 1}},
        {"in 90 as out 90", false, false, 90, 0, {0, 0, 1, 1}, {1, 0, 1, 0}},
        {"in 90.05 is a quarter turn", false, false, 90.05f, 0, {0, 0, 1, 1}, {1, 0, 1, 0}},
        {"in 90 and out 90 half turn", false, false, 90, 90, {1, 0, 1, 0}, {1, 1, 0, 0}},
        // The mirrored corners are turned, not reset.
        {"mirror h then out 90", true, false, 0, 90, {1, 1, 0, 0}, {1, 0, 1, 0}},
        {"non-finite rotation ignored",
         false,
         false,
         float(nan),
         float(nan),
         {0, 1, 0, 1},
         {0, 0, 1, 1}},
        {"huge rotation", false, false, 0, 9e30f, {0, 1, 0, 1}, {0, 0, 1, 1}},
    };
    setCurrentSourceSize(1920, 1080);
    for (const UvCase &c : cases) {
        SliceConfig s;
        s.mh = c.mh;
        s.mv = c.mv;
        s.inRot = c.inRot;
        s.outRot = c.outRot;
        const CornerUvs uvs = sourceCornerUvs(s, UvRect{});
        for (int k = 0; k < 4; ++k) {
            EXPECT_FLOAT_EQ(uvs[k][0], c.u[k]) << c.name << " corner " << k;
            EXPECT_FLOAT_EQ(uvs[k][1], c.v[k]) << c.name << " corner " << k;
        }
    }
}

TEST(SliceGeometry, FreeInputRotationTurnsInPicturePixels)
{
    SliceConfig s;
    s.inRot = 30;
    const UvRect rect{0.2f, 0.2f, 0.6f, 0.4f};
    setCurrentSourceSize(0, 0);
    const CornerUvs still = sourceCornerUvs(s, rect);
    EXPECT_EQ(still, (CornerUvs{{{0.2f, 0.2f}, {0.6f, 0.2f}, {0.2f, 0.4f}, {0.6f, 0.4f}}}));

    setCurrentSourceSize(1000, 500);
    const CornerUvs turned = sourceCornerUvs(s, rect);
    // Top-left corner: 200 px left of and 50 px above the centre (0.4, 0.3), turned 30 degrees.
    const double t = 30 * M_PI / 180;
    const double du = -200, dv = -50;
    EXPECT_NEAR(turned[0][0], 0.4 + (du * std::cos(t) - dv * std::sin(t)) / 1000, 1e-6);
    EXPECT_NEAR(turned[0][1], 0.3 + (du * std::sin(t) + dv * std::cos(t)) / 500, 1e-6);
    // The turned region keeps its shape in pixels: the diagonal stays as long.
    const double diag =
        std::hypot((turned[3][0] - turned[0][0]) * 1000, (turned[3][1] - turned[0][1]) * 500);
    EXPECT_NEAR(diag, std::hypot(400, 100), 1e-3);
    setCurrentSourceSize(0, 0);
}

TEST(SliceGeometry, CornerPinSendsTheUnitSquareToThePinnedCorners)
{
    SliceConfig s = outputRect(100, 200, 800, 600);
    s.wx[0] = 40; // top-left
    s.wy[0] = 30;
    s.wx[1] = -80; // top-right
    s.wy[1] = 10;
    s.wx[2] = 20; // bottom-right
    s.wy[2] = -60;
    s.wx[3] = -10; // bottom-left
    s.wy[3] = 5;
    const CornerPinMap m = cornerPinTransform(s, 1.0f);
    EXPECT_NE(m.g, 0.0);
    const struct {
        double u, v, x, y;
    } corners[] = {{0, 0, 140, 230}, {1, 0, 820, 210}, {1, 1, 920, 740}, {0, 1, 90, 805}};
    for (const auto &c : corners) {
        const QPointF p = pixelOf(projectToClip(m, c.u, c.v, 1920, 1080), 1920, 1080);
        EXPECT_NEAR(p.x(), c.x, 1e-3) << c.u << "," << c.v;
        EXPECT_NEAR(p.y(), c.y, 1e-3) << c.u << "," << c.v;
    }
    // Straight lines stay straight: the quad's centre lies on both diagonals' intersection.
    const QPointF centre = pixelOf(projectToClip(m, 0.5, 0.5, 1920, 1080), 1920, 1080);
    const double cross1 = (820 - 90) * (centre.y() - 805) - (210 - 805) * (centre.x() - 90);
    const double cross2 = (920 - 140) * (centre.y() - 230) - (740 - 230) * (centre.x() - 140);
    EXPECT_NEAR(cross1, 0, 0.5);
    EXPECT_NEAR(cross2, 0, 0.5);
}

TEST(SliceGeometry, DegenerateCornerPinsStayFiniteAndDrawable)
{
    // A parallelogram: the offsets cancel, so the map is affine with g = h = 0 exactly.
    SliceConfig para = outputRect(0, 0, 400, 300);
    para.wx[0] = para.wx[1] = 50;
    para.wx[2] = para.wx[3] = -50;
    const CornerPinMap affine = cornerPinTransform(para, 1.0f);
    EXPECT_EQ(affine.g, 0.0);
    EXPECT_EQ(affine.h, 0.0);

    // Every corner on one point: zero denominator, g = h = 0.
    const CornerPinMap point = cornerPinFromCorners({5, 5, 5, 5}, {7, 7, 7, 7}, 0, 0);
    EXPECT_TRUE(cornerPinIsFinite(point));
    const CornerPinMap line = cornerPinFromCorners({0, 10, 20, 30}, {0, 0, 0, 0}, 0, 0);
    EXPECT_TRUE(cornerPinIsFinite(line));
    EXPECT_EQ(line.g, 0.0);
    EXPECT_EQ(line.h, 0.0);

    // A bow tie (top corners swapped): w is held at 1e-4 or above everywhere.
    const CornerPinMap bowTie = cornerPinFromCorners({100, 0, 100, 0}, {0, 0, 100, 100}, 0, 0);
    EXPECT_TRUE(cornerPinIsFinite(bowTie));
    for (double u = 0; u <= 1.0; u += 0.125) {
        for (double v = 0; v <= 1.0; v += 0.125) {
            const std::array<float, 4> p = projectToClip(bowTie, u, v, 1920, 1080);
            EXPECT_GE(p[3], 1e-4f);
            EXPECT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]));
        }
    }
    CornerPinMap folded;
    folded.g = -2;
    EXPECT_FLOAT_EQ(projectToClip(folded, 1, 0, 1920, 1080)[3], 1e-4f);

    // Not-a-number offsets give a map that the drawers refuse.
    SliceConfig bad = outputRect(0, 0, 400, 300);
    bad.wx[2] = float(nan);
    EXPECT_FALSE(cornerPinIsFinite(cornerPinTransform(bad, 1.0f)));
    // A zero target size is read as 1920 x 1080 rather than dividing by zero.
    const std::array<float, 4> p = projectToClip(CornerPinMap{}, 1, 1, 0, 0);
    EXPECT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]));
}

TEST(SliceGeometry, MeshValidityFallsBackToTheCornerPin)
{
    const SliceConfig good = identityMesh(3, 3, false);
    EXPECT_TRUE(meshIsValid(good));
    SliceConfig off = good;
    off.meshOn = false;
    SliceConfig oneColumn = identityMesh(2, 3, false);
    oneColumn.meshC = 1;
    SliceConfig short1 = good;
    short1.meshPts.pop_back();
    SliceConfig withNan = good;
    withNan.meshPts[4] = float(nan);
    SliceConfig hugeCount = good;
    hugeCount.meshC = 1 << 30;
    hugeCount.meshR = 1 << 30;
    for (const SliceConfig *s : {&off, &oneColumn, &short1, &withNan, &hugeCount}) {
        EXPECT_FALSE(meshIsValid(*s));
        std::vector<OutputVertex> grid, out;
        EXPECT_FALSE(buildMeshTriangles(*s, 1, 1920, 1080, {}, {}, grid, out));
        EXPECT_TRUE(out.empty());
    }
}

TEST(SliceGeometry, MeshWarpPointFollowsTheMesh)
{
    const SliceConfig flat = identityMesh(4, 3, false);
    for (const QPointF p : {QPointF(0, 0), QPointF(0.3, 0.7), QPointF(1, 1), QPointF(0.99, 0.01)}) {
        const QPointF w = meshWarpPoint(flat, p.x(), p.y());
        EXPECT_NEAR(w.x(), p.x(), 1e-6);
        EXPECT_NEAR(w.y(), p.y(), 1e-6);
    }
    const struct {
        const char *name;
        SliceConfig slice;
        double u, v, x, y;
    } cases[] = {
        // A border cell's outer tangent is half a cell.
        {"3x3 smooth", identityMesh(3, 3, true), 0.25, 0.5, 0.21875, 0.5},
        // Hermite weights at t = 0.25 with both tangents 0.5: 0.140625 x 0.5 + 0.15625
        // - 0.046875 x 0.5.
        {"2x2 smooth", identityMesh(2, 2, true), 0.25, 0, 0.203125, 0},
        {"overshoot added back", identityMesh(3, 3, true), 1.2, 0.5, 1.2, 0.5},
        {"overshoot below", identityMesh(3, 3, false), -0.5, 0.25, -0.5, 0.25},
        {"not a number counts as 0", identityMesh(3, 3, false), nan, 0.5, 0, 0.5},
    };
    for (const auto &c : cases) {
        const QPointF w = meshWarpPoint(c.slice, c.u, c.v);
        EXPECT_NEAR(w.x(), c.x, 1e-9) << c.name;
        EXPECT_NEAR(w.y(), c.y, 1e-9) << c.name;
    }

    // A stored horizontal tangent replaces the neighbour difference: 0.140625 x 1 + 0.15625
    // - 0.046875 x 0.5.
    SliceConfig handle = identityMesh(2, 2, true);
    handle.meshTans[0] = {1, 0, 0, 0};
    EXPECT_NEAR(meshWarpPoint(handle, 0.25, 0).x(), 0.2734375, 1e-9);

    // Moving one point of a bilinear mesh moves the points of its cell proportionally.
    SliceConfig moved = identityMesh(2, 2, false);
    moved.meshPts[6] = 1.2f; // bottom-right x
    EXPECT_NEAR(meshWarpPoint(moved, 0.5, 0.5).x(), 0.55, 1e-6);
}

TEST(SliceGeometry, MeshTessellation)
{
    const struct {
        int points, segments;
    } cases[] = {{2, 12}, {3, 24}, {5, 48}, {9, 48}, {17, 48}, {25, 48}, {33, 64}, {1001, 256}};
    for (const auto &c : cases)
        EXPECT_EQ(meshSegments(c.points), c.segments) << c.points;

    std::vector<OutputVertex> grid, out;
    ASSERT_TRUE(buildMeshTriangles(identityMesh(2, 2, true), 1, 1920, 1080, {}, {}, grid, out));
    EXPECT_EQ(out.size(), size_t(12 * 12 * 6));
    ASSERT_TRUE(buildMeshTriangles(identityMesh(33, 2, false), 1, 1920, 1080, {}, {}, grid, out));
    EXPECT_EQ(out.size(), size_t(64 * 12 * 6));

    // An identity mesh lies exactly on the corner pin, its slice coordinates run 0..1 and its
    // texture coordinates follow the (mirrored) corners.
    SliceConfig s = identityMesh(3, 3, true);
    s.ox = 100;
    s.ow = 800;
    s.oh = 400;
    s.mh = true;
    const UvRect uv{0.1f, 0.2f, 0.5f, 0.6f};
    ASSERT_TRUE(buildMeshTriangles(s, 1, 1920, 1080, {}, uv, grid, out));
    const OutputQuad q = sliceCornerPinQuad(s, 1, 1920, 1080, {0, 1, 0, 1}, {0, 0, 1, 1}, uv);
    const OutputVertex &first = grid.front(), &last = grid.back();
    EXPECT_NEAR(first.pos[0], q[0].pos[0], 1e-6);
    EXPECT_NEAR(first.pos[1], q[0].pos[1], 1e-6);
    EXPECT_NEAR(last.pos[0], q[3].pos[0], 1e-6);
    EXPECT_NEAR(last.pos[1], q[3].pos[1], 1e-6);
    EXPECT_EQ(first.uv, q[0].uv);
    EXPECT_FLOAT_EQ(first.uv[0], 0.5f);
    EXPECT_EQ(last.suv, (std::array<float, 2>{1, 1}));
    // First cell, first triangle: (0, 0), (0, 1), (1, 0) of the grid.
    EXPECT_EQ(out[1].suv, grid[1].suv);
    EXPECT_EQ(out[2].suv, grid[size_t(meshSegments(3) + 1)].suv);
}

TEST(SliceGeometry, PolygonFan)
{
    SliceConfig s = outputRect(0, 0, 1000, 500);
    s.polyOn = true;
    s.polyN = 3;
    s.polyOut = {0, 0, 1, 0, 0, 1};
    s.polyIn = {0, 0, 1, 0, 1, 1};
    s.mh = true;
    s.outRot = 90; // ignored by the polygon
    s.wx[1] = 300; // ignored too
    std::vector<OutputVertex> out;
    ASSERT_TRUE(buildPolygonTriangles(s, 1, 1000, 500, UvRect{0.2f, 0.0f, 0.6f, 1.0f}, out));
    ASSERT_EQ(out.size(), 9u);
    const OutputVertex &centre = out[0];
    EXPECT_NEAR(centre.suv[0], 1.0 / 3, 1e-6);
    EXPECT_NEAR(centre.suv[1], 1.0 / 3, 1e-6);
    EXPECT_NEAR(centre.pos[0], 1000.0 / 3 / 1000 * 2 - 1, 1e-6);
    EXPECT_FLOAT_EQ(centre.pos[3], 1.0f);
    // Mirrored: u runs from 0.6 down to 0.2; polyIn (1, 1) gives u 0.2, v 1.
    EXPECT_NEAR(out[1].uv[0], 0.6, 1e-6);
    EXPECT_NEAR(out[5].uv[0], 0.2, 1e-6);
    EXPECT_NEAR(out[5].uv[1], 1.0, 1e-6);
    EXPECT_NEAR(out[2].pos[0], 1.0, 1e-6); // polyOut (1, 0) is the right edge

    SliceConfig two = s;
    two.polyN = 2;
    two.polyOut = {0, 0, 1, 1};
    two.polyIn = {0, 0, 1, 1};
    SliceConfig uneven = s;
    uneven.polyIn.pop_back();
    SliceConfig withNan = s;
    withNan.polyOut[3] = float(nan);
    for (const SliceConfig *bad : {&two, &uneven, &withNan}) {
        EXPECT_FALSE(polygonIsValid(*bad));
        EXPECT_FALSE(buildPolygonTriangles(*bad, 1, 1000, 500, {}, out));
        EXPECT_TRUE(out.empty());
    }
}

TEST(SliceGeometry, ThickLines)
{
    EXPECT_FALSE(thickLineQuad({0.1, 0.1}, {0.1, 0.1 + 1e-8}, 2, 100, 100));
    const std::optional<OutputQuad> q = thickLineQuad({-0.5, 0}, {0.5, 0}, 4, 100, 50);
    ASSERT_TRUE(q);
    // Half the thickness in clip units is thickness / target size: 4 / 50 vertically.
    EXPECT_NEAR((*q)[0].pos[1], 0.08, 1e-6);
    EXPECT_NEAR((*q)[2].pos[1], -0.08, 1e-6);
    EXPECT_NEAR((*q)[1].pos[0], 0.5, 1e-6);
    EXPECT_FLOAT_EQ((*q)[3].pos[3], 1.0f);
    const std::optional<OutputQuad> fallback = thickLineQuad({0, -0.5}, {0, 0.5}, 1920, 0, 0);
    ASSERT_TRUE(fallback);
    EXPECT_NEAR(std::fabs((*fallback)[0].pos[0]), 1.0, 1e-6);
}

TEST(SliceMask, ShapesAndFallbacks)
{
    const QImage full = buildMaskImage(1, {0.5f, 0.5f});
    ASSERT_EQ(full.size(), QSize(maskImageSize, maskImageSize));
    EXPECT_EQ(qAlpha(full.pixel(0, 0)), 255);
    EXPECT_EQ(qAlpha(full.pixel(1023, 1023)), 255);

    const QImage ellipse = buildMaskImage(2, {});
    EXPECT_EQ(qAlpha(ellipse.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(ellipse.pixel(512, 512)), 255);
    // It touches all four edges.
    EXPECT_GT(qAlpha(ellipse.pixel(512, 0)), 128);
    EXPECT_GT(qAlpha(ellipse.pixel(0, 512)), 128);
    EXPECT_GT(qAlpha(ellipse.pixel(1023, 512)), 128);
    EXPECT_GT(qAlpha(ellipse.pixel(512, 1023)), 128);

    // The left half as a polygon; colour stays white where it is covered.
    const QImage half = buildMaskImage(1, {0, 0, 0.5f, 0, 0.5f, 1, 0, 1});
    EXPECT_EQ(qAlpha(half.pixel(100, 500)), 255);
    EXPECT_EQ(qRed(half.pixel(100, 500)), 255);
    EXPECT_EQ(qAlpha(half.pixel(900, 500)), 0);
}

} // namespace

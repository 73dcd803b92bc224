#include "outputs/calibrationsolve.h"
#include "outputs/calibscene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{

Homography wallHomography(const double camX[4], const double camY[4])
{
    const double sx[4] = {0, 1, 1, 0}, sy[4] = {0, 0, 1, 1};
    Homography h;
    EXPECT_TRUE(homographyFrom4(sx, sy, camX, camY, h));
    return h;
}

// A flat wall seen in perspective by a 320 x 180 grid, lit by a 320 x 180 output; optionally a
// mirror patch that reflects the wrong part of the picture.
StripeCaptures flatWall(const Homography &wall, bool mirrorPatch)
{
    Homography inv;
    EXPECT_TRUE(invertHomography(wall, inv));
    CalibScene scene;
    scene.gridW = 320;
    scene.gridH = 180;
    scene.projW = 320;
    scene.projH = 180;
    scene.subSamples = 2;
    scene.seed = 5;
    scene.sight = [inv, mirrorPatch](double x, double y) {
        CalibSight s;
        applyHomography(inv, x, y, s.px, s.py);
        if (mirrorPatch && x > 0.05 && x < 0.12 && y > 0.4 && y < 0.5) {
            s.kind = CalibSight::Lit;
            s.px = 0.9 - (y - 0.4) * 3;
            s.py = 0.2 + (x - 0.05) * 5;
            s.weight = 200;
        } else if (s.px >= 0 && s.px <= 1 && s.py >= 0 && s.py <= 1) {
            s.kind = CalibSight::Lit;
            s.weight = 220;
        }
        return s;
    };
    return renderCalibScene(scene);
}

} // namespace

TEST(CalibrationSolve, HomographyFromFourPointsAndItsInverse)
{
    const double camX[4] = {0.2, 0.8, 0.85, 0.1}, camY[4] = {0.1, 0.15, 0.9, 0.8};
    const Homography h = wallHomography(camX, camY);
    EXPECT_EQ(h[8], 1.0);
    Homography inv;
    ASSERT_TRUE(invertHomography(h, inv));
    EXPECT_NEAR(inv[8], 1.0, 1e-12) << "the inverse ends in 1 like a fitted model";
    for (int k = 0; k < 4; ++k) {
        double x, y, u, v;
        applyHomography(h, k == 1 || k == 2, k >= 2, x, y);
        EXPECT_NEAR(x, camX[k], 1e-9);
        EXPECT_NEAR(y, camY[k], 1e-9);
        applyHomography(inv, x, y, u, v);
        EXPECT_NEAR(u, double(k == 1 || k == 2), 1e-9);
        EXPECT_NEAR(v, double(k >= 2), 1e-9);
    }
    const Homography flat{1, 2, 3, 2, 4, 6, 0, 0, 1};
    EXPECT_FALSE(invertHomography(flat, inv)) << "a singular matrix has no inverse";
    const double line[4] = {0, 0.5, 1, 0.25};
    EXPECT_FALSE(homographyFrom4(line, line, camX, camY, inv)) << "collinear sources";
}

TEST(CalibrationSolve, SolveLinear8PivotsAndRefusesSingularSystems)
{
    double m[8][9] = {};
    for (int i = 0; i < 8; ++i) {
        m[i][(i + 3) % 8] = i + 1.0; // a permutation: needs row swaps
        m[i][8] = 2.0 * (i + 1);
    }
    double x[8];
    ASSERT_TRUE(solveLinear8(m, x));
    for (double v : x)
        EXPECT_NEAR(v, 2.0, 1e-12);
    double singular[8][9] = {};
    for (int i = 0; i < 8; ++i)
        singular[i][0] = 1;
    EXPECT_FALSE(solveLinear8(singular, x));
}

TEST(CalibrationSolve, QuantileAndQuadTests)
{
    std::vector<int> values(1000);
    for (int i = 0; i < 1000; ++i)
        values[size_t(i)] = 999 - i;
    EXPECT_EQ(quantile(values, 0.002), 1);
    EXPECT_EQ(quantile(values, 0.998), 997);

    const double crossedX[4] = {0.2, 0.8, 0.8, 0.2}, crossedY[4] = {0.2, 0.8, 0.2, 0.8};
    EXPECT_FALSE(insideQuad(crossedX, crossedY, 0.5, 0.5));
    const double qx[4] = {0.2, 0.8, 0.8, 0.2}, qy[4] = {0.2, 0.2, 0.8, 0.8};
    EXPECT_TRUE(insideQuad(qx, qy, 0.5, 0.5));
    EXPECT_TRUE(insideQuad(qx, qy, 0.2, 0.5)) << "on an edge";
    EXPECT_FALSE(insideQuad(qx, qy, 0.1, 0.5));
    const double rx[4] = {0.2, 0.2, 0.8, 0.8}, ry[4] = {0.2, 0.8, 0.8, 0.2};
    EXPECT_TRUE(insideQuad(rx, ry, 0.5, 0.5)) << "either winding";
    EXPECT_TRUE(rectInsideQuad(qx, qy, 0.5, 0.5, 0.3, 0.3, 1.0));
    EXPECT_FALSE(rectInsideQuad(qx, qy, 0.5, 0.5, 0.3, 0.3, 1.01));
}

TEST(CalibrationSolve, ConvexHullDropsInnerAndCollinearPoints)
{
    const CalPointList hull =
        convexHull({{0, 0}, {1, 0}, {0.5, 0}, {1, 1}, {0, 1}, {0.5, 0.5}, {1, 1}, {0, 0.5}});
    ASSERT_EQ(hull.size(), 4u);
    for (size_t i = 0; i < hull.size(); ++i) {
        const auto &a = hull[i], &b = hull[(i + 1) % 4], &c = hull[(i + 2) % 4];
        EXPECT_GT((b.first - a.first) * (c.second - b.second) -
                      (b.second - a.second) * (c.first - b.first),
                  0);
    }
    EXPECT_EQ(convexHull({{0, 0}, {1, 1}, {0, 0}}).size(), 2u);
}

// 100 filled inverse cells are the least a usable scan has.
TEST(CalibrationSolve, InverseMapNeedsAHundredCells)
{
    for (int cells : {99, 100}) {
        CalibrationResult r;
        r.gridW = 100;
        r.gridH = 1;
        r.projW = 1600;
        r.projH = 900;
        r.projX.assign(100, 0);
        r.projY.assign(100, 450);
        r.valid.assign(100, 0);
        for (int k = 0; k < cells; ++k) {
            r.valid[size_t(k)] = 1;
            r.projX[size_t(k)] = float(10 * k + 5);
        }
        EXPECT_EQ(buildInverse(r), cells == 100) << cells;
        EXPECT_EQ(r.invW, 160);
        EXPECT_EQ(r.invH, 90);
    }
}

TEST(CalibrationSolve, FewBinsGiveNoHomographyButTheInverseMapStillWorks)
{
    CalibrationResult r;
    r.gridW = 64;
    r.gridH = 64;
    r.projW = 1600;
    r.projH = 1600;
    const size_t n = 64 * 64;
    r.projX.assign(n, 0);
    r.projY.assign(n, 0);
    r.valid.assign(n, 1);
    for (size_t i = 0; i < n; ++i) {
        // 39 bins of 3 or more cells, the rest of the cells alone or in pairs.
        r.projX[i] = float((i % 39) * 10 + 5);
        r.projY[i] = 5;
    }
    EXPECT_FALSE(fitGlobalHomography(r));
    EXPECT_EQ(r.pointCount, 39);
    EXPECT_FALSE(r.homographyValid);
    findPlanes(r);
    EXPECT_TRUE(r.planes.empty());
}

TEST(CalibrationSolve, AFlatWallGivesOnePlaneAndDropsStrayLight)
{
    const double camX[4] = {0.15, 0.85, 0.8, 0.2}, camY[4] = {0.1, 0.15, 0.9, 0.85};
    const Homography wall = wallHomography(camX, camY);
    const StripeCaptures cap = flatWall(wall, true);
    CalibrationResult r;
    ASSERT_EQ(fitCalibration(r, cap), QString());
    ASSERT_TRUE(r.homographyValid);
    EXPECT_EQ(r.planes.size(), 1u);
    EXPECT_GT(r.inlierShare, 0.95);
    EXPECT_GT(r.planesShare, 0.95);
    EXPECT_FALSE(r.contentFromMask);
    EXPECT_EQ(r.centrePlane, 0);
    EXPECT_LT(r.rmsCells, 1.0);
    // The mirror patch decoded into positions the wall does not explain: all dropped.
    int strayValid = 0;
    for (int y = 0; y < r.gridH; ++y)
        for (int x = 0; x < r.gridW; ++x) {
            const double cx = (x + 0.5) / r.gridW, cy = (y + 0.5) / r.gridH;
            if (cx > 0.06 && cx < 0.11 && cy > 0.41 && cy < 0.49)
                strayValid += r.valid[size_t(y * r.gridW + x)];
        }
    EXPECT_EQ(strayValid, 0);
    const double corners[4][2] = {{1, 1}, {318, 1}, {318, 178}, {1, 178}};
    for (int c = 0; c < 4; ++c) {
        double tx, ty;
        applyHomography(wall, corners[c][0] / 320, corners[c][1] / 180, tx, ty);
        EXPECT_NEAR(r.quadX[c], tx, 0.005) << c;
        EXPECT_NEAR(r.quadY[c], ty, 0.005) << c;
    }
    // Valid cells over the contrast box (which the mirror patch widens to the left): most of the
    // wall decodes, even with stripes under three cells wide.
    EXPECT_GT(r.coverage, 0.45);
}

TEST(CalibrationSolve, RansacIsRepeatable)
{
    const double camX[4] = {0.15, 0.85, 0.8, 0.2}, camY[4] = {0.1, 0.15, 0.9, 0.85};
    const StripeCaptures cap = flatWall(wallHomography(camX, camY), true);
    CalibrationResult a, b;
    ASSERT_EQ(fitCalibration(a, cap), QString());
    ASSERT_EQ(fitCalibration(b, cap), QString());
    EXPECT_EQ(a.H, b.H);
    std::vector<int> all(a.points.size());
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = int(i);
    Homography h1, h2;
    std::vector<uint8_t> f1, f2;
    double rms1 = 0, rms2 = 0;
    ASSERT_TRUE(ransacHomography(a, all, h1, f1, rms1, 99));
    ASSERT_TRUE(ransacHomography(a, all, h2, f2, rms2, 99));
    EXPECT_EQ(h1, h2);
    EXPECT_EQ(f1, f2);
    all.resize(39);
    EXPECT_FALSE(ransacHomography(a, all, h1, f1, rms1, 99)) << "fewer than 40 points";
}

// Corners that cross each other leave no content rectangle.
TEST(CalibrationSolve, ACrossedFootprintFailsTheFit)
{
    CalibrationResult r;
    r.gridW = 100;
    r.gridH = 100;
    r.projW = 1600;
    r.projH = 900;
    r.invW = 160;
    r.invH = 90;
    r.inverseFill = 1;
    r.invX.assign(160 * 90, 50);
    r.invY.assign(160 * 90, 50);
    r.invValid.assign(160 * 90, 1);
    const auto set = [&](int x, int y, float gx, float gy) {
        r.invX[size_t(y * 160 + x)] = gx;
        r.invY[size_t(y * 160 + x)] = gy;
    };
    set(0, 0, 20, 20);
    set(159, 0, 80, 80);
    set(159, 89, 80, 20);
    set(0, 89, 20, 80);
    EXPECT_FALSE(fitRect(r));
    EXPECT_NEAR(r.quadX[1], 0.8, 1e-6);
    EXPECT_NEAR(r.quadY[2], 0.2, 1e-6);
}

// A camera that sees one small spot of the picture everywhere (a mirror ball) decodes one
// position: too little for an inverse map.
TEST(CalibrationSolve, OneSeenSpotIsTooFewValidPixels)
{
    CalibScene scene;
    scene.gridW = 100;
    scene.gridH = 100;
    scene.projW = 256;
    scene.projH = 128;
    scene.subSamples = 1;
    scene.sight = [](double x, double y) {
        CalibSight s;
        if (x > 0.3 && x < 0.6 && y > 0.3 && y < 0.6) {
            s.kind = CalibSight::Lit;
            s.px = 0.5;
            s.py = 0.5;
            s.weight = 200;
        }
        return s;
    };
    CalibrationResult r;
    EXPECT_EQ(fitCalibration(r, renderCalibScene(scene)),
              QStringLiteral("Decode failed (too few valid pixels)"));
    EXPECT_FALSE(r.homographyValid);
    EXPECT_GT(r.contrastCells, 800);
}

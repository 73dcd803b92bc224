#include "outputs/calibrationqueries.h"
#include "outputs/calibrationsolve.h"

#include <gtest/gtest.h>

namespace
{

CalPlane squareWall(double x0, double x1, double y0, double y1)
{
    CalPlane p;
    p.hull = convexHull({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
    p.centreX = (x0 + x1) / 2;
    p.centreY = (y0 + y1) / 2;
    p.inliers = 500;
    return p;
}

// A 100 x 100 grid whose only decoded cells are the block 0..9 x 0..9, seeing projector
// (10 x + 5, 10 y + 5) of a 1600 x 900 output; no homography.
CalibrationResult cornerBlock()
{
    CalibrationResult r;
    r.gridW = 100;
    r.gridH = 100;
    r.projW = 1600;
    r.projH = 900;
    r.projX.assign(10000, 0);
    r.projY.assign(10000, 0);
    r.valid.assign(10000, 0);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const size_t i = size_t(y * 100 + x);
            r.valid[i] = 1;
            r.projX[i] = float(10 * x + 5);
            r.projY[i] = float(10 * y + 5);
        }
    EXPECT_TRUE(buildInverse(r));
    r.rectW = 1;
    r.rectH = 1;
    return r;
}

} // namespace

// Two walls meeting at x = 0.5: each pin is pushed against the fold and ends 0.006 inside it.
TEST(CalibrationQueries, PinRectanglesMeetAtTheFold)
{
    CalibrationResult r;
    r.gridW = 100;
    r.gridH = 100;
    r.planes = {squareWall(0.1, 0.5, 0.2, 0.8), squareWall(0.5, 0.9, 0.2, 0.8)};
    double left[8], right[8];
    ASSERT_TRUE(planePinRect(r, 0, 1, left));
    ASSERT_TRUE(planePinRect(r, 1, 1, right));
    EXPECT_NEAR(left[2], 0.494, 1e-4) << "right edge of the left wall's pin";
    EXPECT_NEAR(right[0], 0.506, 1e-4) << "left edge of the right wall's pin";
    EXPECT_NEAR(left[2] - left[0], left[5] - left[1], 1e-9) << "square in camera pixels";

    // A lone wall is not pushed anywhere.
    r.planes.resize(1);
    double alone[8];
    ASSERT_TRUE(planePinRect(r, 0, 1, alone));
    EXPECT_NEAR((alone[0] + alone[2]) / 2, 0.3, 1e-9);

    double out[8];
    EXPECT_FALSE(planePinRect(r, 1, 1, out)) << "no such wall";
    EXPECT_FALSE(planePinRect(r, 0, 0, out)) << "aspect 0";
    r.planes[0].hull.resize(2);
    EXPECT_FALSE(planePinRect(r, 0, 1, out)) << "a hull of two points";
}

TEST(CalibrationQueries, MeshNodesFromTheRingsOrTheNearestInverseCell)
{
    const CalibrationResult r = cornerBlock();
    double x, y;
    // Cell (15, 2): the nearest ring with decoded cells is 6 away, column 9, rows 0..8.
    ASSERT_TRUE(meshNode(r, 0.15, 0.02, x, y));
    EXPECT_DOUBLE_EQ(x, 95);
    EXPECT_DOUBLE_EQ(y, 45);
    // Cell (90, 90) lies more than 16 cells from any decoded cell: the nearest inverse cell that
    // sees (9, 9) answers with its own centre.
    ASSERT_TRUE(meshNode(r, 0.9, 0.9, x, y));
    EXPECT_DOUBLE_EQ(x, 95);
    EXPECT_DOUBLE_EQ(y, 95);

    CalibrationResult empty;
    empty.gridW = 10;
    empty.gridH = 10;
    EXPECT_FALSE(meshNode(empty, 0.5, 0.5, x, y));
}

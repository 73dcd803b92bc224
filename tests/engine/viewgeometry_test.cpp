#include "engine/viewgeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

TEST(ViewGeometry, FitRectInsetsAndCrops)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *name;
        double sw, sh, fw, fh;
        int mode;
        ViewGeometry::Fit expected;
    };
    const float wide = 0.341796875f; // (1 - 0.5625 / 1.7778) / 2
    const Case cases[] = {
        {"wide source fitted into a tall frame",
         1920,
         1080,
         1080,
         1920,
         0,
         {0, wide, 0, wide, 0, 0}},
        {"wide source filling a tall frame", 1920, 1080, 1080, 1920, 1, {0, 0, 0, 0, wide, 0}},
        {"stretch changes nothing", 1920, 1080, 1080, 1920, 2, {}},
        {"tall source fitted into a wide frame",
         1080,
         1920,
         1920,
         1080,
         0,
         {wide, 0, wide, 0, 0, 0}},
        {"tall source filling a wide frame", 1080, 1920, 1920, 1080, 1, {0, 0, 0, 0, 0, wide}},
        {"an unknown mode fills", 1080, 1920, 1920, 1080, 7, {0, 0, 0, 0, 0, wide}},
        {"same aspect needs nothing", 1280, 720, 1920, 1080, 0, {}},
        {"zero source size", 0, 1080, 1920, 1080, 0, {}},
        {"negative frame size", 1920, 1080, -5, 1080, 1, {}},
        {"NaN size", nan, 1080, 1920, 1080, 0, {}},
    };
    for (const Case &c : cases) {
        const ViewGeometry::Fit f = ViewGeometry::fitRect(c.sw, c.sh, c.fw, c.fh, c.mode);
        EXPECT_NEAR(f.left, c.expected.left, 1e-6) << c.name;
        EXPECT_NEAR(f.top, c.expected.top, 1e-6) << c.name;
        EXPECT_NEAR(f.right, c.expected.right, 1e-6) << c.name;
        EXPECT_NEAR(f.bottom, c.expected.bottom, 1e-6) << c.name;
        EXPECT_NEAR(f.cropX, c.expected.cropX, 1e-6) << c.name;
        EXPECT_NEAR(f.cropY, c.expected.cropY, 1e-6) << c.name;
    }
}

TEST(ViewGeometry, RouteFitRectangles)
{
    struct Case {
        const char *name;
        int fit, sw, sh, tw, th;
        std::array<float, 4> expected;
    };
    const float s = 1920.0f / 1080.0f;
    const Case cases[] = {
        {"routeFit 0 fills the view", 0, 1920, 1080, 100, 100, {-1, 1, 1, -1}},
        {"routeFit 1: wide source letterboxed in a square",
         1,
         1920,
         1080,
         100,
         100,
         {-1, 1 / s, 1, -1 / s}},
        {"routeFit 1: source cropped at top and bottom in a wider view",
         1,
         1920,
         1080,
         300,
         100,
         {-1, 3 / s, 1, -3 / s}},
        {"routeFit 2 fills the height", 2, 1920, 1080, 100, 100, {-s, 1, s, -1}},
        {"matching aspect fills exactly", 1, 1920, 1080, 64, 36, {-1, 1, 1, -1}},
        {"unknown source size fills the view", 1, 0, 0, 100, 100, {-1, 1, 1, -1}},
        {"a target without height takes the source's aspect",
         1,
         1920,
         1080,
         100,
         0,
         {-1, 1, 1, -1}},
    };
    for (const Case &c : cases) {
        const auto r = ViewGeometry::routeFitRect(c.fit, c.sw, c.sh, c.tw, c.th);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(r[size_t(i)], c.expected[size_t(i)], 1e-5) << c.name << " [" << i << "]";
    }
}

TEST(ViewGeometry, ReducedPreviewTextureSizes)
{
    struct Case {
        const char *name;
        int w, h;
        bool reduced;
        QSize expected;
    };
    const Case cases[] = {
        {"full quality keeps the size", 1920, 1080, false, {1920, 1080}},
        {"16:9 goes to 480 x 270", 1920, 1080, true, {480, 270}},
        {"wider than 16:9 keeps its aspect at 480 wide", 4000, 1000, true, {480, 120}},
        {"portrait is 270 high with an even width", 1080, 1920, true, {152, 270}},
        {"square", 1000, 1000, true, {270, 270}},
        {"an odd width is made even", 481, 271, true, {480, 270}},
        {"a sliver is at least 2 wide", 3, 10000, true, {2, 270}},
        {"small enough already", 400, 200, true, {400, 200}},
        {"exactly 480 x 270", 480, 270, true, {480, 270}},
        {"a very flat source is at least 1 high", 100000, 100, true, {480, 1}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ViewGeometry::previewTextureSize(c.w, c.h, c.reduced), c.expected) << c.name;
}

} // namespace

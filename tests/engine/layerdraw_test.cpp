#include "engine/layerdraw.h"
#include "engine/layerstate.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// Where the projective map of the four clip positions sends (u, v).
std::array<double, 2> mapped(const std::array<std::array<float, 4>, 4> &c, double u, double v)
{
    // Bilinear in homogeneous coordinates is exact for a projective map of the unit square.
    double p[3];
    for (int k : {0, 1, 3}) {
        const double top = c[0][k] * (1 - u) + c[1][k] * u;
        const double bottom = c[2][k] * (1 - u) + c[3][k] * u;
        p[k == 3 ? 2 : k] = top * (1 - v) + bottom * v;
    }
    return {p[0] / p[2], p[1] / p[2]};
}

TEST(LayerDraw, HomographyHitsTheFourCornersAndIsAffineForParallelograms)
{
    const float trapezoid[4][2] = {{-0.5f, 0.8f}, {0.5f, 0.8f}, {-1.0f, -0.9f}, {1.0f, -0.9f}};
    const float parallelogram[4][2] = {{-0.5f, 1}, {0.5f, 1}, {-0.3f, -1}, {0.7f, -1}};
    for (const auto *pts : {trapezoid, parallelogram}) {
        const auto c = quadHomography(pts);
        const double uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(c[i][0] / c[i][3], pts[i][0], 1e-5);
            EXPECT_NEAR(c[i][1] / c[i][3], pts[i][1], 1e-5);
            EXPECT_GE(c[i][3], 1e-4f);
            const auto m = mapped(c, uv[i][0], uv[i][1]);
            EXPECT_NEAR(m[0], pts[i][0], 1e-5);
        }
    }
    const auto affine = quadHomography(parallelogram);
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(affine[i][3], 1.0f);
    // The trapezoid is projective: its centre is not the mean of the corners.
    const auto c = quadHomography(trapezoid);
    const auto centre = mapped(c, 0.5, 0.5);
    EXPECT_GT(std::fabs(centre[1] - (-0.05)), 0.01);
}

TEST(LayerDraw, CropFeatherRotationAndCornerPinConstants)
{
    struct Case {
        const char *what;
        float cropL, cropR;
        bool draws;
        float x0, x1;
    };
    const Case cases[] = {
        {"no crop", 0, 0, true, -1, 1},
        {"crop 0.5 + 0.49 = 0.99 draws nothing", 0.5f, 0.49f, false, 0, 0},
        {"0.5 + 0.48 leaves a 2 % strip", 0.5f, 0.48f, true, 0, 0.04f},
    };
    for (const Case &c : cases) {
        LayerState layer;
        layer.cropL = c.cropL;
        layer.cropR = c.cropR;
        BaseConstants k;
        const bool draws = layerQuadConstants(layer, {-1, 1, 1, -1}, 0.5f, 0, 50, 50, 1920, 1080,
                                              LayerAlphaKind::Alpha, &k);
        ASSERT_EQ(draws, c.draws) << c.what;
        if (!draws)
            continue;
        EXPECT_NEAR(k.rect[0], c.x0, 1e-5) << c.what;
        EXPECT_NEAR(k.rect[2], c.x1, 1e-5) << c.what;
        EXPECT_FLOAT_EQ(k.uv[0], c.cropL);
        EXPECT_FLOAT_EQ(k.uv[2], 1 - c.cropR);
        EXPECT_FLOAT_EQ(k.opacity, 0.5f);
        EXPECT_FLOAT_EQ(k.texAlpha, 1.0f);
        EXPECT_NEAR(k.aspect, 16.0f / 9.0f, 1e-6);
    }

    LayerState turned;
    turned.feaL = 0.1f;
    BaseConstants k;
    ASSERT_TRUE(layerQuadConstants(turned, {-0.5f, 0.5f, 0.5f, -0.5f}, 1, 90, 0, 100, 1920, 1080,
                                   LayerAlphaKind::YCoCg, &k));
    EXPECT_NEAR(k.rot[0], 0, 1e-6);
    EXPECT_NEAR(k.rot[1], -1, 1e-6) << "-sin: positive angles turn clockwise";
    EXPECT_FLOAT_EQ(k.rot[2], -0.5f) << "pivot at the anchor";
    EXPECT_FLOAT_EQ(k.rot[3], -0.5f);
    EXPECT_FLOAT_EQ(k.feather[0], 0.1f);
    EXPECT_FLOAT_EQ(k.ycocg, 1.0f);
    EXPECT_FLOAT_EQ(k.warp[0], 0.0f);

    LayerState pinned;
    pinned.cpOn = true;
    pinned.cp3x = 0.1f;  // bottom-right 10 % of the canvas to the right
    pinned.cp3y = 0.05f; // and 5 % down
    ASSERT_TRUE(layerQuadConstants(pinned, {-1, 1, 1, -1}, 1, 0, 0, 0, 100, 100,
                                   LayerAlphaKind::Opaque, &k));
    EXPECT_FLOAT_EQ(k.warp[0], 1.0f);
    EXPECT_NEAR(k.corners[3][0] / k.corners[3][3], 1.2f, 1e-5);
    EXPECT_NEAR(k.corners[3][1] / k.corners[3][3], -1.1f, 1e-5);
    EXPECT_NEAR(k.corners[0][0] / k.corners[0][3], -1.0f, 1e-5);
}

TEST(LayerDraw, LayerRectangleAndRotatedBounds)
{
    LayerState layer;
    layer.px = 960;
    layer.py = 540;
    layer.ax = 50;
    layer.ay = 50;
    layer.sx = 50;
    layer.sy = 50;
    const auto r = layerNdcRect(layer, 1920, 1080, 1920, 1080);
    EXPECT_NEAR(r[0], -0.5f, 1e-6);
    EXPECT_NEAR(r[1], 0.5f, 1e-6);
    EXPECT_NEAR(r[2], 0.5f, 1e-6);
    EXPECT_NEAR(r[3], -0.5f, 1e-6);

    const auto plain = rotatedRectBounds(100, 100, 40, 20, 0, 0.5f, 0.5f);
    EXPECT_FLOAT_EQ(plain[0], 80);
    EXPECT_FLOAT_EQ(plain[3], 110);
    const auto quarter = rotatedRectBounds(100, 100, 40, 20, 90, 0.5f, 0.5f);
    EXPECT_NEAR(quarter[0], 90, 1e-4);
    EXPECT_NEAR(quarter[1], 80, 1e-4);
}

TEST(LayerDraw, BlendStatesOfTheLayerModes)
{
    using B = LayerDraw::Blend;
    EXPECT_EQ(LayerDraw::blendForMode(0, false), B::Normal);
    EXPECT_EQ(LayerDraw::blendForMode(2, false), B::Screen);
    EXPECT_EQ(LayerDraw::blendForMode(3, true), B::MultiplyOver);
    EXPECT_EQ(LayerDraw::blendForMode(9, false), B::Normal);
    const GfxBlendDesc add = LayerDraw::blendDesc(B::Add);
    EXPECT_EQ(add.srcAlpha, GfxBlendFactor::Zero) << "the target's alpha is kept";
    EXPECT_EQ(add.destAlpha, GfxBlendFactor::One);
    const GfxBlendDesc over = LayerDraw::blendDesc(B::AddOver);
    EXPECT_EQ(over.destAlpha, GfxBlendFactor::InvSrcAlpha);
}

} // namespace

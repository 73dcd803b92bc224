#include "engine/layerbounds.h"
#include "engine/layerstate.h"
#include "media/iframesource.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

struct BoundsCase {
    const char *what;
    float px, py, w, h, rot, ax, ay;
    double sx, sy;
    float cropR;
    float minX, maxX;
};

TEST(LayerBounds, AnchorCropTurnAndMargin)
{
    const BoundsCase cases[] = {
        {"pixel-exact piece has no margin", 0, 0, 160, 360, 0, 0, 0, 100, 100, 0, 0, 160},
        {"crop counts before the box", 160, 0, 204, 360, 0, 0, 0, 100, 100, 1.0f / 204, 160, 363},
        {"a scale keeps the margin", 0, 0, 400, 300, 0, 0, 0, 50, 50, 0, -69.12f, 469.12f},
        {"a mirror counts as 100 %", 0, 0, 160, 360, 0, 0, 0, -100, 100, 0, 0, 160},
        {"half a pixel keeps the margin", 10.5f, 0, 100, 100, 0, 0, 0, 100, 100, 0, -58.62f,
         179.62f},
        {"180 degrees about the left edge swings left", 1000, 500, 400, 200, 180, 0, 50, 100, 100,
         0, 530.88f, 1069.12f},
    };
    for (const BoundsCase &c : cases) {
        const LayerBox box = layerBounds(c.px, c.py, c.w, c.h, c.rot, c.ax, c.ay, c.sx, c.sy, 0, 0,
                                         c.cropR, 0, 6912);
        EXPECT_NEAR(box.minX, c.minX, 0.01) << c.what;
        EXPECT_NEAR(box.maxX, c.maxX, 0.01) << c.what;
    }
}

TEST(LayerBounds, CullTable)
{
    struct Case {
        int role, kind;
        bool noRegions;
        int expected;
    };
    const Case cases[] = {{2, 2, false, 1},  {2, 2, true, 1},   {2, 1, false, -1}, {2, 0, true, 0},
                          {1, 1, false, -1}, {1, 1, true, 1},   {1, 0, false, 0},  {1, 2, true, 0},
                          {0, 1, true, 0},   {0, 0, false, -1}, {7, 2, false, -1}};
    for (const Case &c : cases)
        EXPECT_EQ(cullDecision(CullRole(c.role), SplitMode(c.kind), c.noRegions), c.expected)
            << c.role << " " << c.kind << " " << c.noRegions;
}

class FakeSource : public IFrameSource
{
public:
    bool latestFrameInfo(int &w, int &h, int &seq) override
    {
        w = 100;
        h = 100;
        seq = 1;
        return true;
    }
    void copyLatestFrame(void *, int, int, int) override {}
    int pixelFormat() override { return Rgba8; }
    int frameCounter() override { return 1; }
    bool isOffline() override { return false; }
};

TEST(LayerBounds, RegionTestCullsOnlyLayersOutsideEveryRegion)
{
    FakeSource source;
    LayerState layer;
    layer.source = &source;
    layer.px = 0;
    layer.py = 0;
    const QList<QRectF> regions{QRectF(100, 0, 50, 50)};
    // The layer spans 0..100: a region starting exactly at 100 only touches it.
    EXPECT_TRUE(cullLayer(CullRole::Node, regions, 1920, layer, 100, 100));
    layer.px = 1;
    EXPECT_FALSE(cullLayer(CullRole::Node, regions, 1920, layer, 100, 100));
    layer.px = 0;
    layer.cpOn = true;
    EXPECT_FALSE(cullLayer(CullRole::Node, regions, 1920, layer, 100, 100))
        << "corner pin is never culled";
    layer.cpOn = false;
    EXPECT_FALSE(cullLayer(CullRole::Node, regions, 1920, layer, 0, 0)) << "no frame yet: drawn";
    layer.splitMode = SplitMode::Draft;
    EXPECT_TRUE(cullLayer(CullRole::Node, {}, 1920, layer, 100, 100))
        << "a node never draws the draft";
}

} // namespace

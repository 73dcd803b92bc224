#include "engine/effectbuffers.h"
#include "engine/effectcounters.h"
#include "engine/effecttilepager.h"
#include "engine/effecttiles.h"
#include "engine/layerstate.h"
#include "engine/sparsepageplan.h"
#include "engine/sparsetilepager.h"
#include "platform/gfx/gfxcapabilities.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxdisplay.h"

#include <gtest/gtest.h>

namespace
{

QByteArray pages(const char *rows)
{
    QByteArray out;
    for (const char *c = rows; *c; ++c) {
        if (*c == '#' || *c == '.')
            out.append(*c == '#' ? '\1' : '\0');
    }
    return out;
}

using Runs = QList<EffectTileRun>;

TEST(SparsePagePlan, CommitsOnlyWhatIsAddedAndGivesBackOnlyWhatIsDropped)
{
    struct Case {
        const char *what;
        const char *committed;
        const char *wanted;
        int gridWidth;
        Runs commit;
        Runs decommit;
    };
    const Case cases[] = {
        {"nothing yet: every wanted run commits",
         "....|....",
         ".##.|...#",
         4,
         {{1, 0, 2}, {3, 1, 1}},
         {}},
        {"the same pages: nothing changes", ".##.|...#", ".##.|...#", 4, {}, {}},
        {"a region moved one page right: only its edges change",
         "##..|##..",
         ".##.|.##.",
         4,
         {{2, 0, 1}, {2, 1, 1}},
         {{0, 0, 1}, {0, 1, 1}}},
        {"everything dropped", "####", "....", 4, {}, {{0, 0, 4}}},
        {"a hole in a committed run gives back only the hole",
         "#####",
         "##.##",
         5,
         {},
         {{2, 0, 1}}},
        {"another grid: commits from nothing, gives nothing back",
         "########",
         "#..|.#.",
         3,
         {{0, 0, 1}, {1, 1, 1}},
         {}},
        {"a wanted mask that does not fit its grid plans nothing", "", "#####", 2, {}, {}},
        {"no grid", "", "", 0, {}, {}},
    };
    for (const Case &c : cases) {
        const SparsePagePlan plan =
            planSparsePages(pages(c.committed), pages(c.wanted), c.gridWidth);
        EXPECT_EQ(plan.commit, c.commit) << c.what;
        EXPECT_EQ(plan.decommit, c.decommit) << c.what;
    }
}

TEST(SparsePagePlan, RunsBecomePixelRegionsCutByTheTextureEdge)
{
    struct Case {
        const char *what;
        EffectTileRun run;
        int width;
        int height;
        QRect region;
    };
    const Case cases[] = {
        {"inside", {1, 1, 2}, 1000, 500, QRect(128, 128, 256, 128)},
        {"the last column and row are cut", {6, 3, 2}, 1000, 500, QRect(768, 384, 232, 116)},
        {"beyond the texture", {8, 0, 1}, 1000, 500, QRect()},
        {"an empty run", {0, 0, 0}, 1000, 500, QRect()},
        {"a negative column", {-1, 0, 2}, 1000, 500, QRect()},
        {"a run too long for int pixels stays inside",
         {0, 0, 1 << 30},
         1000,
         500,
         QRect(0, 0, 1000, 128)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sparsePageRegion(c.run, 128, 128, c.width, c.height), c.region) << c.what;
    EXPECT_EQ(sparsePageColumns(1000, 128), 8);
    EXPECT_EQ(sparsePageRows(1080, 128), 9);
    EXPECT_EQ(sparsePageColumns(0, 128), 0);
    EXPECT_EQ(sparsePageRows(100, 0), 0);
}

LayerState blurLayer()
{
    LayerState layer;
    EffectOpRecord op;
    op.code = EffectOpCode::Blur;
    op.a1 = 20;
    layer.ops = {op};
    layer.fxPending = true;
    return layer;
}

class SparseTilePagerOnDevice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(GfxDevice::create(GfxDisplay::instance(), {}, nullptr, 0, &device), GfxOk);
        setEffectTilePagerMaker(&SparseTilePager::make);
    }
    void TearDown() override { setEffectTilePagerMaker({}); }

    GfxDevicePtr device;
};

TEST_F(SparseTilePagerOnDevice, OnlyDevicesWithSparseTexturesGetOne)
{
    int w = 0, h = 0;
    const bool fits = device->capabilities().sparseTextures &&
                      device->sparsePageSize(GfxFormat::RGBA8Unorm, &w, &h) && w == 128 && h == 128;
    EXPECT_EQ(SparseTilePager::make(device.get()) != nullptr, fits);
    EXPECT_EQ(SparseTilePager::make(nullptr), nullptr);
}

TEST_F(SparseTilePagerOnDevice, CommittedPagesAreTheEffectBuffersBytes)
{
    if (!SparseTilePager::make(device.get()))
        GTEST_SKIP() << "this device has no sparse textures with 128 x 128 RGBA8 pages";
    EffectBuffers buffers;
    EffectTiles &tiles = buffers.tiles();
    const QList<LayerState> deck = {blurLayer()};
    EffectTiles::Inputs in;
    in.width = 1024;
    in.height = 512;
    in.atlasOn = true;
    in.decks[0] = &deck;
    auto tick = [&](QList<QRect> regions) {
        in.regions = std::move(regions);
        in.activeSetTiled = buffers.active().tiled;
        tiles.decide(device.get(), in);
        const bool ok = buffers.ensureEffectBuffers(device.get(), in.width, in.height, true);
        buffers.publishBytes();
        return ok;
    };
    ASSERT_TRUE(tick({QRect(0, 0, 100, 100)}));
    ASSERT_EQ(tiles.activeTiles(), 1);
    EXPECT_EQ(fxBufferBytes.load(), 6 * 128 * 128 * 4) << "one page in each of six textures";
    ASSERT_TRUE(tick({QRect(300, 300, 200, 100)}));
    EXPECT_EQ(fxBufferBytes.load(), qint64(tiles.activeTiles()) * 6 * 128 * 128 * 4)
        << "the pages of the old region went back";
    buffers.release();
}

} // namespace

#include "engine/effectoprecord.h"
#include "engine/layereffectpass.h"
#include "engine/layerstate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace
{

EffectOpRecord opOf(int code, float a1 = 0, float a2 = 0, float a3 = 0)
{
    EffectOpRecord op;
    op.code = EffectOpCode(code);
    op.a1 = a1;
    op.a2 = a2;
    op.a3 = a3;
    return op;
}

// NDC rectangle of a w x h pixel box at (left, top) on a W x H canvas.
std::array<float, 4> ndcOf(float left, float top, float w, float h, float cw, float ch)
{
    return {left / cw * 2 - 1, 1 - top / ch * 2, (left + w) / cw * 2 - 1, 1 - (top + h) / ch * 2};
}

} // namespace

TEST(LayerEffectPass, OpMarginsFollowTheReachTable)
{
    struct Case {
        EffectOpRecord op;
        int margin;
    };
    const Case cases[] = {
        {opOf(0), 0},        {opOf(32), 0},    {opOf(56), 0},          {opOf(66), 0},
        {opOf(6), 2},        {opOf(7), 2},     {opOf(100, 10), 12},    {opOf(100, -9.2f), 12},
        {opOf(11, 0.5f), 3}, {opOf(12, 0), 2}, {opOf(200, 9, 20), 22}, {opOf(58), -1},
        {opOf(14), -1},      {opOf(47), -1},   {opOf(400), -1},        {opOf(100, NAN), -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LayerEffectPass::effectOpMargin(c.op), c.margin) << "code " << int(c.op.code);

    const QList<EffectOpCode> bounded = LayerEffectPass::boundedEffectOpCodes();
    EXPECT_EQ(bounded.size(), 29);
    for (int code = 0; code <= 410; ++code) {
        EffectOpRecord op = opOf(code);
        EXPECT_EQ(bounded.contains(EffectOpCode(code)), LayerEffectPass::effectOpMargin(op) >= 0)
            << code;
    }
}

TEST(LayerEffectPass, LayerMarginSumsItsOpsAndAnyWholeFrameOpWins)
{
    LayerState layer;
    EXPECT_EQ(LayerEffectPass::layerEffectMargin(layer), 0);
    layer.ops = {opOf(100, 10), opOf(100, 4), opOf(7)};
    EXPECT_EQ(LayerEffectPass::layerEffectMargin(layer), 12 + 6 + 2);
    layer.ops.append(opOf(58));
    EXPECT_EQ(LayerEffectPass::layerEffectMargin(layer), -1);
    // A huge radius cannot overflow the sum.
    layer.ops = {opOf(100, 3e38f), opOf(100, 3e38f), opOf(100, 3e38f)};
    EXPECT_GT(LayerEffectPass::layerEffectMargin(layer), 1000000);
}

TEST(LayerEffectPass, LayerRectIsTheCanvasFractionWithPivotAndAspect)
{
    LayerState layer;
    layer.ax = 50;
    layer.ay = 25;
    layer.rot = 30;
    const auto rect = ndcOf(160, 90, 320, 180, 640, 360);
    const LayerRect r = LayerEffectPass::layerRectFor(layer, rect, 640, 360);
    EXPECT_TRUE(r.valid);
    EXPECT_NEAR(r.x0, 0.25f, 1e-6);
    EXPECT_NEAR(r.y0, 0.25f, 1e-6);
    EXPECT_NEAR(r.x1, 0.75f, 1e-6);
    EXPECT_NEAR(r.y1, 0.75f, 1e-6);
    EXPECT_NEAR(r.pivotX, 0.5f, 1e-6);
    EXPECT_NEAR(r.pivotY, 0.375f, 1e-6);
    EXPECT_FLOAT_EQ(r.rotation, 30);
    EXPECT_NEAR(r.aspect, 640.0f / 360.0f, 1e-6);

    const LayerRect none;
    EXPECT_FALSE(none.valid);
    EXPECT_EQ(none.x1, 1);
    EXPECT_EQ(none.pivotX, 0.5f);
    EXPECT_EQ(none.aspect, 1);

    layer.ops = {opOf(3)};
    EXPECT_FALSE(LayerEffectPass::needsLayerRect(layer));
    for (int code : {31, 54, 65, 68}) {
        layer.ops = {opOf(3), opOf(code)};
        EXPECT_TRUE(LayerEffectPass::needsLayerRect(layer)) << code;
    }
}

TEST(LayerEffectPass, ScissorBoxGrowsByTheMarginAndPaysOnlyForSmallLayers)
{
    LayerState layer;
    // A 100 x 50 layer at (200, 100) on a 640 x 360 canvas with a blur of radius 10.
    LayerScissor box = LayerEffectPass::layerScissorRect(layer, ndcOf(200, 100, 100, 50, 640, 360),
                                                         0, 0, 0, 640, 360, 12);
    EXPECT_EQ(box.left, 200 - 14);
    EXPECT_EQ(box.top, 100 - 14);
    EXPECT_EQ(box.right, 300 + 14);
    EXPECT_EQ(box.bottom, 150 + 14);
    EXPECT_TRUE(box.pays);

    const LayerScissor clear = LayerEffectPass::scissorClearRect(box, 12, 640, 360);
    EXPECT_EQ(clear.left, 200 - 26);
    EXPECT_EQ(clear.bottom, 150 + 26);

    // The whole frame: clamped to the canvas, does not pay.
    box = LayerEffectPass::layerScissorRect(layer, {-1, 1, 1, -1}, 0, 0, 0, 640, 360, 0);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.top, 0);
    EXPECT_EQ(box.right, 640);
    EXPECT_EQ(box.bottom, 360);
    EXPECT_FALSE(box.pays);

    // Near the edge the clear rectangle stops at the canvas; an edge below 1 becomes 0.
    box = LayerEffectPass::layerScissorRect(layer, ndcOf(5, 5, 10, 10, 640, 360), 0, 0, 0, 640, 360,
                                            3);
    EXPECT_EQ(box.left, 0);
    LayerScissor edge = LayerEffectPass::scissorClearRect({4, 4, 20, 20, true}, 4, 640, 360);
    EXPECT_EQ(edge.left, 0);
    EXPECT_EQ(edge.top, 0);
    EXPECT_EQ(edge.right, 24);
    edge = LayerEffectPass::scissorClearRect({4, 5, 630, 20, true}, 3, 640, 360);
    EXPECT_EQ(edge.left, 1);
    EXPECT_EQ(edge.top, 2);
    EXPECT_EQ(edge.right, 633);
}

TEST(LayerEffectPass, ScissorBoxFollowsCropRotationAndCornerPin)
{
    LayerState layer;
    const auto rect = ndcOf(200, 100, 100, 100, 640, 360);
    layer.cropL = 0.5f;
    LayerScissor box = LayerEffectPass::layerScissorRect(layer, rect, 0, 0, 0, 640, 360, 0);
    EXPECT_EQ(box.left, 250 - 2);
    EXPECT_EQ(box.right, 300 + 2);
    layer.cropL = 0;

    // A square turned by 45 degrees about its centre reaches 50 x sqrt(2) from the centre.
    box = LayerEffectPass::layerScissorRect(layer, rect, 45, 50, 50, 640, 360, 0);
    const double reach = 50 * std::sqrt(2.0);
    EXPECT_EQ(box.left, int(std::floor(250 - reach - 2)));
    EXPECT_EQ(box.right, int(std::ceil(250 + reach + 2)));
    EXPECT_EQ(box.top, int(std::floor(150 - reach - 2)));
    EXPECT_EQ(box.bottom, int(std::ceil(150 + reach + 2)));

    // Corner pin: the top-right corner pulled 0.1 of the canvas to the right.
    layer.cp1x = 0.1f;
    layer.cpOn = true;
    box = LayerEffectPass::layerScissorRect(layer, rect, 0, 0, 0, 640, 360, 0);
    EXPECT_NEAR(box.right, 300 + 64 + 2, 1);
    EXPECT_EQ(box.left, 200 - 2);
}

TEST(LayerEffectPass, HistoryKeysKeepTheirTagBits)
{
    EXPECT_EQ(LayerEffectPass::matteKey(0x12345678u, 3), 0x1234567880000003ull);
    EXPECT_EQ(LayerEffectPass::referencedKey(0x12345678u, 3), 0x1234567840000003ull);
    EXPECT_EQ(LayerEffectPass::bodyTrackKey(0x12345678u, 0x85u), 0x1234567820000085ull);
    std::set<quint64> keys;
    for (int i = 0; i < 8; ++i) {
        keys.insert(LayerEffectPass::matteKey(7, i));
        keys.insert(LayerEffectPass::referencedKey(7, i));
        keys.insert(LayerEffectPass::bodyTrackKey(7, quint32(64 + i)));
        keys.insert(LayerEffectPass::matteKey(8, i));
    }
    EXPECT_EQ(keys.size(), 32u);
}

TEST(LayerEffectPass, GridParamsReadTheOpValues)
{
    EffectOpRecord op = opOf(67, 3.4f, 99, float(2 | (1 << 4) | 0x100));
    op.cols[0] = 41.6f;
    op.cols[4] = 20;
    op.cols[5] = 2;
    op.cols[6] = 1;
    op.cols[30] = 0.25f;
    op.cols[43] = 3;
    const GridParams p = LayerEffectPass::gridParams(op);
    EXPECT_EQ(p.columns, 3);
    EXPECT_EQ(p.rows, 64);
    EXPECT_EQ(p.order, 2);
    EXPECT_EQ(p.fit, 1);
    EXPECT_TRUE(p.hide);
    EXPECT_EQ(p.layerCount, 16);
    EXPECT_EQ(p.layerNumbers[0], 2);
    EXPECT_EQ(p.layerNumbers[1], 1);
    EXPECT_EQ(p.seed, 42u);
    EXPECT_FLOAT_EQ(p.opacityBase, 0.75f);
    EXPECT_EQ(p.mirror, 3);

    op.a1 = NAN;
    op.a2 = -5;
    op.cols[4] = 1e30f;
    const GridParams q = LayerEffectPass::gridParams(op);
    EXPECT_EQ(q.columns, 1);
    EXPECT_EQ(q.rows, 1);
    EXPECT_EQ(q.layerCount, 16);
}

TEST(LayerEffectPass, GridCellOrders)
{
    using V = std::vector<int>;
    EXPECT_EQ(LayerEffectPass::gridCellOrder(3, 2, 0), (V{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(LayerEffectPass::gridCellOrder(3, 2, 2), (V{0, 1, 2, 5, 4, 3}));
    EXPECT_EQ(LayerEffectPass::gridCellOrder(3, 2, 1), (V{0, 3, 1, 4, 2, 5}));
    const V centre = LayerEffectPass::gridCellOrder(3, 3, 5);
    EXPECT_EQ(centre.front(), 4);
    const V edges = LayerEffectPass::gridCellOrder(3, 3, 6);
    EXPECT_EQ(edges.back(), 4);
    EXPECT_EQ(edges.front(), 0); // the corners tie; row-major order is kept
}

TEST(LayerEffectPass, WarpMeshAssignsLayersAndMirrors)
{
    GridParams p;
    p.columns = 4;
    p.rows = 1;
    p.layerCount = 2;
    p.size = 1;
    std::vector<GridCell> cells = LayerEffectPass::buildWarpMesh(p);
    ASSERT_EQ(cells.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(cells[size_t(i)].slot, i % 2);
        EXPECT_NEAR(cells[size_t(i)].left, i * 0.25f, 1e-6);
        EXPECT_NEAR(cells[size_t(i)].right, (i + 1) * 0.25f, 1e-6);
        EXPECT_NEAR(cells[size_t(i)].top, 0, 1e-6);
        EXPECT_NEAR(cells[size_t(i)].bottom, 1, 1e-6);
        EXPECT_EQ(cells[size_t(i)].opacity, 1);
        EXPECT_EQ(cells[size_t(i)].tintMode, 0);
        EXPECT_FALSE(cells[size_t(i)].mirrorX);
    }

    p.mirror = 1;
    cells = LayerEffectPass::buildWarpMesh(p);
    EXPECT_EQ(cells[2].slot, cells[1].slot);
    EXPECT_EQ(cells[3].slot, cells[0].slot);
    EXPECT_TRUE(cells[2].mirrorX);
    EXPECT_TRUE(cells[3].mirrorX);
    EXPECT_FALSE(cells[1].mirrorX);

    p.layerCount = 0;
    for (const GridCell &c : LayerEffectPass::buildWarpMesh(p))
        EXPECT_EQ(c.slot, -1);
}

TEST(LayerEffectPass, WarpMeshIsReproducibleAndSeeded)
{
    GridParams p;
    p.columns = 5;
    p.rows = 4;
    p.order = 4;
    p.layerCount = 3;
    p.size = 0.8f;
    p.sizeRandomness = 0.5f;
    p.rotationRandomness = 20;
    p.opacityRandomness = 0.5f;
    p.jitter = 0.3f;
    p.seed = 7;
    const auto a = LayerEffectPass::buildWarpMesh(p);
    const auto b = LayerEffectPass::buildWarpMesh(p);
    p.seed = 8;
    const auto c = LayerEffectPass::buildWarpMesh(p);
    ASSERT_EQ(a.size(), 20u);
    int differ = 0, slotsDiffer = 0;
    int perSlot[3] = {0, 0, 0};
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].slot, b[i].slot);
        EXPECT_EQ(a[i].left, b[i].left);
        EXPECT_EQ(a[i].rotation, b[i].rotation);
        EXPECT_GE(a[i].opacity, 0.5f * 1.0f - 1e-6f);
        EXPECT_LE(a[i].opacity, 1.0f);
        differ += a[i].left != c[i].left || a[i].rotation != c[i].rotation;
        slotsDiffer += a[i].slot != c[i].slot;
        ++perSlot[a[i].slot];
        // Size randomness only shrinks a cell within its grid place (before jitter).
        EXPECT_LE(a[i].right - a[i].left, 0.2f * 0.8f + 1e-6f);
    }
    EXPECT_GT(differ, 10);
    EXPECT_GT(slotsDiffer, 0);
    // The shuffle keeps the round-robin counts.
    EXPECT_EQ(perSlot[0], 7);
    EXPECT_EQ(perSlot[1], 7);
    EXPECT_EQ(perSlot[2], 6);
}

TEST(LayerEffectPass, WarpMeshGradientsAndTint)
{
    GridParams p;
    p.columns = 3;
    p.rows = 1;
    p.layerCount = 1;
    p.size = 1;
    p.opacityGradient = 1;
    p.opacityEnd = 0.2f;
    p.tintMode = 2;
    p.colourGradient = 1;
    p.colourA[0] = 1;
    p.colourB[2] = 1;
    p.rotationSpread = 90;
    const auto cells = LayerEffectPass::buildWarpMesh(p);
    EXPECT_NEAR(cells[0].opacity, 1.0f, 1e-6);
    EXPECT_NEAR(cells[1].opacity, 0.6f, 1e-6);
    EXPECT_NEAR(cells[2].opacity, 0.2f, 1e-6);
    EXPECT_EQ(cells[1].tintMode, 2);
    EXPECT_NEAR(cells[1].tint[0], 0.5f, 1e-6);
    EXPECT_NEAR(cells[1].tint[2], 0.5f, 1e-6);
    EXPECT_NEAR(cells[0].rotation, -45, 1e-4);
    EXPECT_NEAR(cells[2].rotation, 45, 1e-4);
}

TEST(LayerEffectPass, CellPlacementFitsFillsAndStretches)
{
    // A 2 x 1 grid cell covering the left half of a full-frame layer on a 200 x 100 canvas: the
    // cell is 100 x 100 pixels (aspect 1); the source is 200 x 100 (aspect 2).
    GridCell cell;
    cell.left = 0;
    cell.right = 0.5f;
    const std::array<float, 4> full{-1, 1, 1, -1};
    CellPlacement p;
    ASSERT_TRUE(LayerEffectPass::placeCell(cell, 2, full, 0, 50, 50, 200, 100, 200, 100, &p));
    EXPECT_NEAR(p.left, -1, 1e-6);
    EXPECT_NEAR(p.right, 0, 1e-6);
    EXPECT_EQ(p.cropL, 0);

    // Fit: letterboxed to half the height.
    ASSERT_TRUE(LayerEffectPass::placeCell(cell, 1, full, 0, 50, 50, 200, 100, 200, 100, &p));
    EXPECT_NEAR(p.left, -1, 1e-6);
    EXPECT_NEAR(p.right, 0, 1e-6);
    EXPECT_NEAR(p.top, 0.5f, 1e-6);
    EXPECT_NEAR(p.bottom, -0.5f, 1e-6);

    // Fill: a quarter cropped on each side and the rectangle widened so the rest covers the cell.
    ASSERT_TRUE(LayerEffectPass::placeCell(cell, 0, full, 0, 50, 50, 200, 100, 200, 100, &p));
    EXPECT_NEAR(p.cropL, 0.25f, 1e-6);
    EXPECT_NEAR(p.cropR, 0.25f, 1e-6);
    EXPECT_NEAR(p.left, -1.5f, 1e-6);
    EXPECT_NEAR(p.right, 0.5f, 1e-6);
    // The part left after the crop lies exactly on the cell.
    EXPECT_NEAR(p.left + (p.right - p.left) * p.cropL, -1, 1e-6);
    EXPECT_NEAR(p.right - (p.right - p.left) * p.cropR, 0, 1e-6);

    // Unknown source size: no change.
    ASSERT_TRUE(LayerEffectPass::placeCell(cell, 0, full, 0, 50, 50, 200, 100, 0, 100, &p));
    EXPECT_NEAR(p.left, -1, 1e-6);

    // An empty cell is skipped.
    GridCell empty;
    empty.left = empty.right = 0.3f;
    EXPECT_FALSE(LayerEffectPass::placeCell(empty, 0, full, 0, 50, 50, 200, 100, 200, 100, &p));
}

TEST(LayerEffectPass, CellCentreTurnsWithTheLayer)
{
    // A square canvas: a cell right of the centre turned by 90 degrees ends below the centre
    // (positive rotation turns clockwise on screen, y up in NDC).
    GridCell cell;
    cell.left = 0.5f;
    cell.right = 1;
    cell.top = 0.25f;
    cell.bottom = 0.75f;
    CellPlacement p;
    ASSERT_TRUE(
        LayerEffectPass::placeCell(cell, 2, {-1, 1, 1, -1}, 90, 50, 50, 100, 100, 100, 100, &p));
    EXPECT_NEAR((p.left + p.right) / 2, 0, 1e-5);
    EXPECT_NEAR((p.top + p.bottom) / 2, -0.5f, 1e-5);
    // The rectangle keeps its size; the quad itself is turned by the draw.
    EXPECT_NEAR(p.right - p.left, 1, 1e-5);
}

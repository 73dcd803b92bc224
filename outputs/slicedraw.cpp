#include "outputs/slicedraw.h"

#include "outputs/edgeblend.h"
#include "outputs/mapperpipeline.h"
#include "outputs/sliceconfig.h"

#include <cmath>
#include <vector>

namespace
{

// Working storage of the present thread: refilled on every draw, never shrunk.
thread_local std::vector<OutputVertex> t_meshGrid;
thread_local std::vector<OutputVertex> t_meshTriangles;
thread_local std::vector<OutputVertex> t_polygonTriangles;
thread_local std::vector<OutputVertex> t_lineTriangles;

constexpr float guideMeshColour[3] = {0.25f, 0.79f, 1.0f};

// One thick line as two triangles of a list, so a whole set of guide lines is one draw.
void appendLine(std::vector<OutputVertex> &out, QPointF a, QPointF b, float thicknessPx,
                float targetW, float targetH)
{
    const std::optional<OutputQuad> q = thickLineQuad(a, b, thicknessPx, targetW, targetH);
    if (!q)
        return;
    const OutputQuad &v = *q;
    out.insert(out.end(), {v[0], v[1], v[2], v[1], v[3], v[2]});
}

bool finitePoint(QPointF p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

QPointF pixelToClip(QPointF pixel, float targetW, float targetH)
{
    const double tw = targetW >= 1 ? targetW : 1920, th = targetH >= 1 ? targetH : 1080;
    return {pixel.x() / tw * 2 - 1, 1 - pixel.y() / th * 2};
}

} // namespace

DrawParams sliceDrawParams(const SliceConfig &slice)
{
    DrawParams p;
    p.gain = {slice.gR, slice.gG, slice.gB};
    p.lift = {slice.lR, slice.lG, slice.lB};
    p.gamma = slice.gam;
    p.temperature = slice.tmp;
    p.tint = slice.tnt;
    p.opacity = slice.op;
    p.tone =
        DrawParams::ToneBlock{slice.hue, slice.sat, slice.inB, slice.inW, slice.outB, slice.outW};
    return p;
}

void drawSlice(MapperPipeline &pipeline, GfxContext *context, const SliceConfig &slice, float scale,
               float targetW, float targetH, const SliceRect &rect, const UvRect &uvRect,
               const GfxTextureViewPtr &texture, const DrawParams &params)
{
    if (slice.polyOn) {
        if (buildPolygonTriangles(slice, scale, targetW, targetH, uvRect, t_polygonTriangles))
            pipeline.drawTriangleList(context, t_polygonTriangles, texture, params);
        return;
    }
    if (!cornerPinIsFinite(cornerPinTransform(slice, scale)))
        return;
    if (buildMeshTriangles(slice, scale, targetW, targetH, rect, uvRect, t_meshGrid,
                           t_meshTriangles)) {
        pipeline.drawTriangleList(context, t_meshTriangles, texture, params);
        return;
    }
    const OutputQuad quad = sliceCornerPinQuad(
        slice, scale, targetW, targetH, sliceRectCornerU(rect), sliceRectCornerV(rect), uvRect);
    pipeline.drawQuad(context, quad, texture, params);
}

void prepareSliceBlend(MapperPipeline &pipeline, GfxContext *context, const SliceConfig &slice)
{
    if (!slice.beOn ||
        (!(slice.beL > 0) && !(slice.beT > 0) && !(slice.beR > 0) && !(slice.beB > 0))) {
        pipeline.setBlendEnabled(false);
        return;
    }
    const BlendCurve curve{slice.bePow, slice.beLum, slice.beGamR, slice.beGamG, slice.beGamB};
    if (!pipeline.blendTableHolds(curve))
        pipeline.uploadBlendTable(context, buildBlendTable(curve), curve);
    MapperPipeline::BlendVectors v;
    v.widths = {slice.beL, slice.beT, slice.beR, slice.beB};
    v.params = {1.0f, slice.beBlack, slice.beBlackPow, slice.beGuide ? 1.0f : 0.0f};
    v.colour = {slice.colR, slice.colG, slice.colB, 0.0f};
    pipeline.setBlendVectors(v);
}

void drawQuadOutline(MapperPipeline &pipeline, GfxContext *context, const OutputQuad &quad, float r,
                     float g, float b, float thicknessPx, float opacity, float targetW,
                     float targetH)
{
    // Around the quad: top-left, top-right, bottom-right, bottom-left.
    static constexpr int order[5] = {0, 1, 3, 2, 0};
    std::vector<OutputVertex> &lines = t_lineTriangles;
    lines.clear();
    for (int i = 0; i < 4; ++i) {
        const QPointF a = clipPoint(quad[size_t(order[i])].pos);
        const QPointF c = clipPoint(quad[size_t(order[i + 1])].pos);
        if (finitePoint(a) && finitePoint(c))
            appendLine(lines, a, c, thicknessPx, targetW, targetH);
    }
    pipeline.drawTriangleList(context, lines, nullptr, DrawParams::solidColour(r, g, b, opacity));
}

void drawPolygonOutline(MapperPipeline &pipeline, GfxContext *context, const SliceConfig &slice,
                        float scale, float r, float g, float b, float thicknessPx, float opacity,
                        float targetW, float targetH)
{
    const int n = slice.polyN;
    if (n <= 2 || qint64(slice.polyOut.size()) != 2 * qint64(n))
        return;
    std::vector<OutputVertex> &lines = t_lineTriangles;
    lines.clear();
    auto at = [&](int i) {
        return pixelToClip(polygonOutputPixel(slice, scale, slice.polyOut[size_t(2 * i)],
                                              slice.polyOut[size_t(2 * i + 1)]),
                           targetW, targetH);
    };
    for (int i = 0; i < n; ++i) {
        const QPointF a = at(i), c = at((i + 1) % n);
        if (finitePoint(a) && finitePoint(c))
            appendLine(lines, a, c, thicknessPx, targetW, targetH);
    }
    pipeline.drawTriangleList(context, lines, nullptr, DrawParams::solidColour(r, g, b, opacity));
}

void drawMeshOverlay(MapperPipeline &pipeline, GfxContext *context, const SliceConfig &slice,
                     float scale, float targetW, float targetH)
{
    if (!slice.meshEdit || !meshIsValid(slice))
        return;
    const CornerPinMap map = cornerPinTransform(slice, scale);
    if (!cornerPinIsFinite(map))
        return;
    const int cols = slice.meshC, rows = slice.meshR;
    auto clipOf = [&](double u, double v) {
        const QPointF p = meshWarpPoint(slice, u, v);
        return clipPoint(projectToClip(map, p.x(), p.y(), targetW, targetH));
    };
    std::vector<OutputVertex> &lines = t_lineTriangles;
    lines.clear();
    // Rows and columns as polylines with 8 segments per cell, so smooth meshes show their curves.
    for (int j = 0; j < rows; ++j) {
        const double v = double(j) / (rows - 1);
        const int steps = (cols - 1) * 8;
        QPointF prev = clipOf(0, v);
        for (int k = 1; k <= steps; ++k) {
            const QPointF next = clipOf(double(k) / steps, v);
            appendLine(lines, prev, next, 2, targetW, targetH);
            prev = next;
        }
    }
    for (int i = 0; i < cols; ++i) {
        const double u = double(i) / (cols - 1);
        const int steps = (rows - 1) * 8;
        QPointF prev = clipOf(u, 0);
        for (int k = 1; k <= steps; ++k) {
            const QPointF next = clipOf(u, double(k) / steps);
            appendLine(lines, prev, next, 2, targetW, targetH);
            prev = next;
        }
    }
    pipeline.drawTriangleList(
        context, lines, nullptr,
        DrawParams::solidColour(guideMeshColour[0], guideMeshColour[1], guideMeshColour[2], 0.9f));

    // A cross of two 10-pixel bars on every point, measured in back-buffer pixels.
    const double tw = targetW >= 1 ? targetW : 1920, th = targetH >= 1 ? targetH : 1080;
    const double halfX = 5.0 / tw * 2, halfY = 5.0 / th * 2;
    lines.clear();
    for (size_t p = 0; p + 1 < slice.meshPts.size(); p += 2) {
        const QPointF c =
            clipPoint(projectToClip(map, slice.meshPts[p], slice.meshPts[p + 1], targetW, targetH));
        appendLine(lines, {c.x() - halfX, c.y()}, {c.x() + halfX, c.y()}, 2, targetW, targetH);
        appendLine(lines, {c.x(), c.y() - halfY}, {c.x(), c.y() + halfY}, 2, targetW, targetH);
    }
    pipeline.drawTriangleList(context, lines, nullptr, DrawParams::solidColour(1, 1, 1, 0.95f));
}

void drawSliceGuides(MapperPipeline &pipeline, GfxContext *context, const SliceConfig &slice,
                     float scale, float targetW, float targetH)
{
    const bool selected = slice.sel;
    const float r = selected ? 1.0f : slice.colR;
    const float g = selected ? 1.0f : slice.colG;
    const float b = selected ? 1.0f : slice.colB;
    const float thickness = selected ? 3.0f : 2.0f;
    const float opacity = selected ? 0.95f : 0.9f;
    if (slice.polyOn) {
        drawPolygonOutline(pipeline, context, slice, scale, r, g, b, thickness, opacity, targetW,
                           targetH);
        return;
    }
    if (!cornerPinIsFinite(cornerPinTransform(slice, scale)))
        return;
    const OutputQuad quad =
        sliceCornerPinQuad(slice, scale, targetW, targetH, {0, 1, 0, 1}, {0, 0, 1, 1}, UvRect{});
    if (selected)
        pipeline.drawQuad(context, quad, nullptr, DrawParams::solidColour(1, 1, 1, 0.1f));
    drawQuadOutline(pipeline, context, quad, r, g, b, thickness, opacity, targetW, targetH);
}

#include "engine/layerbounds.h"

#include "engine/layerstate.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr float degToRad = 0.017453292f;

void turnedCorners(float px, float py, const float xs[2], const float ys[2], float rotationDeg,
                   LayerBox *box)
{
    const float a = rotationDeg * degToRad;
    const float c = std::cos(a);
    const float s = std::sin(a);
    box->minX = box->minY = INFINITY;
    box->maxX = box->maxY = -INFINITY;
    for (float sign : {1.0f, -1.0f}) {
        for (int i = 0; i < 2; ++i) {
            for (int j = 0; j < 2; ++j) {
                const float dx = xs[i] - px;
                const float dy = ys[j] - py;
                const float x = px + dx * c - dy * s * sign;
                const float y = py + dx * s * sign + dy * c;
                box->minX = std::min(box->minX, x);
                box->maxX = std::max(box->maxX, x);
                box->minY = std::min(box->minY, y);
                box->maxY = std::max(box->maxY, y);
            }
        }
    }
}

LayerBox boxOfEdges(float px, float py, float left, float right, float top, float bottom,
                    float rotationDeg)
{
    LayerBox box;
    if (rotationDeg == 0.0f) {
        box.minX = std::min(left, right);
        box.maxX = std::max(left, right);
        box.minY = std::min(top, bottom);
        box.maxY = std::max(top, bottom);
        return box;
    }
    const float xs[2] = {left, right};
    const float ys[2] = {top, bottom};
    turnedCorners(px, py, xs, ys, rotationDeg, &box);
    return box;
}

bool nearWhole(float v)
{
    return std::fabs(v - std::round(v)) <= 0.001f;
}

} // namespace

LayerBox zmLayerAabb(float px, float py, float w, float h, float rotationDeg, float anchorXPct,
                     float anchorYPct)
{
    const float left = px - anchorXPct / 100.0f * w;
    const float top = py - anchorYPct / 100.0f * h;
    return boxOfEdges(px, py, left, left + w, top, top + h, rotationDeg);
}

LayerBox layerBounds(float px, float py, float w, float h, float rotationDeg, float anchorXPct,
                     float anchorYPct, double scaleXPct, double scaleYPct, float cropL, float cropT,
                     float cropR, float cropB, float pad)
{
    auto limit = [](float v) { return std::clamp(std::isnan(v) ? 0.0f : v, 0.0f, 1.0f); };
    float left = px - anchorXPct / 100.0f * w;
    float right = left + w;
    float top = py - anchorYPct / 100.0f * h;
    float bottom = top + h;
    left += limit(cropL) * w;
    right -= limit(cropR) * w;
    top += limit(cropT) * h;
    bottom -= limit(cropB) * h;
    LayerBox box = boxOfEdges(px, py, left, right, top, bottom, rotationDeg);
    const bool exact = rotationDeg == 0.0f && std::fabs(std::fabs(scaleXPct) - 100.0) <= 1e-6 &&
                       std::fabs(std::fabs(scaleYPct) - 100.0) <= 1e-6 && nearWhole(px) &&
                       nearWhole(py);
    const float margin = exact ? 0.0f : pad * 0.01f;
    box.minX -= margin;
    box.minY -= margin;
    box.maxX += margin;
    box.maxY += margin;
    return box;
}

int cullDecision(CullRole role, SplitMode kind, bool noRegions)
{
    if (role == CullRole::Master) {
        if (kind == SplitMode::Piece)
            return noRegions ? 1 : -1;
        return 0;
    }
    if (role == CullRole::Node && kind == SplitMode::Draft)
        return 1;
    return noRegions ? 0 : -1;
}

bool boxMeetsRegions(const LayerBox &box, const QList<QRectF> &regions)
{
    for (const QRectF &r : regions) {
        const float x = float(r.x()), y = float(r.y()), w = float(r.width()), h = float(r.height());
        if (x + w > box.minX && box.maxX > x && y + h > box.minY && box.maxY > y)
            return true;
    }
    return false;
}

bool cullLayer(CullRole role, const QList<QRectF> &regions, float canvasWidth,
               const LayerState &layer, int sourceWidth, int sourceHeight)
{
    const int pre = cullDecision(role, layer.splitMode, regions.isEmpty());
    if (pre >= 0)
        return pre == 1;
    if (layer.cpOn || layer.adj || layer.fxPending || !layer.source || sourceWidth <= 0 ||
        sourceHeight <= 0)
        return false;
    const LayerBox box = layerBounds(
        float(layer.px), float(layer.py), float(sourceWidth * layer.sx / 100.0),
        float(sourceHeight * layer.sy / 100.0), float(layer.rot), float(layer.ax), float(layer.ay),
        layer.sx, layer.sy, layer.cropL, layer.cropT, layer.cropR, layer.cropB, canvasWidth);
    return !boxMeetsRegions(box, regions);
}

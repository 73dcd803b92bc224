#include "ml/visionsampling.h"

#include <algorithm>
#include <cmath>

namespace
{

// One bilinear sample at (x, y) already clamped to the pixel centres, shifted by -0.5.
inline void lerp(const uint8_t *frame, int width, int height, int bytesPerRow, float x, float y,
                 float scale, float offset, float *out)
{
    const int x0 = int(x); // x >= 0 here, so truncation is the floor
    const int y0 = int(y);
    const int x1 = std::min(x0 + 1, width - 1);
    const int y1 = std::min(y0 + 1, height - 1);
    const float fx = x - float(x0);
    const float fy = y - float(y0);
    const uint8_t *a = frame + ptrdiff_t(y0) * bytesPerRow + 3 * x0;
    const uint8_t *b = frame + ptrdiff_t(y0) * bytesPerRow + 3 * x1;
    const uint8_t *c = frame + ptrdiff_t(y1) * bytesPerRow + 3 * x0;
    const uint8_t *d = frame + ptrdiff_t(y1) * bytesPerRow + 3 * x1;
    for (int k = 0; k < 3; ++k) {
        const float top = float(a[k]) + (float(b[k]) - float(a[k])) * fx;
        const float bottom = float(c[k]) + (float(d[k]) - float(c[k])) * fx;
        out[k] = (top + (bottom - top) * fy) * scale + offset;
    }
}

} // namespace

RgbSample sampleRgbBilinear(const uint8_t *frame, int width, int height, int bytesPerRow, float x,
                            float y, bool blackOutside)
{
    if (std::isnan(x) || std::isnan(y) || !frame || width <= 0 || height <= 0)
        return {};
    if (blackOutside &&
        (x < -0.5f || y < -0.5f || x > float(width) - 0.5f || y > float(height) - 0.5f))
        return {};
    float c[3];
    lerp(frame, width, height, bytesPerRow, std::clamp(x - 0.5f, 0.0f, float(width - 1)),
         std::clamp(y - 0.5f, 0.0f, float(height - 1)), 1.0f, 0.0f, c);
    return {c[0], c[1], c[2]};
}

namespace
{

// One axis of an axis-aligned grid: per tensor column (or row) the two frame pixels and the
// weight of the second, or -1 for a position outside the frame (black).
struct AxisTable {
    std::vector<int> first;
    std::vector<int> second;
    std::vector<float> weight;
};

AxisTable axisTable(float origin, float step, int size, int extent, bool blackOutside)
{
    AxisTable t;
    t.first.resize(size_t(size));
    t.second.resize(size_t(size));
    t.weight.resize(size_t(size));
    const float edge = float(extent) - 0.5f;
    for (int i = 0; i < size; ++i) {
        const float p = origin + (float(i) + 0.5f) * step;
        if (blackOutside && (p < -0.5f || p > edge)) {
            t.first[size_t(i)] = -1;
            continue;
        }
        const float c = std::clamp(p - 0.5f, 0.0f, float(extent - 1));
        const int i0 = int(c);
        t.first[size_t(i)] = i0;
        t.second[size_t(i)] = std::min(i0 + 1, extent - 1);
        t.weight[size_t(i)] = c - float(i0);
    }
    return t;
}

// The letterbox and upright regions: the weights of both axes are computed once per call.
void fillSeparable(const uint8_t *frame, int bytesPerRow, const AxisTable &columns,
                   const AxisTable &rows, int size, float scale, float offset, float *out)
{
    for (int y = 0; y < size; ++y) {
        const int r0 = rows.first[size_t(y)];
        if (r0 < 0) {
            std::fill(out, out + size_t(size) * 3, offset);
            out += size_t(size) * 3;
            continue;
        }
        const uint8_t *top = frame + ptrdiff_t(r0) * bytesPerRow;
        const uint8_t *bottom = frame + ptrdiff_t(rows.second[size_t(y)]) * bytesPerRow;
        const float fy = rows.weight[size_t(y)];
        for (int x = 0; x < size; ++x, out += 3) {
            const int c0 = columns.first[size_t(x)];
            if (c0 < 0) {
                out[0] = out[1] = out[2] = offset;
                continue;
            }
            const int a = 3 * c0;
            const int b = 3 * columns.second[size_t(x)];
            const float fx = columns.weight[size_t(x)];
            for (int k = 0; k < 3; ++k) {
                const float t = float(top[a + k]) + (float(top[b + k]) - float(top[a + k])) * fx;
                const float d =
                    float(bottom[a + k]) + (float(bottom[b + k]) - float(bottom[a + k])) * fx;
                out[k] = (t + (d - t) * fy) * scale + offset;
            }
        }
    }
}

} // namespace

void fillTensorFromFrame(const uint8_t *frame, int width, int height, int bytesPerRow,
                         const SampleGrid &grid, int size, bool blackOutside, float scale,
                         float offset, std::vector<float> *values)
{
    values->resize(size_t(size) * size_t(size) * 3);
    float *out = values->data();
    const float numbers[] = {grid.originX, grid.originY, grid.uX, grid.uY, grid.vX, grid.vY};
    const bool finite = std::all_of(std::begin(numbers), std::end(numbers),
                                    [](float v) { return std::isfinite(v); });
    if (!frame || width <= 0 || height <= 0 || !finite) {
        std::fill(values->begin(), values->end(), offset); // black
        return;
    }
    // A turn too small to move a sample by a thousandth of a pixel across the grid counts as
    // upright.
    const float tiny = 1e-3f / float(std::max(size, 1));
    if (std::fabs(grid.uY) <= tiny * std::fabs(grid.uX) &&
        std::fabs(grid.vX) <= tiny * std::fabs(grid.vY)) {
        fillSeparable(
            frame, bytesPerRow, axisTable(grid.originX, grid.uX, size, width, blackOutside),
            axisTable(grid.originY, grid.vY, size, height, blackOutside), size, scale, offset, out);
        return;
    }
    const float maxX = float(width - 1);
    const float maxY = float(height - 1);
    const float right = float(width) - 0.5f;
    const float bottom = float(height) - 0.5f;
    for (int y = 0; y < size; ++y) {
        const float fy = float(y) + 0.5f;
        // Frame position of column 0 of this row; each column one step on.
        const float rowX = grid.originX + 0.5f * grid.uX + fy * grid.vX;
        const float rowY = grid.originY + 0.5f * grid.uY + fy * grid.vY;
        for (int x = 0; x < size; ++x, out += 3) {
            const float sx = rowX + float(x) * grid.uX;
            const float sy = rowY + float(x) * grid.uY;
            if (blackOutside && (sx < -0.5f || sy < -0.5f || sx > right || sy > bottom)) {
                out[0] = out[1] = out[2] = offset;
                continue;
            }
            lerp(frame, width, height, bytesPerRow, std::clamp(sx - 0.5f, 0.0f, maxX),
                 std::clamp(sy - 0.5f, 0.0f, maxY), scale, offset, out);
        }
    }
}

SampleGrid rotatedSquareGrid(float centreX, float centreY, float stepX, float stepY, float rotation,
                             int size)
{
    const float c = std::cos(rotation);
    const float s = std::sin(rotation);
    const float half = float(size) / 2.0f;
    SampleGrid g;
    // Tensor pixel (x, y): d = ((x + 0.5 - half) stepX, (y + 0.5 - half) stepY) in the region's
    // axes, at centre + (c dx - s dy, s dx + c dy).
    g.uX = c * stepX;
    g.uY = s * stepX;
    g.vX = -s * stepY;
    g.vY = c * stepY;
    g.originX = centreX - half * (g.uX + g.vX);
    g.originY = centreY - half * (g.uY + g.vY);
    return g;
}

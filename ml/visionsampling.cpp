#include "ml/visionsampling.h"

#include <algorithm>
#include <cmath>

RgbSample sampleRgbBilinear(const uint8_t *frame, int width, int height, int bytesPerRow, float x,
                            float y, bool blackOutside)
{
    if (std::isnan(x) || std::isnan(y) || !frame || width <= 0 || height <= 0)
        return {};
    if (blackOutside &&
        (x < -0.5f || y < -0.5f || x > float(width) - 0.5f || y > float(height) - 0.5f))
        return {};
    x = std::clamp(x - 0.5f, 0.0f, float(width - 1));
    y = std::clamp(y - 0.5f, 0.0f, float(height - 1));
    const int x0 = int(std::floor(x));
    const int y0 = int(std::floor(y));
    const int x1 = std::min(x0 + 1, width - 1);
    const int y1 = std::min(y0 + 1, height - 1);
    const float fx = x - float(x0);
    const float fy = y - float(y0);
    const uint8_t *r0 = frame + ptrdiff_t(y0) * bytesPerRow;
    const uint8_t *r1 = frame + ptrdiff_t(y1) * bytesPerRow;
    float c[3];
    for (int k = 0; k < 3; ++k) {
        const float top =
            float(r0[3 * x0 + k]) + (float(r0[3 * x1 + k]) - float(r0[3 * x0 + k])) * fx;
        const float bottom =
            float(r1[3 * x0 + k]) + (float(r1[3 * x1 + k]) - float(r1[3 * x0 + k])) * fx;
        c[k] = top + (bottom - top) * fy;
    }
    return {c[0], c[1], c[2]};
}

void fillTensorFromFrame(const uint8_t *frame, int width, int height, int bytesPerRow,
                         const SampleGrid &grid, int size, bool blackOutside, float scale,
                         float offset, std::vector<float> *values)
{
    values->resize(size_t(size) * size_t(size) * 3);
    float *out = values->data();
    for (int y = 0; y < size; ++y) {
        const float fy = float(y) + 0.5f;
        for (int x = 0; x < size; ++x) {
            const float fx = float(x) + 0.5f;
            const float sx = grid.originX + fx * grid.uX + fy * grid.vX;
            const float sy = grid.originY + fx * grid.uY + fy * grid.vY;
            const RgbSample s =
                sampleRgbBilinear(frame, width, height, bytesPerRow, sx, sy, blackOutside);
            out[0] = s.r * scale + offset;
            out[1] = s.g * scale + offset;
            out[2] = s.b * scale + offset;
            out += 3;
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

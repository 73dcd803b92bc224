#include "outputs/uyvyconvert.h"

#include <algorithm>

namespace
{

quint8 clamp8(int v)
{
    return quint8(std::clamp(v, 0, 255));
}

} // namespace

void zmUyvyToRgba(const quint8 *src, int srcStride, quint8 *dst, int dstStride, int width,
                  int height)
{
    if (!src || !dst || width <= 0 || height <= 0)
        return;
    for (int y = 0; y < height; ++y) {
        const quint8 *in = src + qsizetype(y) * srcStride;
        quint8 *out = dst + qsizetype(y) * dstStride;
        for (int x = 0; x < width; ++x) {
            const quint8 *pair = in + (x / 2) * 4;
            const int u = pair[0] - 128;
            const int v = pair[2] - 128;
            const int c = 298 * ((x & 1 ? pair[3] : pair[1]) - 16);
            out[x * 4 + 0] = clamp8((c + 459 * v + 128) >> 8);
            out[x * 4 + 1] = clamp8((c - 55 * u - 136 * v + 128) >> 8);
            out[x * 4 + 2] = clamp8((c + 541 * u + 128) >> 8);
            out[x * 4 + 3] = 255;
        }
    }
}

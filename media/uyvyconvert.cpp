#include "media/uyvyconvert.h"

#include <algorithm>
#include <functional>
#include <thread>
#include <vector>

namespace {

uint8_t clampByte(int v)
{
    return uint8_t(std::clamp(v, 0, 255));
}

void inBands(int height, const std::function<void(int, int)> &band)
{
    const unsigned cores = std::thread::hardware_concurrency();
    if (height < 64 || cores < 2) {
        band(0, height);
        return;
    }
    const int count = int(std::min(8u, cores));
    const int rows = (height + count - 1) / count;
    std::vector<std::thread> threads;
    for (int first = rows; first < height; first += rows)
        threads.emplace_back(band, first, std::min(height, first + rows));
    band(0, std::min(height, rows));
    for (std::thread &t : threads)
        t.join();
}

} // namespace

void convertUyvyToRgba(const uint8_t *src, int srcStride, uint8_t *dst, int dstStride, int width, int height)
{
    if (!src || !dst || width <= 0 || height <= 0)
        return;
    inBands(height, [=](int first, int last) {
        for (int y = first; y < last; ++y) {
            const uint8_t *in = src + int64_t(srcStride) * y;
            uint8_t *out = dst + int64_t(dstStride) * y;
            for (int x = 0; x < width; ++x) {
                const uint8_t *pair = in + (x / 2) * 4;
                const int c = 298 * (int(pair[(x % 2) ? 3 : 1]) - 16);
                const int d = int(pair[0]) - 128;
                // The last pixel of an odd width has no pair, and no V byte of its own.
                const int e = (x % 2 || x + 1 < width) ? int(pair[2]) - 128 : 0;
                uint8_t *p = out + x * 4;
                // Fixed-point BT.709: 1.164, 1.793, 0.213, 0.533, 2.112 in 1/256.
                p[0] = clampByte((c + 459 * e + 128) >> 8);
                p[1] = clampByte((c - 55 * d - 136 * e + 128) >> 8);
                p[2] = clampByte((c + 541 * d + 128) >> 8);
                p[3] = 255;
            }
        }
    });
}

void convertRgbaToUyvy(const uint8_t *src, int srcStride, uint8_t *dst, int dstStride, int width, int height,
                       RgbaOrder order)
{
    if (!src || !dst || width <= 1 || height <= 0)
        return;
    const int ri = order == RgbaOrder::Rgba ? 0 : 2;
    const int bi = order == RgbaOrder::Rgba ? 2 : 0;
    inBands(height, [=](int first, int last) {
        for (int y = first; y < last; ++y) {
            const uint8_t *in = src + int64_t(srcStride) * y;
            uint8_t *out = dst + int64_t(dstStride) * y;
            for (int x = 0; x + 1 < width; x += 2) {
                const uint8_t *a = in + x * 4;
                const uint8_t *b = a + 4;
                const int r0 = a[ri], g0 = a[1], b0 = a[bi];
                const int r1 = b[ri], g1 = b[1], b1 = b[bi];
                const int r = (r0 + r1) / 2, g = (g0 + g1) / 2, bl = (b0 + b1) / 2;
                uint8_t *o = out + (x / 2) * 4;
                o[0] = clampByte(128 + ((112 * bl - 86 * g - 26 * r) >> 8));
                o[1] = clampByte(16 + ((47 * r0 + 157 * g0 + 16 * b0) >> 8));
                o[2] = clampByte(128 + ((112 * r - 102 * g - 10 * bl) >> 8));
                o[3] = clampByte(16 + ((47 * r1 + 157 * g1 + 16 * b1) >> 8));
            }
        }
    });
}

#include "media/uyvyconvert.h"

#include "media/jobpool.h"

#include <QtGlobal>

#include <algorithm>
#include <functional>
#include <thread>
#include <vector>

namespace {

uint8_t clampByte(int v)
{
    return uint8_t(std::clamp(v, 0, 255));
}

// Rows in chunks of ceil(height / jobs) on the shared job pool, one job per hardware thread (at
// most 8); pictures under 64 rows, or a machine with one thread, are converted inline.
void inChunks(int height, const std::function<void(int, int)> &rows)
{
    const int jobs = int(std::min(8u, std::max(1u, std::thread::hardware_concurrency())));
    if (height < 64 || jobs < 2) {
        rows(0, height);
        return;
    }
    const int chunk = (height + jobs - 1) / jobs;
    std::vector<JobPool::Job> list;
    for (int y0 = 0; y0 < height; y0 += chunk) {
        const int y1 = std::min(height, y0 + chunk);
        list.push_back([&rows, y0, y1] { rows(y0, y1); });
    }
    runParallelJobs(list);
}

// BT.709 limited range, coefficients scaled by 256 and truncated by an arithmetic shift, as the
// camera scan and the AJA input expect (Y 235 gives 254, Y 236 gives 255).
void convertRows(const uint8_t *src, int srcStride, uint8_t *dst, int dstStride, int width, int y0,
                 int y1)
{
    for (int y = y0; y < y1; ++y) {
        const uint8_t *in = src + qsizetype(y) * srcStride;
        uint8_t *out = dst + qsizetype(y) * dstStride;
        // An odd last pixel has no pair of its own and is left as it was.
        for (int x = 0; x + 1 < width; x += 2) {
            const uint8_t *p = in + qsizetype(x / 2) * 4;
            const int u = p[0], y0v = p[1], v = p[2], y1v = p[3];
            const int rV = (459 * v - 58752) >> 8;
            const int gV = (137 * v - 17536) >> 8;
            const int gU = (55 * u - 7040) >> 8;
            const int bU = (541 * u - 69248) >> 8;
            const int c[2] = {(298 * y0v - 4768) >> 8, (298 * y1v - 4768) >> 8};
            for (int k = 0; k < 2; ++k) {
                uint8_t *o = out + qsizetype(x + k) * 4;
                o[0] = clampByte(c[k] + rV);
                o[1] = clampByte(c[k] - gV - gU);
                o[2] = clampByte(c[k] + bU);
                o[3] = 255;
            }
        }
    }
}

} // namespace

void zmUyvyToRgba(const uint8_t *src, int srcStride, uint8_t *dst, int dstStride, int width,
                  int height)
{
    if (!src || !dst || width <= 0 || height <= 0)
        return;
    inChunks(height,
             [=](int y0, int y1) { convertRows(src, srcStride, dst, dstStride, width, y0, y1); });
}

void zmRgbaToUyvy(const uint8_t *src, int srcStride, uint8_t *dst, int dstStride, int width,
                  int height, bool srcIsBgra)
{
    if (!src || !dst || width <= 1 || height <= 0)
        return;
    const int ri = srcIsBgra ? 2 : 0;
    const int bi = srcIsBgra ? 0 : 2;
    inChunks(height, [=](int first, int last) {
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

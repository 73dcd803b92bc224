#include "outputs/uyvyconvert.h"

#include "media/jobpool.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace
{

quint8 clamp8(int v)
{
    return quint8(std::clamp(v, 0, 255));
}

// BT.709 limited range, coefficients scaled by 256 and truncated by an arithmetic shift, as the
// camera scan and the AJA input expect (Y 235 gives 254, Y 236 gives 255).
void convertRows(const quint8 *src, int srcStride, quint8 *dst, int dstStride, int width, int y0,
                 int y1)
{
    for (int y = y0; y < y1; ++y) {
        const quint8 *in = src + qsizetype(y) * srcStride;
        quint8 *out = dst + qsizetype(y) * dstStride;
        // An odd last pixel has no pair of its own and is left as it was.
        for (int x = 0; x + 1 < width; x += 2) {
            const quint8 *p = in + qsizetype(x / 2) * 4;
            const int u = p[0], y0v = p[1], v = p[2], y1v = p[3];
            const int rV = (459 * v - 58752) >> 8;
            const int gV = (137 * v - 17536) >> 8;
            const int gU = (55 * u - 7040) >> 8;
            const int bU = (541 * u - 69248) >> 8;
            const int c[2] = {(298 * y0v - 4768) >> 8, (298 * y1v - 4768) >> 8};
            for (int k = 0; k < 2; ++k) {
                quint8 *o = out + qsizetype(x + k) * 4;
                o[0] = clamp8(c[k] + rV);
                o[1] = clamp8(c[k] - gV - gU);
                o[2] = clamp8(c[k] + bU);
                o[3] = 255;
            }
        }
    }
}

} // namespace

void zmUyvyToRgba(const quint8 *src, int srcStride, quint8 *dst, int dstStride, int width,
                  int height)
{
    if (!src || !dst || width <= 0 || height <= 0)
        return;
    const int n = int(std::min(8u, std::max(1u, std::thread::hardware_concurrency())));
    if (height < 64 || n < 2) {
        convertRows(src, srcStride, dst, dstStride, width, 0, height);
        return;
    }
    const int chunk = (height + n - 1) / n;
    std::vector<JobPool::Job> jobs;
    for (int y0 = 0; y0 < height; y0 += chunk) {
        const int y1 = std::min(height, y0 + chunk);
        jobs.push_back([=] { convertRows(src, srcStride, dst, dstStride, width, y0, y1); });
    }
    runParallelJobs(jobs);
}

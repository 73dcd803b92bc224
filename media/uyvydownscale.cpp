#include "media/uyvydownscale.h"

#include <algorithm>
#include <cmath>

namespace
{

void halve(const uint8_t *src, int sw, uint8_t *dst, int tw, int th)
{
    const size_t srcRow = size_t(sw) * 2;
    for (int r = 0; r < th; ++r) {
        const uint8_t *a = src + size_t(2 * r) * srcRow;
        const uint8_t *b = a + srcRow;
        uint8_t *out = dst + size_t(r) * tw * 2;
        for (int q = 0; q < tw / 2; ++q) {
            const uint8_t *a0 = a + size_t(q) * 8; // two source macropixels per output one
            const uint8_t *b0 = b + size_t(q) * 8;
            out[4 * q + 0] = uint8_t((a0[0] + a0[4] + b0[0] + b0[4] + 2) / 4);
            out[4 * q + 2] = uint8_t((a0[2] + a0[6] + b0[2] + b0[6] + 2) / 4);
            out[4 * q + 1] = uint8_t((a0[1] + a0[3] + b0[1] + b0[3] + 2) / 4);
            out[4 * q + 3] = uint8_t((a0[5] + a0[7] + b0[5] + b0[7] + 2) / 4);
        }
    }
}

void integerRatio(const uint8_t *src, int sw, uint8_t *dst, int tw, int th, int k)
{
    const size_t srcRow = size_t(sw) * 2;
    const unsigned n = unsigned(k) * unsigned(k);
    for (int r = 0; r < th; ++r) {
        uint8_t *out = dst + size_t(r) * tw * 2;
        for (int q = 0; q < tw / 2; ++q) {
            unsigned u = 0, v = 0, y0 = 0, y1 = 0;
            for (int dy = 0; dy < k; ++dy) {
                const uint8_t *row = src + size_t(r * k + dy) * srcRow + size_t(q) * k * 4;
                for (int m = 0; m < k; ++m) {
                    u += row[4 * m];
                    v += row[4 * m + 2];
                }
                // 2k source pixels: the first k feed Y0, the last k feed Y1.
                for (int p = 0; p < 2 * k; ++p)
                    (p < k ? y0 : y1) += row[2 * p + 1];
            }
            out[4 * q + 0] = uint8_t((u + n / 2) / n);
            out[4 * q + 1] = uint8_t((y0 + n / 2) / n);
            out[4 * q + 2] = uint8_t((v + n / 2) / n);
            out[4 * q + 3] = uint8_t((y1 + n / 2) / n);
        }
    }
}

void binned(const uint8_t *src, int sw, int sh, uint8_t *dst, int tw, int th)
{
    const std::vector<int> rows = downscaleBinEdges(sh, th);
    const std::vector<int> luma = downscaleBinEdges(sw, tw);
    const std::vector<int> chroma = downscaleBinEdges(sw / 2, tw / 2);
    const size_t srcRow = size_t(sw) * 2;
    std::vector<uint32_t> ySum(static_cast<size_t>(tw));
    std::vector<uint32_t> uSum(static_cast<size_t>(tw / 2));
    std::vector<uint32_t> vSum(static_cast<size_t>(tw / 2));
    // Which output pixel or macropixel each source one falls into, found once.
    std::vector<int> lumaBin(static_cast<size_t>(sw));
    for (int x = 0; x < tw; ++x)
        for (int p = luma[size_t(x)]; p < luma[size_t(x) + 1]; ++p)
            lumaBin[size_t(p)] = x;
    std::vector<int> chromaBin(static_cast<size_t>(sw / 2));
    for (int q = 0; q < tw / 2; ++q)
        for (int m = chroma[size_t(q)]; m < chroma[size_t(q) + 1]; ++m)
            chromaBin[size_t(m)] = q;

    for (int r = 0; r < th; ++r) {
        std::fill(ySum.begin(), ySum.end(), 0);
        std::fill(uSum.begin(), uSum.end(), 0);
        std::fill(vSum.begin(), vSum.end(), 0);
        const int firstRow = rows[size_t(r)];
        const int rowCount = rows[size_t(r) + 1] - firstRow;
        for (int sr = firstRow; sr < firstRow + rowCount; ++sr) {
            const uint8_t *row = src + size_t(sr) * srcRow;
            for (int p = 0; p < sw; ++p)
                ySum[size_t(lumaBin[size_t(p)])] += row[2 * p + 1];
            for (int m = 0; m < sw / 2; ++m) {
                uSum[size_t(chromaBin[size_t(m)])] += row[4 * m];
                vSum[size_t(chromaBin[size_t(m)])] += row[4 * m + 2];
            }
        }
        uint8_t *out = dst + size_t(r) * tw * 2;
        for (int x = 0; x < tw; ++x) {
            const uint32_t n = uint32_t(luma[size_t(x) + 1] - luma[size_t(x)]) * uint32_t(rowCount);
            out[2 * x + 1] = n ? uint8_t((ySum[size_t(x)] + n / 2) / n) : 0;
        }
        for (int q = 0; q < tw / 2; ++q) {
            const uint32_t n =
                uint32_t(chroma[size_t(q) + 1] - chroma[size_t(q)]) * uint32_t(rowCount);
            out[4 * q] = n ? uint8_t((uSum[size_t(q)] + n / 2) / n) : 0;
            out[4 * q + 2] = n ? uint8_t((vSum[size_t(q)] + n / 2) / n) : 0;
        }
    }
}

} // namespace

int inputDownscaleHeight(int mode, int sourceHeight)
{
    switch (mode) {
    case 1:
        return sourceHeight > 2160 ? 2160 : 0;
    case 2:
        return sourceHeight > 1080 ? 1080 : 0;
    case 3:
        return sourceHeight > 720 ? 720 : 0;
    default:
        return 0;
    }
}

int scaledEvenWidth(int sourceWidth, int sourceHeight, int targetHeight)
{
    if (sourceHeight <= 0)
        return 0;
    const long long w = std::llround(double(sourceWidth) * targetHeight / sourceHeight) & ~1LL;
    return w <= 0 ? 2 : int(std::min<long long>(w, 1LL << 30));
}

std::vector<int> downscaleBinEdges(int total, int bins)
{
    std::vector<int> edges;
    if (bins < 0)
        return edges;
    edges.resize(size_t(bins) + 1);
    for (int i = 0; i <= bins; ++i)
        edges[size_t(i)] = bins == 0 ? 0 : int(std::llround(double(i) * total / bins));
    for (int i = 1; i <= bins; ++i) {
        if (edges[size_t(i)] <= edges[size_t(i) - 1])
            edges[size_t(i)] = std::min(edges[size_t(i) - 1] + 1, total);
    }
    return edges;
}

bool downscaleUyvy(const uint8_t *source, int sourceWidth, int sourceHeight,
                   std::vector<uint8_t> &destination, int targetWidth, int targetHeight)
{
    if (!source || sourceWidth < 2 || sourceHeight < 1 || targetWidth < 2 || targetHeight < 1 ||
        sourceWidth % 2 != 0 || targetWidth % 2 != 0 || targetWidth > sourceWidth ||
        targetHeight > sourceHeight)
        return false;
    destination.assign(size_t(targetWidth) * size_t(targetHeight) * 2, 0);
    uint8_t *dst = destination.data();
    if (sourceWidth % targetWidth == 0 && sourceHeight % targetHeight == 0) {
        const int k = sourceWidth / targetWidth;
        if (k == sourceHeight / targetHeight && k >= 2) {
            if (k == 2)
                halve(source, sourceWidth, dst, targetWidth, targetHeight);
            else
                integerRatio(source, sourceWidth, dst, targetWidth, targetHeight, k);
            return true;
        }
    }
    binned(source, sourceWidth, sourceHeight, dst, targetWidth, targetHeight);
    return true;
}

#include "outputs/stripedecode.h"

#include <algorithm>

namespace
{

// Minimum white-minus-black difference of a cell the projector lights.
constexpr int kContrastMin = 48;

} // namespace

uint32_t grayDecode(uint32_t g)
{
    g ^= g >> 16;
    g ^= g >> 8;
    g ^= g >> 4;
    g ^= g >> 2;
    g ^= g >> 1;
    return g;
}

int countResolvedBits(const std::vector<std::vector<uint16_t>> &stripes,
                      const std::vector<std::vector<uint16_t>> &inverse,
                      const std::vector<uint8_t> &litMask, int contrastCells)
{
    const size_t bits = std::min(stripes.size(), inverse.size());
    for (size_t k = 0; k < bits; ++k) {
        const std::vector<uint16_t> &pos = stripes[k];
        const std::vector<uint16_t> &inv = inverse[k];
        const size_t n = std::min({litMask.size(), pos.size(), inv.size()});
        qint64 clear = 0;
        for (size_t i = 0; i < n; ++i) {
            if (litMask[i] && stripeBitClear(pos[i], inv[i]))
                ++clear;
        }
        if (2 * clear < contrastCells)
            return int(k);
    }
    return int(bits);
}

QString decodeStripes(CalibrationResult &result, const StripeCaptures &captures)
{
    result.gridW = captures.gridW;
    result.gridH = captures.gridH;
    result.projW = captures.projW;
    result.projH = captures.projH;
    const int gridW = std::max(0, captures.gridW);
    const int gridH = std::max(0, captures.gridH);
    const size_t n = size_t(gridW) * size_t(gridH);
    result.projX.assign(n, 0.0f);
    result.projY.assign(n, 0.0f);
    result.valid.assign(n, 0);
    result.contrastCells = 0;
    result.regionCells = 0;
    result.resolvedX = 0;
    result.resolvedY = 0;

    // Captures of the wrong size would be read past their end: treat them as no picture.
    const auto sized = [n](const std::vector<uint16_t> &g) { return g.size() == n; };
    const auto allSized = [&](const std::vector<std::vector<uint16_t>> &list) {
        return std::all_of(list.begin(), list.end(), sized);
    };
    const bool usable = sized(captures.white) && sized(captures.black) &&
                        allSized(captures.stripesX) && allSized(captures.stripesY) &&
                        allSized(captures.stripesXInv) && allSized(captures.stripesYInv);

    const bool region = captures.roiW > 0 && captures.roiH > 0;
    const auto inRegion = [&](int x, int y) {
        const double cx = double(x) / gridW;
        const double cy = double(y) / gridH;
        return cx >= captures.roiX && cy >= captures.roiY && cx <= captures.roiX + captures.roiW &&
               cy <= captures.roiY + captures.roiH;
    };

    std::vector<uint8_t> lit(n, 0);
    int minX = gridW, maxX = -1, minY = gridH, maxY = -1;
    int marked = 0;
    if (usable) {
        for (int y = 0; y < gridH; ++y) {
            for (int x = 0; x < gridW; ++x) {
                const size_t i = size_t(y) * gridW + x;
                if (int(captures.white[i]) - int(captures.black[i]) < kContrastMin)
                    continue;
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
                if (region && !inRegion(x, y))
                    continue;
                lit[i] = 1;
                ++marked;
            }
        }
    }
    result.contrastCells = marked;
    if (region) {
        int cells = 0;
        for (int y = 0; y < gridH; ++y)
            for (int x = 0; x < gridW; ++x)
                cells += inRegion(x, y) ? 1 : 0;
        result.regionCells = cells;
    } else if (maxX >= 0) {
        result.regionCells = (maxX - minX + 1) * (maxY - minY + 1);
    }

    if (n == 0 || qint64(marked) < qint64(n / 100))
        return QStringLiteral("Projector not visible to camera (low contrast)");

    const size_t kX = captures.stripesX.size();
    const size_t kY = captures.stripesY.size();
    std::vector<uint32_t> codeX(n, 0), codeY(n, 0);
    if (captures.stripesXInv.size() != kX || captures.stripesYInv.size() != kY || kX == 0 ||
        kY == 0) {
        // Without inverse patterns each bit is judged against the mid-grey of the references.
        for (size_t i = 0; i < n; ++i) {
            if (!lit[i])
                continue;
            const int mid = (int(captures.white[i]) + int(captures.black[i])) / 2;
            for (const auto &grid : captures.stripesX)
                codeX[i] = (codeX[i] << 1) | (int(grid[i]) > mid ? 1u : 0u);
            for (const auto &grid : captures.stripesY)
                codeY[i] = (codeY[i] << 1) | (int(grid[i]) > mid ? 1u : 0u);
        }
    } else {
        result.resolvedX = countResolvedBits(captures.stripesX, captures.stripesXInv, lit, marked);
        result.resolvedY = countResolvedBits(captures.stripesY, captures.stripesYInv, lit, marked);
        if (result.resolvedX < int(std::min<size_t>(kX, 4)) ||
            result.resolvedY < int(std::min<size_t>(kY, 4)))
            return QStringLiteral("The camera cannot tell the stripes apart - move it closer, "
                                  "focus it, or dim the room");
        // Bits the camera resolves must be clear in every cell; finer ones are taken as read.
        const auto readAxis = [&](const std::vector<std::vector<uint16_t>> &pos,
                                  const std::vector<std::vector<uint16_t>> &inv, int resolved,
                                  size_t i, uint32_t &code) {
            for (size_t k = 0; k < pos.size(); ++k) {
                const int p = pos[k][i];
                const int q = inv[k][i];
                code = (code << 1) | (p > q ? 1u : 0u);
                if (int(k) < resolved && !stripeBitClear(p, q))
                    return false;
            }
            return true;
        };
        for (size_t i = 0; i < n; ++i) {
            if (!lit[i])
                continue;
            if (!readAxis(captures.stripesX, captures.stripesXInv, result.resolvedX, i, codeX[i]) ||
                !readAxis(captures.stripesY, captures.stripesYInv, result.resolvedY, i, codeY[i]))
                lit[i] = 0;
        }
    }

    // The two finest bits are never shown, so each code names a 4-pixel stripe: take its centre.
    for (size_t i = 0; i < n; ++i) {
        if (!lit[i])
            continue;
        const qint64 x = qint64(grayDecode(codeX[i])) * 4 + 2;
        if (x >= captures.projW)
            continue;
        const qint64 y = qint64(grayDecode(codeY[i])) * 4 + 2;
        if (y >= captures.projH)
            continue;
        result.projX[i] = float(x);
        result.projY[i] = float(y);
        result.valid[i] = 1;
    }
    return {};
}

void medianFilterCodes(CalibrationResult &result)
{
    const int w = result.gridW;
    const int h = result.gridH;
    const size_t n = size_t(std::max(0, w)) * size_t(std::max(0, h));
    if (result.valid.size() != n || result.projX.size() != n || result.projY.size() != n)
        return;
    std::vector<float> outX = result.projX;
    std::vector<float> outY = result.projY;
    std::vector<uint8_t> outValid = result.valid;
    float xs[9];
    float ys[9];
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * w + x;
            if (!result.valid[i])
                continue;
            int m = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                const int yy = y + dy;
                if (yy < 0 || yy >= h)
                    continue;
                for (int dx = -1; dx <= 1; ++dx) {
                    const int xx = x + dx;
                    if (xx < 0 || xx >= w)
                        continue;
                    const size_t j = size_t(yy) * w + xx;
                    if (!result.valid[j])
                        continue;
                    xs[m] = result.projX[j];
                    ys[m] = result.projY[j];
                    ++m;
                }
            }
            if (m <= 3) {
                outValid[i] = 0;
                continue;
            }
            std::nth_element(xs, xs + m / 2, xs + m);
            std::nth_element(ys, ys + m / 2, ys + m);
            outX[i] = xs[m / 2];
            outY[i] = ys[m / 2];
        }
    }
    result.projX = std::move(outX);
    result.projY = std::move(outY);
    result.valid = std::move(outValid);
}

#include "outputs/stripedecode.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

constexpr uint16_t kLitWhite = 400;
constexpr uint16_t kLitBlack = 40;

// Captures of a grid where cell i sees projector stripe (sx[i], sy[i]) (in 4-pixel stripes),
// with clean references; cells with a negative stripe see nothing.
StripeCaptures encodeCells(int gridW, int gridH, int projW, int projH, int kX, int kY,
                           const std::vector<int> &sx, const std::vector<int> &sy)
{
    StripeCaptures c;
    c.gridW = gridW;
    c.gridH = gridH;
    c.projW = projW;
    c.projH = projH;
    const size_t n = size_t(gridW) * gridH;
    c.white.assign(n, 20);
    c.black.assign(n, 20);
    c.stripesX.assign(size_t(kX), std::vector<uint16_t>(n, 20));
    c.stripesXInv = c.stripesX;
    c.stripesY.assign(size_t(kY), std::vector<uint16_t>(n, 20));
    c.stripesYInv = c.stripesY;
    for (size_t i = 0; i < n; ++i) {
        if (sx[i] < 0)
            continue;
        c.white[i] = kLitWhite;
        c.black[i] = kLitBlack;
        const uint32_t gx = uint32_t(sx[i]) ^ (uint32_t(sx[i]) >> 1);
        const uint32_t gy = uint32_t(sy[i]) ^ (uint32_t(sy[i]) >> 1);
        for (int k = 0; k < kX; ++k) {
            const bool on = (gx >> (kX - 1 - k)) & 1u;
            c.stripesX[size_t(k)][i] = on ? kLitWhite : kLitBlack;
            c.stripesXInv[size_t(k)][i] = on ? kLitBlack : kLitWhite;
        }
        for (int k = 0; k < kY; ++k) {
            const bool on = (gy >> (kY - 1 - k)) & 1u;
            c.stripesY[size_t(k)][i] = on ? kLitWhite : kLitBlack;
            c.stripesYInv[size_t(k)][i] = on ? kLitBlack : kLitWhite;
        }
    }
    return c;
}

// Every cell lit, cell i at stripe (i mod 64, i / 64 mod 32).
StripeCaptures allLit(int gridW, int gridH, int projW, int projH, int kX, int kY)
{
    const size_t n = size_t(gridW) * gridH;
    std::vector<int> sx(n), sy(n);
    for (size_t i = 0; i < n; ++i) {
        sx[i] = int(i % 64);
        sy[i] = int(i / 64 % 32);
    }
    return encodeCells(gridW, gridH, projW, projH, kX, kY, sx, sy);
}

const QString kLowContrast = QStringLiteral("Projector not visible to camera (low contrast)");
const QString kUnresolved = QStringLiteral(
    "The camera cannot tell the stripes apart - move it closer, focus it, or dim the room");

} // namespace

TEST(StripeDecode, GrayCodesRoundTrip)
{
    for (uint32_t v = 0; v < 4096; ++v)
        ASSERT_EQ(grayDecode(v ^ (v >> 1)), v);
    EXPECT_EQ(grayDecode(0xFFFFFFFFu ^ (0xFFFFFFFFu >> 1)), 0xFFFFFFFFu);
}

// A cell counts as lit from a white-minus-black difference of 48; the scan needs 1 % of the grid.
TEST(StripeDecode, ContrastThresholdAndLitShare)
{
    const struct {
        int gridW, gridH, litCells, difference;
        int contrastCells;
        bool fails;
    } cases[] = {
        {10, 10, 1, 48, 1, false},       {10, 10, 1, 47, 0, true},
        {100, 100, 100, 48, 100, false}, {100, 100, 99, 48, 99, true},
        {100, 100, 100, -60, 0, true},
    };
    for (const auto &c : cases) {
        StripeCaptures cap;
        cap.gridW = c.gridW;
        cap.gridH = c.gridH;
        cap.projW = 64;
        cap.projH = 64;
        const size_t n = size_t(c.gridW) * c.gridH;
        cap.white.assign(n, 100);
        cap.black.assign(n, 100);
        for (int i = 0; i < c.litCells; ++i)
            cap.white[size_t(i) * 7 % n] = uint16_t(100 + c.difference);
        CalibrationResult r;
        const QString err = decodeStripes(r, cap);
        EXPECT_EQ(r.contrastCells, c.contrastCells) << c.litCells << " cells of " << c.difference;
        EXPECT_EQ(err, c.fails ? kLowContrast : QString()) << c.litCells << " / " << c.difference;
    }
}

TEST(StripeDecode, CapturesOfTheWrongSizeAreNotRead)
{
    StripeCaptures cap = allLit(64, 32, 256, 128, 6, 5);
    cap.stripesX[2].resize(10);
    CalibrationResult r;
    EXPECT_EQ(decodeStripes(r, cap), kLowContrast);
    EXPECT_EQ(r.valid.size(), size_t(64 * 32));
}

TEST(StripeDecode, CellsDecodeToStripeCentres)
{
    // 256 x 128 output: nX = 8, nY = 7, so 6 and 5 shown bits.
    const StripeCaptures cap = allLit(64, 32, 256, 128, 6, 5);
    CalibrationResult r;
    ASSERT_EQ(decodeStripes(r, cap), QString());
    EXPECT_EQ(r.resolvedX, 6);
    EXPECT_EQ(r.resolvedY, 5);
    EXPECT_EQ(r.contrastCells, 64 * 32);
    for (size_t i = 0; i < r.valid.size(); ++i) {
        ASSERT_TRUE(r.valid[i]) << i;
        EXPECT_EQ(r.projX[i], float((i % 64) * 4 + 2));
        EXPECT_EQ(r.projY[i], float((i / 64 % 32) * 4 + 2));
    }
}

// A 1920-wide output has 9 shown x bits; stripe 480 would be x = 1922 and stays invalid.
TEST(StripeDecode, PositionsBeyondTheOutputStayInvalid)
{
    const size_t n = 40 * 40;
    std::vector<int> sx(n, 479), sy(n, 10);
    sx[5] = 480;
    sy[6] = 270; // y = 1082 on a 1080-high output
    const StripeCaptures cap = encodeCells(40, 40, 1920, 1080, 9, 9, sx, sy);
    CalibrationResult r;
    ASSERT_EQ(decodeStripes(r, cap), QString());
    EXPECT_TRUE(r.valid[0]);
    EXPECT_EQ(r.projX[0], 1918.0f);
    EXPECT_FALSE(r.valid[5]);
    EXPECT_FALSE(r.valid[6]);
}

// The most significant bit's stripe and inverse must differ by more than max(12, sum / 12).
TEST(StripeDecode, UnclearCellsAreDropped)
{
    const struct {
        uint16_t pos, inv;
        bool valid;
    } cases[] = {{300, 280, false}, {300, 250, true}, {30, 18, false}, {30, 17, true}};
    for (const auto &c : cases) {
        StripeCaptures cap = allLit(64, 32, 256, 128, 6, 5);
        cap.stripesX[0][70] = c.pos;
        cap.stripesXInv[0][70] = c.inv;
        CalibrationResult r;
        ASSERT_EQ(decodeStripes(r, cap), QString());
        EXPECT_EQ(bool(r.valid[70]), c.valid) << c.pos << " / " << c.inv;
    }
}

// With only 3 shown bits all must be resolved; with 9 the first 4 suffice and finer bits are
// read without the test.
TEST(StripeDecode, ResolvedBitsDecideWhetherTheScanIsUsable)
{
    const auto blur = [](StripeCaptures &cap, int fromBit) {
        for (size_t k = size_t(fromBit); k < cap.stripesX.size(); ++k)
            for (size_t i = 0; i < cap.white.size(); ++i) {
                const bool on = cap.stripesX[k][i] > cap.stripesXInv[k][i];
                cap.stripesX[k][i] = on ? 225 : 215;
                cap.stripesXInv[k][i] = on ? 215 : 225;
            }
    };
    {
        StripeCaptures cap = allLit(64, 32, 32, 128, 3, 5);
        blur(cap, 2);
        CalibrationResult r;
        EXPECT_EQ(decodeStripes(r, cap), kUnresolved);
        EXPECT_EQ(r.resolvedX, 2);
    }
    {
        const size_t n = 64 * 32;
        std::vector<int> sx(n), sy(n);
        for (size_t i = 0; i < n; ++i) {
            sx[i] = int(i % 512);
            sy[i] = int(i % 32);
        }
        StripeCaptures cap = encodeCells(64, 32, 2048, 128, 9, 5, sx, sy);
        blur(cap, 4);
        CalibrationResult r;
        ASSERT_EQ(decodeStripes(r, cap), QString());
        EXPECT_EQ(r.resolvedX, 4);
        for (size_t i = 0; i < n; ++i) {
            ASSERT_TRUE(r.valid[i]);
            EXPECT_EQ(r.projX[i], float(sx[i] * 4 + 2));
        }
    }
}

TEST(StripeDecode, RegionCells)
{
    const struct {
        double roiX, roiY, roiW, roiH;
        int regionCells;
    } cases[] = {
        {0, 0, 1, 1, 64 * 32},
        {0, 0, 0, 0, 20 * 10}, // the contrast bounding box
        {0.5, 0.5, 0.25, 0.25, 17 * 9},
    };
    for (const auto &c : cases) {
        const size_t n = 64 * 32;
        std::vector<int> sx(n, -1), sy(n, -1);
        for (int y = 5; y < 15; ++y)
            for (int x = 3; x < 23; ++x) {
                sx[size_t(y * 64 + x)] = x;
                sy[size_t(y * 64 + x)] = y;
            }
        StripeCaptures cap = encodeCells(64, 32, 256, 128, 6, 5, sx, sy);
        cap.roiX = c.roiX;
        cap.roiY = c.roiY;
        cap.roiW = c.roiW;
        cap.roiH = c.roiH;
        CalibrationResult r;
        decodeStripes(r, cap);
        EXPECT_EQ(r.regionCells, c.regionCells) << c.roiX << "," << c.roiW;
    }
}

TEST(StripeDecode, MedianFilterDropsSpecksAndKeepsBlocks)
{
    const struct {
        std::vector<std::pair<int, int>> cells;
        int survivors;
    } cases[] = {
        {{{3, 3}}, 0},
        {{{3, 3}, {4, 3}}, 0},
        {{{3, 3}, {4, 3}, {3, 4}}, 0},
        {{{3, 3}, {4, 3}, {3, 4}, {4, 4}}, 4},
    };
    for (const auto &c : cases) {
        CalibrationResult r;
        r.gridW = 8;
        r.gridH = 8;
        r.projX.assign(64, 0);
        r.projY.assign(64, 0);
        r.valid.assign(64, 0);
        float v = 10;
        for (const auto &[x, y] : c.cells) {
            const size_t i = size_t(y * 8 + x);
            r.valid[i] = 1;
            r.projX[i] = v;
            r.projY[i] = 100 - v;
            v += 10;
        }
        medianFilterCodes(r);
        int survivors = 0;
        for (size_t i = 0; i < 64; ++i) {
            if (!r.valid[i])
                continue;
            ++survivors;
            // Of 10, 20, 30, 40 the rank-2 value is 30; of 90, 80, 70, 60 it is 80.
            EXPECT_EQ(r.projX[i], 30.0f);
            EXPECT_EQ(r.projY[i], 80.0f);
        }
        EXPECT_EQ(survivors, c.survivors) << c.cells.size() << " cells";
    }
}

#include "media/uyvyconvert.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

// Limited-range BT.709 with truncating integer steps: the colour of each pair follows the
// standard matrix within one step of the floating-point formula, and the range ends land where
// the camera scan expects them.
TEST(UyvyConvert, Bt709LimitedRange)
{
    const std::array<quint8, 4> cases[] = {
        {128, 16, 128, 235}, {90, 81, 240, 145}, {240, 41, 110, 200}, {16, 128, 16, 30}};
    for (const auto &c : cases) {
        std::array<quint8, 8> out{};
        zmUyvyToRgba(c.data(), 4, out.data(), 8, 2, 1);
        for (int px = 0; px < 2; ++px) {
            const double y = 1.164 * ((px ? c[3] : c[1]) - 16.0);
            const double u = c[0] - 128.0;
            const double v = c[2] - 128.0;
            const double want[3] = {y + 1.793 * v, y - 0.213 * u - 0.533 * v, y + 2.112 * u};
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_NEAR(out[size_t(px * 4 + ch)], std::clamp(want[ch], 0.0, 255.0), 1.5)
                    << "pixel " << px << " channel " << ch;
            EXPECT_EQ(out[size_t(px * 4 + 3)], 255);
        }
    }
    const struct {
        quint8 y;
        int grey;
    } ends[] = {{16, 0}, {235, 254}, {236, 255}, {0, 0}, {255, 255}};
    for (const auto &e : ends) {
        const std::array<quint8, 4> pair = {128, e.y, 128, e.y};
        std::array<quint8, 8> out{};
        zmUyvyToRgba(pair.data(), 4, out.data(), 8, 2, 1);
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_EQ(out[size_t(ch)], e.grey) << "Y " << int(e.y);
    }
}

// An odd last pixel has no pair: it keeps what the target held.
TEST(UyvyConvert, OddLastPixelUntouched)
{
    const std::vector<quint8> row = {128, 235, 128, 235, 128, 235, 128, 235, 128, 235, 128, 235};
    std::vector<quint8> out(5 * 4, 7);
    zmUyvyToRgba(row.data(), 12, out.data(), 20, 5, 1);
    EXPECT_EQ(out[3 * 4 + 0], 254);
    for (int i = 16; i < 20; ++i)
        EXPECT_EQ(out[size_t(i)], 7) << "byte " << i;
}

// Tall frames are shared among threads in row bands: the result equals the one-thread rows.
TEST(UyvyConvert, BandsEqualSingleRows)
{
    const int w = 34, h = 130, stride = 17 * 4 + 8;
    std::vector<quint8> src(size_t(stride) * h);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = quint8((i * 37 + i / 7) & 0xff);
    std::vector<quint8> tall(size_t(w) * 4 * h, 0), rows(size_t(w) * 4 * h, 0);
    zmUyvyToRgba(src.data(), stride, tall.data(), w * 4, w, h);
    for (int y = 0; y < h; ++y)
        zmUyvyToRgba(src.data() + size_t(y) * stride, stride, rows.data() + size_t(y) * w * 4,
                     w * 4, w, 1);
    EXPECT_EQ(tall, rows);
}

// The SDI converter's bytes for whole pairs of one colour: U, Y, V, Y as the integer BT.709
// steps give them (red in B, G, R, A order reads as blue).
TEST(RgbaToUyvy, PairsOfOneColour)
{
    const struct {
        const char *name;
        std::array<quint8, 4> pixel;
        bool bgra;
        std::array<quint8, 4> uyvy;
    } rows[] = {
        {"white", {255, 255, 255, 255}, false, {128, 235, 128, 235}},
        {"black", {0, 0, 0, 255}, false, {128, 16, 128, 16}},
        {"grey 128, alpha ignored", {128, 128, 128, 0}, false, {128, 126, 128, 126}},
        {"red", {255, 0, 0, 255}, false, {102, 62, 239, 62}},
        {"red bytes read as BGRA are blue", {255, 0, 0, 255}, true, {239, 31, 118, 31}},
        {"green", {0, 255, 0, 255}, false, {42, 172, 26, 172}},
    };
    for (const auto &row : rows) {
        std::array<quint8, 8> src{};
        std::copy(row.pixel.begin(), row.pixel.end(), src.begin());
        std::copy(row.pixel.begin(), row.pixel.end(), src.begin() + 4);
        std::array<quint8, 4> out{};
        zmRgbaToUyvy(src.data(), 8, out.data(), 4, 2, 1, row.bgra);
        EXPECT_EQ(out, row.uyvy) << row.name;
    }
}

// Chroma comes from the pair's averages, each rounded down; luma from each pixel alone.
TEST(RgbaToUyvy, ChromaFromThePairsAverage)
{
    const quint8 src[8] = {255, 0, 0, 255, 0, 0, 255, 255}; // red then blue
    quint8 out[4] = {};
    zmRgbaToUyvy(src, 8, out, 4, 2, 1, false);
    // Averages R 127, G 0, B 127 (magenta): U 170, V 178; the pixels' own luma 62 and 31.
    EXPECT_EQ(out[0], 170);
    EXPECT_EQ(out[2], 178);
    EXPECT_EQ(out[1], 62);
    EXPECT_EQ(out[3], 31);
}

// Odd widths, a width of one, strides wider than the rows: the bytes past the last pair and the
// row padding keep what they held.
TEST(RgbaToUyvy, OddWidthsAndStridesLeaveTheRestUntouched)
{
    const struct {
        int width;
        int written;
    } rows[] = {{1, 0}, {2, 4}, {5, 8}};
    for (const auto &row : rows) {
        std::vector<quint8> src(size_t(row.width) * 4 * 2 + 16, 255);
        std::vector<quint8> dst(2 * 24, 171);
        zmRgbaToUyvy(src.data(), row.width * 4 + 8, dst.data(), 24, row.width, 2, false);
        for (int y = 0; y < 2; ++y)
            for (int i = 0; i < 24; ++i)
                EXPECT_EQ(dst[size_t(y * 24 + i)] == 171, i >= row.written)
                    << "width " << row.width << " row " << y << " byte " << i;
    }
}

// Tall pictures go through the job pool in chunks: the same bytes as row by row, and an RGBA
// ramp comes back through the other converter within 6 steps.
TEST(RgbaToUyvy, ChunksEqualRowsAndTheRoundTripHolds)
{
    for (int h : {63, 64, 130}) {
        const int w = 34, stride = w * 4 + 12;
        std::vector<quint8> src(size_t(stride) * h);
        for (size_t i = 0; i < src.size(); ++i)
            src[i] = quint8((i * 29 + i / 11) & 0xff);
        std::vector<quint8> tall(size_t(w) * 2 * h, 0), rows(size_t(w) * 2 * h, 0);
        zmRgbaToUyvy(src.data(), stride, tall.data(), w * 2, w, h, true);
        for (int y = 0; y < h; ++y)
            zmRgbaToUyvy(src.data() + size_t(y) * stride, stride, rows.data() + size_t(y) * w * 2,
                         w * 2, w, 1, true);
        EXPECT_EQ(tall, rows) << "height " << h;
    }
    const int w = 8, h = 64;
    std::vector<quint8> ramp(size_t(w) * 4 * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            quint8 *p = &ramp[size_t(y * w + x) * 4];
            p[0] = p[1] = p[2] = quint8(16 + 219 * x / (w - 1));
            p[3] = 255;
        }
    std::vector<quint8> uyvy(size_t(w) * 2 * h), back(ramp.size());
    zmRgbaToUyvy(ramp.data(), w * 4, uyvy.data(), w * 2, w, h, false);
    zmUyvyToRgba(uyvy.data(), w * 2, back.data(), w * 4, w, h);
    int worst = 0;
    for (size_t i = 0; i < ramp.size(); ++i)
        if (i % 4 != 3)
            worst = std::max(worst, std::abs(int(ramp[i]) - int(back[i])));
    EXPECT_LE(worst, 6);
}

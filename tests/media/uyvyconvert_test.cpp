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

#include "outputs/uyvyconvert.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

// Limited-range BT.709: Y 16 is black, Y 235 white, and the colour of each pair follows the
// standard matrix within one step of the floating-point formula.
TEST(UyvyConvert, Bt709LimitedRange)
{
    const struct {
        std::array<quint8, 4> uyvy;
    } cases[] = {{{128, 16, 128, 235}}, {{90, 81, 240, 145}}, {{240, 41, 110, 200}},
                 {{16, 128, 16, 30}}};
    for (const auto &c : cases) {
        std::array<quint8, 8> out{};
        zmUyvyToRgba(c.uyvy.data(), 4, out.data(), 8, 2, 1);
        for (int px = 0; px < 2; ++px) {
            const double y = 1.164 * ((px ? c.uyvy[3] : c.uyvy[1]) - 16.0);
            const double u = c.uyvy[0] - 128.0;
            const double v = c.uyvy[2] - 128.0;
            const double want[3] = {y + 1.793 * v, y - 0.213 * u - 0.533 * v, y + 2.112 * u};
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_NEAR(out[size_t(px * 4 + ch)], std::clamp(want[ch], 0.0, 255.0), 1.0)
                    << "pixel " << px << " channel " << ch;
            EXPECT_EQ(out[size_t(px * 4 + 3)], 255);
        }
    }
    std::array<quint8, 8> bw{};
    zmUyvyToRgba(cases[0].uyvy.data(), 4, bw.data(), 8, 2, 1);
    EXPECT_EQ(bw[0], 0);
    EXPECT_EQ(bw[4], 255);
}

#include "media/uyvydownscale.h"

#include <gtest/gtest.h>

#include <numeric>

namespace
{

std::vector<uint8_t> flat(int w, int h, uint8_t u, uint8_t y, uint8_t v)
{
    std::vector<uint8_t> f(size_t(w) * h * 2);
    for (size_t i = 0; i < f.size(); i += 4) {
        f[i] = u;
        f[i + 1] = y;
        f[i + 2] = v;
        f[i + 3] = y;
    }
    return f;
}

TEST(UyvyDownscale, ModesAndWidths)
{
    struct Case {
        int mode, height, target;
    };
    for (const Case c :
         {Case{0, 2160, 0}, Case{1, 2160, 0}, Case{1, 4320, 2160}, Case{2, 2160, 1080},
          Case{2, 1080, 0}, Case{3, 1080, 720}, Case{3, 720, 0}, Case{7, 4320, 0}})
        EXPECT_EQ(inputDownscaleHeight(c.mode, c.height), c.target) << c.mode << " " << c.height;
    EXPECT_EQ(scaledEvenWidth(3840, 2160, 1080), 1920);
    EXPECT_EQ(scaledEvenWidth(3840, 2160, 720), 1280);
    EXPECT_EQ(scaledEvenWidth(1, 1000, 1), 2);
    EXPECT_EQ(scaledEvenWidth(100, 0, 10), 0);
    EXPECT_EQ(downscaleBinEdges(3, 3), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(downscaleBinEdges(1080, 720)[1], 2);
}

TEST(UyvyDownscale, FlatColoursStayInEveryPath)
{
    struct Case {
        int sw, sh, tw, th;
    };
    for (const Case c :
         {Case{16, 8, 8, 4}, Case{24, 12, 8, 4}, Case{30, 9, 20, 6}, Case{12, 6, 10, 5}}) {
        const auto src = flat(c.sw, c.sh, 90, 170, 200);
        std::vector<uint8_t> out;
        ASSERT_TRUE(downscaleUyvy(src.data(), c.sw, c.sh, out, c.tw, c.th));
        EXPECT_EQ(out, flat(c.tw, c.th, 90, 170, 200)) << c.sw << "->" << c.tw;
    }
}

TEST(UyvyDownscale, RejectionsLeaveTheDestination)
{
    const auto src = flat(8, 4, 1, 2, 3);
    struct Case {
        const uint8_t *data;
        int sw, sh, tw, th;
    };
    for (const Case c :
         {Case{nullptr, 8, 4, 4, 2}, Case{src.data(), 7, 4, 4, 2}, Case{src.data(), 8, 4, 3, 2},
          Case{src.data(), 8, 4, 10, 2}, Case{src.data(), 8, 4, 4, 5}, Case{src.data(), 8, 0, 4, 1},
          Case{src.data(), 8, 4, 0, 2}}) {
        std::vector<uint8_t> out{42};
        EXPECT_FALSE(downscaleUyvy(c.data, c.sw, c.sh, out, c.tw, c.th));
        EXPECT_EQ(out, std::vector<uint8_t>{42});
    }
}

TEST(UyvyDownscale, HalvingRoundsHalfUp)
{
    // One-pixel luma checkerboard of 16 and 235: every 2 x 2 block is (502 + 2) / 4 = 126.
    std::vector<uint8_t> src(size_t(8) * 4 * 2);
    for (int r = 0; r < 4; ++r)
        for (int p = 0; p < 8; ++p)
            src[size_t(r) * 16 + size_t(p) * 2 + 1] = (r + p) % 2 ? 235 : 16;
    std::vector<uint8_t> out;
    ASSERT_TRUE(downscaleUyvy(src.data(), 8, 4, out, 4, 2));
    for (size_t i = 1; i < out.size(); i += 2)
        EXPECT_EQ(out[i], 126);
}

} // namespace

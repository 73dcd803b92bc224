#include "testframesource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

TEST(FrameSource, IdsIncreaseAndAreNeverReused)
{
    TestFrameSource a(2, 2, Rgba8);
    TestFrameSource b(2, 2, Rgba8);
    EXPECT_GE(a.sourceId, 1u);
    EXPECT_EQ(b.sourceId, a.sourceId + 1);
    EXPECT_EQ(sourceInstanceNumber(&b), b.sourceId);
    EXPECT_EQ(sourceInstanceNumber(nullptr), 0u);
}

TEST(FrameSource, RowSizesPerFormat)
{
    struct Case {
        int format, w, h, rowBytes, rows;
    } cases[] = {
        {Rgba8, 1920, 1080, 7680, 1080}, {Bc1, 1920, 1080, 3840, 270}, {Bc3, 10, 6, 48, 2},
        {Bc3YCoCg, 4, 4, 16, 1},         {Uyvy, 1919, 3, 3840, 3},     {99, 8, 8, 0, 8},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(sourceRowBytes(c.format, c.w), c.rowBytes) << c.format;
        EXPECT_EQ(sourceRowCount(c.format, c.h), c.rows) << c.format;
    }
}

TEST(FrameSource, DefaultsOfASourceWithoutFrames)
{
    TestFrameSource none(0, 0, Rgba8);
    int w = -1, h = -1;
    none.outputSize(w, h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_FALSE(none.isLive());
    EXPECT_TRUE(none.isEnabled());
    EXPECT_TRUE(none.hasFrameNear(3.0));
    EXPECT_EQ(none.setExposureLock(1), 0);
    EXPECT_EQ(none.pickedPixelFormat(), Rgba8);
}

TEST(FrameSource, CopyIntoTooSmallPitchIsRefused)
{
    TestFrameSource src(8, 2, Rgba8);
    std::vector<uint8_t> buf(64, 0xEE);
    EXPECT_FALSE(src.copyFrameAt(-1, buf.data(), 31, 8, 2));
    EXPECT_EQ(src.copies, 0);
    EXPECT_TRUE(src.copyFrameAt(-1, buf.data(), 32, 8, 2));
    EXPECT_EQ(0, std::memcmp(buf.data(), src.pixel(0, 0), 64));
}

TEST(FrameSource, ScaledReadRefusesBlockFormatsAndOtherSizes)
{
    for (int format : {Bc1, Bc3, Bc3YCoCg}) {
        TestFrameSource src(8, 8, format);
        std::vector<uint8_t> out(64);
        EXPECT_FALSE(src.readFrameScaled(-1, out.data(), 16, 8, 8, format, 4, 4)) << format;
    }
    TestFrameSource src(8, 4, Rgba8);
    std::vector<uint8_t> out(64, 0);
    EXPECT_FALSE(src.readFrameScaled(-1, out.data(), 16, 8, 5, Rgba8, 4, 2));
    std::vector<uint8_t> untouched(64, 0x5A);
    EXPECT_TRUE(src.readFrameScaled(-1, untouched.data(), 16, 8, 4, Rgba8, 0, 2));
    EXPECT_EQ(untouched, std::vector<uint8_t>(64, 0x5A));
}

TEST(FrameSource, ScaledReadTakesEveryOtherPixelOfEveryOtherRow)
{
    TestFrameSource src(8, 4, Rgba8);
    const int pitch = 20; // wider than 4 pixels: rows are pitch apart
    std::vector<uint8_t> out(size_t(pitch) * 2, 0);
    ASSERT_TRUE(src.readFrameScaled(-1, out.data(), pitch, 8, 4, Rgba8, 4, 2));
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(0, std::memcmp(out.data() + i * pitch + j * 4, src.pixel(2 * j, 2 * i), 4))
                << i << "," << j;
}

TEST(FrameSource, ScaledReadOfUyvyMovesWholeMacroPixels)
{
    TestFrameSource src(8, 2, Uyvy); // 4 words a row
    std::vector<uint8_t> out(8, 0);
    ASSERT_TRUE(src.readFrameScaled(-1, out.data(), 8, 8, 2, Uyvy, 4, 1));
    EXPECT_EQ(0, std::memcmp(out.data(), src.pixel(0, 0), 4));     // word 0
    EXPECT_EQ(0, std::memcmp(out.data() + 4, src.pixel(2, 0), 4)); // word 2 (pixel 2 = byte 8)
}

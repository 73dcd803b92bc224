#include "media/decklinktables.h"
#include "media/deinterlace.h"
#include "media/livemodetext.h"
#include "media/uyvyconvert.h"

#include <gtest/gtest.h>

#include <vector>

TEST(LiveModeText, Table)
{
    struct Case {
        int w, h;
        double rate;
        bool interlaced;
        const char *text;
    } cases[] = {
        {1920, 1080, 60000.0 / 1001.0, false, "1920x1080p59.94"},
        {1280, 720, 50, false, "1280x720p50"},
        {1920, 1080, 0, true, "1920x1080i"},
        {1920, 1080, 0, false, "1920x1080"},
        {1920, 1080, 25.5, true, "1920x1080i25.5"},
        {1920, 1080, 24000.0 / 1001.0, false, "1920x1080p23.98"},
        {1920, 1080, 29.999, false, "1920x1080p30"},
        {0, 1080, 25, false, ""},
        {1920, -1, 25, false, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(liveModeText(c.w, c.h, c.rate, c.interlaced), QByteArray(c.text)) << c.text;
}

TEST(Deinterlace, BlendUsesTheRowsAsCaptured)
{
    // 1 pixel wide (2 bytes per row), 4 rows.
    std::vector<uint8_t> f = {0, 0, 100, 100, 0, 0, 200, 200};
    blendDeinterlace(f.data(), 1, 4);
    // Row 1: (0 + 200 + 0) / 4 = 50; row 2 from the captured rows 1..3: (100 + 0 + 200) / 4 = 75.
    EXPECT_EQ(f, (std::vector<uint8_t>{0, 0, 50, 50, 75, 75, 200, 200}));
    std::vector<uint8_t> two = {1, 2, 3, 4};
    blendDeinterlace(two.data(), 1, 2);
    EXPECT_EQ(two, (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST(Deinterlace, LineDoublingKeepsTheFirstField)
{
    const std::vector<uint8_t> rows = {1, 1, 2, 2, 3, 3, 4, 4};
    std::vector<uint8_t> upper = rows;
    lineDoubleDeinterlace(upper.data(), 1, 4, false);
    EXPECT_EQ(upper, (std::vector<uint8_t>{1, 1, 1, 1, 3, 3, 3, 3}));
    std::vector<uint8_t> lower = rows;
    lineDoubleDeinterlace(lower.data(), 1, 4, true);
    EXPECT_EQ(lower, (std::vector<uint8_t>{2, 2, 2, 2, 4, 4, 4, 4}));
    EXPECT_EQ(effectiveDeinterlaceMode(-1, true), 1);
    EXPECT_EQ(effectiveDeinterlaceMode(-1, false), 0);
    EXPECT_EQ(effectiveDeinterlaceMode(2, false), 2);
}

TEST(DeckLinkTables, OutOfRangeIndexesAreIgnored)
{
    EXPECT_EQ(DeckLinkTables::deinterlace(0), -1);
    DeckLinkTables::setDeinterlace(8, 2);
    EXPECT_EQ(DeckLinkTables::deinterlace(8), -1);
    EXPECT_EQ(DeckLinkTables::deinterlace(-1), -1);
    DeckLinkTables::setScale(8, 2);
    EXPECT_EQ(DeckLinkTables::scale(8), 0);
    EXPECT_FALSE(DeckLinkTables::interlaced(8));
    DeckLinkTables::setDeinterlace(3, 2);
    EXPECT_EQ(DeckLinkTables::deinterlace(3), 2);
    DeckLinkTables::setDeinterlace(3, -1);
    DeckLinkTables::setRelease(15, true);
    EXPECT_TRUE(DeckLinkTables::release(15));
    DeckLinkTables::setRelease(15, false);
    DeckLinkTables::setRelease(16, true);
    EXPECT_FALSE(DeckLinkTables::release(16));
    EXPECT_EQ(DeckLinkTables::openCount(16), 0);
    EXPECT_FALSE(DeckLinkTables::inUse(8));
}

TEST(UyvyConvert, StudioSwingValues)
{
    // Pairs: black, white, grey 128, red.
    const uint8_t rgba[] = {0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                            128, 128, 128, 255, 128, 128, 128, 255, 255, 0, 0, 255, 255, 0, 0, 255};
    uint8_t uyvy[16];
    convertRgbaToUyvy(rgba, 32, uyvy, 16, 8, 1);
    EXPECT_EQ(uyvy[1], 16);
    EXPECT_EQ(uyvy[5], 235);
    EXPECT_EQ(uyvy[8], 128);
    EXPECT_EQ(uyvy[10], 128);
    EXPECT_EQ(uyvy[12], 102);
    EXPECT_EQ(uyvy[13], 62);
    EXPECT_EQ(uyvy[14], 239);
}

TEST(UyvyConvert, RoundTripOverThreadedBandsAndOddWidth)
{
    const int w = 8, h = 64;
    std::vector<uint8_t> rgba(size_t(w) * 4 * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t g = uint8_t(16 + 219 * x / (w - 1));
            uint8_t *p = &rgba[size_t(y) * w * 4 + size_t(x) * 4];
            p[0] = p[1] = p[2] = g;
            p[3] = 255;
        }
    std::vector<uint8_t> uyvy(size_t(w) * 2 * h), back(rgba.size());
    convertRgbaToUyvy(rgba.data(), w * 4, uyvy.data(), w * 2, w, h);
    zmUyvyToRgba(uyvy.data(), w * 2, back.data(), w * 4, w, h);
    int worst = 0;
    for (size_t i = 0; i < rgba.size(); ++i)
        if (i % 4 != 3)
            worst = std::max(worst, std::abs(int(rgba[i]) - int(back[i])));
    EXPECT_LE(worst, 6);

    const uint8_t white[20] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                               255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
    uint8_t odd[10];
    std::fill(std::begin(odd), std::end(odd), uint8_t(171));
    convertRgbaToUyvy(white, 20, odd, 10, 5, 1);
    EXPECT_EQ(odd[8], 171);
    EXPECT_EQ(odd[9], 171);
}

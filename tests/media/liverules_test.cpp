#include "media/decklinktables.h"
#include "media/deinterlace.h"
#include "media/livemodetext.h"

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

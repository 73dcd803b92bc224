#include "devices/sdimodetable.h"
#include "platform/decklink/decklinkapi.h"

#include <gtest/gtest.h>

// The SDI mode table: the DeckLink display mode and the AJA format chosen for each size and rate,
// with the rate the card then runs at.
TEST(SdiModeTable, ModesByteForByte)
{
    const struct {
        int w, h, fps;
        const char *deck;
        int aja;
        const char *ajaName;
        int rate;
    } rows[] = {
        {1280, 720, 25, "hp50", 17, "720p50", 50},   {1280, 720, 58, "hp50", 17, "720p50", 50},
        {1280, 720, 59, "hp60", 5, "720p60", 60},    {1280, 720, 60, "hp60", 5, "720p60", 60},
        {1920, 1080, 24, "24ps", 12, "1080p24", 24}, {1920, 1080, 25, "Hp25", 10, "1080p25", 25},
        {1920, 1080, 30, "Hp30", 9, "1080p30", 30},  {1920, 1080, 50, "Hp50", 23, "1080p50a", 50},
        {1920, 1080, 59, "Hp25", 10, "1080p25", 25}, {1920, 1080, 60, "Hp60", 25, "1080p60a", 60},
        {3840, 2160, 24, "4k25", 85, "UHDp25", 25},  {3840, 2160, 30, "4k30", 93, "UHDp30", 30},
        {3840, 2160, 50, "4k50", 100, "UHDp50", 50}, {3840, 2160, 60, "4k60", 102, "UHDp60", 60},
    };
    for (const auto &row : rows) {
        uint32_t mode = 0;
        int deckRate = 0;
        EXPECT_TRUE(deckLinkDisplayModeFor(row.w, row.h, row.fps, &mode, &deckRate))
            << row.w << "x" << row.h;
        const char code[5] = {row.deck[0], row.deck[1], row.deck[2], row.deck[3], 0};
        EXPECT_EQ(mode, deckFourcc(code)) << row.w << "x" << row.h << "@" << row.fps;
        EXPECT_EQ(deckRate, row.rate);
        int format = 0, w = 0, h = 0, rate = 0;
        EXPECT_TRUE(ajaVideoFormatFor(row.w, row.h, row.fps, &format, &w, &h, &rate));
        EXPECT_EQ(format, row.aja) << row.w << "x" << row.h << "@" << row.fps;
        EXPECT_STREQ(ajaVideoFormatName(format), row.ajaName);
        EXPECT_EQ(w, row.w);
        EXPECT_EQ(h, row.h);
        EXPECT_EQ(rate, row.rate);
    }
}

// A size without a mode is refused and leaves nothing behind of an earlier answer; absent outputs
// still get the answer.
TEST(SdiModeTable, OtherSizesAreRefused)
{
    for (const auto &[w, h] :
         {std::pair{1280, 1024}, {1920, 1200}, {1080, 1920}, {1280, 721}, {0, 0}}) {
        int format = 85, mw = 3840, mh = 2160, rate = 50;
        EXPECT_FALSE(ajaVideoFormatFor(w, h, 25, &format, &mw, &mh, &rate)) << w << "x" << h;
        EXPECT_EQ(format + mw + mh + rate, 0);
        uint32_t mode = 1;
        int deckRate = 1;
        EXPECT_FALSE(deckLinkDisplayModeFor(w, h, 25, &mode, &deckRate));
        EXPECT_EQ(mode, 0u);
        EXPECT_EQ(deckRate, 0);
    }
    EXPECT_TRUE(ajaVideoFormatFor(1920, 1080, 25, nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(ajaVideoFormatFor(1280, 721, 25, nullptr, nullptr, nullptr, nullptr));
}

#include "control/mtcassembler.h"
#include "control/mtccodec.h"

#include "controltestapp.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

std::vector<uint8_t> piecesOf(TimecodeFields t, int rateCode)
{
    std::vector<uint8_t> out;
    for (int p = 0; p < 8; ++p)
        out.push_back(
            uint8_t(mtcQuarterFramePiece(p, t.hours, t.minutes, t.seconds, t.frames, rateCode)));
    return out;
}

std::optional<MtcAssembler::Time> feedAll(MtcAssembler &a, const std::vector<uint8_t> &bytes)
{
    std::optional<MtcAssembler::Time> last;
    for (uint8_t b : bytes) {
        if (auto t = a.feed(b))
            last = t;
    }
    return last;
}

TEST(MtcCodec, RateCodes)
{
    EXPECT_EQ(mtcRateCode(24, false), 0);
    EXPECT_EQ(mtcRateCode(25, true), 1);
    EXPECT_EQ(mtcRateCode(30, true), 2);
    EXPECT_EQ(mtcRateCode(30, false), 3);
    EXPECT_EQ(mtcRateCode(29, false), 3);
}

TEST(MtcCodec, PiecesCarryEveryNibble)
{
    // 23:59:58:29 at 30 fps: hour 23 has bit 4 set, so piece 7 is rate 3 * 2 + 1.
    const std::vector<uint8_t> want = {0x0D, 0x11, 0x2A, 0x33, 0x4B, 0x53, 0x67, 0x77};
    EXPECT_EQ(piecesOf({23, 59, 58, 29}, 3), want);
}

TEST(MtcCodec, RefusesWhatCannotBeSent)
{
    EXPECT_LT(mtcQuarterFramePiece(0, 24, 0, 0, 0, 1), 0);
    EXPECT_LT(mtcQuarterFramePiece(0, 0, 60, 0, 0, 1), 0);
    EXPECT_LT(mtcQuarterFramePiece(0, 0, 0, 60, 0, 1), 0);
    EXPECT_LT(mtcQuarterFramePiece(0, 0, 0, 0, 30, 1), 0);
    EXPECT_LT(mtcQuarterFramePiece(7, 0, 0, 0, 0, 4), 0);
    EXPECT_LT(mtcQuarterFramePiece(0, -1, 0, 0, 0, 1), 0);
}

struct AssembleCase {
    TimecodeFields sent;
    int rateCode;
    QString shows;
    double seconds;
};

class MtcAssembleTable : public ::testing::TestWithParam<AssembleCase>
{
};

TEST_P(MtcAssembleTable, PublishesTheSetTwoFramesLater)
{
    const AssembleCase &c = GetParam();
    MtcAssembler a;
    const auto bytes = piecesOf(c.sent, c.rateCode);
    keepFuzzSeed("mtc",
                 QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())));
    const auto t = feedAll(a, bytes);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(timecodeText(t->packed), c.shows);
    EXPECT_NEAR(t->seconds, c.seconds, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Sets, MtcAssembleTable,
    ::testing::Values(
        AssembleCase{{1, 0, 0, 0}, 1, QStringLiteral("01:00:00:02"), 3600.08},
        AssembleCase{{0, 0, 59, 23}, 1, QStringLiteral("00:01:00:00"), 60.0},
        AssembleCase{{0, 0, 59, 28}, 2, QStringLiteral("00:01:00:02"), 1800 * 1001 / 30000.0},
        AssembleCase{{0, 9, 59, 28}, 2, QStringLiteral("00:10:00:00"), 17982 * 1001 / 30000.0},
        AssembleCase{{23, 59, 59, 29}, 3, QStringLiteral("00:00:00:01"), 1 / 30.0},
        AssembleCase{{0, 0, 5, 23}, 0, QStringLiteral("00:00:06:01"), 6 + 1 / 24.0}));

TEST(MtcAssembler, MissingOrBackwardPiecesRestartTheSet)
{
    MtcAssembler a;
    auto bytes = piecesOf({1, 0, 0, 0}, 1);
    // Piece 3 lost: nothing assembles until a whole new set arrives.
    std::vector<uint8_t> gap(bytes.begin(), bytes.begin() + 3);
    gap.insert(gap.end(), bytes.begin() + 4, bytes.end());
    EXPECT_FALSE(feedAll(a, gap).has_value());
    // Time code running backwards: pieces 7..0.
    std::vector<uint8_t> backwards(bytes.rbegin(), bytes.rend());
    EXPECT_FALSE(feedAll(a, backwards).has_value());
    EXPECT_TRUE(feedAll(a, bytes).has_value());
}

TEST(MtcAssembler, DropsTimesThatDoNotExist)
{
    MtcAssembler a;
    EXPECT_FALSE(feedAll(a, {0x0D, 0x11, 0x25, 0x30, 0x40, 0x50, 0x60, 0x70}).has_value())
        << "frame 29 at 24";
    EXPECT_FALSE(feedAll(a, {0x00, 0x10, 0x20, 0x30, 0x41, 0x50, 0x60, 0x74}).has_value())
        << "DF 00:01:00:00";
    EXPECT_TRUE(feedAll(a, {0x00, 0x10, 0x20, 0x30, 0x4A, 0x50, 0x60, 0x74}).has_value())
        << "DF 00:10:00:00";
    EXPECT_FALSE(feedAll(a, {0x08, 0x12, 0x20, 0x30, 0x40, 0x50, 0x60, 0x72}).has_value())
        << "frame 40";
    EXPECT_FALSE(feedAll(a, {0x00, 0x10, 0x20, 0x30, 0x40, 0x50, 0x68, 0x73}).has_value())
        << "hour 24";
}

TEST(MtcCodec, GeneratorFieldsFromSeconds)
{
    // At 25 fps from 3599.99 s the first set shows 00:59:59:24, the next (two frames on)
    // 01:00:00:01.
    const TimecodeFields first = timecodeAtSeconds(3599.99, 25);
    EXPECT_EQ(packTimecode(first), packTimecode({0, 59, 59, 24}));
    const TimecodeFields next = timecodeAtSeconds(3599.99 + 8 / 100.0, 25);
    EXPECT_EQ(packTimecode(next), packTimecode({1, 0, 0, 1}));
    EXPECT_EQ(timecodeAtSeconds(86400.0, 25).hours, 0);
    EXPECT_EQ(packTimecode(timecodeAtSeconds(-3, 25)), 0u);
}

} // namespace

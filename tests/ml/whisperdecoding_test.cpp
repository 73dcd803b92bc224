#include "ml/whisperdecoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

using namespace whisper;
constexpr int vocabulary = 51866; // large-v3: text, specials and 1501 timestamps
const double negInf = -std::numeric_limits<double>::infinity();

// The ids left possible after the rules, as ranges [from, to].
QList<QPair<int, int>> allowedRanges(const std::vector<double> &logits)
{
    QList<QPair<int, int>> ranges;
    for (int i = 0; i < int(logits.size()); ++i) {
        if (logits[size_t(i)] == negInf)
            continue;
        if (!ranges.isEmpty() && ranges.last().second == i - 1)
            ranges.last().second = i;
        else
            ranges.append({i, i});
    }
    return ranges;
}

struct RuleCase {
    const char *name;
    QList<int> produced;
    int audioPositions;
    QList<int> suppressed;
    QList<QPair<int, int>> allowed;
};

class DecodingRules : public ::testing::TestWithParam<RuleCase>
{
};

TEST_P(DecodingRules, LeaveOnlyTheseIds)
{
    const RuleCase &c = GetParam();
    std::vector<double> logits(vocabulary, 0.0);
    applyDecodingRules(logits, c.produced, c.suppressed, c.audioPositions);
    EXPECT_EQ(allowedRanges(logits), c.allowed);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, DecodingRules,
    ::testing::Values(
        // The first token is a timestamp of at most 1.00 s.
        RuleCase{"firstStep", {}, 1500, {}, {{50365, 50415}}},
        RuleCase{"firstStepOfHalfASecond", {}, 25, {}, {{50365, 50390}}},
        // A timestamp opening the text: text or end of text follows, no timestamp.
        RuleCase{"afterTheOpeningTimestamp", {50365}, 1500, {}, {{0, 50257}}},
        // Text after a timestamp: more text, end, or a timestamp after the last one.
        RuleCase{"afterText", {50365, 100}, 1500, {}, {{0, 50257}, {50366, 51865}}},
        // A single timestamp after text closes the segment: another timestamp, at or after it,
        // or the end.
        RuleCase{"afterAClosingTimestamp",
                 {50365, 100, 50400},
                 1500,
                 {},
                 {{50257, 50257}, {50400, 51865}}},
        // Two timestamps in a row: text or the end.
        RuleCase{"afterTwoTimestamps", {50365, 100, 50400, 50400}, 1500, {}, {{0, 50257}}},
        // Five seconds of audio: no timestamp above 50615.
        RuleCase{"fiveSecondsOfAudio", {50365, 100}, 250, {}, {{0, 50257}, {50366, 50615}}},
        RuleCase{"suppressedIds",
                 {50365, 100},
                 1500,
                 {5, 50257, 99999},
                 {{0, 4}, {6, 50256}, {50366, 51865}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(DecodingRules, BlankIsNeverFirstText)
{
    // Only the first step blocks the blank, and there a timestamp comes first anyway; after it
    // the blank is text like any other.
    std::vector<double> logits(vocabulary, 0.0);
    applyDecodingRules(logits, {}, {}, 1500);
    EXPECT_EQ(logits[blankToken], negInf);
    std::vector<double> later(vocabulary, 0.0);
    applyDecodingRules(later, {50365}, {}, 1500);
    EXPECT_EQ(later[blankToken], 0.0);
}

TEST(LogProbabilities, TimestampsTakeOverWhenTogetherLikelier)
{
    // Text id 5 alone is likelier than any single timestamp, but the 1501 timestamps together
    // outweigh it: only timestamps stay.
    std::vector<double> v(vocabulary, -std::numeric_limits<double>::infinity());
    v[5] = 3.0;
    for (int i = firstTimestamp; i < vocabulary; ++i)
        v[size_t(i)] = 0.0;
    toLogProbabilities(v);
    EXPECT_EQ(v[5], negInf);
    EXPECT_NEAR(v[firstTimestamp], -std::log(std::exp(3.0) + 1501), 1e-12);

    std::vector<double> w(vocabulary, negInf);
    w[5] = 9.0;
    for (int i = firstTimestamp; i < vocabulary; ++i)
        w[size_t(i)] = 0.0;
    toLogProbabilities(w);
    EXPECT_NEAR(w[5], 9.0 - std::log(std::exp(9.0) + 1501), 1e-12);
}

TEST(LogProbabilities, NothingPossibleStaysSo)
{
    std::vector<double> v(10, negInf);
    toLogProbabilities(v);
    for (const double x : v)
        EXPECT_EQ(x, negInf);
    quint64 state = 1;
    EXPECT_EQ(chooseToken(v, 0.0, state), endOfText);
    EXPECT_EQ(chooseToken(v, 0.5, state), endOfText);
}

TEST(NoSpeech, SoftmaxOfTheRawLogits)
{
    std::vector<double> logits(vocabulary, 0.0);
    logits[noSpeechToken] = std::log(double(vocabulary - 1));
    EXPECT_NEAR(noSpeechProbability(logits), 0.5, 1e-12);
    EXPECT_EQ(noSpeechProbability(std::vector<double>(100, 0.0)), 0.0);
}

TEST(Splitmix64, KnownSequence)
{
    // The first outputs of splitmix64 from state 0.
    quint64 state = 0;
    EXPECT_EQ(splitmix64Uniform(state), double(0xE220A8397B1DCDAFULL >> 11) * 0x1.0p-53);
    EXPECT_EQ(state, 0x9E3779B97F4A7C15ULL);
    EXPECT_EQ(splitmix64Uniform(state), double(0x6E789E6AA1B965F4ULL >> 11) * 0x1.0p-53);
}

TEST(ChooseToken, GreedyTakesTheLowestOfEqualBest)
{
    quint64 state = 0;
    EXPECT_EQ(chooseToken({-3.0, -1.0, -1.0, negInf}, 0.0, state), 1);
    EXPECT_EQ(state, 0u) << "greedy draws nothing";
}

TEST(ChooseToken, SamplingFollowsTheTemperedWeightsAndTheSeed)
{
    const std::vector<double> lp{std::log(0.25), negInf, std::log(0.75)};
    int counts[3] = {0, 0, 0};
    quint64 state = 42;
    for (int i = 0; i < 20000; ++i)
        ++counts[chooseToken(lp, 1.0, state)];
    EXPECT_EQ(counts[1], 0);
    EXPECT_NEAR(counts[0] / 20000.0, 0.25, 0.015);
    // Temperature 0.5 squares the odds: 1 : 9.
    counts[0] = counts[2] = 0;
    for (int i = 0; i < 20000; ++i)
        ++counts[chooseToken(lp, 0.5, state)];
    EXPECT_NEAR(counts[0] / 20000.0, 0.1, 0.015);

    quint64 a = 99, b = 99;
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(chooseToken(lp, 0.7, a), chooseToken(lp, 0.7, b));
}

struct MedianCase {
    const char *name;
    std::vector<float> in;
    int width;
    std::vector<float> out;
};

class MedianFilter : public ::testing::TestWithParam<MedianCase>
{
};

TEST_P(MedianFilter, ReflectsAtTheEdges)
{
    const MedianCase &c = GetParam();
    EXPECT_EQ(medianFilter(c.in.data(), int(c.in.size()), c.width), c.out);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MedianFilter,
    ::testing::Values(
        // Reflection without repeating the edge: position -1 reads 1, position 5 reads 3.
        MedianCase{"widthThree", {9, 1, 5, 2, 8}, 3, {1, 5, 2, 5, 2}},
        MedianCase{"spikeRemoved", {0, 0, 0, 7, 0, 0, 0}, 7, {0, 0, 0, 0, 0, 0, 0}},
        // Four of seven keep a plateau; the reflected edges of a short row can double one.
        MedianCase{"plateauKept",
                   {0, 0, 0, 0, 0, 5, 5, 5, 5, 0, 0, 0, 0, 0},
                   7,
                   {0, 0, 0, 0, 0, 5, 5, 5, 5, 0, 0, 0, 0, 0}},
        MedianCase{
            "plateauDoubledByTheEdges", {0, 0, 5, 5, 5, 5, 0, 0}, 7, {5, 5, 5, 5, 5, 5, 5, 5}},
        // Reflected positions beyond the row are held to its ends.
        MedianCase{"shorterThanTheWidth", {3, 1}, 7, {1, 3}}, MedianCase{"single", {4}, 5, {4}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Warp, FollowsTheAttentionOfEachToken)
{
    // Three tokens attending to frames 0-3, 4-7 and 8-11 of twelve.
    const int n = 3, f = 12;
    std::vector<double> x(size_t(n * f), 0.0);
    for (int i = 0; i < n; ++i)
        for (int k = 4 * i; k < 4 * i + 4; ++k)
            x[size_t(i * f + k)] = 1.0;
    const auto frames = warpTokensToFrames(x, n, f, false);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].first, 0);
    EXPECT_EQ(frames[0].last, 3);
    EXPECT_EQ(frames[1].first, 4);
    EXPECT_EQ(frames[1].last, 7);
    EXPECT_EQ(frames[2].first, 8);
    EXPECT_EQ(frames[2].last, 11);
}

TEST(Warp, FreeStartLetsTheTextBeginLateAndEndEarly)
{
    const int n = 2, f = 20;
    std::vector<double> x(size_t(n * f), -1.0);
    for (int k = 6; k < 9; ++k)
        x[size_t(k)] = 1.0;
    for (int k = 9; k < 12; ++k)
        x[size_t(f + k)] = 1.0;
    const auto free = warpTokensToFrames(x, n, f, true);
    EXPECT_EQ(free[0].first, 6);
    EXPECT_EQ(free[0].last, 8);
    EXPECT_EQ(free[1].first, 9);
    EXPECT_EQ(free[1].last, 11);
    // Anchored at both ends, the first token must start at frame 0 and the last end at 19.
    const auto fixed = warpTokensToFrames(x, n, f, false);
    EXPECT_EQ(fixed[0].first, 0);
    EXPECT_EQ(fixed[1].last, 19);
}

TEST(AlignmentMatrix, NormalisesColumnsAndAveragesHeads)
{
    // Two tokens over ten frames; head a sees token 0 on frames 0-4 and token 1 on 5-9. The
    // second head gives both tokens 0.3 on frames 0-3 (a column without spread: zero) and only
    // token 0 on frames 4-9 (its row is short).
    AttentionRows a;
    a.rows = {std::vector<float>{1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
              std::vector<float>{0, 0, 0, 0, 0, 1, 1, 1, 1, 1}};
    AttentionRows b;
    b.rows = {std::vector<float>(10, 0.3f), std::vector<float>(4, 0.3f)};
    const std::vector<double> x = alignmentMatrix({a, b}, 2, 10);
    // Columns {1, 0}: mean 0.5, deviation 0.5, so +-0.5/(0.5 + 1e-6); columns {0.3, 0} likewise.
    const double one = 0.5 / (0.5 + 1e-6);
    const double other = 0.15 / (0.15 + 1e-6);
    // Frame 0: head a says +-1, head b's median (frames 3, 2, 1, 0, 1, 2, 3) is 0. The
    // normalised matrices are floats.
    EXPECT_NEAR(x[0], one / 2, 1e-7);
    EXPECT_NEAR(x[10], -one / 2, 1e-7);
    // Frame 9: head a says token 1, head b says token 0: they cancel.
    EXPECT_NEAR(x[9], (-one + other) / 2, 1e-7);
    EXPECT_NEAR(x[19], (one - other) / 2, 1e-7);
}

} // namespace

#include "ml/lyricanchors.h"

#include <gtest/gtest.h>

namespace
{

struct MatchCase {
    const char *a;
    const char *b;
    int matching;
};

class MatchingChars : public ::testing::TestWithParam<MatchCase>
{
};

TEST_P(MatchingChars, CountsTheLongestBlockThenBothSides)
{
    const MatchCase &c = GetParam();
    EXPECT_EQ(matchingChars(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.matching);
    EXPECT_EQ(matchingChars(QString::fromUtf8(c.b), QString::fromUtf8(c.a)), c.matching);
}

INSTANTIATE_TEST_SUITE_P(Pairs, MatchingChars,
                         ::testing::Values(MatchCase{"abcd", "bcd", 3},
                                           MatchCase{"abxcd", "abcd", 4},
                                           MatchCase{"don't", "dont", 4}, MatchCase{"", "x", 0},
                                           MatchCase{"abc", "xyz", 0},
                                           // Both "ab" blocks are as long: the first in a is taken,
                                           // then what lies right of it matches the second.
                                           MatchCase{"abab", "ab", 2},
                                           // Code points, not UTF-16 units: one emoji matches once.
                                           MatchCase{"\xF0\x9F\x98\x80x", "\xF0\x9F\x98\x80y", 1},
                                           MatchCase{"\xd1\x80\xd1\x96\xd0\xba\xd0\xb0",
                                                     "\xd1\x80\xd1\x96\xd0\xba", 3}));

TEST(LyricSimilarity, OfNormalisedWords)
{
    EXPECT_EQ(lyricWordSimilarity(QString(), QString()), 1.0);
    EXPECT_EQ(lyricWordSimilarity(QStringLiteral("oh"), QStringLiteral("oh")), 1.0);
    EXPECT_DOUBLE_EQ(lyricWordSimilarity(QStringLiteral("hello"), QStringLiteral("hallo")), 0.8);
    EXPECT_DOUBLE_EQ(
        lyricWordSimilarity(QStringLiteral("\U0001F600a"), QStringLiteral("\U0001F600")),
        2.0 / 3.0);
}

TEST(PastedWords, WordsWithLinesAndNoPunctuation)
{
    const QList<PastedWord> w =
        pastedWords({QStringLiteral("Hello,  world -"), QStringLiteral("  "),
                     QStringLiteral("don\u2019t\tgo")});
    ASSERT_EQ(w.size(), 4);
    EXPECT_EQ(w[0].text, QStringLiteral("Hello,"));
    EXPECT_EQ(w[0].normalized, QStringLiteral("hello"));
    EXPECT_EQ(w[1].line, 0);
    EXPECT_EQ(w[2].text, QStringLiteral("don\u2019t"));
    EXPECT_EQ(w[2].normalized, QStringLiteral("don't"));
    EXPECT_EQ(w[2].line, 2) << "line indices count the lines given";
    EXPECT_EQ(w[3].start, -1.0);
}

LyricsWord heard(const char *text, double start, double end)
{
    LyricsWord w;
    w.text = QString::fromUtf8(text);
    w.start = start;
    w.end = end;
    return w;
}

QString kinds(const QList<PastedWord> &words)
{
    QString s;
    for (const PastedWord &w : words)
        s.append(w.how ? QLatin1Char(w.how) : QLatin1Char('.'));
    return s;
}

struct AnchorCase {
    const char *name;
    QStringList lines;
    QList<LyricsWord> recognised;
    QString kinds;
};

class Anchors : public ::testing::TestWithParam<AnchorCase>
{
};

TEST_P(Anchors, MatchWordsAndDropLoneShortOnes)
{
    QList<PastedWord> words = pastedWords(GetParam().lines);
    placeAnchors(words, GetParam().recognised);
    EXPECT_EQ(kinds(words), GetParam().kinds);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Anchors,
    ::testing::Values(
        AnchorCase{"sameWords",
                   {"walking down the river"},
                   {heard("walking", 1, 1.5), heard("down", 1.5, 2), heard("the", 2, 2.2),
                    heard("river", 2.2, 3)},
                   "aaaa"},
        // A single short pasted word is chance as often as a hit.
        AnchorCase{"loneShortWord", {"sun"}, {heard("sun", 1, 2)}, "."},
        AnchorCase{"shortAnchorBetweenStrangers",
                   {"marching oh river"},
                   {heard("talking", 1, 1.5), heard("oh", 1.5, 2), heard("bridges", 2, 3)},
                   "..."},
        AnchorCase{"twoShortAnchorsSideBySide",
                   {"yeah oh river"},
                   {heard("yeah", 1, 1.5), heard("oh", 1.5, 2), heard("bridges", 2, 3)},
                   "aa."},
        AnchorCase{"typographicApostrophe",
                   {"don't worry"},
                   {heard("don\xE2\x80\x99t", 1, 1.5), heard("worry", 1.5, 2)},
                   "aa"},
        // 0.75 similar is still a match ("walkin" / "walking" = 12/13).
        AnchorCase{"nearMatch",
                   {"walking singing"},
                   {heard("walkin", 1, 1.5), heard("singing", 1.5, 2)},
                   "aa"},
        AnchorCase{"otherSong",
                   {"lorem ipsum dolor sit amet"},
                   {heard("walking", 1, 1.5), heard("down", 1.5, 2), heard("river", 2.2, 3)},
                   "....."},
        // Recognised words without letters or digits take no part.
        AnchorCase{
            "punctuationRecognised",
            {"river bank"},
            {heard("...", 0, 1), heard("river", 1, 2), heard("-", 2, 2.1), heard("bank", 2.1, 3)},
            "aa"},
        // The common subsequence keeps the order: a word sung twice anchors where it fits.
        AnchorCase{"repeatedWord",
                   {"river flows river"},
                   {heard("river", 1, 2), heard("flows", 2, 3), heard("slowly", 3, 4),
                    heard("river", 4, 5)},
                   "aaa"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Anchors, TakeTheRecognisedTimes)
{
    QList<PastedWord> words = pastedWords({QStringLiteral("river flows river")});
    placeAnchors(words, {heard("river", 1, 2), heard("flows", 2, 3), heard("slowly", 3, 4),
                         heard("river", 4, 5)});
    EXPECT_EQ(words[2].start, 4.0);
    EXPECT_EQ(words[2].end, 5.0);
    EXPECT_EQ(words[0].start, 1.0);
}

TEST(SpanBoundaries, CutByLetterCounts)
{
    // A run of six words of 3, 3, 3, 8, 1 and 6 letters (weights +1: 4 4 4 9 2 7 = 30) in three
    // pieces: cut once 10 and 20 are reached.
    QList<PastedWord> words = pastedWords({QStringLiteral("one two six eighteen a sixsix")});
    EXPECT_EQ(spanBoundaries(words, 0, 6, 3), (QList<int>{0, 3, 4, 6}));
    EXPECT_EQ(spanBoundaries(words, 2, 4, 1), (QList<int>{2, 4}));
    // More pieces than words: boundaries may repeat, which the caller skips.
    EXPECT_EQ(spanBoundaries(words, 4, 5, 3), (QList<int>{4, 5, 5}));
}

TEST(Interpolation, SpreadsUntimedRunsBetweenTheirNeighbours)
{
    QList<PastedWord> words = pastedWords({QStringLiteral("a b c d e f")});
    words[1].start = 1.0;
    words[1].end = 2.0;
    words[1].how = 'a';
    words[4].start = 5.0;
    words[4].end = 5.5;
    words[4].how = 'f';
    interpolateUntimed(words, 10.0);
    EXPECT_EQ(kinds(words), QStringLiteral("iaiifi"));
    EXPECT_EQ(words[0].start, 0.0);
    EXPECT_EQ(words[0].end, 1.0);
    EXPECT_EQ(words[2].start, 2.0);
    EXPECT_EQ(words[2].end, 3.5);
    EXPECT_EQ(words[3].start, 3.5);
    EXPECT_EQ(words[3].end, 5.0);
    EXPECT_EQ(words[5].start, 5.5);
    EXPECT_EQ(words[5].end, 10.0);
}

TEST(Interpolation, RoundsToHundredths)
{
    QList<PastedWord> words = pastedWords({QStringLiteral("a b c")});
    interpolateUntimed(words, 1.0);
    EXPECT_EQ(words[0].end, 0.33);
    EXPECT_EQ(words[1].start, 0.33);
    EXPECT_EQ(words[1].end, 0.67);
    EXPECT_EQ(words[2].end, 1.0);
}

} // namespace

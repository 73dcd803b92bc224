#include "ml/lyricwords.h"

#include <gtest/gtest.h>

#include <QString>

namespace
{

struct Word {
    QString text;
    int start;
    int end;
};

struct SplitCase {
    const char *name;
    QString text;
    QList<Word> words;
};

QString u16(std::initializer_list<char16_t> units)
{
    QString s;
    for (char16_t u : units)
        s.append(QChar(u));
    return s;
}

class LyricWordSplit : public ::testing::TestWithParam<SplitCase>
{
};

TEST_P(LyricWordSplit, WordsAndOffsets)
{
    const SplitCase &c = GetParam();
    QList<int> starts{99};
    QList<int> lengths{99};
    const QStringList words = splitLyricWords(c.text, &starts, &lengths);
    ASSERT_EQ(words.size(), c.words.size());
    ASSERT_EQ(starts.size(), c.words.size());
    ASSERT_EQ(lengths.size(), c.words.size());
    for (qsizetype i = 0; i < words.size(); ++i) {
        EXPECT_EQ(words.at(i), c.words.at(i).text) << "word " << i;
        EXPECT_EQ(starts.at(i), c.words.at(i).start) << "word " << i;
        EXPECT_EQ(starts.at(i) + lengths.at(i), c.words.at(i).end) << "word " << i;
        EXPECT_EQ(c.text.mid(starts.at(i), lengths.at(i)), words.at(i));
    }
    EXPECT_EQ(splitLyricWords(c.text), words); // the offsets are optional
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LyricWordSplit,
    ::testing::Values(SplitCase{"punctuationIsNoWord",
                                QStringLiteral("Hello,  world -- again"),
                                {{QStringLiteral("Hello,"), 0, 6},
                                 {QStringLiteral("world"), 8, 13},
                                 {QStringLiteral("again"), 17, 22}}},
                      SplitCase{"emptyText", QString(), {}},
                      SplitCase{"onlyPunctuationAndSpace", QStringLiteral(" - \u2026 ! \t\n"), {}},
                      SplitCase{"emojiCountsTwoUnits",
                                QStringLiteral("\U0001F600ab c \U0001F600 d"),
                                {{QStringLiteral("\U0001F600ab"), 0, 4},
                                 {QStringLiteral("c"), 5, 6},
                                 {QStringLiteral("d"), 10, 11}}},
                      SplitCase{
                          "noBreakSpaceJoins",
                          QStringLiteral("la\u00A0la la"),
                          {{QStringLiteral("la\u00A0la"), 0, 5}, {QStringLiteral("la"), 6, 8}}},
                      SplitCase{"verticalSpacesSplit",
                                QStringLiteral("a\u2028b\u0085c\vd\fe\r\nf\u2029g\th"),
                                {{QStringLiteral("a"), 0, 1},
                                 {QStringLiteral("b"), 2, 3},
                                 {QStringLiteral("c"), 4, 5},
                                 {QStringLiteral("d"), 6, 7},
                                 {QStringLiteral("e"), 8, 9},
                                 {QStringLiteral("f"), 11, 12},
                                 {QStringLiteral("g"), 13, 14},
                                 {QStringLiteral("h"), 15, 16}}},
                      SplitCase{"otherSpacesJoin",
                                QStringLiteral("a\u2003b\u3000c"),
                                {{QStringLiteral("a\u2003b\u3000c"), 0, 5}}},
                      SplitCase{"apostropheAndUnderscoreAreWords",
                                QStringLiteral("' _ \u2019 ..."),
                                {{QStringLiteral("'"), 0, 1},
                                 {QStringLiteral("_"), 2, 3},
                                 {QStringLiteral("\u2019"), 4, 5}}},
                      SplitCase{"digitsAreWords",
                                QStringLiteral("1, 2, 3 -"),
                                {{QStringLiteral("1,"), 0, 2},
                                 {QStringLiteral("2,"), 3, 5},
                                 {QStringLiteral("3"), 6, 7}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(LyricWordSplit, LoneSurrogatesNeitherStopNorShiftTheWords)
{
    // Broken UTF-16 from a pasted text: every word still comes, as written, at its own offset;
    // a lone surrogate alone is no word.
    const QString broken = QStringLiteral("ab") + u16({0xD800}) + QStringLiteral("cd");
    const QString text = broken + QStringLiteral(" ef ") + u16({0xDC00}) + QStringLiteral(" gh");
    QList<int> starts;
    QList<int> lengths;
    const QStringList words = splitLyricWords(text, &starts, &lengths);
    EXPECT_EQ(words, (QStringList{broken, QStringLiteral("ef"), QStringLiteral("gh")}));
    EXPECT_EQ(starts, (QList<int>{0, 6, 11}));
    EXPECT_EQ(lengths, (QList<int>{5, 2, 2}));
}

TEST(LyricWordSplit, LongTextKeepsEveryWord)
{
    QString text;
    for (int i = 0; i < 20000; ++i)
        text += QStringLiteral("la - ");
    EXPECT_EQ(splitLyricWords(text).size(), 20000);
}

struct NormalizeCase {
    QString word;
    QString normalized;
};

class LyricWordNormalize : public ::testing::TestWithParam<NormalizeCase>
{
};

TEST_P(LyricWordNormalize, ComparableForm)
{
    EXPECT_EQ(normalizeLyricWord(GetParam().word), GetParam().normalized)
        << GetParam().word.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Words, LyricWordNormalize,
    ::testing::Values(NormalizeCase{QStringLiteral("Hello,"), QStringLiteral("hello")},
                      NormalizeCase{QStringLiteral("Don\u2019t"), QStringLiteral("don't")},
                      NormalizeCase{QStringLiteral("DON\u02BCT"), QStringLiteral("don't")},
                      NormalizeCase{QStringLiteral("don't"), QStringLiteral("don't")},
                      NormalizeCase{QStringLiteral("--"), QString()},
                      NormalizeCase{QString(), QString()},
                      NormalizeCase{QStringLiteral("x_y2!"), QStringLiteral("x_y2")},
                      NormalizeCase{QStringLiteral("\u00BFQu\u00C9?"), QStringLiteral("qu\u00E9")},
                      NormalizeCase{QStringLiteral("Stra\u00DFe"), QStringLiteral("stra\u00DFe")},
                      // The dot that lower-casing a dotted capital I adds is a mark, not a letter.
                      NormalizeCase{QStringLiteral("\u0130z"), QStringLiteral("iz")},
                      NormalizeCase{QStringLiteral("\U0001F600ab"), QStringLiteral("ab")},
                      // A letter outside the basic plane stays whole.
                      NormalizeCase{QStringLiteral("\U0001D400b"), QStringLiteral("\U0001D400b")},
                      NormalizeCase{QStringLiteral("\u0663\u00BD"), QStringLiteral("\u0663")},
                      NormalizeCase{QStringLiteral("la\u00A0la"), QStringLiteral("lala")}));

} // namespace

#include "fakelogic.h"
#include "qml/timecodelist.h"

#include <gtest/gtest.h>

namespace
{

TEST(TimecodeList, ReadsNameAndTimeAtTheEndOfEachLine)
{
    const QString text = QStringLiteral(
        "Track name 00.10.00.00\r\n"
        "Intro 01:02:03\n"
        "  \n"
        "01:02:03\n"
        "Intro 1:02:03:04:05\n"
        "Intro 01;02;03\n"
        "Two\u00a0Words\u00a000:00:01:12\n"
        "Mixed 1.02:03.5\n"
        "NoSpace00:00:01\n");
    keepFuzzSeed("lists", "L" + text.toUtf8());
    const QList<TimecodeEntry> e = tcImportParse(text, 25);
    ASSERT_EQ(e.size(), 4);
    EXPECT_EQ(e[0].name, "Track name");
    EXPECT_DOUBLE_EQ(e[0].tc, 600);
    EXPECT_EQ(e[0].line, 1);
    EXPECT_EQ(e[1].name, "Intro");
    EXPECT_DOUBLE_EQ(e[1].tc, 3723);
    EXPECT_EQ(e[1].line, 2);
    EXPECT_EQ(e[2].name, "Two\u00a0Words");
    EXPECT_DOUBLE_EQ(e[2].tc, 1.48);
    EXPECT_EQ(e[2].line, 7);
    EXPECT_EQ(e[3].name, "Mixed");
    EXPECT_DOUBLE_EQ(e[3].tc, 3600 + 120 + 3 + 5 / 25.0);
}

TEST(TimecodeList, CorruptAndCutTextGivesNoEntries)
{
    for (const QString &text :
         {QString(), QStringLiteral("\n\n"), QStringLiteral("Intro 01:02:0"),
          QStringLiteral("Intro 001:02:03"), QStringLiteral(" 01:02:03"), QString(4000, u' '),
          QStringLiteral("\"\" 01:02:03")}) {
        const auto e = tcImportParse(text, 25);
        for (const TimecodeEntry &entry : e)
            EXPECT_FALSE(entry.name.isEmpty());
        if (text != QStringLiteral("\"\" 01:02:03")) {
            EXPECT_TRUE(e.isEmpty()) << text.toStdString();
        }
    }
}

struct NormCase {
    const char *in;
    const char *norm;
    int number;
};

class NameRules : public ::testing::TestWithParam<NormCase>
{
};

TEST_P(NameRules, NormaliseAndLeadingNumber)
{
    const NormCase &c = GetParam();
    EXPECT_EQ(tcImportNorm(QString::fromUtf8(c.in)), QString::fromUtf8(c.norm));
    EXPECT_EQ(tcImportNo(QString::fromUtf8(c.in)), c.number);
}

INSTANTIATE_TEST_SUITE_P(
    Names, NameRules,
    ::testing::Values(NormCase{"007 Intro", "007 intro", 7},
                      NormCase{"1234 Intro", "1234 intro", -1},
                      NormCase{"Intro 12", "intro 12", -1},
                      NormCase{"  Don\xe2\x80\x99t_Stop -- Now//", "don't stop now", -1},
                      NormCase{"Rock`n\xc2\xb4Roll", "rock'n'roll", -1},
                      NormCase{"A \xe2\x80\x94\xe2\x80\x93 B\\\\C", "a b c", -1},
                      NormCase{"3\tOpening", "3 opening", 3}, NormCase{"", "", -1},
                      NormCase{"0 Zero", "0 zero", 0}));

QString pairs(const QList<TimecodeMatch> &m)
{
    QStringList out;
    for (const TimecodeMatch &p : m)
        out.append(QStringLiteral("%1>%2:%3").arg(p.entry).arg(p.cue).arg(p.how));
    return out.join(u' ');
}

struct MatchCase {
    QStringList entries;
    QStringList cues;
    const char *expected;
};

class Matching : public ::testing::TestWithParam<MatchCase>
{
};

TEST_P(Matching, GreedyInEntryOrder)
{
    const MatchCase &c = GetParam();
    EXPECT_EQ(pairs(tcImportMatch(c.entries, c.cues)), QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Lists, Matching,
    ::testing::Values(
        MatchCase{{"Intro", "Intro Long"}, {"Intro Long", "Intro"}, "0>1:name 1>0:name"},
        MatchCase{{"Intr", "Intro Long"}, {"Intro Long", "Intro"}, "0>0:partial 1>1:partial"},
        MatchCase{{"3 Opening"}, {"03 Finale"}, "0>0:number"},
        MatchCase{{"1234 Opening"}, {"1234 Finale"}, "0>-1:none"},
        MatchCase{{"Song", "Song"}, {"song"}, "0>0:name 1>-1:none"},
        MatchCase{{"abc", "abcd"}, {"xabcx", "abcde"}, "0>-1:none 1>1:partial"},
        MatchCase{{"0 Zero"}, {"0 Other"}, "0>-1:none"},
        MatchCase{{"Any"}, {}, "0>-1:none"}, MatchCase{{}, {"A"}, ""}));

} // namespace

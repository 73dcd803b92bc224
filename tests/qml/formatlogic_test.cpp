#include "qml/formatlogic.h"
#include "services/rowmodel.h"
#include "tests/qml/editlogicfakes.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace editfakes;

namespace
{

struct Fixture {
    FakeWin win;
    FakeCueItem cue;
    FakeCueList cuelist;
    FormatLogic fmt;

    explicit Fixture(double fps = 25)
    {
        win.projectFps = fps;
        cue.cuelist = &cuelist;
        fmt.setWin(&win);
        fmt.setCue(&cue);
    }
};

struct TimeCase {
    double sec;
    const char *text;
};

TEST(FormatLogic, PadsNumbersBelowTen)
{
    FormatLogic fmt;
    EXPECT_EQ(fmt.pad(7), "07");
    EXPECT_EQ(fmt.pad(0), "00");
    EXPECT_EQ(fmt.pad(12), "12");
    EXPECT_EQ(fmt.pad(100), "100");
}

TEST(FormatLogic, TcHmsfRoundsToTheNearestFrameAndCarries)
{
    Fixture f(25);
    const TimeCase cases[] = {
        {0, "00:00:00:00"},       {3661.5, "01:01:01:13"}, // 12.5 frames round up
        {59.999, "00:01:00:00"},                           // a whole second carries
        {-3, "00:00:00:00"},      {1.04, "00:00:01:01"},
        {360000, "100:00:00:00"}, {NAN, "00:00:00:00"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(f.fmt.tcHMSF(c.sec), c.text) << c.sec;
}

TEST(FormatLogic, TcHmsfFollowsTheShowRate)
{
    struct RateCase {
        double fps;
        double sec;
        const char *text;
    };
    const RateCase cases[] = {
        {30, 10.5, "00:00:10:15"},
        {50, 0.99, "00:00:01:00"}, // 49.5 rounds to 50, the rate itself: carries
        {24, 0.5, "00:00:00:12"},
        {0, 0.5, "00:00:00:13"}, // no usable rate: 25
        {-5, 0.5, "00:00:00:13"},
    };
    for (const auto &c : cases) {
        Fixture f(c.fps);
        EXPECT_EQ(f.fmt.tcHMSF(c.sec), c.text) << c.fps << " " << c.sec;
    }
    FormatLogic noWindow;
    EXPECT_EQ(noWindow.fps(), 25);
}

TEST(FormatLogic, OtherClockTexts)
{
    Fixture f(60);
    EXPECT_EQ(f.fmt.tcHMS(86399.9), "23:59:59");
    EXPECT_EQ(f.fmt.tcHMS(360000), "100:00:00");
    EXPECT_EQ(f.fmt.tcHMS(-1), "00:00:00");
    // tc is always 25 frames a second, truncates, and never wraps minutes into hours.
    EXPECT_EQ(f.fmt.tc(61.99), "01:01:24");
    EXPECT_EQ(f.fmt.tc(3725.5), "62:05:12");
    EXPECT_EQ(f.fmt.tc(-2), "00:00:00");
    EXPECT_EQ(f.fmt.tcShort(0), "00:00");
    EXPECT_EQ(f.fmt.tcShort(125.9), "02:05");
}

TEST(FormatLogic, TypedTimeIsReadInPairsOfDigitsFromTheRight)
{
    Fixture f(25);
    const struct {
        const char *typed;
        double hms;
        double hmsf;
    } cases[] = {
        {"", 0, 0},
        {"abc", 0, 0},
        {"5", 5, 0.2},
        {"90", 90, 3.6},
        {"130", 90, 1 + 30 / 25.0},
        {"1:75", 135, 1 + 75 / 25.0},
        {"1:2:3", 83, 1 + 23 / 25.0},
        {"01:02:03", 3723, 62 + 3 / 25.0},
        {"1234567", 85567, 3600 + 23 * 60 + 45 + 67 / 25.0},
        {"1012", 612, 10.48},
        {"01:00:00:10", 10, 3600.4}, // without frames only the last three groups count
    };
    for (const auto &c : cases) {
        EXPECT_DOUBLE_EQ(f.fmt.parseTCInput(QString::fromLatin1(c.typed)), c.hms) << c.typed;
        EXPECT_DOUBLE_EQ(f.fmt.parseTCInputF(QString::fromLatin1(c.typed)), c.hmsf) << c.typed;
    }
    // A number from a script is read by its digits as well.
    EXPECT_DOUBLE_EQ(f.fmt.parseTCInput(130), 90);
}

TEST(FormatLogic, EvalTcTakesAbsoluteAndRelativeEntries)
{
    Fixture f(25);
    const struct {
        const char *typed;
        double cur;
        bool frames;
        double expected; // NAN: refused
    } cases[] = {
        {"", 5, false, 5},        {"   ", 5, false, 5},     {"+10", 5, false, 15},
        {"+ 10", 5, false, 15},   {"-10", 5, false, NAN},   {"-3", 5, false, 2},
        {"+", 5, false, 0}, // nothing after the operator: an absolute time without digits
        {"-", 5, false, 0},       {"*1,5", 2, false, 3},    {"*1.5", 2, false, 3},
        {"*2", 1.02, true, 2.08}, // 26 frames times 2
        {"/2", 1.02, true, 0.52}, {"/0", 3, true, NAN},     {"*x", 3, false, NAN},
        {"*", 3, false, 0},       {"* 0", 3, false, 0},     {"*-1", 3, false, NAN},
        {"130", 9, false, 90},    {"1012", 9, true, 10.48}, {"+1012", 1, true, 11.48},
        {"+1:00", 30, false, 90},
    };
    for (const auto &c : cases) {
        const double v = f.fmt.evalTC(QString::fromLatin1(c.typed), c.cur, c.frames);
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(v)) << c.typed << " gave " << v;
        else
            EXPECT_NEAR(v, c.expected, 1e-9) << c.typed;
    }
}

TEST(FormatLogic, EvalTcWorksInWholeFramesOfTheShowRate)
{
    Fixture f(30);
    // 1.02 s is 30.6 -> 31 frames; * 1.5 = 46.5 -> 47 frames.
    EXPECT_NEAR(f.fmt.evalTC(QStringLiteral("*1.5"), 1.02, true), 47 / 30.0, 1e-12);
    EXPECT_NEAR(f.fmt.evalTC(QStringLiteral("/3"), 1, false), 10 / 30.0, 1e-12);
    EXPECT_TRUE(std::isnan(f.fmt.evalTC(QStringLiteral("+5"), NAN, false)));
}

TEST(FormatLogic, EvalNumIsRefusedWithoutTheTheme)
{
    FormatLogic fmt;
    EXPECT_TRUE(std::isnan(fmt.evalNum(QStringLiteral("1+1"), 3)));
}

void setTabs(RowModel &rows, const QStringList &tabs)
{
    rows.setSchema({{"name", ""}, {"tab", ""}, {"cid", ""}, {"thumb", ""}});
    for (const QString &t : tabs) {
        QVariantMap row{{"name", "x"}};
        if (t != "-")
            row.insert("tab", t);
        rows.append(row);
    }
}

TEST(FormatLogic, CuesAreNumberedWithinTheirTab)
{
    Fixture f;
    RowModel rows;
    setTabs(rows, {"a", "b", "a", "-", "b", "a", ""});
    FakeRows plainRows;
    for (const char *t : {"a", "b", "a", "-", "b", "a", ""}) {
        QVariantMap row{{"name", "x"}};
        if (QString::fromLatin1(t) != "-")
            row.insert("tab", QString::fromLatin1(t));
        plainRows.rows.append(row);
    }
    const int expected[] = {1, 1, 2, 1, 2, 3, 2}; // a missing tab counts as ""
    for (QObject *model : {static_cast<QObject *>(&rows), static_cast<QObject *>(&plainRows)}) {
        f.fmt.setLayerCues(model);
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(f.fmt.cueNumOf(i), expected[i]) << i;
        EXPECT_EQ(f.fmt.cueNumOf(7), 0);
        EXPECT_EQ(f.fmt.cueNumOf(-1), 0);
        EXPECT_EQ(f.fmt.cueNumPad(5), "03");
        EXPECT_EQ(f.fmt.cueNumPad(9), "00");
    }
}

TEST(FormatLogic, CueLabelIsTheAddressOnlyWithSeveralTabs)
{
    Fixture f;
    RowModel rows;
    setTabs(rows, {"", "", "", "", "", "", ""});
    f.fmt.setLayerCues(&rows);
    EXPECT_EQ(f.fmt.cueLabel(6), "07");

    f.cuelist.cueTabs = QVariantList{QVariantMap{{"tid", "t1"}}, QVariantMap{{"tid", "t2"}}};
    EXPECT_EQ(f.fmt.cueLabel(6), "addr:6");

    // No cue editor yet: the padded number.
    f.fmt.setCue(nullptr);
    EXPECT_EQ(f.fmt.cueLabel(6), "07");
}

} // namespace

#include "fakelogic.h"
#include "qml/markerlist.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

struct TimeCase {
    const char *text;
    double fps;
    double seconds;
};

class TimeText : public ::testing::TestWithParam<TimeCase>
{
};

TEST_P(TimeText, ReadsEveryWrittenForm)
{
    const TimeCase &c = GetParam();
    keepFuzzSeed("lists", QByteArray("T") + c.text);
    const double got = tcTextToSec(QString::fromUtf8(c.text), c.fps);
    if (c.seconds < 0)
        EXPECT_EQ(got, -1) << c.text;
    else
        EXPECT_NEAR(got, c.seconds, 1e-9) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, TimeText,
    ::testing::Values(
        TimeCase{"7207/2s", 25, 3603.5}, TimeCase{"7207 / 0 s", 25, 7207},
        TimeCase{"12.5s", 25, 12.5}, TimeCase{"12.5", 25, 725}, TimeCase{"90", 25, 90},
        TimeCase{"1:02.5", 25, 62.5}, TimeCase{" 1 : 02.5", 25, 62.5},
        TimeCase{"'00:01:00'", 25, 60}, TimeCase{"\"00:01:00", 25, 60},
        TimeCase{"\xc2\xa0\xef\xbb\xbf" "00:00:10\xc2\xa0", 25, 10},
        TimeCase{"00:00:01:12", 25, 1.48}, TimeCase{"01:00:00;00", 29.97, 3599.9964},
        TimeCase{"00:01:00;02", 29.97, 60.06}, TimeCase{"01:00:00:00", 29.97, 3600},
        TimeCase{"01:00:00;00", 25, 3600}, TimeCase{"00:00:00:30", 25, 1.2},
        TimeCase{"00:10:00;00", 59.94, 599.9994}, TimeCase{"01:02:03", 25, 3723},
        TimeCase{"01;02;03", 25, 3723}, TimeCase{"1.2.3", 25, 3723}, TimeCase{"02:30", 25, 150},
        TimeCase{"99:99:99", 25, 99 * 3600 + 99 * 60 + 99}, TimeCase{"00:00:00:00", 0, 0},
        TimeCase{"00:00:00:10", 0, 10},
        // Unreadable: empty, letters, signs, too many fields, half-digit fields.
        TimeCase{"", 25, -1}, TimeCase{"   ", 25, -1}, TimeCase{"'", 25, -1},
        TimeCase{"abc", 25, -1}, TimeCase{"-5", 25, -1}, TimeCase{"+5", 25, -1},
        TimeCase{"1:2:3:4:5", 25, -1}, TimeCase{"1:a:3", 25, -1}, TimeCase{"12.5S", 25, -1},
        TimeCase{"1:02.x", 25, -1}, TimeCase{"1: :02", 25, -1}, TimeCase{":", 25, -1},
        TimeCase{"1e5", 25, -1}, TimeCase{"0x10", 25, -1}, TimeCase{"１２", 25, -1}));

TEST(TimeText, EndlessDigitsAreRefusedNotInfinite)
{
    const QString huge(400, u'9');
    EXPECT_EQ(tcTextToSec(huge, 25), -1);
    EXPECT_EQ(tcTextToSec(huge + QStringLiteral(":00"), 25), -1);
    EXPECT_GT(tcTextToSec(QString(40, u'9'), 25), 9e39); // large but finite
}

struct SplitCase {
    const char *line;
    char sep;
    QStringList cells;
};

class CsvCells : public ::testing::TestWithParam<SplitCase>
{
};

TEST_P(CsvCells, HonoursQuotes)
{
    const SplitCase &c = GetParam();
    EXPECT_EQ(csvSplit(QString::fromUtf8(c.line), QChar::fromLatin1(c.sep)), c.cells) << c.line;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CsvCells,
    ::testing::Values(SplitCase{"", ',', {""}}, SplitCase{"a,b,", ',', {"a", "b", ""}},
                      SplitCase{"\"a,b\",c", ',', {"a,b", "c"}},
                      SplitCase{"\"say \"\"hi\"\"\",x", ',', {"say \"hi\"", "x"}},
                      SplitCase{"ab\"c,d\"e,f", ',', {"abc,de", "f"}},
                      SplitCase{"\"open,to the end", ',', {"open,to the end"}},
                      SplitCase{" a ; b ", ';', {" a ", " b "}},
                      SplitCase{"a\tb\t\"c\td\"", '\t', {"a", "b", "c\td"}}));

QString names(const MarkerParse &p)
{
    QStringList out;
    for (const MarkerEvent &e : p.events)
        out.append(QStringLiteral("%1@%2").arg(e.name).arg(e.t));
    return out.join(u'|');
}

TEST(MarkerText, PremiereExportTakesNameNoteTimeAndDuration)
{
    const QString text = QStringLiteral(
        "Marker Name,Description,In,Out,Duration,Marker Type\r\n"
        "Intro,Lights down,00:00:10:00,00:00:12:00,00:00:02:00,Comment\r\n"
        "\r\n"
        "\"Big, Drop\",\"\",00:01:00:12,00:01:00:12,00:00:00:00,Chapter\r\n"
        "Broken,,soon,,,\r\n");
    keepFuzzSeed("lists", "M" + text.toUtf8());
    const MarkerParse p = parseMarkerText(text, 25);
    EXPECT_EQ(p.format, "premiere");
    ASSERT_EQ(p.events.size(), 2);
    EXPECT_EQ(p.events[0].name, "Intro");
    EXPECT_EQ(p.events[0].note, "Lights down");
    EXPECT_DOUBLE_EQ(p.events[0].t, 10);
    EXPECT_DOUBLE_EQ(p.events[0].dur, 2);
    EXPECT_TRUE(p.events[0].hasDur);
    EXPECT_EQ(p.events[1].name, "Big, Drop");
    EXPECT_DOUBLE_EQ(p.events[1].t, 60.48);
    EXPECT_DOUBLE_EQ(p.events[1].dur, 0);
    ASSERT_EQ(p.skipped.size(), 1);
    EXPECT_EQ(p.skipped[0].line, "Broken,,soon,,,");
    EXPECT_EQ(p.skipped[0].why, "no readable timecode");
}

struct TableCase {
    const char *text;
    const char *format;
    const char *events; // name@seconds|...
    const char *firstNote;
};

class MarkerTables : public ::testing::TestWithParam<TableCase>
{
};

TEST_P(MarkerTables, HeaderDecidesColumnsAndSeparator)
{
    const TableCase &c = GetParam();
    keepFuzzSeed("lists", QByteArray("M") + c.text);
    const MarkerParse p = parseMarkerText(QString::fromUtf8(c.text), 25);
    EXPECT_EQ(p.format, QString::fromUtf8(c.format)) << c.text;
    EXPECT_EQ(names(p), QString::fromUtf8(c.events)) << c.text;
    if (c.firstNote && !p.events.isEmpty()) {
        EXPECT_EQ(p.events[0].note, QString::fromUtf8(c.firstNote));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, MarkerTables,
    ::testing::Values(
        // No comma: ";" separates, and the description is both name and note.
        TableCase{"Timecode;Description\n00:00:05:00;Doors open\n", "table", "Doors open@5",
                  "Doors open"},
        // Tab-separated with a second name column that is ignored.
        TableCase{"#\tName\tName\tStart\n1\tA\tB\t00:00:01\n", "table", "A@1", ""},
        // Blank and junk lines above the header are passed over.
        TableCase{"\n\nEdius marker list\n\"Time\",\"Title\"\n'00:02','Two'\n", "table",
                  "Two@2", ""},
        // A header on line 9 is not seen: free text.
        TableCase{"1\n2\n3\n4\n5\n6\n7\n8\nTime,Name\n", "text", "", nullptr},
        // No header: free text, one event per line, comments passed over.
        TableCase{"00:01:23 - Intro\n# comment 00:01:00\nIntro\n10.5s | Drop, big\n", "text",
                  "Intro@83|Drop  big@10.5", ""},
        TableCase{"", "text", "", nullptr}, TableCase{"\r\n\r\n", "text", "", nullptr}));

TEST(MarkerText, FreeTextReportsWhatItCouldNotRead)
{
    const MarkerParse p =
        parseMarkerText(QStringLiteral("Intro\n99:99.99.99 x\n001 12:30:00 Scene;two\n"), 25);
    EXPECT_EQ(p.format, "text");
    ASSERT_EQ(p.skipped.size(), 1);
    EXPECT_EQ(p.skipped[0].why, "no timecode in line");
    EXPECT_EQ(p.skipped[0].line, "Intro");
    ASSERT_EQ(p.events.size(), 2);
    EXPECT_DOUBLE_EQ(p.events[0].t, 99 * 3600 + 99 * 60 + 99 + 99 / 25.0);
    EXPECT_EQ(p.events[0].name, "x");
    EXPECT_EQ(p.events[1].name, "001   Scene two");
    EXPECT_DOUBLE_EQ(p.events[1].t, 12 * 3600 + 30 * 60);
}

TEST(MarkerText, FcpxmlReadsOnlyMarkerTags)
{
    const QString xml = QStringLiteral(
        "<fcpxml><clip offset=\"10s\"><marker start=\"7207/2s\" value=\" Drop &amp; go \"/>"
        "<chapter-marker start=\"12.5s\" value=\"Ch\" posterOffset=\"0s\"/>"
        "<marker start='1s' value='single'/><marker value=\"no start\"/>"
        "<marker start=\"soon\" value=\"bad\"/><markers/><marker start=\"1s\"></clip>");
    keepFuzzSeed("lists", "M" + xml.toUtf8());
    const MarkerParse p = parseMarkerText(xml, 25);
    EXPECT_EQ(p.format, "fcpxml");
    EXPECT_EQ(names(p), "Drop &amp; go@3603.5|Ch@12.5|@1");
    EXPECT_FALSE(p.events[0].hasDur);
    ASSERT_EQ(p.skipped.size(), 3);
    for (const MarkerSkip &s : p.skipped)
        EXPECT_EQ(s.why, "no readable start");
    EXPECT_EQ(p.skipped[1].line, "<marker value=\"no start\"/>");
}

TEST(MarkerText, SkippedLinesKeepSixtyCodeUnits)
{
    const QString longLine = QString(80, u'x');
    const MarkerParse p = parseMarkerText(longLine, 25);
    ASSERT_EQ(p.skipped.size(), 1);
    EXPECT_EQ(p.skipped[0].line.size(), 60);
}

TEST(MarkerText, CutAndHostileInputNeverBreaksTheReader)
{
    const QStringList inputs{
        QStringLiteral("<marker"),
        QStringLiteral("<marker start=\""),
        QStringLiteral("Marker Name,In\n\"unterminated,00:00:01"),
        QStringLiteral("In,Name\n") + QString(5000, u','),
        QString(3000, u'"'),
        QString(2000, u':') + QStringLiteral("12:34"),
        QStringLiteral("\u0000\u0001\u0002 00:00:01 \uFFFF"),
        QStringLiteral("\xd800 lone surrogate 00:00:02"),
    };
    for (const QString &in : inputs) {
        const MarkerParse p = parseMarkerText(in, 25);
        for (const MarkerEvent &e : p.events)
            EXPECT_TRUE(std::isfinite(e.t) && e.t >= 0);
        for (const MarkerSkip &s : p.skipped)
            EXPECT_LE(s.line.size(), 60);
    }
}

TEST(MarkerText, VariantFormRoundTrips)
{
    const MarkerParse p = parseMarkerText(
        QStringLiteral("Name,In,Duration\nA,00:00:01,00:00:02\nB,x,\n"), 25);
    const MarkerParse back = MarkerParse::fromVariant(p.toVariant());
    EXPECT_EQ(back.format, p.format);
    EXPECT_EQ(names(back), names(p));
    ASSERT_EQ(back.events.size(), 1);
    EXPECT_TRUE(back.events[0].hasDur);
    EXPECT_DOUBLE_EQ(back.events[0].dur, 2);
    EXPECT_EQ(back.skipped.size(), 1);
    const QVariantMap free = parseMarkerText(QStringLiteral("00:01 A"), 25).toVariant();
    EXPECT_FALSE(free.value("events").toList().at(0).toMap().contains("dur"));
}

} // namespace

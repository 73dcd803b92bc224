#include "ml/lyriclines.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace
{

QJsonArray arrayOf(const char *json)
{
    return QJsonDocument::fromJson(json).array();
}

QStringList lineTexts(const char *words)
{
    QStringList texts;
    for (const ZmLyLine &line : *parseLyricLines(QLatin1String(words)))
        texts.append(line.text);
    return texts;
}

constexpr const char *helloWords =
    R"([["Hello",6.0,6.4,0.9],["world.",6.5,7.0,0.9],["Next",20.0,20.5,0.9],["line",20.6,21.0,0.9]])";

TEST(LyricLines, SungPauseLinesWithTimes)
{
    const QJsonArray lines = lyricsLines(QLatin1String(helloWords));
    const QJsonArray expected = arrayOf(
        R"([{"text":"Hello world.","s":6.0,"e":7.0,"weak":false},
            {"text":"Next line","s":20.0,"e":21.0,"weak":false}])");
    EXPECT_EQ(lines, expected);
}

TEST(LyricLines, Grouping)
{
    struct Case {
        const char *words;
        QStringList lines;
    };
    const Case cases[] = {
        // At most seven words to a line without pauses or sentence marks.
        {R"([["a",0,0.1],["b",0.1,0.2],["c",0.2,0.3],["d",0.3,0.4],["e",0.4,0.5],
             ["f",0.5,0.6],["g",0.6,0.7],["h",0.7,0.8]])",
         {"a b c d e f g", "h"}},
        // A pause of exactly 0.7 s keeps the line, 0.71 s splits it.
        {R"([["a",0,1.0],["b",1.7,2.0]])", {"a b"}},
        {R"([["a",0,1.0],["b",1.71,2.0]])", {"a", "b"}},
        {R"([["Wait!",0,1.0],["What?",1.0,1.2],["no",1.2,1.3]])", {"Wait!", "What?", "no"}},
        // Line numbers decide, whatever the pauses.
        {R"([["So",6.0,6.3,1,0,"a"],["go",9.4,9.6,1,0,"a"],["Further",9.7,10.0,0.5,1,"f"]])",
         {"So go", "Further"}},
        // -1 alone does not switch line numbers on.
        {R"([["a",0,1.0,1,-1],["b",1.1,1.2],["c",5,6]])", {"a b", "c"}},
        // Blank words and short or foreign elements are skipped; a dash stays.
        {R"([["a",0,0.1],["  ",0.1,0.2],["-",0.2,0.3],["x",1],5,"s",{"o":1},["b",0.3,0.4]])",
         {"a - b"}},
        {R"({"not":"an array"})", {}},
        {"[broken", {}},
        {R"([["a","x",null]])", {"a"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(lineTexts(c.words), c.lines) << c.words;
}

TEST(LyricLines, WeakLinesAndNumberedEnds)
{
    const ZmLyLines lines = parseLyricLines(QLatin1String(
        R"([["So",6.0,6.3,1,0,"a"],["go",6.4,6.6,1,0,"a"],["Further",6.7,7.0,0.5,1,"f"],
            ["one",8,9.5,1,2,"a"],["two",8.1,8.4,1,2,"i"],["three",8.5,8.6,1,2,"a"]])"));
    ASSERT_EQ(lines->size(), 3);
    EXPECT_FALSE(lines->at(0).weak());
    EXPECT_TRUE(lines->at(1).weak());
    EXPECT_TRUE(lines->at(2).weak());
    EXPECT_EQ(lines->at(2).e, 9.5); // the largest end, not the last word's
    EXPECT_EQ(lines->at(2).nPlaced, 3);
    EXPECT_EQ(lines->at(2).nHeard, 2);
    EXPECT_EQ(lines->at(2).nInterp, 1);
    const ZmLyWord &two = lines->at(2).words.at(1);
    EXPECT_EQ(two.pos, 4);
    EXPECT_EQ(two.len, 3);

    // Sung-pause lines end at their last word.
    const ZmLyLines sung = parseLyricLines(QLatin1String(R"([["a",0,3],["b",0.5,1]])"));
    ASSERT_EQ(sung->size(), 1);
    EXPECT_EQ(sung->at(0).e, 1.0);
}

TEST(LyricLines, CacheHitsAndFlushKeepsHeldLists)
{
    const QString first = QStringLiteral(R"([["cache",0,1]])");
    const ZmLyLines held = parseLyricLines(first);
    EXPECT_EQ(parseLyricLines(first), held);
    // Fill the cache past its bound with other texts: the first is parsed anew, the held list
    // stays readable.
    for (int i = 0; i < 17; ++i)
        parseLyricLines(QStringLiteral(R"([["w%1",0,1]])").arg(i));
    const ZmLyLines again = parseLyricLines(first);
    EXPECT_NE(again, held);
    ASSERT_EQ(held->size(), 1);
    EXPECT_EQ(held->at(0).text, QLatin1String("cache"));
}

TEST(LyricWords, ListCountsValidWordsOnly)
{
    const QJsonArray list = lyricsWordList(QLatin1String(
        R"([[" Hi ",0,1,0.9,-1,"a",{"c":"#ff0000"}],["-",1,2],["x",1],["it's",2,3,1,0,"a",5]])"));
    EXPECT_EQ(list, arrayOf(R"([{"t":"Hi","st":{"c":"#ff0000"}},{"t":"it's","st":{}}])"));
    EXPECT_TRUE(lyricsWordList(QString()).isEmpty());
    EXPECT_TRUE(lyricsLines(QString()).isEmpty());
}

TEST(LyricWords, SetStylesWritesPadsAndRemoves)
{
    const QString words = QStringLiteral(
        R"([["a",1,1.2,0.9], ["b",1.3,1.5,0.9], [" ",1.5,1.6,0.1], ["-",1.6,1.7], ["c",1.6,1.8,0.9]])");
    const QString styled = lyricsSetStyles(words, arrayOf(R"([{},{"c":"#00ff00"},{"b":1}])"));
    EXPECT_EQ(QJsonDocument::fromJson(styled.toUtf8()).array(),
              arrayOf(R"([["a",1,1.2,0.9],["b",1.3,1.5,0.9,-1,"",{"c":"#00ff00"}],
                          [" ",1.5,1.6,0.1],["-",1.6,1.7],["c",1.6,1.8,0.9,-1,"",{"b":1}]])"));
    EXPECT_FALSE(styled.contains(QLatin1Char('\n')));

    const QString cleared = lyricsSetStyles(styled, QJsonArray());
    EXPECT_EQ(QJsonDocument::fromJson(cleared.toUtf8()).array(),
              arrayOf(R"([["a",1,1.2,0.9],["b",1.3,1.5,0.9,-1,""],[" ",1.5,1.6,0.1],
                          ["-",1.6,1.7],["c",1.6,1.8,0.9,-1,""]])"));

    EXPECT_EQ(lyricsSetStyles(QStringLiteral(R"([["w",2,3]])"), arrayOf(R"([{"z":150}])")),
              QLatin1String(R"([["w",2,3,1,-1,"",{"z":150}]])"));
    // Elements past the style are dropped; no style leaves compact JSON all the same.
    EXPECT_EQ(lyricsSetStyles(QStringLiteral(R"([["w", 2, 3, 1, 0, "a", {}, 9, 9]])"), {}),
              QLatin1String(R"([["w",2,3,1,0,"a"]])"));
    EXPECT_EQ(lyricsSetStyles(QString(), {}), QLatin1String("[]"));
    EXPECT_EQ(lyricsSetStyles(QStringLiteral("{broken"), {}), QLatin1String("[]"));
}

TEST(LyricWords, CarryStylesFollowsUnchangedWords)
{
    const QJsonObject b{{QLatin1String("c"), QLatin1String("#ff0000")}};
    struct Case {
        QStringList oldTok;
        QJsonArray oldSt;
        QStringList newTok;
        QJsonArray expected;
    };
    const QJsonObject none;
    const Case cases[] = {
        {{"a", "b", "c"}, {none, b, none}, {"a", "x", "b", "cc"}, {none, none, b, none}},
        {{"a", "b"}, {none, none}, {"a", "b"}, {none, none}},
        {{}, {b}, {"a"}, {none}},
        {{"a", "b"}, {b, b}, {}, {}},
        // A tie skips the old token: the style stays with the later equal word.
        {{"b", "a"}, {b, none}, {"a", "b"}, {none, none}},
        // Fewer styles than old tokens leaves the rest unstyled.
        {{"a", "b"}, {b}, {"a", "b"}, {b, none}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(lyricsCarryStyles(c.oldTok, c.oldSt, c.newTok), c.expected)
            << qPrintable(c.newTok.join(QLatin1Char(',')));
}

} // namespace

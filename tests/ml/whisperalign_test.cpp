#include "tinywhisperfixture.h"

#include <gtest/gtest.h>

namespace
{

const QStringList radio{"alpha",   "bravo", "charlie", "delta", "echo",
                        "foxtrot", "golf",  "hotel",   "india", "november"};

LyricsWord heard(const char *text, double start, double end)
{
    LyricsWord w;
    w.text = QString::fromUtf8(text);
    w.start = start;
    w.end = end;
    return w;
}

QString kinds(const QList<LyricsWord> &words)
{
    QString s;
    for (const LyricsWord &w : words)
        s.append(QLatin1Char(w.how ? w.how : '.'));
    return s;
}

// The audio holds one tone: the decoder's alignment row (its first text id is predicted at
// position 3) looks at chosen boxes of the span it is given.
TinyModel alignModel()
{
    TinyModel m;
    m.words = radio;
    TinyRow row;
    row.tone = 2080;
    row.offset = 3;
    // The span between the anchors starts at 1.7 s (0.3 s before alpha's end): bravo at 3-4 s,
    // charlie at 4-6 s, delta at 6-10 s.
    const int boxes[3][2] = {{65, 115}, {115, 215}, {215, 415}};
    for (const auto &b : boxes) {
        TinyStep s(50257);
        s.from = b[0];
        s.to = b[1];
        row.steps.append(s);
    }
    m.rows = {speakingRow(0, {}, 0, 0, {}), row};
    return m;
}

TEST_F(TinyWhisper, PlacesTheWordsBetweenAnchorsByTheirAttention)
{
    auto model = load(alignModel());
    const std::vector<float> audio = toneSong({{30, 2080}});
    QList<LyricsWord> words;
    AlignStats stats;
    ASSERT_TRUE(model->alignText(
        audio,
        {QStringLiteral("Alpha, bravo"), QString(), QStringLiteral("charlie delta - november!")},
        {heard("alpha", 1.0, 2.0), heard("november", 20.0, 21.0)}, QStringLiteral("en"), words,
        &stats, nullptr))
        << model->lastError().toStdString();
    ASSERT_EQ(words.size(), 5);
    EXPECT_EQ(kinds(words), QStringLiteral("afffa"));
    EXPECT_EQ(words[0].text, QStringLiteral("Alpha,")) << "pasted words keep their spelling";
    EXPECT_EQ(words[4].text, QStringLiteral("november!"));
    EXPECT_EQ(words[3].line, 2);
    EXPECT_EQ(words[1].line, 0);
    EXPECT_EQ(words[0].start, 1.0);
    EXPECT_EQ(words[4].end, 21.0);
    EXPECT_NEAR(words[1].start, 3.0, 0.05);
    EXPECT_NEAR(words[1].end, 4.0, 0.05);
    EXPECT_NEAR(words[2].start, 4.0, 0.05);
    EXPECT_NEAR(words[2].end, 6.0, 0.05);
    EXPECT_NEAR(words[3].start, 6.0, 0.05);
    EXPECT_NEAR(words[3].end, 10.0, 0.05);
    EXPECT_EQ(words[0].confidence, 1.0);
    EXPECT_EQ(words[2].confidence, 0.5);
    EXPECT_EQ(stats.pasted, 5);
    EXPECT_EQ(stats.anchors, 2);
    EXPECT_EQ(stats.forced, 3);
    EXPECT_EQ(stats.interpolated, 0);
    EXPECT_GT(model->runningStats().encoderSeconds, 0.0);
}

TEST_F(TinyWhisper, AKnownTextNeedsNoInference)
{
    auto model = load(alignModel());
    QList<LyricsWord> words;
    AlignStats stats;
    ASSERT_TRUE(model->alignText(toneSong({{30, 2080}}), {QStringLiteral("alpha bravo")},
                                 {heard("alpha", 1.0, 2.0), heard("bravo", 2.0, 2.5)},
                                 QStringLiteral("en"), words, &stats, nullptr));
    EXPECT_EQ(kinds(words), QStringLiteral("aa"));
    EXPECT_EQ(stats.anchors, stats.pasted);
    EXPECT_EQ(model->runningStats().melSeconds, 0.0);
    EXPECT_EQ(model->runningStats().encoderSeconds, 0.0);
}

TEST_F(TinyWhisper, UnheardWordsAreSpreadOverTheirGap)
{
    // The words before the first anchor are aligned in the 30 s before it; here the decoder looks
    // at nothing that lies in that span, so its words get no frames and are interpolated.
    TinyModel m = alignModel();
    m.rows[1].steps.clear();
    auto model = load(m);
    QList<LyricsWord> words;
    AlignStats stats;
    ASSERT_TRUE(model->alignText(toneSong({{30, 2080}}), {QStringLiteral("echo golf alpha bravo")},
                                 {heard("alpha", 4.0, 5.0), heard("bravo", 5.0, 5.5)},
                                 QStringLiteral("en"), words, &stats, nullptr));
    EXPECT_EQ(stats.anchors, 2);
    EXPECT_EQ(stats.forced + stats.interpolated, 2);
    EXPECT_GE(words[1].start, words[0].start);
    EXPECT_LE(words[1].end, 4.0 + 0.02);
}

TEST_F(TinyWhisper, AlignmentStopsOnItsErrors)
{
    auto model = load(alignModel());
    const std::vector<float> audio = toneSong({{30, 2080}});
    QList<LyricsWord> words{LyricsWord()};
    EXPECT_FALSE(model->alignText(audio, {QStringLiteral("- ... !")}, {}, QStringLiteral("en"),
                                  words, nullptr, nullptr));
    EXPECT_EQ(model->lastError(), QStringLiteral("no words in the text"));
    EXPECT_TRUE(words.isEmpty());
    EXPECT_FALSE(model->alignText(audio, {QStringLiteral("alpha")}, {}, QStringLiteral("xx"), words,
                                  nullptr, nullptr));
    EXPECT_EQ(model->lastError(), QStringLiteral("unknown language 'xx'"));
    std::atomic<bool> cancel{true};
    EXPECT_FALSE(model->alignText(audio, {QStringLiteral("alpha bravo")}, {}, QStringLiteral("en"),
                                  words, nullptr, &cancel));
    EXPECT_EQ(model->lastError(), QStringLiteral("cancelled"));
}

} // namespace

#include "tinywhisperfixture.h"

#include <gtest/gtest.h>

namespace
{

const QStringList numbers{"one",   "two",   "three", "four", "five",   "six",
                          "seven", "eight", "nine",  "ten",  "eleven", "twelve"};
const QStringList radio{"alpha",   "bravo", "charlie", "delta", "echo",
                        "foxtrot", "golf",  "hotel",   "india", "juliet"};
const QStringList colours{"red",   "orange", "yellow", "green", "blue",  "indigo", "violet",
                          "black", "white",  "grey",   "pink",  "brown", "gold",   "silver"};

QStringList textsOf(const QList<LyricsWord> &words)
{
    QStringList t;
    for (const LyricsWord &w : words)
        t << w.text;
    return t;
}

// A song of four sung windows and a silent end, each window's script chosen by its tone:
// numbers (0-6 s, the decode ends at 6 s), a hallucinated sign-off (6-8 s), radio words (8-15 s,
// the text ends long before the window) and colours (15-45 s), then 5 s of silence.
TinyModel songModel()
{
    TinyModel m;
    m.words = numbers + radio + colours + QStringList{"thanks", "for", "watching"};
    m.rows = {speakingRow(0, {}, 0, 0, {}), speakingRow(400, numbers, 0, 25, {50665, 50665}),
              speakingRow(760, {"thanks", "for", "watching"}, 0, 25, {50465, 50465}),
              speakingRow(960, radio, 0, 30, {50665}), speakingRow(1160, colours, 0, 100, {50665})};
    return m;
}

std::vector<float> songAudio()
{
    return toneSong({{6, 400}, {2, 760}, {7, 960}, {30, 1160}, {5, 0}});
}

TEST_F(TinyWhisper, WalksTheSongWindowByWindow)
{
    auto model = load(songModel());
    RecognitionOptions o;
    o.language = QStringLiteral("en");
    QList<LyricsWord> words;
    RecognitionStats stats;
    QList<double> progress;
    ASSERT_TRUE(model->transcribe(
        songAudio(), nullptr, o, words, &stats, [&progress](double p) { progress.append(p); },
        nullptr))
        << model->lastError().toStdString();

    EXPECT_EQ(textsOf(words), numbers + radio + colours);
    EXPECT_EQ(stats.language, QStringLiteral("en"));
    EXPECT_EQ(stats.windows, 4);
    EXPECT_EQ(stats.retries, 2) << "the sign-off once, the silent end once";
    EXPECT_EQ(stats.retriesKept, 1);
    EXPECT_EQ(stats.tailCuts, 1);
    EXPECT_EQ(stats.shortPieces, 1);
    EXPECT_EQ(stats.shortPiecesKept, 0);
    EXPECT_EQ(stats.rejected, 1);
    EXPECT_EQ(stats.droppedWords, 0);
    EXPECT_EQ(stats.fallbacks, 0);
    EXPECT_GT(stats.melSeconds, 0.0);
    EXPECT_GT(stats.encoderSeconds, 0.0);
    EXPECT_GT(stats.decoderSeconds, 0.0);
    EXPECT_GE(stats.seconds, stats.melSeconds);

    for (const LyricsWord &w : words) {
        EXPECT_EQ(w.source, QStringLiteral("mix"));
        EXPECT_EQ(w.activity, -1.0);
        EXPECT_EQ(w.line, -1);
        EXPECT_EQ(w.how, 0);
        EXPECT_NEAR(w.confidence, 1.0, 1e-3);
        EXPECT_GE(w.end, w.start + 0.02);
    }
    // Each word begins where its attention box does, except the first of a window, which takes
    // the window's start; the last of a window runs to the window's end.
    EXPECT_EQ(words[0].start, 0.0);
    EXPECT_NEAR(words[1].start, 0.5, 0.02);
    EXPECT_NEAR(words[11].start, 5.5, 0.02);
    EXPECT_EQ(words[11].end, 30.0);
    EXPECT_EQ(words[12].start, 8.5) << "the retried window begins 2.5 s later";
    EXPECT_NEAR(words[13].start, 9.1, 0.02);
    EXPECT_NEAR(words[22].start, 15.4, 0.02) << "the next window starts where the text ended";
    EXPECT_NEAR(words[23].start, 17.4, 0.02);
    EXPECT_NEAR(words.last().end, 45.4, 0.02);

    const QStringList log = model->pickLog();
    EXPECT_TRUE(log.first().startsWith(QStringLiteral("[   0.0-   6.0] pick mix | mix sc ")))
        << log.first().toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("   retry +2.5 s")));
    EXPECT_TRUE(log.contains(QStringLiteral("      tail: text ends at 15.4 s, window at 38.5 s")));
    EXPECT_TRUE(log.contains(QStringLiteral("   short piece 15 s")));
    EXPECT_TRUE(log.contains(QStringLiteral("      -> window without words (blacklist)")));
    EXPECT_TRUE(log.contains(QStringLiteral("      mix  thanks for watching")));

    ASSERT_FALSE(progress.isEmpty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.last(), 1.0);
}

// The published export takes and gives float16 tensors: the sessions convert at the boundary,
// and the song is heard as with float32 graphs.
TEST_F(TinyWhisper, AHalfPrecisionExportIsHeardTheSame)
{
    TinyModel m = songModel();
    m.fp16 = true;
    auto half = load(m, QStringLiteral("half"));
    auto full = load(songModel(), QStringLiteral("full"));
    RecognitionOptions o;
    o.language = QStringLiteral("en");
    QList<LyricsWord> fromHalf, fromFull;
    ASSERT_TRUE(half->transcribe(songAudio(), nullptr, o, fromHalf, nullptr, {}, nullptr))
        << half->lastError().toStdString();
    ASSERT_TRUE(full->transcribe(songAudio(), nullptr, o, fromFull, nullptr, {}, nullptr));
    ASSERT_EQ(textsOf(fromHalf), textsOf(fromFull));
    for (qsizetype i = 0; i < fromHalf.size(); ++i) {
        EXPECT_EQ(fromHalf[i].start, fromFull[i].start) << i;
        EXPECT_EQ(fromHalf[i].end, fromFull[i].end) << i;
    }
    EXPECT_EQ(half->pickLog(), full->pickLog());
}

// A retry before the window it retries would walk back over the song: it is left out, and the
// walk goes on as with the default shifts.
TEST_F(TinyWhisper, RetriesOnlyLookLater)
{
    auto model = load(songModel());
    RecognitionOptions o;
    o.language = QStringLiteral("en");
    o.retryShifts = {-5.0, -60.0, 2.5};
    QList<LyricsWord> words;
    RecognitionStats stats;
    ASSERT_TRUE(model->transcribe(songAudio(), nullptr, o, words, &stats, {}, nullptr));
    EXPECT_EQ(textsOf(words), numbers + radio + colours);
    EXPECT_EQ(stats.retries, 2);
    EXPECT_EQ(stats.windows, 4);
    // Windows read from the song's start at the earliest, and never past its end: 10 s before
    // an 8 s song is read as the song.
    QList<WindowCandidate> candidates;
    const std::vector<float> audio = toneSong({{8, 400}});
    ASSERT_TRUE(model->evaluateWindow(-160000, {{QStringLiteral("mix"), &audio}}, 50259, 480000,
                                      candidates));
    ASSERT_EQ(candidates.size(), 1);
    EXPECT_EQ(candidates[0].advance, 96000) << "its decode ends at 6 s";
    ASSERT_FALSE(candidates[0].words.isEmpty());
    EXPECT_EQ(candidates[0].words.first().start, 0.0);
    EXPECT_EQ(candidates[0].words.last().end, 8.0);
}

TEST_F(TinyWhisper, StopsOnItsErrors)
{
    auto model = load(songModel());
    RecognitionOptions o;
    QList<LyricsWord> words{LyricsWord()};
    o.language = QStringLiteral("xx");
    EXPECT_FALSE(model->transcribe(songAudio(), nullptr, o, words, nullptr, {}, nullptr));
    EXPECT_EQ(model->lastError(), QStringLiteral("unknown language 'xx'"));
    EXPECT_TRUE(words.isEmpty());

    std::atomic<bool> cancel{true};
    o.language = QStringLiteral("en");
    EXPECT_FALSE(model->transcribe(songAudio(), nullptr, o, words, nullptr, {}, &cancel));
    EXPECT_EQ(model->lastError(), QStringLiteral("cancelled"));

    // Half a second or less of audio: nothing to hear, and no error.
    RecognitionStats stats;
    EXPECT_TRUE(
        model->transcribe(std::vector<float>(8000), nullptr, o, words, &stats, {}, nullptr));
    EXPECT_TRUE(words.isEmpty());
    EXPECT_EQ(stats.windows, 0);
    // Without a language, less than a second cannot be recognised.
    o.language.clear();
    EXPECT_FALSE(
        model->transcribe(std::vector<float>(15000), nullptr, o, words, nullptr, {}, nullptr));
    EXPECT_EQ(model->lastError(), QStringLiteral("audio too short to detect the language"));
}

TEST_F(TinyWhisper, DetectsTheLanguageWhenNoneIsGiven)
{
    TinyModel m = songModel();
    for (TinyRow &r : m.rows)
        r.lang = 50261; // every window hears German
    auto model = load(m);
    QList<LyricsWord> words;
    RecognitionStats stats;
    ASSERT_TRUE(model->transcribe(songAudio(), nullptr, {}, words, &stats, {}, nullptr))
        << model->lastError().toStdString();
    EXPECT_EQ(stats.language, QStringLiteral("de"));
    EXPECT_EQ(words.size(), 36);
}

// The mix holds one tone throughout; the stem sings from 4 s to 8 s. Silence before the voice is
// skipped, the stem's words are taken, and words sung after the voice ends are dropped.
TEST_F(TinyWhisper, AVocalStemGuidesTheRecognition)
{
    TinyModel m;
    const QStringList sung{"s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "late1", "late2"};
    m.words = numbers + sung;
    // The window will start at 3.26 s (half a second before the widened voice): boxes from 4 s
    // on, every 0.5 s, then two words at 9 s and 10 s.
    TinyRow stemRow = speakingRow(1400, sung.mid(0, 8), 37, 25, {});
    TinyStep late1("late1");
    late1.from = 287;
    late1.to = 337;
    TinyStep late2("late2");
    late2.from = 337;
    late2.to = 387;
    stemRow.steps.insert(stemRow.steps.size() - 1, late1);
    stemRow.steps.insert(stemRow.steps.size() - 1, late2);
    stemRow.steps.insert(stemRow.steps.size() - 1, TinyStep(50800));
    m.rows = {speakingRow(0, {}, 0, 0, {}), speakingRow(400, numbers, 0, 25, {50800}), stemRow};
    auto model = load(m);

    const std::vector<float> mix = toneSong({{12, 400}});
    const std::vector<float> stem = toneSong({{4, 0}, {4, 1400}, {4, 0}});
    RecognitionOptions o;
    o.language = QStringLiteral("en");
    QList<LyricsWord> words;
    RecognitionStats stats;
    ASSERT_TRUE(model->transcribe(mix, &stem, o, words, &stats, {}, nullptr))
        << model->lastError().toStdString();
    EXPECT_EQ(textsOf(words), sung.mid(0, 8));
    EXPECT_EQ(stats.droppedWords, 2);
    EXPECT_EQ(stats.windows, 1);
    EXPECT_NEAR(stats.skippedSeconds, 3.26, 0.001);
    for (const LyricsWord &w : words) {
        EXPECT_EQ(w.source, QStringLiteral("stem"));
        EXPECT_GE(w.activity, 0.3);
    }
    EXPECT_NEAR(words[0].start, 3.26, 0.001);
    EXPECT_NEAR(words[1].start, 4.5, 0.02);
    const QStringList log = model->pickLog();
    EXPECT_TRUE(log.first().startsWith(QStringLiteral("[   3.3-  12.0] pick stem | mix sc ")))
        << log.first().toStdString();
}

} // namespace

#include "ml/whisperwindow.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

LyricsWord word(double start, double end, double confidence = 0.9)
{
    LyricsWord w;
    w.text = QStringLiteral("w");
    w.start = start;
    w.end = end;
    w.confidence = confidence;
    return w;
}

TEST(WindowMeasures, CompressionRatio)
{
    EXPECT_EQ(compressionRatio(QString()), 0.0);
    const QString once = QStringLiteral("walking down the river in the morning light");
    EXPECT_LT(compressionRatio(once), 2.4);
    // A decode stuck in a loop compresses far better than sung text.
    EXPECT_GT(compressionRatio(once.repeated(8)), 2.4);
    const QByteArray z = qCompress(once.toUtf8());
    EXPECT_DOUBLE_EQ(compressionRatio(once), double(once.toUtf8().size()) / double(z.size() - 4));
}

struct AdvanceCase {
    const char *name;
    QList<int> tokens;
    qint64 heard;
    qint64 advance;
};

class WindowAdvance : public ::testing::TestWithParam<AdvanceCase>
{
};

TEST_P(WindowAdvance, FromTheLastTimestamp)
{
    EXPECT_EQ(windowAdvance(GetParam().tokens, GetParam().heard), GetParam().advance);
}

INSTANTIATE_TEST_SUITE_P(
    Decodes, WindowAdvance,
    ::testing::Values(AdvanceCase{"nothing", {}, 480000, 480000},
                      AdvanceCase{"oneTimestamp", {50365, 100}, 480000, 480000},
                      // Text then a timestamp: the segment may go on in the next window; the whole
                      // window is used.
                      AdvanceCase{"singleEnding", {50365, 100, 50865}, 480000, 480000},
                      // Two timestamps at the end: the next window starts at the last one (10 s).
                      AdvanceCase{"doubleEnding", {50365, 100, 50865, 50865}, 480000, 160000},
                      // ... unless that is within the first second.
                      AdvanceCase{"doubleEndingEarly", {50365, 100, 50400, 50400}, 480000, 480000},
                      AdvanceCase{"shortWindow", {}, 90000, 90000}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(WindowMeasures, AnomalyPoints)
{
    EXPECT_EQ(anomalyPoints({}), 0.0);
    EXPECT_EQ(anomalyPoints({word(1.0, 1.5)}), 0.0);
    // 0.033 s: (0.133 - 0.033) * 15 = 1.5; unsure: +1; 3 s long: +1.
    EXPECT_NEAR(anomalyPoints({word(1.0, 1.033)}), 1.5, 1e-9);
    EXPECT_NEAR(anomalyPoints({word(1.0, 1.5, 0.1)}), 1.0, 1e-9);
    EXPECT_NEAR(anomalyPoints({word(1.0, 4.0)}), 1.0, 1e-9);
}

TEST(WindowMeasures, Blacklist)
{
    const HallucinationPhrases p{{QStringLiteral("thanks for watching")},
                                 {QStringLiteral("music"), QStringLiteral("you")}};
    EXPECT_TRUE(isBlacklisted(QStringLiteral(" So, Thanks for watching, bye"), p));
    EXPECT_TRUE(isBlacklisted(QStringLiteral(" [Music!] "), p));
    EXPECT_TRUE(isBlacklisted(QStringLiteral(" ... !"), p)) << "no letter or digit";
    EXPECT_TRUE(isBlacklisted(QString(), p));
    EXPECT_FALSE(isBlacklisted(QStringLiteral(" music of the night"), p)) << "whole only";
    EXPECT_FALSE(isBlacklisted(QStringLiteral(" I love you"), p));
    EXPECT_TRUE(isBlacklisted(QStringLiteral(" You."), p));
    // An empty "contains:" phrase is in every text.
    EXPECT_TRUE(isBlacklisted(QStringLiteral("fine words"), HallucinationPhrases{{QString()}, {}}));
}

TEST(WindowMeasures, PresenceAndCoverageOfTheVocalMask)
{
    // Frames 50-99 (1-2 s) voiced, of 200 frames.
    QByteArray mask(200, '\0');
    for (int f = 50; f < 100; ++f)
        mask[f] = 1;
    EXPECT_EQ(vocalPresence({word(1.0, 2.0)}, mask), 1.0);
    EXPECT_EQ(vocalPresence({word(0.5, 1.5)}, mask), 0.5);
    // Weighted by length (at most 1.5 s): 1 s fully voiced, 0.5 s not.
    EXPECT_NEAR(vocalPresence({word(1.0, 2.0), word(2.5, 3.0)}, mask), 1.0 / 1.5, 1e-12);
    EXPECT_EQ(vocalPresence({word(1.0, 2.0)}, QByteArray()), 0.0);
    EXPECT_EQ(vocalPresence({}, mask), 0.0);

    // One word covering 1.0-1.4 s (frames 45-75 with the 0.1 s margins) of the 50 voiced frames.
    EXPECT_NEAR(activityCoverage({word(1.0, 1.4)}, 0.0, 4.0, mask), 25.0 / 50.0, 1e-12);
    EXPECT_EQ(activityCoverage({word(1.0, 1.4)}, 2.0, 4.0, mask), 0.0) << "no voiced frame";
    EXPECT_EQ(activityCoverage({word(1.0, 1.4)}, 0.0, 4.0, QByteArray()), 0.0);
    EXPECT_EQ(maskShare(mask, 40, 60), 0.5);
    EXPECT_EQ(maskShare(mask, 190, 260), 0.0);
    EXPECT_EQ(maskShare(mask, 60, 60), 0.0);
}

TEST(WindowMeasures, ScoreOfAnEmptyDecode)
{
    WindowCandidate c;
    c.blacklisted = true;
    c.avgLogprob = -0.5;
    EXPECT_EQ(candidateScore(c), -3.5);
    c.avgLogprob = -1.5;
    c.anomalous = true;
    EXPECT_EQ(candidateScore(c), -5.5);
    WindowCandidate heard;
    heard.words = {word(1, 2)};
    heard.avgLogprob = -0.3;
    heard.presence = 0.5;
    heard.coverage = 0.25;
    heard.compression = 2.5;
    EXPECT_DOUBLE_EQ(candidateScore(heard), -0.3 + 0.75 - 1.0);
}

WindowCandidate candidate(const char *source, double score, bool clean = true)
{
    WindowCandidate c;
    c.source = QString::fromLatin1(source);
    c.score = score;
    c.anomalous = !clean;
    return c;
}

TEST(PickCandidate, PrefersACleanStemWithinTheMargin)
{
    RecognitionOptions o;
    EXPECT_EQ(pickCandidate(o, {candidate("mix", -0.2), candidate("stem", -0.35)}).source, "stem");
    EXPECT_EQ(pickCandidate(o, {candidate("mix", -0.2), candidate("stem", -0.45)}).source, "mix");
    EXPECT_EQ(pickCandidate(o, {candidate("mix", -0.2), candidate("stem", -0.3, false)}).source,
              "mix");
    o.stemMargin = 0;
    EXPECT_EQ(pickCandidate(o, {candidate("mix", -0.2), candidate("stem", -0.3)}).source, "mix");
    // Of equal scores the first is best.
    EXPECT_EQ(pickCandidate(o, {candidate("mix", 1), candidate("stem", 1)}).source, "mix");
}

TEST(PickLog, LinesOfOneWindow)
{
    WindowCandidate mix = candidate("mix", -0.123);
    mix.avgLogprob = -0.456;
    mix.presence = 0.5;
    mix.coverage = 0.25;
    mix.compression = 1.26;
    mix.anomaly = 0.04;
    mix.text = QStringLiteral(" hello");
    mix.advance = 160000;
    WindowCandidate stem = candidate("stem", -5.5, false);
    stem.noSpeech = true;
    stem.blacklisted = true;
    stem.text = QString(200, QLatin1Char('x'));
    const QStringList lines = candidatePickLines(480000, mix, {mix, stem});
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("[  30.0-  40.0] pick mix | mix sc -0.12 lp -0.46 pr 0.50 "
                                       "cv 0.25 cr 1.3 an 0.0 | stem sc -5.50 lp 0.00 pr 0.00 "
                                       "cv 0.00 cr 0.0 an 0.0 HALL NOSP BLACK"));
    EXPECT_EQ(lines[1], QStringLiteral("      mix  hello"));
    EXPECT_EQ(lines[2], QStringLiteral("      stem ") + QString(150, QLatin1Char('x')));
}

TEST(VocalMask, LevelsInDecibels)
{
    const std::vector<float> silence(3200, 0.0f);
    for (const float db : frameLevelsDb(silence, 10))
        EXPECT_NEAR(db, -120.0, 1e-3);
    const std::vector<float> half(3200, 0.5f);
    for (const float db : frameLevelsDb(half, 10))
        EXPECT_NEAR(db, 20 * std::log10(0.5), 1e-4);
}

std::vector<float> noise(size_t count, float level, unsigned seed)
{
    std::vector<float> v(count);
    for (size_t i = 0; i < count; ++i) {
        seed = seed * 1664525u + 1013904223u;
        v[i] = level * (float(seed >> 8) / float(1 << 24) * 2 - 1);
    }
    return v;
}

TEST(VocalMask, DigitalSilenceInTheStemSkipsTheWholeSong)
{
    const std::vector<float> mix = noise(16000 * 4, 0.3f, 1);
    const QByteArray mask = vocalActivityMask(std::vector<float>(mix.size(), 0.0f), mix, {});
    EXPECT_EQ(mask.size(), 200);
    EXPECT_EQ(mask.count('\1'), 0);
}

TEST(VocalMask, VoiceWidenedBy240Milliseconds)
{
    // The stem sings from 2 s to 3 s (frames 100-149) of 6 s; the mix is as loud throughout.
    const std::vector<float> mix = noise(16000 * 6, 0.3f, 1);
    std::vector<float> stem(mix.size(), 0.0f);
    const std::vector<float> voice = noise(16000, 0.3f, 2);
    std::copy(voice.begin(), voice.end(), stem.begin() + 32000);
    RecognitionOptions o;
    const QByteArray mask = vocalActivityMask(stem, mix, o);
    ASSERT_EQ(mask.size(), 300);
    // The median filter moves the edges by up to two frames; the mask is widened by 12.
    EXPECT_EQ(mask[100 - 12], 1);
    EXPECT_EQ(mask[149 + 12], 1);
    EXPECT_EQ(mask[100 - 16], 0);
    EXPECT_EQ(mask[149 + 16], 0);
    EXPECT_EQ(mask.count('\1'), 50 + 24);
    // A stem far quieter than the mix is no voice.
    o.stemOverMixDb = 0.0;
    std::vector<float> quiet = stem;
    for (float &s : quiet)
        s *= 0.5f;
    EXPECT_EQ(vocalActivityMask(quiet, mix, o).count('\1'), 0);
}

} // namespace

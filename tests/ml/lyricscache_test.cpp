#include "ml/lyricscache.h"

#include "speechfuzzseeds.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QJsonDocument>

namespace
{

QString compact(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

LyricsWord word(const char *text, double s, double e, double c, const char *source)
{
    LyricsWord w;
    w.text = QString::fromUtf8(text);
    w.start = s;
    w.end = e;
    w.confidence = c;
    w.source = QString::fromLatin1(source);
    return w;
}

TEST(LyricsCache, RecognitionDocument)
{
    RecognitionDocumentFields f;
    f.language = QStringLiteral("uk");
    f.seconds = 12.3456;
    f.sourceName = QStringLiteral("song.mp3");
    f.sourceHash = QStringLiteral("ab12");
    const QJsonObject doc = lyricsRecognitionDocument(
        {word("\u0447\u043e\u0440\u043d\u0430", 0.125, 1.5, 0.98765, "mix"),
         word("x", -0.125, 2.5, 0.5, "stem"), word("y", 3, 4, 0.0005, "")},
        f);
    keepSpeechFuzzSeed("lyricscache", QJsonDocument(doc).toJson(QJsonDocument::Compact));
    // Keys sorted; halves rounded away from zero; "src" only for words heard in the stem.
    EXPECT_EQ(
        compact(doc),
        QStringLiteral(R"({"algo":"whisper-large-v3-turbo_timestamped@b3f77bf9|v4D","lang":"uk",)"
                       R"("model":"large-v3-turbo","secs":12.35,"src":"song.mp3","srcHash":"ab12",)"
                       R"("stem":"","v":1,"words":[{"c":0.988,"e":1.5,"s":0.13,"t":")"
                       "\u0447\u043e\u0440\u043d\u0430"
                       R"("},{"c":0.5,"e":2.5,"s":-0.13,"src":"stem","t":"x"},)"
                       R"({"c":0.001,"e":4,"s":3,"t":"y"}]})"));

    QJsonObject read;
    ASSERT_TRUE(readLyricsCacheDocument(QJsonDocument(doc).toJson(), read));
    const QList<LyricsWord> words = lyricsCacheWords(read);
    ASSERT_EQ(words.size(), 3);
    EXPECT_EQ(words[1].text, QStringLiteral("x"));
    EXPECT_EQ(words[1].start, -0.13);
    EXPECT_EQ(words[1].source, QString()) << "cached words keep only text, times and confidence";
    EXPECT_EQ(words[1].line, -1);
    EXPECT_EQ(words[1].activity, -1.0);
}

TEST(LyricsCache, AlignmentDocument)
{
    LyricsWord a = word("Hello,", 1, 1.5, 1.0, "");
    a.line = 0;
    a.how = 'a';
    LyricsWord r = word("you", 2, 2.02, 0.5, "");
    r.line = 2;
    AlignStats stats{2, 1, 0, 1, 0.5};
    EXPECT_EQ(compact(lyricsAlignmentDocument({a, r}, stats, QStringLiteral("en"), 3.14159,
                                              QStringLiteral("a.wav"))),
              QStringLiteral(R"({"anchors":1,"forced":0,"interp":1,"lang":"en","mode":"align",)"
                             R"("pasted":2,"secs":3.14,"src":"a.wav","v":1,"words":[)"
                             R"({"c":1,"e":1.5,"h":"a","l":0,"s":1,"t":"Hello,"},)"
                             R"({"c":0.5,"e":2.02,"h":"r","l":2,"s":2,"t":"you"}]})"));
}

struct CacheFile {
    const char *name;
    QByteArray bytes;
    bool hit;
};

class LyricsCacheFiles : public ::testing::TestWithParam<CacheFile>
{
};

TEST_P(LyricsCacheFiles, AreServedOnlyWhenTheyAreThisRecognisersResults)
{
    keepSpeechFuzzSeed("lyricscache", GetParam().bytes);
    QJsonObject doc{{"keep", 1}};
    EXPECT_EQ(readLyricsCacheDocument(GetParam().bytes, doc), GetParam().hit);
    if (!GetParam().hit) {
        EXPECT_EQ(doc, (QJsonObject{{"keep", 1}}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, LyricsCacheFiles,
    ::testing::Values(
        CacheFile{"ours",
                  R"({"algo":"whisper-large-v3-turbo_timestamped@b3f77bf9|v4D","words":[]})", true},
        CacheFile{"otherRecogniser", R"({"algo":"whisper-small|v1","words":[]})", false},
        CacheFile{"wordsNotAList",
                  R"({"algo":"whisper-large-v3-turbo_timestamped@b3f77bf9|v4D","words":{}})",
                  false},
        CacheFile{"noWords", R"({"algo":"whisper-large-v3-turbo_timestamped@b3f77bf9|v4D"})",
                  false},
        CacheFile{"array", R"([1,2])", false},
        CacheFile{"truncated", R"({"algo":"whisper-large-v3-turbo_timestamped@b3f77bf9|v4D","wo)",
                  false},
        CacheFile{"empty", "", false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(LyricsCache, KeyOfSongStemLanguageAndRecogniser)
{
    const QString joined =
        QStringLiteral("aa|bb|uk|whisper-large-v3-turbo_timestamped@b3f77bf9|v4D");
    EXPECT_EQ(lyricsCacheKey(QStringLiteral("aa"), QStringLiteral("bb"), QStringLiteral("uk")),
              QString::fromLatin1(
                  QCryptographicHash::hash(joined.toUtf8(), QCryptographicHash::Sha1).toHex()));
    EXPECT_EQ(lyricsLanguageKey(QStringLiteral("auto")), QString());
    EXPECT_EQ(lyricsLanguageKey(QString()), QString());
    EXPECT_EQ(lyricsLanguageKey(QStringLiteral("Auto")), QStringLiteral("Auto"));
    EXPECT_NE(lyricsCacheKey("a", "", ""), lyricsCacheKey("a", "", "uk"));
    EXPECT_NE(lyricsCacheKey("a", "", ""), lyricsCacheKey("a", "b", ""));
}

} // namespace

#include "ml/bpetokenizer.h"

#include "speechfuzzseeds.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace
{

// The symbol of a byte in the vocabulary's byte-level alphabet (the table every GPT-2 style
// tokenizer.json uses): printable bytes stand for themselves, the 68 others for 256, 257, ...
QString byteSymbol(int byte)
{
    const bool self = (byte >= 33 && byte <= 126) || (byte >= 161 && byte <= 172) || byte >= 174;
    if (self)
        return QString(QChar(byte));
    int k = 0;
    for (int b = 0; b < byte; ++b) {
        if (!((b >= 33 && b <= 126) || (b >= 161 && b <= 172) || b >= 174))
            ++k;
    }
    return QString(QChar(256 + k));
}

// A vocabulary of the 256 byte symbols (id = byte value) and the given joined symbols, with
// merges in rank order.
QByteArray tokenizerJson(const QList<QPair<QString, int>> &extra, const QJsonArray &merges,
                         const QJsonArray &added = {})
{
    QJsonObject vocab;
    for (int b = 0; b < 256; ++b)
        vocab.insert(byteSymbol(b), b);
    for (const auto &[symbol, id] : extra)
        vocab.insert(symbol, id);
    QJsonObject model{{"type", "BPE"}, {"vocab", vocab}, {"merges", merges}};
    return QJsonDocument(QJsonObject{{"model", model}, {"added_tokens", added}}).toJson();
}

BpeTokenizer loaded(const QByteArray &json)
{
    keepSpeechFuzzSeed("tokenizer", json + QByteArray(1, '\0') + "don't stop  1 a\u0447");
    BpeTokenizer t;
    QString error;
    EXPECT_TRUE(t.parse(json, error)) << error.toStdString();
    return t;
}

struct PieceCase {
    const char *name;
    QString text;
    QStringList pieces;
};

class BpePieces : public ::testing::TestWithParam<PieceCase>
{
};

TEST_P(BpePieces, SplitsAsTheByteLevelPattern)
{
    EXPECT_EQ(BpeTokenizer::splitPieces(GetParam().text), GetParam().pieces);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, BpePieces,
    ::testing::Values(
        PieceCase{"contraction", "don't stop", {"don", "'t", " stop"}},
        PieceCase{"twoBlanks", "a  b", {"a", " ", " b"}},
        PieceCase{"threeBlanks", "x   y", {"x", "  ", " y"}},
        PieceCase{"twoLineFeeds", "x\n\ny", {"x", "\n", "\n", "y"}},
        PieceCase{"longestSuffix", "we'll they're I'm", {"we", "'ll", " they", "'re", " I", "'m"}},
        PieceCase{"upperCaseSuffixIsNoContraction", "IT'S", {"IT", "'", "S"}},
        PieceCase{"apostropheAtTheEnd", "rock'", {"rock", "'"}},
        PieceCase{"numbersApartFromLetters", "abc123 45x", {"abc", "123", " 45", "x"}},
        PieceCase{"punctuationRunWithItsBlank", "hey !?! you", {"hey", " !?!", " you"}},
        PieceCase{"trailingBlanks", "a  ", {"a", "  "}},
        PieceCase{"lineFeedThenBlankWord", "a\n b", {"a", "\n", " b"}},
        PieceCase{"cyrillicLetters",
                  "\u0447\u043e\u0440\u043d\u0430 \u0440\u0456\u043a\u0430",
                  {"\u0447\u043e\u0440\u043d\u0430", " \u0440\u0456\u043a\u0430"}},
        PieceCase{"empty", "", {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(BpeTokenizer, MergesByRankNotByPosition)
{
    // (b c) ranks before (a b): "abc" becomes a + bc, then abc. Merging left first would give
    // ab + c, which has no merge.
    const BpeTokenizer t = loaded(
        tokenizerJson({{"bc", 300}, {"ab", 301}, {"abc", 302}}, QJsonArray{"b c", "a b", "a bc"}));
    EXPECT_EQ(t.encode(QStringLiteral("abc")), QList<int>{302});
    EXPECT_EQ(t.encode(QStringLiteral("ab")), QList<int>{301});
}

TEST(BpeTokenizer, AJoinedPairIsNotExaminedAgainInTheSamePass)
{
    // "aaaa" -> aa aa in one pass (not a aa a), then aaaa. Merges may also be given as pairs.
    const BpeTokenizer t = loaded(
        tokenizerJson({{"aa", 300}, {"aaaa", 301}}, QJsonArray{QJsonArray{"a", "a"}, "aa aa"}));
    EXPECT_EQ(t.encode(QStringLiteral("aaaa")), QList<int>{301});
    EXPECT_EQ(t.encode(QStringLiteral("aaa")), (QList<int>{300, 'a'}));
}

TEST(BpeTokenizer, FirstMergeOccurrenceKeepsItsRank)
{
    // "c d" comes first at rank 0 and again at rank 2; "b c" sits between at rank 1.
    const BpeTokenizer t =
        loaded(tokenizerJson({{"cd", 300}, {"bc", 301}}, QJsonArray{"c d", "b c", "c d"}));
    EXPECT_EQ(t.encode(QStringLiteral("bcd")), (QList<int>{'b', 300}));
}

TEST(BpeTokenizer, BlankJoinsTheWordAndMissingSymbolsAreMinusOne)
{
    const QString g = byteSymbol(' '); // U+0120
    const BpeTokenizer t = loaded(
        tokenizerJson({{g + "h", 300}, {g + "hi", 301}}, QJsonArray{g + " h", g + "h i", "x y"}));
    EXPECT_EQ(t.encode(QStringLiteral(" hi")), QList<int>{301});
    // "xy" merges into a symbol the vocabulary does not have.
    EXPECT_EQ(t.encode(QStringLiteral("xy")), QList<int>{-1});
    EXPECT_TRUE(t.encode(QString()).isEmpty());
}

TEST(BpeTokenizer, EncodesAndDecodesEveryByte)
{
    const BpeTokenizer t = loaded(tokenizerJson({}, QJsonArray{"x y"}));
    const QString text = QStringLiteral("a\u00e9 \u0144\u20ac\t\U0001F600!");
    const QByteArray utf8 = text.toUtf8();
    QList<int> expected;
    for (const char b : utf8)
        expected.append(static_cast<unsigned char>(b));
    EXPECT_EQ(t.encode(text), expected);
    EXPECT_EQ(t.decodeText(expected), text);
}

TEST(BpeTokenizer, SymbolsOutsideTheByteAlphabetKeepTheirUtf8)
{
    // U+00C2 stands for byte 0xC2 and U+0143, the last of the 68 stand-ins, for byte 173: the
    // two make the UTF-8 of U+00AD. U+0144 and the euro sign stand for no byte.
    const BpeTokenizer t = loaded(tokenizerJson({{QStringLiteral("\u00c2\u0143"), 300},
                                                 {QStringLiteral("\u0144"), 301},
                                                 {QStringLiteral("x\u20ac"), 302}},
                                                QJsonArray{"x y"}));
    EXPECT_EQ(t.decodeText({300}), QStringLiteral("\u00ad"));
    EXPECT_EQ(t.decodeText({301}), QStringLiteral("\u0144"));
    EXPECT_EQ(t.decodeText({302}), QStringLiteral("x\u20ac"));
}

TEST(BpeTokenizer, SpecialTokensAndTimestampsDecodeToNothing)
{
    const QJsonArray added{QJsonObject{{"id", 50257}, {"content", "<|endoftext|>"}},
                           QJsonObject{{"id", 50258}, {"content", "<|startoftranscript|>"}},
                           QJsonObject{{"id", 51865}, {"content", "<|30.00|>"}}};
    const BpeTokenizer t = loaded(tokenizerJson({}, QJsonArray{"x y"}, added));
    EXPECT_TRUE(t.decodeText({50258, 50365}).isEmpty());
    EXPECT_EQ(t.decodeText({'h', 50257, 'i', -5, 51865, 999999}), QStringLiteral("hi"));
    // Added tokens only widen the table: encoding never produces them.
    EXPECT_EQ(t.encode(QStringLiteral("<|endoftext|>")).size(), 13);
}

struct BadTokenizer {
    const char *name;
    QByteArray json;
    QString error;
};

class BpeRefuses : public ::testing::TestWithParam<BadTokenizer>
{
};

TEST_P(BpeRefuses, WithItsText)
{
    keepSpeechFuzzSeed("tokenizer", GetParam().json);
    BpeTokenizer t;
    QString error;
    EXPECT_FALSE(t.parse(GetParam().json, error));
    EXPECT_EQ(error, GetParam().error);
}

QByteArray withVocabEntry(const QJsonValue &id)
{
    QJsonObject vocab{{"a", 0}, {"b", id}};
    return QJsonDocument(
               QJsonObject{{"model", QJsonObject{{"vocab", vocab}, {"merges", QJsonArray{"a b"}}}}})
        .toJson();
}

INSTANTIATE_TEST_SUITE_P(
    Files, BpeRefuses,
    ::testing::Values(
        BadTokenizer{"notJson", "{\"model\":", QStringLiteral("tokenizer.json has no model.vocab")},
        BadTokenizer{"noVocab", R"({"model":{"merges":["a b"]}})",
                     QStringLiteral("tokenizer.json has no model.vocab")},
        BadTokenizer{"noMerges", R"({"model":{"vocab":{"a":0}}})",
                     QStringLiteral("tokenizer.json has no model.merges")},
        BadTokenizer{"emptyMerges", R"({"model":{"vocab":{"a":0},"merges":[]}})",
                     QStringLiteral("tokenizer.json has no model.merges")},
        // The id table is sized by the highest id: ids are held to 4,194,304.
        BadTokenizer{"hugeId", withVocabEntry(2147483647),
                     QStringLiteral("tokenizer.json: token id 2147483647 is out of range")},
        BadTokenizer{"negativeId", withVocabEntry(-1),
                     QStringLiteral("tokenizer.json: token id -1 is out of range")},
        BadTokenizer{"fractionalId", withVocabEntry(1.5),
                     QStringLiteral("tokenizer.json: token id 1.5 is out of range")},
        BadTokenizer{"textId", withVocabEntry("7"),
                     QStringLiteral("tokenizer.json: token id 7 is out of range")},
        BadTokenizer{
            "hugeAddedId",
            R"({"model":{"vocab":{"a":0},"merges":["a b"]},"added_tokens":[{"id":4194305}]})",
            QStringLiteral("tokenizer.json: token id 4194305 is out of range")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(BpeTokenizer, TheLargestIdIsAccepted)
{
    BpeTokenizer t;
    QString error;
    EXPECT_TRUE(t.parse(withVocabEntry(BpeTokenizer::maxTokenId), error)) << error.toStdString();
}

TEST(BpeTokenizer, MissingFileNamesThePath)
{
    QTemporaryDir dir;
    BpeTokenizer t;
    QString error;
    const QString path = dir.filePath(QStringLiteral("tokenizer.json"));
    EXPECT_FALSE(t.read(path, error));
    EXPECT_EQ(error, QStringLiteral("cannot open %1").arg(path));
}

} // namespace

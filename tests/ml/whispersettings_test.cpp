#include "ml/whispersettings.h"

#include "speechfuzzseeds.h"

#include <gtest/gtest.h>

namespace
{

TEST(WhisperSettings, GenerationConfigGivesTokensHeadsAndLanguages)
{
    WhisperSettings s;
    s.languages.insert(QStringLiteral("en"), 1); // an existing code is overwritten
    const QByteArray json = R"({"task_to_id":{"transcribe":50360,"translate":50359},
        "alignment_heads":[[2,4],[3],[1,"x"]],
        "suppress_tokens":[1,2,"x",50362],
        "lang_to_id":{"<|en|>":50259,"<|uk|>":50280,"yue":50358}})";
    keepSpeechFuzzSeed("whispersettings", QByteArray(1, '\0') + json);
    readGenerationConfig(json, s);
    EXPECT_EQ(s.transcribeToken, 50360);
    EXPECT_EQ(s.alignmentHeads, (QList<QPair<int, int>>{{2, 4}, {3, 0}, {1, 0}}));
    EXPECT_EQ(s.suppressedTokens, (QList<int>{1, 2, 50362}));
    EXPECT_EQ(s.languages.value(QStringLiteral("en")), 50259);
    EXPECT_EQ(s.languages.value(QStringLiteral("uk")), 50280);
    EXPECT_EQ(s.languages.value(QStringLiteral("yue")), 50358);
    EXPECT_EQ(s.languages.size(), 3);
}

TEST(WhisperSettings, AnUnreadableGenerationConfigClearsTheListsAndKeepsDefaults)
{
    WhisperSettings s;
    s.alignmentHeads = {{1, 1}};
    s.suppressedTokens = {5};
    s.transcribeToken = 7;
    readGenerationConfig("not json", s);
    EXPECT_EQ(s.transcribeToken, 50360);
    EXPECT_TRUE(s.alignmentHeads.isEmpty());
    EXPECT_TRUE(s.suppressedTokens.isEmpty());
    EXPECT_TRUE(s.languages.isEmpty());
}

struct ConfigCase {
    const char *name;
    QByteArray json;
    int layers;
    int heads;
    int headSize;
    QString error;
};

class WhisperModelConfig : public ::testing::TestWithParam<ConfigCase>
{
};

TEST_P(WhisperModelConfig, ReadsLayersAndHeads)
{
    const ConfigCase &c = GetParam();
    keepSpeechFuzzSeed("whispersettings", QByteArray(1, '\1') + c.json);
    WhisperSettings s;
    QString error;
    const bool ok = readModelConfig(c.json, s, error);
    EXPECT_EQ(ok, c.error.isEmpty());
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(s.decoderLayers, c.layers);
    EXPECT_EQ(s.attentionHeads, c.heads);
    EXPECT_EQ(s.headSize, c.headSize);
}

INSTANTIATE_TEST_SUITE_P(
    Files, WhisperModelConfig,
    ::testing::Values(
        ConfigCase{"turbo",
                   R"({"decoder_layers":4,"decoder_attention_heads":20,"d_model":1280})",
                   4,
                   20,
                   64,
                   {}},
        ConfigCase{"emptyObjectGivesTheDefaults", "{}", 4, 20, 64, {}},
        ConfigCase{
            "tiny", R"({"decoder_layers":2,"decoder_attention_heads":2,"d_model":8})", 2, 2, 4, {}},
        ConfigCase{
            "oneHeadDividesByOne", R"({"decoder_attention_heads":1,"d_model":384})", 4, 1, 384, {}},
        ConfigCase{"zeroHeadsDividesByOne",
                   R"({"decoder_attention_heads":0,"d_model":384})",
                   4,
                   0,
                   384,
                   {}},
        // Every decoder step binds four inputs per layer: a wild count is refused, not allocated.
        ConfigCase{"billionLayers", R"({"decoder_layers":1e9})", 4, 20, 64,
                   QStringLiteral("config.json: decoder_layers 1000000000 is out of range")},
        ConfigCase{"noLayers", R"({"decoder_layers":0})", 4, 20, 64,
                   QStringLiteral("config.json: decoder_layers 0 is out of range")},
        ConfigCase{"layersAsText", R"({"decoder_layers":"4"})", 4, 20, 64, {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(WhisperSettings, PhraseFileLines)
{
    const QByteArray text =
        "# a comment\r\n  contains:  Thanks For Watching \r\nwhole: Music\n"
        "Contains: ignored\ncontains:\nwhole:\xd0\x94\xd0\xAF\xd0\x9a\xd0\xa3\xd0\xae\n"
        "whole  : not a key\n";
    keepSpeechFuzzSeed("whispersettings", QByteArray(1, '\2') + text);
    const HallucinationPhrases p = readHallucinationPhrases(text);
    EXPECT_EQ(p.contains, (QStringList{QStringLiteral("thanks for watching"), QString()}));
    EXPECT_EQ(p.whole, (QStringList{QStringLiteral("music"),
                                    QStringLiteral("\u0434\u044f\u043a\u0443\u044e")}));
}

TEST(WhisperSettings, OnlyContainsLinesLeaveTheWholeListEmpty)
{
    const HallucinationPhrases p = readHallucinationPhrases("contains: a\ncontains: b");
    EXPECT_EQ(p.contains.size(), 2);
    EXPECT_TRUE(p.whole.isEmpty());
}

} // namespace

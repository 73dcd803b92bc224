#include "ml/whispermodel.h"

#include "tinywhisperfixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace
{

const QStringList numbers{"one",   "two",   "three", "four", "five",   "six",
                          "seven", "eight", "nine",  "ten",  "eleven", "twelve"};

TEST_F(TinyWhisper, LoadsTheFolder)
{
    TinyModel m;
    m.words = numbers;
    m.rows = {speakingRow(0, {"one"}, 0, 50, {50415, 50415})};
    const auto model = load(m);
    EXPECT_EQ(model->deviceName(), QStringLiteral("CPU #0"));
    EXPECT_GT(model->loadSeconds(), 0.0);
    EXPECT_EQ(model->tokenize(QStringLiteral(" two")), QList<int>{1001});
    EXPECT_EQ(model->languageToken(QStringLiteral("uk")), 50280);
    EXPECT_EQ(model->languageToken(QStringLiteral("xx")), -1);
}

TEST_F(TinyWhisper, NothingRunsBeforeALoad)
{
    auto model = makeWhisperModel();
    QList<LyricsWord> words{LyricsWord()};
    EXPECT_FALSE(
        model->transcribe(std::vector<float>(16000), nullptr, {}, words, nullptr, {}, nullptr));
    EXPECT_EQ(model->lastError(), QStringLiteral("model not loaded"));
    EXPECT_TRUE(words.isEmpty());
    EXPECT_FALSE(model->alignText(std::vector<float>(16000), {QStringLiteral("a b")}, {},
                                  QStringLiteral("en"), words, nullptr, nullptr));
    EXPECT_EQ(model->lastError(), QStringLiteral("model not loaded"));
    EXPECT_TRUE(model->detectLanguage(std::vector<float>(32000)).isEmpty());
    EXPECT_TRUE(model->lastError().startsWith(QStringLiteral("encoder: ")));
}

struct BrokenFolder {
    const char *name;
    std::function<void(const QString &folder)> spoil;
    QString error; // %1: the folder
    bool prefixOnly = false;
};

class TinyWhisperLoad : public TinyWhisper, public ::testing::WithParamInterface<BrokenFolder>
{
};

void overwrite(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

TEST_P(TinyWhisperLoad, RefusesWithItsText)
{
    TinyModel m;
    m.words = numbers;
    m.rows = {speakingRow(0, {"one"}, 0, 50, {50415, 50415})};
    const QString folder = dir.filePath(QStringLiteral("model"));
    QString error;
    ASSERT_TRUE(makeTinyWhisper(m, folder, &error)) << error.toStdString();
    GetParam().spoil(folder);
    auto model = makeWhisperModel();
    EXPECT_FALSE(model->load(folder));
    const QString expected = GetParam().error.contains(QLatin1String("%1"))
                                 ? GetParam().error.arg(folder)
                                 : GetParam().error;
    if (GetParam().prefixOnly)
        EXPECT_TRUE(model->lastError().startsWith(expected)) << model->lastError().toStdString();
    else
        EXPECT_EQ(model->lastError(), expected);
    QList<LyricsWord> words;
    EXPECT_FALSE(
        model->transcribe(std::vector<float>(16000), nullptr, {}, words, nullptr, {}, nullptr));
}

INSTANTIATE_TEST_SUITE_P(
    Folders, TinyWhisperLoad,
    ::testing::Values(
        BrokenFolder{"noTokenizer", [](const QString &f) { QFile::remove(f + "/tokenizer.json"); },
                     "cannot open %1/tokenizer.json"},
        BrokenFolder{"tokenizerWithoutMerges",
                     [](const QString &f) {
                         overwrite(f + "/tokenizer.json",
                                   R"({"model":{"vocab":{"a":0},"merges":[]}})");
                     },
                     "tokenizer.json has no model.merges"},
        BrokenFolder{"noGenerationConfig",
                     [](const QString &f) { QFile::remove(f + "/generation_config.json"); },
                     "generation_config.json missing in %1"},
        BrokenFolder{"noAlignmentHeads",
                     [](const QString &f) {
                         overwrite(f + "/generation_config.json",
                                   R"({"lang_to_id":{"<|en|>":50259}})");
                     },
                     "generation_config.json has no alignment heads / languages"},
        BrokenFolder{
            "wildLayerCount",
            [](const QString &f) { overwrite(f + "/config.json", R"({"decoder_layers":1e9})"); },
            "config.json: decoder_layers 1000000000 is out of range"},
        BrokenFolder{"noEncoder",
                     [](const QString &f) { QFile::remove(f + "/onnx/encoder_model_fp16.onnx"); },
                     "encoder: model file not found: %1/onnx/encoder_model_fp16.onnx"},
        BrokenFolder{"truncatedDecoder",
                     [](const QString &f) {
                         QFile file(f + "/onnx/decoder_model_merged_fp16.onnx");
                         ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                         file.resize(file.size() / 2);
                     },
                     "decoder: ", true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TinyWhisper, ThePhraseFileBesideTheProgram)
{
    TinyModel m;
    m.words = numbers;
    m.rows = {speakingRow(0, {"one"}, 0, 50, {50415, 50415})};
    const QString folder = dir.filePath(QStringLiteral("model"));
    QString error;
    ASSERT_TRUE(makeTinyWhisper(m, folder, &error)) << error.toStdString();

    const QString ml = dir.filePath(QStringLiteral("ml"));
    QDir().mkpath(ml);
    MlRuntime::setModelFolderForTest(ml);
    auto model = makeWhisperModel();
    EXPECT_FALSE(model->load(folder));
    EXPECT_EQ(model->lastError(),
              QStringLiteral("ml/whisper-hallucinations.txt is missing next to zomo"));

    overwrite(ml + "/whisper-hallucinations.txt", "contains: a\ncontains: b\n");
    EXPECT_FALSE(model->load(folder));
    EXPECT_EQ(model->lastError(), QStringLiteral("ml/whisper-hallucinations.txt has no phrases"));

    overwrite(ml + "/whisper-hallucinations.txt", "contains: a\nwhole: b\n");
    EXPECT_TRUE(model->load(folder)) << model->lastError().toStdString();
}

TEST_F(TinyWhisper, DecodesTheScriptWithItsAttention)
{
    TinyModel m;
    m.words = numbers;
    m.rows = {speakingRow(0, {"one", "two"}, 10, 40, {50415, 50415})};
    auto model = load(m);
    const DecodeResult d = decode(*model, std::vector<float>(16000 * 5));
    EXPECT_EQ(d.tokens, (QList<int>{50365, 1000, 1001, 50415, 50415}));
    ASSERT_EQ(d.logProbs.size(), 5);
    for (const double lp : d.logProbs)
        EXPECT_GT(lp, -1e-6);
    EXPECT_LT(d.noSpeechProb, 1e-6);
    ASSERT_EQ(d.attention.size(), 5);
    ASSERT_EQ(d.attention[1].size(), 2) << "one row per alignment head";
    ASSERT_EQ(d.attention[1][0].size(), 1500u);
    EXPECT_EQ(d.attention[1][1][9], 0.0f);
    EXPECT_EQ(d.attention[1][1][10], 1.0f);
    EXPECT_EQ(d.attention[1][1][49], 1.0f);
    EXPECT_EQ(d.attention[1][1][50], 0.0f);
    EXPECT_EQ(d.attention[2][0][50], 1.0f) << "the second word's step looks at its own box";
}

TEST_F(TinyWhisper, TheRulesHoldWhateverTheScriptSays)
{
    TinyModel m;
    m.words = numbers;
    // Row of silence: text first; then a closing timestamp beyond 5 s of audio with a second
    // choice at 4.7 s.
    TinyRow r;
    r.steps = {TinyStep("one"), TinyStep("two"), TinyStep(50700), TinyStep(50700), TinyStep(50257)};
    r.steps[2].t2 = 50600;
    r.steps[2].c2 = 20;
    m.rows = {r};
    auto model = load(m);
    const DecodeResult d = decode(*model, std::vector<float>(16000 * 5), 250);
    // The first token is a timestamp (the lowest, as all allowed ones are equally likely): the
    // script's "one" at that step is lost, "two" follows; 50700 lies beyond the audio, so the
    // second choice closes the segment. Then 50700 again is out of reach: the sixteen timestamps
    // still possible (50600-50615) together outweigh the end of text, and the lowest repeats.
    EXPECT_EQ(d.tokens, (QList<int>{50365, 1001, 50600, 50600}));
}

TEST_F(TinyWhisper, DecodingStopsAfter224Tokens)
{
    TinyModel m;
    m.words = numbers;
    TinyRow r;
    r.steps.append(TinyStep(50365));
    for (int i = 0; i < 61; ++i)
        r.steps.append(TinyStep("one"));
    m.rows = {r};
    auto model = load(m);
    const DecodeResult d = decode(*model, std::vector<float>(16000 * 5));
    EXPECT_EQ(d.tokens.size(), 224);
    EXPECT_EQ(d.tokens.last(), 1000);
}

TEST_F(TinyWhisper, SamplingRepeatsWithTheSameSeed)
{
    TinyModel m;
    m.words = numbers;
    TinyRow r;
    r.steps.append(TinyStep(50365));
    for (int i = 0; i < 20; ++i) {
        TinyStep s("one", 1.0);
        s.t2 = "two";
        s.c2 = 1.0;
        r.steps.append(s);
    }
    m.rows = {r};
    auto model = load(m);
    const std::vector<float> audio(16000 * 5);
    const DecodeResult a = decode(*model, audio, 1500, 1.0, 7);
    const DecodeResult b = decode(*model, audio, 1500, 1.0, 7);
    EXPECT_EQ(a.tokens, b.tokens);
    bool differs = false;
    for (quint64 seed = 8; seed < 16 && !differs; ++seed)
        differs = decode(*model, audio, 1500, 1.0, seed).tokens != a.tokens;
    EXPECT_TRUE(differs);
    EXPECT_EQ(decode(*model, audio).tokens, decode(*model, audio).tokens);
}

TEST_F(TinyWhisper, DetectsTheLanguageOverThreeProbes)
{
    TinyModel m;
    m.words = numbers;
    // An instrumental first third: every language as likely; then Ukrainian singing.
    TinyRow instrumental = speakingRow(200, {}, 0, 0, {});
    instrumental.langLogit = 0.0;
    TinyRow sung = speakingRow(400, {}, 0, 0, {});
    sung.lang = 50280;
    m.rows = {speakingRow(0, {}, 0, 0, {}), instrumental, sung};
    auto model = load(m);
    EXPECT_EQ(model->detectLanguage(toneSong({{10, 200}, {20, 400}})), QStringLiteral("uk"));
    EXPECT_EQ(model->detectLanguage(toneSong({{0.999, 400}})), QString());
    EXPECT_EQ(model->lastError(), QStringLiteral("audio too short to detect the language"));
}

} // namespace

#include "ml/whispermodel.h"

#include "tinywhisperfixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>

#include <cmath>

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

// Graphs that do not give what the recogniser reads are refused with a text, never read past.
TEST_F(TinyWhisper, ABrokenDecoderIsRefusedByItsShapes)
{
    const std::vector<float> audio(16000 * 5);
    struct Case {
        const char *name;
        std::function<void(TinyModel &)> change;
        QString error;
    } cases[] = {
        {"logitsOfRankFour", [](TinyModel &m) { m.badLogits = true; },
         "decoder: logits are not [1, 3, vocabulary]"},
        {"headBeyondTheLayersHeads",
         [](TinyModel &m) {
             m.alignmentHeads = QJsonArray() << QJsonArray{1, 5};
         },
         "decoder: cross attention of layer 1 has no head 5"},
        {"layerBeyondTheDecoder",
         [](TinyModel &m) {
             m.alignmentHeads = QJsonArray() << QJsonArray{3, 0};
         },
         "decoder: no cross attention for layer 3"},
    };
    for (const Case &c : cases) {
        TinyModel m;
        m.words = numbers;
        m.rows = {speakingRow(0, {"one"}, 0, 50, {50415, 50415})};
        c.change(m);
        auto model = load(m, QString::fromLatin1(c.name));
        const auto encoder = model->runEncoder(audio.data(), qsizetype(audio.size()));
        ASSERT_TRUE(encoder) << c.name;
        DecodeResult out;
        quint64 seed = 0;
        EXPECT_FALSE(model->decodeWindow(encoder, 50259, 0.0, 1500, seed, out)) << c.name;
        EXPECT_EQ(model->lastError(), c.error) << c.name;
    }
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

namespace
{

// A bound run converts float values for a float16 input, and float16 outputs back: rounded to
// the nearest half (ties to even), overflowing to infinity, tiny values to zero or the smallest
// subnormal.
TEST_F(TinyWhisper, HalfPrecisionAtTheSessionsEdge)
{
    const QString path = dir.filePath(QStringLiteral("identity_fp16.onnx"));
    QProcess py;
    py.start(tinyWhisperPython(),
             {QStringLiteral("-c"),
              QStringLiteral(
                  "import onnx, sys\n"
                  "from onnx import helper, TensorProto as T\n"
                  "g = helper.make_graph([helper.make_node('Identity', ['x'], ['y'])], 'id',\n"
                  "  [helper.make_tensor_value_info('x', T.FLOAT16, [1, 'n'])],\n"
                  "  [helper.make_tensor_value_info('y', T.FLOAT16, [1, 'n'])])\n"
                  "onnx.save(helper.make_model(g, opset_imports=[helper.make_opsetid('', 13)]), "
                  "sys.argv[1])\n"),
              path});
    ASSERT_TRUE(py.waitForFinished(60000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    ZmMlSession session;
    ASSERT_TRUE(session.mlLoadModel(path, -1)) << session.lastError().toStdString();
    const std::vector<float> in{1.0f,  0.1f,    65504.0f, 65520.0f, 1e-8f,         3e-8f,
                                -2.5f, 2049.0f, 2051.0f,  -0.0f,    6.1035156e-05f};
    std::vector<MlInput> inputs(1);
    inputs[0] = {"x", MlInputKind::Float32, {1, int64_t(in.size())}, in, {}, {}, {}};
    std::vector<MlOutput> outputs(1);
    outputs[0].name = "y";
    ASSERT_TRUE(session.runBound(inputs, outputs)) << session.lastError().toStdString();
    const std::vector<float> want{
        1.0f,    0.0999755859375f, 65504.0f, INFINITY,        0.0f, 5.9604644775390625e-08f, -2.5f,
        2048.0f, 2052.0f,          -0.0f,    6.103515625e-05f};
    ASSERT_EQ(outputs[0].values.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(outputs[0].values[i], want[i]) << i;
    EXPECT_TRUE(std::signbit(outputs[0].values[9]));
    // The simple run of the vision models converts nothing.
    std::vector<MlTensor> simple;
    EXPECT_FALSE(session.run({{1, 2}, {1.0f, 2.0f}}, simple));
}

} // namespace

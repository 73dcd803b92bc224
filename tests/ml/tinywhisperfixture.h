#pragma once

#include "ml/mlruntime.h"
#include "ml/whispermodel.h"
#include "mltestsupport.h"
#include "tests/core/testapp.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cmath>
#include <vector>

// Tiny speech models for the recogniser's tests, made by tests/ml/tinywhisper.py with Debian's
// python3-onnx: the real folder layout and tensor names, and a decoder that speaks a script.
//
// Each row of the script is chosen by the loudest mel band over the first 2 s of the window (a
// tone of the test's audio), and gives per decoder position a token with its logit, an optional
// second choice, and a box of encoder positions (20 ms each) the cross-attention looks at.
// Position 0 is what follows the start of transcript (the language); a transcription's first
// produced token is at position 2 (`offset` 2), a forced alignment's first text id is predicted
// at position 3.

struct TinyStep {
    TinyStep(QJsonValue token = {}, double logit = 30.0) : t(std::move(token)), c(logit) {}
    QJsonValue t;    // token id, or a word of the model's list
    double c = 30.0; // its logit (all others 0)
    QJsonValue t2;   // second choice
    double c2 = 0.0;
    int from = -1; // attention box [from, to) in encoder positions
    int to = -1;
};

struct TinyRow {
    int tone = 0; // Hz; 0: the row of silence (and of every unlisted band)
    int lang = 50259;
    double langLogit = 30.0;
    int offset = 2;
    QList<TinyStep> steps;
};

struct TinyModel {
    QStringList words; // word i is token 1000 + i (with its leading blank)
    QList<TinyRow> rows;
    QList<int> suppress;
    QJsonObject languages{{"en", 50259}, {"uk", 50280}, {"de", 50261}, {"ja", 50266}};
    int maxPositions = 64;
    bool fp16 = false;      // float16 tensors in and out, as the published export has
    bool badLogits = false; // logits of rank 4: a broken export
    QJsonArray alignmentHeads{QJsonArray{1, 0}, QJsonArray{1, 1}};

    int id(const QString &word) const { return 1000 + int(words.indexOf(word)); }
};

// The python with onnx and numpy that the build found; empty when none.
inline QString tinyWhisperPython()
{
    return QStringLiteral(ZM_TEST_PYTHON);
}

// Writes the model folder; false with the script's complaint.
inline bool makeTinyWhisper(const TinyModel &m, const QString &folder, QString *error)
{
    QJsonArray rows;
    for (const TinyRow &r : m.rows) {
        QJsonArray steps;
        for (const TinyStep &s : r.steps) {
            QJsonObject o{{"t", s.t}, {"c", s.c}};
            if (!s.t2.isUndefined() && !s.t2.isNull()) {
                o.insert("t2", s.t2);
                o.insert("c2", s.c2);
            }
            if (s.from >= 0)
                o.insert("box", QJsonArray{s.from, s.to});
            steps.append(o);
        }
        rows.append(QJsonObject{{"tone", r.tone},
                                {"lang", r.lang},
                                {"lang_logit", r.langLogit},
                                {"offset", r.offset},
                                {"steps", steps}});
    }
    const QJsonObject description{{"words", QJsonArray::fromStringList(m.words)},
                                  {"rows", rows},
                                  {"languages", m.languages},
                                  {"suppress_tokens", QJsonArray::fromVariantList([&] {
                                       QVariantList l;
                                       for (const int t : m.suppress)
                                           l.append(t);
                                       return l;
                                   }())},
                                  {"max_positions", m.maxPositions},
                                  {"fp16", m.fp16},
                                  {"bad_logits", m.badLogits},
                                  {"alignment_heads", m.alignmentHeads}};
    QDir().mkpath(folder);
    const QString descPath = folder + QStringLiteral(".json");
    QFile desc(descPath);
    if (!desc.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write %1").arg(descPath);
        return false;
    }
    desc.write(QJsonDocument(description).toJson());
    desc.close();
    QProcess py;
    py.start(tinyWhisperPython(),
             {QStringLiteral(ZM_SOURCE_DIR "/tests/ml/tinywhisper.py"), descPath, folder});
    if (!py.waitForFinished(120000) || py.exitStatus() != QProcess::NormalExit ||
        py.exitCode() != 0) {
        *error = QString::fromUtf8(py.readAllStandardError());
        return false;
    }
    return true;
}

// A row that speaks `words` (one token each) with attention boxes of `wordFrames` positions one
// after another from `firstFrame`, between an opening timestamp and the given closing ones.
inline TinyRow speakingRow(int tone, const QStringList &words, int firstFrame, int wordFrames,
                           const QList<int> &closing)
{
    TinyRow r;
    r.tone = tone;
    r.steps.append(TinyStep(50365));
    int at = firstFrame;
    for (const QString &w : words) {
        TinyStep s(w);
        s.from = at;
        s.to = at + wordFrames;
        at += wordFrames;
        r.steps.append(s);
    }
    for (const int stamp : closing)
        r.steps.append(TinyStep(stamp));
    r.steps.append(TinyStep(50257));
    return r;
}

// 16 kHz audio of tones one after another: {seconds, Hz (0: silence), amplitude}.
struct ToneSpan {
    double seconds;
    int hz;
    float amplitude = 0.5f;
};

inline std::vector<float> toneSong(const QList<ToneSpan> &spans)
{
    std::vector<float> s;
    for (const ToneSpan &span : spans) {
        const size_t n = size_t(std::llround(span.seconds * 16000));
        const size_t from = s.size();
        s.resize(from + n, 0.0f);
        if (span.hz > 0) {
            for (size_t i = 0; i < n; ++i)
                s[from + i] =
                    span.amplitude * float(std::sin(2 * M_PI * span.hz * double(i) / 16000));
        }
    }
    return s;
}

// Tiny models made for a test: each test gets a folder of its own.
class TinyWhisper : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureTestApp();
        ZM_REQUIRE_ML_RUNTIME();
        // The hallucination phrases come from "ml/" beside the program, as in a show machine.
        MlRuntime::setModelFolderForTest(QString());
        ASSERT_TRUE(dir.isValid());
        if (tinyWhisperPython().isEmpty())
            GTEST_SKIP() << "no python3 with onnx to make the tiny models";
    }

    std::unique_ptr<WhisperModel> load(const TinyModel &m, const QString &name = "model")
    {
        const QString folder = dir.filePath(name);
        QString error;
        EXPECT_TRUE(makeTinyWhisper(m, folder, &error)) << error.toStdString();
        auto model = makeWhisperModel();
        EXPECT_TRUE(model->load(folder)) << model->lastError().toStdString();
        return model;
    }

    // The decode of a window of the given audio.
    DecodeResult decode(WhisperModel &model, const std::vector<float> &audio, int positions = 1500,
                        double temperature = 0.0, quint64 seed = 0)
    {
        const auto encoder = model.runEncoder(audio.data(), qsizetype(audio.size()));
        EXPECT_TRUE(encoder) << model.lastError().toStdString();
        DecodeResult out;
        EXPECT_TRUE(model.decodeWindow(encoder, 50259, temperature, positions, seed, out))
            << model.lastError().toStdString();
        return out;
    }

    QTemporaryDir dir;
};

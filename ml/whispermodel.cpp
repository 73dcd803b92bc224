#include "ml/whispermodel.h"

#include "ml/bpetokenizer.h"
#include "ml/logmel.h"
#include "ml/mlruntime.h"
#include "ml/whisperdecoding.h"
#include "ml/whispermodelstate.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cmath>
#include <cstdio>
#include <limits>

namespace
{

double secondsSince(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

MlInput floatInput(const char *name, std::vector<int64_t> dims, std::vector<float> values = {})
{
    MlInput in;
    in.name = name;
    in.kind = MlInputKind::Float32;
    in.dims = std::move(dims);
    in.floats = std::move(values);
    return in;
}

} // namespace

WhisperModel::WhisperModel() : d(std::make_unique<State>()) {}
WhisperModel::~WhisperModel() = default;

std::unique_ptr<WhisperModel> makeWhisperModel()
{
    return std::make_unique<WhisperModel>();
}

QString WhisperModel::lastError() const
{
    return d->lastError;
}

double WhisperModel::loadSeconds() const
{
    return d->loadSeconds;
}

QString WhisperModel::deviceName() const
{
    return d->decoder.deviceName();
}

QStringList WhisperModel::pickLog() const
{
    return d->pickLog;
}

QList<int> WhisperModel::tokenize(const QString &text) const
{
    return d->tokenizer.encode(text);
}

int WhisperModel::languageToken(const QString &code) const
{
    return d->settings.languages.value(code, -1);
}

void WhisperModel::setVocalMask(const QByteArray &mask)
{
    d->vocalMask = mask;
    d->maskPresent = !mask.isEmpty();
}

const RecognitionStats &WhisperModel::runningStats() const
{
    return d->stats;
}

bool WhisperModel::load(const QString &folder)
{
    QElapsedTimer timer;
    timer.start();
    const QDir dir(folder);
    auto fail = [this](const QString &text) {
        d->lastError = text;
        return false;
    };

    QString error;
    if (!d->tokenizer.read(dir.filePath(QStringLiteral("tokenizer.json")), error))
        return fail(error);

    QFile phraseFile(mlResolveModelPath(QStringLiteral("whisper-hallucinations.txt")));
    if (!phraseFile.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("ml/whisper-hallucinations.txt is missing next to zomo"));
    d->phrases = readHallucinationPhrases(phraseFile.readAll());
    if (d->phrases.contains.isEmpty() || d->phrases.whole.isEmpty())
        return fail(QStringLiteral("ml/whisper-hallucinations.txt has no phrases"));

    QFile generation(dir.filePath(QStringLiteral("generation_config.json")));
    if (!generation.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("generation_config.json missing in %1").arg(folder));
    readGenerationConfig(generation.readAll(), d->settings);

    QFile config(dir.filePath(QStringLiteral("config.json")));
    if (config.open(QIODevice::ReadOnly) && !readModelConfig(config.readAll(), d->settings, error))
        return fail(error);

    if (d->settings.alignmentHeads.isEmpty() || d->settings.languages.isEmpty())
        return fail(QStringLiteral("generation_config.json has no alignment heads / languages"));

    if (!d->encoder.mlLoadModel(dir.filePath(QStringLiteral("onnx/encoder_model_fp16.onnx")), -1))
        return fail(QStringLiteral("encoder: %1").arg(d->encoder.lastError()));
    if (!d->decoder.mlLoadModel(dir.filePath(QStringLiteral("onnx/decoder_model_merged_fp16.onnx")),
                                -1))
        return fail(QStringLiteral("decoder: %1").arg(d->decoder.lastError()));
    d->decoderOutputNames = d->decoder.outputNames();

    d->loadSeconds = secondsSince(timer);
    return true;
}

WhisperModel::EncoderValue WhisperModel::runEncoder(const float *samples, qsizetype count)
{
    if (d->cancelled())
        return {};
    QElapsedTimer mel;
    mel.start();
    const qsizetype n = std::clamp<qsizetype>(count, 0, windowSamples);
    std::vector<float> features = computeLogMel(samples, n);
    d->stats.melSeconds += secondsSince(mel);

    QElapsedTimer timer;
    timer.start();
    const QStringList names = d->encoder.outputNames();
    std::vector<MlInput> inputs{
        floatInput("input_features", {1, melBands, melFrames}, std::move(features))};
    std::vector<MlOutput> outputs(1);
    outputs[0].name = names.isEmpty() ? std::string() : names.first().toStdString();
    outputs[0].keepOnDevice = true;
    const bool ok = d->encoder.runBound(inputs, outputs);
    d->stats.encoderSeconds += secondsSince(timer);
    if (!ok || !outputs[0].deviceValue) {
        d->lastError = QStringLiteral("encoder: %1").arg(d->encoder.lastError());
        return {};
    }
    return outputs[0].deviceValue;
}

bool WhisperModel::decoderStep(const EncoderValue &encoder, const QList<int> &ids,
                               QList<EncoderValue> &past, std::vector<double> &logits,
                               QList<std::vector<float>> *crossRows)
{
    const WhisperSettings &s = d->settings;
    const int layers = s.decoderLayers;
    const int64_t length = ids.size();

    std::vector<MlInput> inputs;
    inputs.reserve(size_t(3 + 4 * layers));
    MlInput idsIn;
    idsIn.name = "input_ids";
    idsIn.kind = MlInputKind::Int64;
    idsIn.dims = {1, length};
    idsIn.int64s.assign(ids.begin(), ids.end());
    inputs.push_back(std::move(idsIn));
    MlInput enc;
    enc.name = "encoder_hidden_states";
    enc.kind = MlInputKind::DeviceValue;
    enc.deviceValue = encoder;
    inputs.push_back(std::move(enc));
    static const char *const kinds[] = {"decoder", "encoder"};
    static const char *const parts[] = {"key", "value"};
    for (int layer = 0; layer < layers; ++layer) {
        for (int k = 0; k < 2; ++k) {
            for (int v = 0; v < 2; ++v) {
                const std::string name =
                    "past_key_values." + std::to_string(layer) + '.' + kinds[k] + '.' + parts[v];
                if (past.isEmpty()) {
                    inputs.push_back(
                        floatInput(name.c_str(), {1, s.attentionHeads, 0, s.headSize}));
                } else {
                    MlInput in;
                    in.name = name;
                    in.kind = MlInputKind::DeviceValue;
                    in.deviceValue = past.value(4 * layer + 2 * k + v);
                    inputs.push_back(std::move(in));
                }
            }
        }
    }
    MlInput cache;
    cache.name = "use_cache_branch";
    cache.kind = MlInputKind::Bool;
    cache.dims = {1};
    cache.bools = {uint8_t(past.isEmpty() ? 0 : 1)};
    inputs.push_back(std::move(cache));

    std::vector<MlOutput> outputs(size_t(d->decoderOutputNames.size()));
    for (qsizetype i = 0; i < d->decoderOutputNames.size(); ++i) {
        outputs[size_t(i)].name = d->decoderOutputNames[i].toStdString();
        outputs[size_t(i)].keepOnDevice =
            d->decoderOutputNames[i].startsWith(QLatin1String("present"));
    }
    if (!d->decoder.runBound(inputs, outputs)) {
        d->lastError = QStringLiteral("decoder: %1").arg(d->decoder.lastError());
        return false;
    }

    QList<EncoderValue> next(4 * layers);
    QList<const MlOutput *> cross(layers, nullptr);
    bool haveLogits = false;
    for (const MlOutput &o : outputs) {
        if (o.name == "logits") {
            // [1, L, vocabulary]: the last row only.
            if (o.dims.size() != 3 || o.dims[0] != 1 || o.dims[1] != length || o.dims[2] <= 0 ||
                int64_t(o.values.size()) != o.dims[1] * o.dims[2]) {
                d->lastError =
                    QStringLiteral("decoder: logits are not [1, %1, vocabulary]").arg(length);
                return false;
            }
            const float *row = o.values.data() + (length - 1) * o.dims[2];
            logits.assign(row, row + o.dims[2]);
            haveLogits = true;
        } else if (o.name.rfind("present.", 0) == 0) {
            int layer = -1;
            char kind[16] = {0}, part[16] = {0};
            if (std::sscanf(o.name.c_str(), "present.%d.%15[^.].%15s", &layer, kind, part) == 3 &&
                layer >= 0 && layer < layers) {
                const int index = 4 * layer + 2 * (std::string(kind) == "encoder") +
                                  (std::string(part) == "value");
                next[index] = o.deviceValue;
            }
        } else if (o.name.rfind("cross_attentions.", 0) == 0) {
            bool ok = false;
            const int layer = QByteArray(o.name.c_str() + 17).toInt(&ok);
            if (ok && layer >= 0 && layer < layers)
                cross[layer] = &o;
        }
    }
    if (!haveLogits) {
        d->lastError = QStringLiteral("decoder: no logits");
        return false;
    }
    if (!past.isEmpty()) {
        // The merged graph computes the cross-attention keys and values on the first step only.
        for (int layer = 0; layer < layers; ++layer) {
            next[4 * layer + 2] = past.value(4 * layer + 2);
            next[4 * layer + 3] = past.value(4 * layer + 3);
        }
    }
    past = std::move(next);

    if (crossRows) {
        crossRows->clear();
        for (const auto &[layer, head] : s.alignmentHeads) {
            const MlOutput *o = layer >= 0 && layer < layers ? cross[layer] : nullptr;
            if (!o) {
                d->lastError =
                    QStringLiteral("decoder: no cross attention for layer %1").arg(layer);
                return false;
            }
            if (!d->crossAttentionHasHead(*o, layer, head, length))
                return false;
            const int64_t t = o->dims[3];
            const float *row = o->values.data() + (int64_t(head) * length + length - 1) * t;
            crossRows->append(std::vector<float>(row, row + t));
        }
    }
    return true;
}

bool WhisperModel::decodeWindow(const EncoderValue &encoder, int languageToken, double temperature,
                                int audioPositions, quint64 &generator, DecodeResult &out)
{
    out = DecodeResult();
    QList<int> ids{whisper::startOfTranscript, languageToken, d->settings.transcribeToken};
    QList<EncoderValue> past;
    std::vector<double> logits;
    QList<std::vector<float>> rows;
    for (int step = 0;; ++step) {
        if (d->cancelled())
            return false;
        if (!decoderStep(encoder, ids, past, logits, &rows))
            return false;
        if (step == 0)
            out.noSpeechProb = noSpeechProbability(logits);
        applyDecodingRules(logits, out.tokens, d->settings.suppressedTokens, audioPositions);
        toLogProbabilities(logits);
        const int token = chooseToken(logits, temperature, generator);
        if (token == whisper::endOfText)
            return true;
        out.tokens.append(token);
        out.logProbs.append(size_t(token) < logits.size() ? logits[size_t(token)] : 0.0);
        out.attention.append(rows);
        ids = {token};
        if (out.tokens.size() >= whisper::maxTokens)
            return true;
    }
}

QString WhisperModel::detectLanguage(const std::vector<float> &samples)
{
    const qint64 n = qint64(samples.size());
    if (n < 16000) {
        d->lastError = QStringLiteral("audio too short to detect the language");
        return {};
    }
    QHash<QString, double> totals;
    for (auto it = d->settings.languages.cbegin(); it != d->settings.languages.cend(); ++it)
        totals.insert(it.key(), 0.0);
    for (int probe = 0; probe < 3; ++probe) {
        const qint64 start = (qint64(probe) * n / 480) * 160;
        if (start >= n - 8000)
            continue;
        const EncoderValue encoder =
            runEncoder(samples.data() + start, std::min<qint64>(n - start, windowSamples));
        if (!encoder)
            return {};
        QList<EncoderValue> past;
        std::vector<double> logits;
        if (!decoderStep(encoder, {whisper::startOfTranscript}, past, logits, nullptr))
            return {};
        double top = -std::numeric_limits<double>::infinity();
        for (auto it = d->settings.languages.cbegin(); it != d->settings.languages.cend(); ++it) {
            if (it.value() >= 0 && size_t(it.value()) < logits.size())
                top = std::max(top, logits[size_t(it.value())]);
        }
        double sum = 0.0;
        for (auto it = d->settings.languages.cbegin(); it != d->settings.languages.cend(); ++it) {
            if (it.value() >= 0 && size_t(it.value()) < logits.size())
                sum += std::exp(logits[size_t(it.value())] - top);
        }
        for (auto it = d->settings.languages.cbegin(); it != d->settings.languages.cend(); ++it) {
            if (it.value() >= 0 && size_t(it.value()) < logits.size() && sum > 0)
                totals[it.key()] += std::exp(logits[size_t(it.value())] - top) / sum;
        }
    }
    QString best;
    double bestTotal = -1.0;
    // The language map's own order is a hash's: the codes are walked sorted, so equal totals
    // always name the same language.
    QStringList codes = totals.keys();
    codes.sort();
    for (const QString &code : codes) {
        if (totals.value(code) > bestTotal) {
            bestTotal = totals.value(code);
            best = code;
        }
    }
    return best;
}

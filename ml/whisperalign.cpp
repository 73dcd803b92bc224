#include "ml/logmel.h"
#include "ml/whisperdecoding.h"
#include "ml/whispermodel.h"
#include "ml/whispermodelstate.h"

#include <QElapsedTimer>

#include <cmath>

namespace
{

constexpr double sampleRate = 16000.0;
constexpr double spanLimitSeconds = 28.0;

double round2(double v)
{
    return std::round(v * 100.0) / 100.0;
}

} // namespace

bool WhisperModel::alignSpan(int first, int end, double spanStart, double spanEnd)
{
    const std::vector<float> &samples = *d->alignSamples;
    const qint64 n = qint64(samples.size());
    const qint64 w0 = std::max<qint64>(0, qint64((spanStart - 0.3) * sampleRate));
    const qint64 w1 = std::min<qint64>(qint64((spanEnd + 0.3) * sampleRate), n);
    if (w0 >= w1)
        return true;
    const qint64 span = w1 - w0;

    const EncoderValue encoder =
        runEncoder(samples.data() + w0, std::min<qint64>(span, windowSamples));
    if (!encoder)
        return false;

    QList<int> sequence{whisper::startOfTranscript, d->alignLanguage, d->settings.transcribeToken,
                        whisper::noTimestampsToken};
    constexpr int prompt = 4;
    QList<QPair<int, int>> wordIds; // [from, to) among the text ids
    for (int i = first; i < end; ++i) {
        const qsizetype from = sequence.size() - prompt;
        for (const int id : d->tokenizer.encode(QLatin1Char(' ') + d->pasted[i].text))
            sequence.append(std::max(id, 0));
        wordIds.append({int(from), int(sequence.size() - prompt)});
    }
    const int textIds = int(sequence.size()) - prompt;
    if (textIds == 0)
        return true;

    // One run over the whole sequence, as the first step of a decode.
    const WhisperSettings &s = d->settings;
    std::vector<MlInput> inputs;
    MlInput ids;
    ids.name = "input_ids";
    ids.kind = MlInputKind::Int64;
    ids.dims = {1, sequence.size()};
    ids.int64s.assign(sequence.begin(), sequence.end());
    inputs.push_back(std::move(ids));
    MlInput enc;
    enc.name = "encoder_hidden_states";
    enc.kind = MlInputKind::DeviceValue;
    enc.deviceValue = encoder;
    inputs.push_back(std::move(enc));
    for (int layer = 0; layer < s.decoderLayers; ++layer) {
        for (const char *kind : {"decoder", "encoder"}) {
            for (const char *part : {"key", "value"}) {
                MlInput past;
                past.name = "past_key_values." + std::to_string(layer) + '.' + kind + '.' + part;
                past.kind = MlInputKind::Float32;
                past.dims = {1, s.attentionHeads, 0, s.headSize};
                inputs.push_back(std::move(past));
            }
        }
    }
    MlInput cache;
    cache.name = "use_cache_branch";
    cache.kind = MlInputKind::Bool;
    cache.dims = {1};
    cache.bools = {0};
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

    const int frames = int(std::max<qint64>(1, span / whisper::samplesPerPosition));
    const int64_t length = sequence.size();
    QList<AttentionRows> heads;
    for (const auto &[layer, head] : s.alignmentHeads) {
        const std::string name = "cross_attentions." + std::to_string(layer);
        const MlOutput *o = nullptr;
        for (const MlOutput &candidate : outputs) {
            if (candidate.name == name)
                o = &candidate;
        }
        if (!o || layer < 0 || layer >= s.decoderLayers) {
            d->lastError = QStringLiteral("decoder: no cross attention");
            return false;
        }
        if (!d->crossAttentionHasHead(*o, layer, head, length))
            return false;
        const int64_t t = o->dims[3];
        AttentionRows rows;
        for (int l = 0; l < textIds; ++l) {
            const float *row = o->values.data() + (int64_t(head) * length + prompt - 1 + l) * t;
            rows.rows.append(std::vector<float>(row, row + std::min<int64_t>(t, frames)));
        }
        heads.append(std::move(rows));
    }
    const std::vector<double> x = alignmentMatrix(heads, textIds, frames);
    const std::vector<TokenFrames> path = warpTokensToFrames(x, textIds, frames, true);

    const double offset = double(w0) / sampleRate;
    for (int i = first; i < end; ++i) {
        const auto [from, to] = wordIds[i - first];
        int firstFrame = -1;
        int lastFrame = -1;
        for (int k = from; k < to; ++k) {
            const TokenFrames &f = path[size_t(k)];
            if (f.first >= 0)
                firstFrame = firstFrame < 0 ? f.first : std::min(firstFrame, f.first);
            lastFrame = std::max(lastFrame, f.last);
        }
        PastedWord &w = d->pasted[i];
        if (lastFrame >= 0) {
            w.start = round2(firstFrame * 0.02 + offset);
            w.end = round2((lastFrame + 1) * 0.02 + offset);
        }
        w.how = 'f';
    }
    return true;
}

bool WhisperModel::alignText(const std::vector<float> &samples, const QStringList &lines,
                             const QList<LyricsWord> &recognised, const QString &language,
                             QList<LyricsWord> &words, AlignStats *stats,
                             const std::atomic<bool> *cancel)
{
    QElapsedTimer timer;
    timer.start();
    words.clear();
    d->lastError.clear();
    if (!d->decoder.isLoaded()) {
        d->lastError = QStringLiteral("model not loaded");
        return false;
    }
    const int token = languageToken(language);
    if (token < 0) {
        d->lastError = QStringLiteral("unknown language '%1'").arg(language);
        return false;
    }
    d->alignLanguage = token;
    d->alignSamples = &samples;
    struct Scope {
        WhisperModel::State *d;
        ~Scope()
        {
            d->cancel = nullptr;
            d->alignSamples = nullptr;
        }
    } scope{d.get()};
    d->cancel = cancel;
    const double songSeconds = double(samples.size()) / sampleRate;

    d->pasted = pastedWords(lines);
    QList<PastedWord> &pasted = d->pasted;
    const int p = int(pasted.size());
    if (p == 0) {
        d->lastError = QStringLiteral("no words in the text");
        return false;
    }
    placeAnchors(pasted, recognised);

    for (int i = 0; i < p;) {
        if (cancel && cancel->load()) {
            d->lastError = QStringLiteral("cancelled");
            return false;
        }
        if (pasted[i].how == 'a') {
            ++i;
            continue;
        }
        int m = i + 1;
        while (m < p && pasted[m].how != 'a')
            ++m;
        const double next = m < p ? pasted[m].start : songSeconds;
        const double t = i > 0 ? pasted[i - 1].end : std::max(0.0, next - 30.0);
        const double u = m < p ? pasted[m].start : std::min(t + 30.0, songSeconds);
        if (u - t <= spanLimitSeconds) {
            if (!alignSpan(i, m, t, u))
                return false;
        } else {
            const int pieces = int(std::ceil((u - t) / spanLimitSeconds));
            const QList<int> bounds = spanBoundaries(pasted, i, m, pieces);
            for (qsizetype q = 0; q + 1 < bounds.size(); ++q) {
                if (bounds[q] == bounds[q + 1])
                    continue;
                if (!alignSpan(bounds[q], bounds[q + 1], t + q * (u - t) / pieces,
                               t + (q + 1) * (u - t) / pieces))
                    return false;
            }
        }
        i = m;
    }
    interpolateUntimed(pasted, songSeconds);

    AlignStats counted;
    counted.pasted = p;
    for (const PastedWord &pw : pasted) {
        LyricsWord w;
        w.text = pw.text;
        w.start = pw.start;
        w.end = std::max(pw.start + 0.02, pw.end);
        w.confidence = pw.how == 'a' ? 1.0 : 0.5;
        w.activity = -1.0;
        w.line = pw.line;
        w.how = pw.how;
        words.append(w);
        if (pw.how == 'a')
            ++counted.anchors;
        else if (pw.how == 'f')
            ++counted.forced;
    }
    counted.interpolated = p - counted.anchors - counted.forced;
    counted.seconds = double(timer.nsecsElapsed()) / 1e9;
    if (stats)
        *stats = counted;
    return true;
}

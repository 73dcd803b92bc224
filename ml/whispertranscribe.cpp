#include "ml/logmel.h"
#include "ml/whisperdecoding.h"
#include "ml/whispermodel.h"
#include "ml/whispermodelstate.h"

#include <QElapsedTimer>

#include <cmath>

namespace
{

constexpr double sampleRate = 16000.0;
constexpr qint64 margin = 8000; // half a second
constexpr double temperatures[] = {0.0, 0.2, 0.4, 0.6, 0.8, 1.0};

double secondsSince(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

double round2(double v)
{
    return std::round(v * 100.0) / 100.0;
}

bool hasLetterOrDigit(const QString &text)
{
    for (const char32_t c : text.toUcs4()) {
        if (QChar::isLetterOrNumber(c))
            return true;
    }
    return false;
}

bool hasCjk(const QString &text)
{
    for (const char32_t c : text.toUcs4()) {
        if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x9FFF) ||
            (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0x1100 && c <= 0x11FF) ||
            (c >= 0xF900 && c <= 0xFAFF))
            return true;
    }
    return false;
}

bool cancelled(const std::atomic<bool> *cancel)
{
    return cancel && cancel->load();
}

} // namespace

QList<LyricsWord> WhisperModel::timeWordsDtw(const DecodeResult &decode, qint64 windowStart,
                                             int melFrameCount, qint64 advance)
{
    QList<int> textIndex;
    for (qsizetype i = 0; i < decode.tokens.size(); ++i) {
        if (decode.tokens[i] < whisper::endOfText)
            textIndex.append(int(i));
    }
    if (textIndex.isEmpty())
        return {};
    const int n = int(textIndex.size());
    const int frames = std::max(1, melFrameCount / 2);
    const qsizetype heads = d->settings.alignmentHeads.size();

    QList<AttentionRows> perHead(heads);
    for (qsizetype h = 0; h < heads; ++h) {
        for (const int i : textIndex) {
            const auto &rows = decode.attention.value(i);
            perHead[h].rows.append(h < rows.size() ? rows[h] : std::vector<float>());
        }
    }
    const std::vector<double> x = alignmentMatrix(perHead, n, frames);
    const std::vector<TokenFrames> path = warpTokensToFrames(x, n, frames, false);

    struct Pending {
        QList<int> tokens;
        double logProbSum = 0.0;
        double start = 0.0;
        double end = 0.0;
    };
    QList<Pending> pending;
    const double t0 = double(windowStart) / sampleRate;
    const double windowEnd = double(windowStart + advance) / sampleRate;
    for (int k = 0; k < n; ++k) {
        const int i = textIndex[k];
        const TokenFrames &f = path[size_t(k)];
        const double start = f.first >= 0 ? f.first * 0.02 + t0 : t0;
        const double end = f.last >= 0 ? (f.last + 1) * 0.02 + t0 : t0;
        if (start >= windowEnd)
            break; // the next window hears this again
        const QString alone = d->tokenizer.decodeText({decode.tokens[i]});
        if (pending.isEmpty() || alone.startsWith(QLatin1Char(' '))) {
            pending.append(Pending{{decode.tokens[i]}, decode.logProbs.value(i), start, end});
        } else {
            Pending &w = pending.last();
            w.tokens.append(decode.tokens[i]);
            w.logProbSum += decode.logProbs.value(i);
            w.end = end;
        }
    }

    const double songEnd = double(d->sampleCount) / sampleRate;
    QList<LyricsWord> words;
    for (const Pending &p : pending) {
        LyricsWord w;
        w.text = d->tokenizer.decodeText(p.tokens).trimmed();
        if (!hasLetterOrDigit(w.text) || (!d->keepCjk && hasCjk(w.text)))
            continue;
        w.confidence =
            std::round(std::exp(p.logProbSum / double(p.tokens.size())) * 1000.0) / 1000.0;
        w.start = round2(std::min(songEnd, p.start));
        w.end = round2(std::min(songEnd, std::max(w.start + 0.02, p.end)));
        words.append(w);
    }
    return words;
}

bool WhisperModel::evaluateWindow(qint64 start, const QList<AudioSource> &sources,
                                  int languageToken, qint64 length, QList<WindowCandidate> &out)
{
    out.clear();
    // The window's samples are read from `start` on: never before the song.
    start = std::max<qint64>(0, start);
    for (const AudioSource &source : sources) {
        const std::vector<float> &samples = *source.samples;
        const qint64 n = qint64(samples.size());
        d->sampleCount = n;
        const qint64 heard = std::max<qint64>(0, std::min(n - start, length));
        const float *from = samples.data() + std::min(start, n);
        const EncoderValue encoder = runEncoder(from, heard);
        if (!encoder)
            return false;
        const int positions =
            int(std::min<qint64>(heard / whisper::samplesPerPosition, whisper::encoderPositions));
        quint64 generator = quint64(start);

        WindowCandidate c;
        c.source = source.name;
        DecodeResult decode;
        QElapsedTimer decoding;
        decoding.start();
        for (const double temperature : temperatures) {
            if (!decodeWindow(encoder, languageToken, temperature, positions, generator, decode)) {
                d->stats.decoderSeconds += secondsSince(decoding);
                return false;
            }
            c.text = d->tokenizer.decodeText(decode.tokens);
            c.compression = compressionRatio(c.text);
            double sum = 0.0;
            for (const double lp : decode.logProbs)
                sum += lp;
            c.avgLogprob = sum / std::max<qsizetype>(1, decode.logProbs.size());
            if (c.compression <= 2.4 && c.avgLogprob >= -1.0)
                break;
            if (temperature != temperatures[std::size(temperatures) - 1])
                ++d->stats.fallbacks;
        }
        d->stats.decoderSeconds += secondsSince(decoding);

        c.noSpeechProb = decode.noSpeechProb;
        c.noSpeech = c.noSpeechProb > 0.6 && c.avgLogprob < -1.0;
        c.advance = windowAdvance(decode.tokens, heard);
        if (!c.noSpeech) {
            QElapsedTimer dtw;
            dtw.start();
            c.words = timeWordsDtw(decode, start, int(heard / 160), c.advance);
            d->stats.dtwSeconds += secondsSince(dtw);
        }
        c.anomaly = anomalyPoints(c.words);
        c.anomalous = c.compression > 2.4 || c.avgLogprob < -1.0 ||
                      (!c.words.isEmpty() && c.anomaly / double(c.words.size()) > 3.0);
        c.presence = d->maskPresent ? vocalPresence(c.words, d->vocalMask) : 0.0;
        c.coverage = d->maskPresent
                         ? activityCoverage(c.words, double(start) / sampleRate,
                                            double(start + c.advance) / sampleRate, d->vocalMask)
                         : 0.0;
        c.blacklisted = isBlacklisted(c.text, d->phrases);
        c.score = candidateScore(c);
        out.append(c);
    }
    return true;
}

void WhisperModel::appendPickLog(qint64 start, const WindowCandidate &chosen,
                                 const QList<WindowCandidate> &candidates)
{
    d->pickLog.append(candidatePickLines(start, chosen, candidates));
}

bool WhisperModel::transcribe(const std::vector<float> &samples, const std::vector<float> *stem,
                              const RecognitionOptions &options, QList<LyricsWord> &words,
                              RecognitionStats *stats, const Progress &progress,
                              const std::atomic<bool> *cancel)
{
    QElapsedTimer timer;
    timer.start();
    words.clear();
    d->pickLog.clear();
    d->stats = RecognitionStats();
    d->lastError.clear();
    if (!d->decoder.isLoaded()) {
        d->lastError = QStringLiteral("model not loaded");
        return false;
    }
    const qint64 n = qint64(samples.size());
    d->sampleCount = n;
    struct CancelScope {
        WhisperModel::State *d;
        ~CancelScope() { d->cancel = nullptr; }
    } scope{d.get()};
    d->cancel = cancel;

    QString language = options.language;
    if (language.isEmpty()) {
        language = detectLanguage(samples);
        if (language.isEmpty())
            return false;
    }
    const int token = languageToken(language);
    if (token < 0) {
        d->lastError = QStringLiteral("unknown language '%1'").arg(language);
        return false;
    }
    d->stats.language = language;
    d->keepCjk = QStringList{"zh", "ja", "ko", "yue"}.contains(language);

    QList<AudioSource> sources{{QStringLiteral("mix"), &samples}};
    d->vocalMask.clear();
    d->maskPresent = false;
    std::vector<float> stemCopy;
    if (stem && !stem->empty()) {
        stemCopy.assign(stem->begin(), stem->begin() + std::min<qint64>(n, qint64(stem->size())));
        stemCopy.resize(size_t(n), 0.0f);
        sources.append({QStringLiteral("stem"), &stemCopy});
        d->vocalMask = vocalActivityMask(stemCopy, samples, options);
        d->maskPresent = true;
    }

    auto report = [&](qint64 at) {
        if (progress)
            progress(std::min(1.0, double(at) / double(std::max<qint64>(1, n))));
    };
    // A word keeps the share of voiced frames in its first 1.5 s (without a mask: -1).
    auto placed = [this](const WindowCandidate &c) {
        QList<LyricsWord> out = c.words;
        for (LyricsWord &w : out) {
            w.source = c.source;
            if (d->maskPresent) {
                w.activity =
                    round2(maskShare(d->vocalMask, qint64(std::floor(w.start * 50)),
                                     qint64(std::floor(std::min(w.start + 1.5, w.end) * 50))));
            } else {
                w.activity = -1.0;
            }
        }
        return out;
    };

    QList<LyricsWord> collected;
    qint64 e = 0;
    while (n > margin && e < n - margin) {
        if (cancelled(cancel)) {
            d->lastError = QStringLiteral("cancelled");
            return false;
        }
        if (d->maskPresent) {
            qint64 voiced = -1;
            for (qint64 f = e / whisper::samplesPerPosition; f < d->vocalMask.size(); ++f) {
                if (d->vocalMask[f]) {
                    voiced = f;
                    break;
                }
            }
            if (voiced < 0) {
                d->stats.skippedSeconds += double(n - e) / sampleRate;
                break;
            }
            const qint64 from = std::max(e, voiced * whisper::samplesPerPosition - margin);
            d->stats.skippedSeconds += double(from - e) / sampleRate;
            if (from >= n - margin)
                break;
            e = from;
        }

        ++d->stats.windows;
        QList<WindowCandidate> candidates;
        if (!evaluateWindow(e, sources, token, windowSamples, candidates))
            return false;
        WindowCandidate chosen = pickCandidate(options, candidates);
        appendPickLog(e, chosen, candidates);
        qint64 s = e;

        if (!chosen.clean()) {
            for (const double shift : options.retryShifts) {
                const qint64 f = e + qint64(shift * sampleRate);
                if (f >= n - margin)
                    break;
                // A retry looks later in the song: one at or before this window would walk back.
                if (f <= e)
                    continue;
                if (!evaluateWindow(f, sources, token, windowSamples, candidates))
                    return false;
                const WindowCandidate retry = pickCandidate(options, candidates);
                ++d->stats.retries;
                d->pickLog.append(QStringLiteral("   retry +%1 s").arg(shift, 0, 'f', 1));
                appendPickLog(f, retry, candidates);
                if (retry.clean()) {
                    chosen = retry;
                    s = f;
                    ++d->stats.retriesKept;
                    break;
                }
            }
        }

        bool piecesGaveWords = false;
        if (!chosen.clean() && options.shortPieceSeconds > 0) {
            const qint64 pieceLength = qint64(options.shortPieceSeconds * sampleRate);
            const qint64 end = std::min(e + windowSamples, n);
            QList<LyricsWord> gathered;
            qint64 p = e;
            if (e < end - 16000) {
                do {
                    if (!evaluateWindow(p, sources, token, pieceLength, candidates))
                        return false;
                    const WindowCandidate piece = pickCandidate(options, candidates);
                    ++d->stats.shortPieces;
                    d->pickLog.append(QStringLiteral("   short piece %1 s")
                                          .arg(options.shortPieceSeconds, 0, 'f', 0));
                    appendPickLog(p, piece, candidates);
                    qint64 step = pieceLength;
                    if (piece.clean() && !piece.words.isEmpty()) {
                        ++d->stats.shortPiecesKept;
                        gathered.append(placed(piece));
                        step = std::max<qint64>(16000, piece.advance);
                    }
                    // A piece never stands still: a zero or negative length still moves on.
                    p += std::max<qint64>(1, step);
                } while (p < end - 16000);
            }
            if (!gathered.isEmpty()) {
                collected.append(gathered);
                e = std::max(p, end);
                report(e);
                piecesGaveWords = true;
            }
        }

        if (!piecesGaveWords) {
            if (!chosen.clean()) {
                d->pickLog.append(QStringLiteral("      -> window without words (%1)")
                                      .arg(chosen.blacklisted ? QStringLiteral("blacklist")
                                                              : QStringLiteral("anomalies")));
                ++d->stats.rejected;
                chosen.words.clear();
            }
            collected.append(placed(chosen));

            qint64 advance = chosen.advance;
            if (options.tailSeconds > 0 && !chosen.words.isEmpty()) {
                const LyricsWord &last = chosen.words.last();
                const double textEnd = std::min(last.start + 1.5, last.end);
                const double windowEnd = double(s + advance) / sampleRate;
                if (windowEnd - textEnd >= options.tailSeconds) {
                    const qint64 cut = qint64(textEnd * sampleRate) - s;
                    if (cut > 79999) {
                        d->pickLog.append(
                            QStringLiteral("      tail: text ends at %1 s, window at %2 s")
                                .arg(textEnd, 0, 'f', 1)
                                .arg(windowEnd, 0, 'f', 1));
                        ++d->stats.tailCuts;
                        advance = cut;
                    }
                }
            }
            // The walk always moves forward, whatever a decode claims its advance to be.
            e = std::max(e + 1, s + advance);
            report(e);
        }
    }

    for (const LyricsWord &w : collected) {
        if (!d->maskPresent || w.activity >= 0.3)
            words.append(w);
    }
    d->stats.droppedWords = int(collected.size() - words.size());
    d->stats.seconds = secondsSince(timer);
    if (stats)
        *stats = d->stats;
    return true;
}

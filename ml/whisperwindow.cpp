#include "ml/whisperwindow.h"

#include "ml/whisperdecoding.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr double framesPerSecond = 50.0;

bool keptInText(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char(' ');
}

} // namespace

double compressionRatio(const QString &text)
{
    if (text.isEmpty())
        return 0.0;
    const QByteArray bytes = text.toUtf8();
    // qCompress puts the length in front of the zlib stream.
    const qsizetype stream = std::max<qsizetype>(1, qCompress(bytes).size() - 4);
    return double(bytes.size()) / double(stream);
}

qint64 windowAdvance(const QList<int> &tokens, qint64 windowSamples)
{
    int stamps = 0;
    int lastStamp = -1;
    for (const int t : tokens) {
        if (t >= whisper::firstTimestamp) {
            ++stamps;
            lastStamp = t;
        }
    }
    const qsizetype n = tokens.size();
    const bool singleEnding = n >= 1 && tokens[n - 1] >= whisper::firstTimestamp &&
                              (n < 2 || tokens[n - 2] < whisper::firstTimestamp);
    const double t = (stamps < 2 || singleEnding) ? double(windowSamples) / 16000.0
                                                  : (lastStamp - whisper::firstTimestamp) * 0.02;
    return t > 1.0 ? qint64(t * 16000.0) : windowSamples;
}

double anomalyPoints(const QList<LyricsWord> &words)
{
    double points = 0.0;
    for (const LyricsWord &w : words) {
        const double d = w.end - w.start;
        if (d < 0.133)
            points += (0.133 - d) * 15.0;
        if (w.confidence < 0.15)
            points += 1.0;
        if (d > 2.0)
            points += d - 2.0;
    }
    return points;
}

bool isBlacklisted(const QString &text, const HallucinationPhrases &phrases)
{
    const QString lower = text.toLower().trimmed();
    QString kept;
    kept.reserve(lower.size());
    for (const QChar c : lower) {
        if (keptInText(c))
            kept.append(c);
    }
    kept = kept.trimmed();
    for (const QString &p : phrases.contains) {
        if (lower.contains(p))
            return true;
    }
    return kept.isEmpty() || phrases.whole.contains(kept);
}

double maskShare(const QByteArray &mask, qint64 fromFrame, qint64 toFrame)
{
    fromFrame = std::max<qint64>(0, fromFrame);
    toFrame = std::min<qint64>(mask.size(), toFrame);
    if (fromFrame >= toFrame)
        return 0.0;
    qint64 set = 0;
    for (qint64 f = fromFrame; f < toFrame; ++f)
        set += mask[f] != 0;
    return double(set) / double(toFrame - fromFrame);
}

double vocalPresence(const QList<LyricsWord> &words, const QByteArray &mask)
{
    if (mask.isEmpty() || words.isEmpty())
        return 0.0;
    double weighted = 0.0;
    double total = 0.0;
    for (const LyricsWord &w : words) {
        const double g =
            maskShare(mask, qint64(std::floor(w.start * framesPerSecond)),
                      qint64(std::floor(std::min(w.start + 1.5, w.end) * framesPerSecond)));
        const double weight = std::min(1.5, w.end - w.start);
        weighted += g * weight;
        total += weight;
    }
    return total > 0.0 ? weighted / total : 0.0;
}

double activityCoverage(const QList<LyricsWord> &words, double startSeconds, double endSeconds,
                        const QByteArray &mask)
{
    if (mask.isEmpty())
        return 0.0;
    const qint64 a = qint64(std::floor(startSeconds * framesPerSecond));
    const qint64 c =
        std::min<qint64>(mask.size(), qint64(std::floor(endSeconds * framesPerSecond)));
    if (a >= c || a < 0)
        return 0.0;
    std::vector<char> covered(size_t(c - a), 0);
    for (const LyricsWord &w : words) {
        const qint64 from = std::max(a, qint64(std::floor((w.start - 0.1) * framesPerSecond)));
        const qint64 to = std::min(
            c, qint64(std::floor((std::min(w.start + 1.5, w.end) + 0.1) * framesPerSecond)));
        for (qint64 f = from; f < to; ++f)
            covered[size_t(f - a)] = 1;
    }
    qint64 set = 0;
    qint64 hit = 0;
    for (qint64 f = a; f < c; ++f) {
        if (mask[f] != 0) {
            ++set;
            hit += covered[size_t(f - a)];
        }
    }
    return set > 0 ? double(hit) / double(set) : 0.0;
}

double candidateScore(const WindowCandidate &c)
{
    double score = (c.words.isEmpty() ? -1.5 : c.avgLogprob) + c.presence + c.coverage;
    if (c.compression > 2.4)
        score -= 1.0;
    if (c.blacklisted)
        score -= 2.0;
    if (c.anomalous)
        score -= 2.0;
    return score;
}

WindowCandidate pickCandidate(const RecognitionOptions &options,
                              const QList<WindowCandidate> &candidates)
{
    if (candidates.isEmpty())
        return {};
    qsizetype best = 0;
    for (qsizetype i = 1; i < candidates.size(); ++i) {
        if (candidates[i].score > candidates[best].score)
            best = i;
    }
    if (options.stemMargin > 0) {
        for (qsizetype i = 0; i < candidates.size(); ++i) {
            const WindowCandidate &c = candidates[i];
            if (i != best && c.source == QLatin1String("stem") && c.clean() &&
                c.score >= candidates[best].score - options.stemMargin)
                return c;
        }
    }
    return candidates[best];
}

QStringList candidatePickLines(qint64 windowStart, const WindowCandidate &chosen,
                               const QList<WindowCandidate> &candidates)
{
    QStringList summaries;
    for (const WindowCandidate &c : candidates) {
        summaries.append(QStringLiteral("%1 sc %2 lp %3 pr %4 cv %5 cr %6 an %7%8%9%10")
                             .arg(c.source)
                             .arg(c.score, 0, 'f', 2)
                             .arg(c.avgLogprob, 0, 'f', 2)
                             .arg(c.presence, 0, 'f', 2)
                             .arg(c.coverage, 0, 'f', 2)
                             .arg(c.compression, 0, 'f', 1)
                             .arg(c.anomaly, 0, 'f', 1)
                             .arg(c.anomalous ? QStringLiteral(" HALL") : QString(),
                                  c.noSpeech ? QStringLiteral(" NOSP") : QString(),
                                  c.blacklisted ? QStringLiteral(" BLACK") : QString()));
    }
    QStringList lines;
    lines.append(QStringLiteral("[%1-%2] pick %3 | %4")
                     .arg(double(windowStart) / 16000.0, 6, 'f', 1)
                     .arg(double(windowStart + chosen.advance) / 16000.0, 6, 'f', 1)
                     .arg(chosen.source, summaries.join(QStringLiteral(" | "))));
    for (const WindowCandidate &c : candidates)
        lines.append(QStringLiteral("      %1 %2").arg(c.source, c.text.left(150)));
    return lines;
}

std::vector<float> frameLevelsDb(const std::vector<float> &samples, qint64 frames)
{
    std::vector<float> levels(size_t(std::max<qint64>(frames, 0)));
    for (qint64 f = 0; f < frames; ++f) {
        double sum = 0.0;
        for (qint64 i = f * 320; i < f * 320 + 320; ++i) {
            const double x = size_t(i) < samples.size() ? samples[size_t(i)] : 0.0;
            sum += x * x;
        }
        levels[size_t(f)] = float(20.0 * std::log10(std::sqrt(sum / 320.0 + 1e-12)));
    }
    return medianFilter(levels.data(), int(levels.size()), 5);
}

QByteArray vocalActivityMask(const std::vector<float> &stem, const std::vector<float> &mix,
                             const RecognitionOptions &options)
{
    const qint64 frames = qint64(mix.size()) / 320;
    const std::vector<float> stemDb = frameLevelsDb(stem, frames);
    const std::vector<float> mixDb = frameLevelsDb(mix, frames);
    double peak = 0.0;
    if (frames > 0) {
        std::vector<float> sorted = stemDb;
        std::sort(sorted.begin(), sorted.end());
        const double pos = double(frames - 1) * 0.95;
        const qint64 lo = qint64(std::floor(pos));
        const qint64 hi = std::min(frames - 1, lo + 1);
        peak = sorted[size_t(lo)] + (sorted[size_t(hi)] - sorted[size_t(lo)]) * (pos - double(lo));
    }
    QByteArray mask(frames, '\0');
    for (qint64 f = 0; f < frames; ++f) {
        const bool active = stemDb[size_t(f)] > peak - options.belowPeakDb &&
                            stemDb[size_t(f)] - mixDb[size_t(f)] > options.stemOverMixDb;
        if (!active)
            continue;
        for (qint64 g = std::max<qint64>(0, f - 12); g <= std::min(frames - 1, f + 12); ++g)
            mask[g] = 1;
    }
    return mask;
}

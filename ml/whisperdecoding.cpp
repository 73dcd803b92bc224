#include "ml/whisperdecoding.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

constexpr double negInf = -std::numeric_limits<double>::infinity();

void blockRange(std::vector<double> &v, qint64 from, qint64 to) // to exclusive
{
    from = std::max<qint64>(from, 0);
    to = std::min<qint64>(to, qint64(v.size()));
    for (qint64 i = from; i < to; ++i)
        v[size_t(i)] = negInf;
}

bool isTimestamp(int id)
{
    return id >= whisper::firstTimestamp;
}

} // namespace

double noSpeechProbability(const std::vector<double> &logits)
{
    if (logits.size() <= size_t(whisper::noSpeechToken))
        return 0.0;
    const double top = *std::max_element(logits.begin(), logits.end());
    double sum = 0.0;
    for (const double v : logits)
        sum += std::exp(v - top);
    return std::exp(logits[whisper::noSpeechToken] - top) / sum;
}

void applyDecodingRules(std::vector<double> &logits, const QList<int> &produced,
                        const QList<int> &suppressed, int audioPositions)
{
    using namespace whisper;
    for (const int id : suppressed)
        blockRange(logits, id, qint64(id) + 1);
    blockRange(logits, startOfTranscript, noTimestampsToken + 1);
    if (produced.isEmpty()) {
        blockRange(logits, blankToken, blankToken + 1);
        blockRange(logits, endOfText, endOfText + 1);
    }

    const qsizetype n = produced.size();
    const bool lastWasTimestamp = n >= 1 && isTimestamp(produced[n - 1]);
    const bool penultimateWasTimestamp = n < 2 || isTimestamp(produced[n - 2]);
    if (lastWasTimestamp) {
        if (penultimateWasTimestamp)
            blockRange(logits, firstTimestamp, qint64(logits.size()));
        else
            blockRange(logits, 0, endOfText);
    }
    for (qsizetype i = n - 1; i >= 0; --i) {
        if (isTimestamp(produced[i])) {
            const int d = produced[i];
            const bool closesSegment = lastWasTimestamp && !penultimateWasTimestamp;
            blockRange(logits, firstTimestamp, closesSegment ? d : qint64(d) + 1);
            break;
        }
    }
    if (n == 0) {
        blockRange(logits, 0, firstTimestamp);
        blockRange(logits, lastFirstTimestamp + 1, qint64(logits.size()));
    }
    blockRange(logits, qint64(firstTimestamp) + 1 + audioPositions, qint64(logits.size()));
}

void toLogProbabilities(std::vector<double> &v)
{
    if (v.empty())
        return;
    const double top = *std::max_element(v.begin(), v.end());
    if (!std::isfinite(top))
        return; // nothing possible, or a broken model: left as it is
    double sum = 0.0;
    for (const double x : v)
        sum += std::exp(x - top);
    const double lse = top + std::log(sum);
    for (double &x : v)
        x -= lse;

    if (v.size() <= size_t(whisper::firstTimestamp))
        return;
    const double textTop = *std::max_element(v.begin(), v.begin() + whisper::firstTimestamp);
    const double stampTop = *std::max_element(v.begin() + whisper::firstTimestamp, v.end());
    if (stampTop == negInf)
        return;
    double stampSum = 0.0;
    for (auto it = v.begin() + whisper::firstTimestamp; it != v.end(); ++it)
        stampSum += std::exp(*it - stampTop);
    if (stampTop + std::log(stampSum) > textTop)
        blockRange(v, 0, whisper::firstTimestamp);
}

double splitmix64Uniform(quint64 &state)
{
    state += 0x9E3779B97F4A7C15ULL;
    quint64 z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z = z ^ (z >> 31);
    return double(z >> 11) * 0x1.0p-53;
}

int chooseToken(const std::vector<double> &logProbs, double temperature, quint64 &state)
{
    int best = -1;
    double top = negInf;
    for (size_t i = 0; i < logProbs.size(); ++i) {
        if (logProbs[i] > top) {
            top = logProbs[i];
            best = int(i);
        }
    }
    if (best < 0)
        return whisper::endOfText;
    if (temperature == 0.0)
        return best;

    double total = 0.0;
    for (const double lp : logProbs)
        total += lp == negInf ? 0.0 : std::exp((lp - top) / temperature);
    const double target = splitmix64Uniform(state) * total;
    double cumulative = 0.0;
    for (size_t i = 0; i < logProbs.size(); ++i) {
        if (logProbs[i] != negInf)
            cumulative += std::exp((logProbs[i] - top) / temperature);
        if (cumulative > target)
            return int(i);
    }
    return int(logProbs.size()) - 1;
}

std::vector<float> medianFilter(const float *values, int count, int width)
{
    if (count <= 0)
        return {};
    if (width <= 0)
        return std::vector<float>(values, values + count);
    std::vector<float> out(static_cast<size_t>(count));
    const int half = width / 2;
    std::vector<float> window(static_cast<size_t>(width));
    for (int i = 0; i < count; ++i) {
        for (int j = 0; j < width; ++j) {
            int p = i - half + j;
            if (p < 0)
                p = -p;
            else if (p >= count)
                p = 2 * count - 2 - p;
            p = std::clamp(p, 0, count - 1);
            window[size_t(j)] = values[p];
        }
        std::nth_element(window.begin(), window.begin() + half, window.end());
        out[size_t(i)] = window[size_t(half)];
    }
    return out;
}

std::vector<double> alignmentMatrix(const QList<AttentionRows> &heads, int tokens, int frames)
{
    std::vector<double> x(size_t(tokens) * size_t(frames), 0.0);
    if (heads.isEmpty() || tokens <= 0 || frames <= 0)
        return x;
    std::vector<float> m(size_t(tokens) * size_t(frames));
    for (const AttentionRows &head : heads) {
        for (int i = 0; i < tokens; ++i) {
            const std::vector<float> *row = i < head.rows.size() ? &head.rows[i] : nullptr;
            for (int k = 0; k < frames; ++k) {
                m[size_t(i) * frames + k] =
                    row && size_t(k) < row->size() ? (*row)[size_t(k)] : 0.0f;
            }
        }
        for (int k = 0; k < frames; ++k) {
            double mean = 0.0;
            for (int i = 0; i < tokens; ++i)
                mean += m[size_t(i) * frames + k];
            mean /= tokens;
            double var = 0.0;
            for (int i = 0; i < tokens; ++i) {
                const double d = m[size_t(i) * frames + k] - mean;
                var += d * d;
            }
            const double dev = std::sqrt(var / tokens);
            for (int i = 0; i < tokens; ++i) {
                float &v = m[size_t(i) * frames + k];
                v = float((v - mean) / (dev + 1e-6));
            }
        }
        for (int i = 0; i < tokens; ++i) {
            const std::vector<float> filtered =
                medianFilter(m.data() + size_t(i) * frames, frames, 7);
            for (int k = 0; k < frames; ++k)
                x[size_t(i) * frames + k] += double(filtered[size_t(k)]) / heads.size();
        }
    }
    return x;
}

std::vector<TokenFrames> warpTokensToFrames(const std::vector<double> &x, int tokens, int frames,
                                            bool freeStart)
{
    std::vector<TokenFrames> out(size_t(std::max(tokens, 0)));
    if (tokens <= 0 || frames <= 0)
        return out;
    const double inf = std::numeric_limits<double>::infinity();
    const size_t w = size_t(frames) + 1;
    std::vector<double> cost((size_t(tokens) + 1) * w, inf);
    std::vector<unsigned char> step((size_t(tokens) + 1) * w, 0); // 0 diagonal, 1 up, 2 left
    cost[0] = 0.0;
    if (freeStart)
        std::fill(cost.begin(), cost.begin() + ptrdiff_t(w), 0.0);
    for (int i = 1; i <= tokens; ++i) {
        for (int k = 1; k <= frames; ++k) {
            const double c0 = cost[size_t(i - 1) * w + size_t(k - 1)];
            const double c1 = cost[size_t(i - 1) * w + size_t(k)];
            const double c2 = cost[size_t(i) * w + size_t(k - 1)];
            const double v = -x[size_t(i - 1) * frames + size_t(k - 1)];
            double c;
            unsigned char s;
            if (c0 <= c1 && c0 <= c2) {
                c = c0;
                s = 0;
            } else if (c1 <= c2) {
                c = c1;
                s = 1;
            } else {
                c = c2;
                s = 2;
            }
            cost[size_t(i) * w + size_t(k)] = c + v;
            step[size_t(i) * w + size_t(k)] = s;
        }
    }

    int i = tokens;
    int k = frames;
    if (freeStart) {
        k = 1;
        double best = cost[size_t(tokens) * w + 1];
        for (int c = 2; c <= frames; ++c) {
            if (cost[size_t(tokens) * w + size_t(c)] < best) {
                best = cost[size_t(tokens) * w + size_t(c)];
                k = c;
            }
        }
    }
    while (k > 0 && i > 0) {
        TokenFrames &t = out[size_t(i - 1)];
        const int frame = k - 1;
        t.first = t.first < 0 ? frame : std::min(t.first, frame);
        t.last = std::max(t.last, frame);
        switch (step[size_t(i) * w + size_t(k)]) {
        case 0:
            --i;
            --k;
            break;
        case 1:
            --i;
            break;
        default:
            --k;
            break;
        }
    }
    return out;
}

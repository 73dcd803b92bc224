#pragma once

#include <QList>
#include <QtGlobal>

#include <vector>

// The token ids of the large-v3 vocabulary that decoding relies on, and the rules of one
// decoding step: what may follow what, how the next token is chosen, and the word-timing maths
// over cross-attention rows.
namespace whisper
{
constexpr int blankToken = 220;
constexpr int endOfText = 50257;
constexpr int startOfTranscript = 50258;
constexpr int noSpeechToken = 50363;
constexpr int noTimestampsToken = 50364;
constexpr int firstTimestamp = 50365;
constexpr int lastFirstTimestamp = 50415; // the first timestamp is at most 1.00 s
constexpr int maxTokens = 224;
constexpr int encoderPositions = 1500;
constexpr int samplesPerPosition = 320;
} // namespace whisper

// Probability of "no speech" at the first step: softmax of the raw logits at its id.
double noSpeechProbability(const std::vector<double> &logits);

// Sets to -infinity, in place, every id the step may not produce after the tokens already
// produced: suppressed and special ids, the timestamp rules, and timestamps beyond the
// `audioPositions` encoder positions that hold audio.
void applyDecodingRules(std::vector<double> &logits, const QList<int> &produced,
                        const QList<int> &suppressed, int audioPositions);

// Log-softmax in place (-infinity stays), then text ids are dropped when the timestamps together
// are likelier than any single text id.
void toLogProbabilities(std::vector<double> &logits);

// One draw of the splitmix64 generator as a double in [0, 1); the state carries over.
double splitmix64Uniform(quint64 &state);

// The next token: the likeliest at temperature 0 (lowest id on ties), else drawn from the
// tempered distribution. End of text when no id is possible at all.
int chooseToken(const std::vector<double> &logProbs, double temperature, quint64 &state);

// Median of `width` neighbours around each value, the edges reflected without repeating them.
std::vector<float> medianFilter(const float *values, int count, int width);

// Column-normalised, median-filtered mean of the heads' attention matrices: `rows` tokens by
// `frames` positions. Each head's matrix is given row-major; short rows read as zero.
struct AttentionRows {
    QList<std::vector<float>> rows; // one row per token for this head
};
std::vector<double> alignmentMatrix(const QList<AttentionRows> &heads, int tokens, int frames);

// Dynamic time warping on the cost -X (tokens x frames). With `freeStart` the text may begin at
// any frame and end before the last one. Each token gets its first and last frame, -1 when the
// path never visits it.
struct TokenFrames {
    int first = -1;
    int last = -1;
};
std::vector<TokenFrames> warpTokensToFrames(const std::vector<double> &x, int tokens, int frames,
                                            bool freeStart);

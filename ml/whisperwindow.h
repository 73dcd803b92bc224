#pragma once

#include "ml/lyricsword.h"
#include "ml/whispersettings.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

// One decoded window: its tokens (end of text excluded) with their log-probabilities, the
// no-speech probability of the first step, and per token the cross-attention rows of the step
// that produced it (one row per alignment head).
struct DecodeResult {
    QList<int> tokens;
    QList<double> logProbs;
    double noSpeechProb = 0.0;
    QList<QList<std::vector<float>>> attention;
};

// One audio source of a window: "mix" or "stem" and its samples.
struct AudioSource {
    QString name;
    const std::vector<float> *samples = nullptr;
};

// One decoded window per audio source, with what it is judged by.
struct WindowCandidate {
    QString source;
    QString text;
    QList<LyricsWord> words;
    qint64 advance = 0;
    double score = 0.0;
    double avgLogprob = 0.0;
    double compression = 0.0;
    double noSpeechProb = 0.0;
    double presence = 0.0;
    double coverage = 0.0;
    double anomaly = 0.0;
    bool blacklisted = false;
    bool noSpeech = false;
    bool anomalous = false;

    bool clean() const { return !blacklisted && !anomalous; }
};

// UTF-8 length of the text over the length of its zlib stream; 0 for an empty text.
double compressionRatio(const QString &text);

// Samples after the window start at which the next window begins: at the last timestamp when
// the decode ends in two timestamps beyond 1 s, else after the `windowSamples` heard.
qint64 windowAdvance(const QList<int> &tokens, qint64 windowSamples);

// Anomaly points of the words: too short, unsure or too long.
double anomalyPoints(const QList<LyricsWord> &words);

// The text matches a hallucination phrase or has no letter or digit.
bool isBlacklisted(const QString &text, const HallucinationPhrases &phrases);

// Share of set mask frames (20 ms each) from `fromFrame` to `toFrame`, cut to the mask; 0 for
// an empty range.
double maskShare(const QByteArray &mask, qint64 fromFrame, qint64 toFrame);

// How much of the words' first 1.5 s the mask marks as voiced, weighted by that length.
double vocalPresence(const QList<LyricsWord> &words, const QByteArray &mask);

// How much of the voiced time between the two times the words cover.
double activityCoverage(const QList<LyricsWord> &words, double startSeconds, double endSeconds,
                        const QByteArray &mask);

// The candidate's score from its measures and flags.
double candidateScore(const WindowCandidate &c);

// The best-scoring candidate, or a clean "stem" candidate within the margin of it.
WindowCandidate pickCandidate(const RecognitionOptions &options,
                              const QList<WindowCandidate> &candidates);

// The pick log lines of one window.
QStringList candidatePickLines(qint64 windowStart, const WindowCandidate &chosen,
                               const QList<WindowCandidate> &candidates);

// One level in dB per 20 ms frame (RMS of 320 samples), median-filtered over five frames.
std::vector<float> frameLevelsDb(const std::vector<float> &samples, qint64 frames);

// The vocal-activity mask of a song from its stem and mix levels: one byte per 20 ms frame, set
// where the stem is near its own peak and loud against the mix, widened by 240 ms on each side.
QByteArray vocalActivityMask(const std::vector<float> &stem, const std::vector<float> &mix,
                             const RecognitionOptions &options);

#pragma once

#include "ml/lyricsword.h"
#include "ml/whisperwindow.h"
#include "ml/zmmlsession.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// The speech recogniser: a Whisper model folder (tokenizer, settings, an encoder graph and a
// merged decoder graph) run through two sessions. It recognises the timed words of a song and
// places a pasted lyrics text on it. Used by one thread at a time; takes no locks.
//
//   auto model = makeWhisperModel();
//   if (!model->load(folder)) return model->lastError();
//   model->transcribe(samples, nullptr, RecognitionOptions(), words, &stats, {}, &cancel);
class WhisperModel
{
public:
    using Progress = std::function<void(double)>;
    using EncoderValue = std::shared_ptr<ZmMlSession::Value>;

    WhisperModel();
    ~WhisperModel();
    WhisperModel(const WhisperModel &) = delete;
    WhisperModel &operator=(const WhisperModel &) = delete;

    // Reads the folder: tokenizer.json, the hallucination phrases beside the program,
    // generation_config.json, config.json (optional) and the two graphs in "onnx/".
    bool load(const QString &folder);
    QString lastError() const;
    double loadSeconds() const;
    QString deviceName() const;
    QStringList pickLog() const;
    QList<int> tokenize(const QString &text) const;

    // The sung language from three probes spread over the song; empty with the last error set.
    QString detectLanguage(const std::vector<float> &samples);

    // The timed words of a whole song, in 30 s windows; with a vocal stem, silent stretches are
    // skipped and words sung where the stem is silent are dropped.
    bool transcribe(const std::vector<float> &samples, const std::vector<float> *stem,
                    const RecognitionOptions &options, QList<LyricsWord> &words,
                    RecognitionStats *stats, const Progress &progress,
                    const std::atomic<bool> *cancel);

    // Every word of the text lines placed on the song: anchors on recognised words, forced
    // alignment between them, interpolation for the rest.
    bool alignText(const std::vector<float> &samples, const QStringList &lines,
                   const QList<LyricsWord> &recognised, const QString &language,
                   QList<LyricsWord> &words, AlignStats *stats, const std::atomic<bool> *cancel);

    // The steps of recognition, for their tests.

    // The encoder's hidden states of up to 30 s of samples, kept with the runtime; null on
    // failure ("encoder: %1").
    EncoderValue runEncoder(const float *samples, qsizetype count);
    // One decoder step over `ids` with the key/value cache in `past` (empty on the first step):
    // the last position's logits and, when asked, one cross-attention row per alignment head.
    bool decoderStep(const EncoderValue &encoder, const QList<int> &ids, QList<EncoderValue> &past,
                     std::vector<double> &logits, QList<std::vector<float>> *crossRows);
    // One window decoded into timestamped tokens; `audioPositions` encoder positions hold audio.
    bool decodeWindow(const EncoderValue &encoder, int languageToken, double temperature,
                      int audioPositions, quint64 &generator, DecodeResult &out);
    // One candidate per audio source for the window at `start` samples of `length` samples.
    bool evaluateWindow(qint64 start, const QList<AudioSource> &sources, int languageToken,
                        qint64 length, QList<WindowCandidate> &out);
    // The words of a decode timed by dynamic time warping of its cross-attention.
    QList<LyricsWord> timeWordsDtw(const DecodeResult &decode, qint64 windowStart, int melFrames,
                                   qint64 advance);
    // The language token of a code, -1 when the model has no such language.
    int languageToken(const QString &code) const;
    // The vocal mask the window measures use (one byte per 20 ms; empty: none).
    void setVocalMask(const QByteArray &mask);
    const RecognitionStats &runningStats() const;

private:
    bool alignSpan(int first, int end, double spanStart, double spanEnd);
    void appendPickLog(qint64 start, const WindowCandidate &chosen,
                       const QList<WindowCandidate> &candidates);

    struct State;
    std::unique_ptr<State> d;
};

std::unique_ptr<WhisperModel> makeWhisperModel();

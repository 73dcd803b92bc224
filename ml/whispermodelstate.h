#pragma once

#include "ml/bpetokenizer.h"
#include "ml/lyricanchors.h"
#include "ml/lyricsword.h"
#include "ml/whispermodel.h"
#include "ml/whispersettings.h"
#include "ml/zmmlsession.h"

#include <QByteArray>
#include <QStringList>

// The recogniser's private state, shared by the files that implement its steps.
struct WhisperModel::State {
    ZmMlSession encoder;
    ZmMlSession decoder;
    BpeTokenizer tokenizer;
    QString lastError;
    double loadSeconds = 0.0;
    WhisperSettings settings;
    QStringList decoderOutputNames;
    QStringList pickLog;
    HallucinationPhrases phrases;
    QByteArray vocalMask;
    bool maskPresent = false;
    qint64 sampleCount = 0;
    bool keepCjk = false;
    RecognitionStats stats;
    // The caller's cancel flag while a recognition or alignment runs; also read between decoder
    // steps, so a cancel ends within one step rather than one window.
    const std::atomic<bool> *cancel = nullptr;

    bool cancelled()
    {
        if (!cancel || !cancel->load())
            return false;
        lastError = QStringLiteral("cancelled");
        return true;
    }

    // Whether a decoder's cross attention [1, heads, tokens, frames] holds `head` for `length`
    // tokens; if not, lastError names the layer and the head.
    bool crossAttentionHasHead(const MlOutput &o, int layer, int head, int64_t length)
    {
        if (o.dims.size() == 4 && o.dims[0] == 1 && head >= 0 && head < o.dims[1] &&
            o.dims[2] == length && o.dims[3] >= 0 &&
            int64_t(o.values.size()) == o.dims[1] * o.dims[2] * o.dims[3])
            return true;
        lastError =
            QStringLiteral("decoder: cross attention of layer %1 has no head %2").arg(layer).arg(head);
        return false;
    }

    // While aligning a text: the samples, the pasted words and the language token.
    const std::vector<float> *alignSamples = nullptr;
    QList<PastedWord> pasted;
    int alignLanguage = -1;
};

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

    // While aligning a text: the samples, the pasted words and the language token.
    const std::vector<float> *alignSamples = nullptr;
    QList<PastedWord> pasted;
    int alignLanguage = -1;
};

#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// What the recogniser takes from the model folder's generation_config.json and config.json.
struct WhisperSettings {
    // Decoder layers beyond this are refused: every decoder step binds four inputs per layer.
    static constexpr int maxDecoderLayers = 256;

    int transcribeToken = 50360;
    int decoderLayers = 4;
    int attentionHeads = 20;
    int headSize = 64;
    QList<QPair<int, int>> alignmentHeads; // (layer, head)
    QList<int> suppressedTokens;
    QHash<QString, int> languages; // "en" -> its language token
};

// generation_config.json: the transcribe token, alignment heads, suppressed tokens and languages.
// A document that does not parse counts as an empty object.
void readGenerationConfig(const QByteArray &json, WhisperSettings &settings);

// config.json: decoder layers, attention heads and head size. False with "config.json:
// decoder_layers %1 is out of range" when the layer count is not 1 to maxDecoderLayers.
bool readModelConfig(const QByteArray &json, WhisperSettings &settings, QString &error);

// The hallucination phrase file: "contains:" and "whole:" lines, lower case, trimmed.
struct HallucinationPhrases {
    QStringList contains;
    QStringList whole;
};
HallucinationPhrases readHallucinationPhrases(const QByteArray &text);

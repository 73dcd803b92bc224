#include "ml/whispersettings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace
{

int intOf(const QJsonValue &v, int fallback)
{
    return v.isDouble() ? v.toInt(fallback) : fallback;
}

} // namespace

void readGenerationConfig(const QByteArray &json, WhisperSettings &settings)
{
    const QJsonObject root = QJsonDocument::fromJson(json).object();

    settings.transcribeToken =
        intOf(root.value(QLatin1String("task_to_id")).toObject().value(QLatin1String("transcribe")),
              50360);

    settings.alignmentHeads.clear();
    for (const QJsonValue &e : root.value(QLatin1String("alignment_heads")).toArray()) {
        const QJsonArray pair = e.toArray();
        settings.alignmentHeads.append({pair.at(0).toInt(), pair.at(1).toInt()});
    }

    settings.suppressedTokens.clear();
    for (const QJsonValue &e : root.value(QLatin1String("suppress_tokens")).toArray()) {
        if (e.isDouble())
            settings.suppressedTokens.append(e.toInt());
    }

    const QJsonObject langs = root.value(QLatin1String("lang_to_id")).toObject();
    for (auto it = langs.begin(); it != langs.end(); ++it) {
        QString code = it.key();
        code.remove(QLatin1String("<|")).remove(QLatin1String("|>"));
        settings.languages.insert(code, it.value().toInt());
    }
}

bool readModelConfig(const QByteArray &json, WhisperSettings &settings, QString &error)
{
    const QJsonObject root = QJsonDocument::fromJson(json).object();
    const QJsonValue layers = root.value(QLatin1String("decoder_layers"));
    const double layerCount = layers.isDouble() ? layers.toDouble() : 4.0;
    if (!(layerCount >= 1 && layerCount <= WhisperSettings::maxDecoderLayers)) {
        error = QStringLiteral("config.json: decoder_layers %1 is out of range")
                    .arg(layers.isDouble() ? QString::number(layerCount, 'g', 17)
                                           : layers.toVariant().toString());
        return false;
    }
    settings.decoderLayers = int(layerCount);
    settings.attentionHeads = intOf(root.value(QLatin1String("decoder_attention_heads")), 20);
    const int model = intOf(root.value(QLatin1String("d_model")), 1280);
    settings.headSize = model / (settings.attentionHeads < 2 ? 1 : settings.attentionHeads);
    return true;
}

HallucinationPhrases readHallucinationPhrases(const QByteArray &text)
{
    HallucinationPhrases phrases;
    for (const QByteArray &raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1String("contains:")))
            phrases.contains.append(line.mid(9).trimmed().toLower());
        else if (line.startsWith(QLatin1String("whole:")))
            phrases.whole.append(line.mid(6).trimmed().toLower());
    }
    return phrases;
}

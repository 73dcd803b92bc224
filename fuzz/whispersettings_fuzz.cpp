// The speech-model folder's generation_config.json and config.json, and the hallucination phrase
// file, as the recogniser reads them. The first byte picks the reader. A read layer count is
// within its limits; phrases are trimmed and lower case.
#include "ml/whispersettings.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    WhisperSettings settings;
    switch (data[0] % 3) {
    case 0:
        readGenerationConfig(bytes, settings);
        for (const auto &[layer, head] : settings.alignmentHeads)
            (void)(layer + head);
        break;
    case 1: {
        QString error;
        if (readModelConfig(bytes, settings, error)) {
            if (settings.decoderLayers < 1 ||
                settings.decoderLayers > WhisperSettings::maxDecoderLayers)
                std::abort();
        } else if (error.isEmpty()) {
            std::abort();
        }
        break;
    }
    default: {
        const HallucinationPhrases p = readHallucinationPhrases(bytes);
        for (const QStringList *list : {&p.contains, &p.whole}) {
            for (const QString &phrase : *list) {
                if (phrase != phrase.trimmed() || phrase != phrase.toLower())
                    std::abort();
            }
        }
        break;
    }
    }
    return 0;
}

#include "media/audiobands.h"

#include <atomic>

namespace
{
std::atomic<AudioBandReader> g_reader{nullptr};
}

std::optional<float> audioBandLevel(int band)
{
    const AudioBandReader reader = g_reader.load();
    if (!reader)
        return std::nullopt;
    return reader(band);
}

void setAudioBandReader(AudioBandReader reader)
{
    g_reader.store(reader);
}

#pragma once

#include <optional>

// The audio-reactive band levels as effect parameters read them: 1 low, 2 mid, 3 high, 4 the
// overall level of the analysis the audio engine's react source selects; any other number 0.
// Empty while no audio engine lives. Lock-free: single atomic values.
std::optional<float> audioBandLevel(int band);

// Installed by the audio engine while it lives (null: none).
using AudioBandReader = float (*)(int band);
void setAudioBandReader(AudioBandReader reader);

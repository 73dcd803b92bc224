#pragma once

#include <QtGlobal>

#include <vector>

// Whisper's front end: 16 kHz mono samples of one 30 s window as a 128-band log-mel
// spectrogram of 3000 frames (10 ms each), band-major. Samples beyond 30 s are ignored, missing
// ones are silence.
constexpr int melBands = 128;
constexpr int melFrames = 3000;
constexpr int windowSamples = 480'000;
std::vector<float> computeLogMel(const float *samples, qsizetype count);

// The 128 x 201 filter bank over the power bins (40 Hz apart) of a 400-point transform,
// band-major; built once per process.
const std::vector<float> &melFilterBank();

// The power |X_k|^2 of bins 0..200 of a 400-point DFT of the values.
void powerSpectrum400(const double *values, double *power);

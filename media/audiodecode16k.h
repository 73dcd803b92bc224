#pragma once

#include <QString>

#include <atomic>
#include <vector>

// The best audio stream of a media file as 16000 Hz mono 32-bit float samples, for analysis
// (waveforms). False with a reason when the file cannot be opened or read, has no audio or no
// decoder, resampling fails or the sound is longer than 2 hours. The cancel flag, which another
// thread may set, is polled while decoding; a cancelled run answers false with "cancelled".
bool decodeAudio16kMono(const QString &path, std::vector<float> &samples, QString &error,
                        const std::atomic<bool> *cancel = nullptr);

#pragma once

#include <QString>

#include <atomic>
#include <vector>

// The best audio stream of a media file as 16000 Hz mono 32-bit float samples placed on the time
// line by their timestamps (gaps are silence), for analysis (waveforms, lyrics). A trailing
// reload tag ("#g" and digits) is not part of the file name. False with a reason naming the file
// when it cannot be opened or read, has no audio or no decoder, resampling fails or the sound is
// longer than 2 hours. The cancel flag, which another thread may set, is polled while decoding; a
// cancelled run answers false with "cancelled".
bool decodeAudio16kMono(const QString &path, std::vector<float> &samples, QString &error,
                        const std::atomic<bool> *cancel = nullptr);

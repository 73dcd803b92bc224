#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// A RIFF/WAVE file that is already 16 kHz mono 16-bit PCM as float samples (value / 32768),
// without resampling: the reference audio of the lyrics self-tests. False with "cannot open %1",
// "not a WAV file", "WAV has no data chunk" or "need 16 kHz mono 16-bit WAV (got %1 Hz, %2 ch,
// %3 bit)"; the samples are left as they were on failure and the error is written only when a
// place for it is given.
bool readWav16kMono(const QString &path, std::vector<float> &samples, QString *error = nullptr);

// The same reader over the bytes of a whole file.
bool parseWav16kMono(const QByteArray &bytes, std::vector<float> &samples,
                     QString *error = nullptr);

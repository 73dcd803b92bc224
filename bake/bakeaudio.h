#pragma once

#include <QString>
#include <QVariantList>
#include <QtGlobal>

#include <atomic>
#include <vector>

// Mixes the clips of a bake into one 48 kHz stereo 16-bit WAV exactly as long as the bake's
// frames (round(fps x seconds) frames, at least 1). Each job map carries "src", "start", "len",
// "sourceIn" (seconds) and "env" (a gain per video frame). A clip that cannot be read fails the
// whole mix; a failed or cancelled mix leaves no file at wavPath. cancel may be null.
bool mixBakeAudio(const QVariantList &audioJobs, double seconds, double fps, const QString &wavPath,
                  QString *error, const std::atomic<bool> *cancel);

// Writes interleaved stereo samples as a 16-bit PCM WAV (clamped to [-1, 1], scaled by 32767)
// through a temporary sibling that takes the path's place once complete.
bool writeWav16(const QString &path, const std::vector<float> &samples, int rate, QString *error);

// Where sample i of a decoded chunk that starts at frameTime (seconds into the file) lands in
// the mix: round(rate x start) + round(rate x frameTime) + i - round(rate x sourceIn), each
// product rounded to the nearest integer, halves away from zero.
qint64 mixTargetSample(double start, double sourceIn, double frameTime, qint64 i, int rate);

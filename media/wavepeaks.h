#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <atomic>
#include <memory>

// One waveform: the peak level of every 5 ms slice of a file's sound (200 a second), shared
// between the cache and the drawing code and never changed once published.
struct ZmWavePeaks {
    QByteArray peaks; // 0 silence .. 255 full scale, one byte per slice
    double seconds = 0;
    bool hasSound = true;
};
using WavePeaksPtr = std::shared_ptr<const ZmWavePeaks>;

inline constexpr int wavePeaksPerSecond = 200;
inline constexpr quint32 wavePeaksMaxBytes = 200000000;
inline constexpr int wavePeaksHeaderBytes = 28;

// The ".peaks" file: "ZMWV", version 1, 200 peaks a second, hasSound, seconds, n and n peak
// bytes, little-endian.
QByteArray encodePeaksFile(const ZmWavePeaks &peaks);
// Null for a file that is short, of another kind, version or rate, or declares too much data.
WavePeaksPtr decodePeaksFile(const QByteArray &bytes);
// Reads only as much of the file as its header declares; null when absent or damaged.
WavePeaksPtr loadPeaksFile(const QString &path);
// Writes through a temporary sibling that takes the file's place once complete.
bool savePeaksFile(const QString &path, const ZmWavePeaks &peaks);

// Decodes the sound of a file (reload tag removed) into peaks. A file without decodable sound
// gives a waveform with hasSound false; null only when the cancel flag stopped the decoding.
WavePeaksPtr computePeaks(const QString &path, const std::atomic<bool> *cancel);
// computePeaks without a cancel flag, null unless the file has sound.
WavePeaksPtr computePeaksIfSound(const QString &path);

// Draws the peaks of [start, start + span) seconds into a transparent w x h picture in the
// colour 0xRRGGBB; a null picture when there is nothing to draw.
QImage drawWavePeaks(const ZmWavePeaks &peaks, double start, double span, int width, int height,
                     quint32 rgb);

#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <memory>

// What the video decoder uses of folders this library does not link (services, engine). The
// program installs them once at start, before the first decoder opens; until then a decoder
// sees no pending replacements, takes no share lock, counts only decodeStatsCounter and keeps
// its diagnostic lines off.
struct DecoderServices {
    // The file that replaces a path while a replacement is pending (resolvePendingMedia).
    QByteArray (*resolvePendingMedia)(const QByteArray &utf8Path) = nullptr;
    // Holds the playing file against replacement until the returned holder is dropped; null
    // when the lock could not be taken (openWithShareLock).
    std::function<std::shared_ptr<void>(const QByteArray &utf8Path)> holdShareLock;
    // The statistics' count of decoded frames (decodedVideoFrames).
    std::atomic<quint64> *decodedFrames = nullptr;
    // The engine's verbose diagnostics switch (diagLog).
    const std::atomic<bool> *diagLog = nullptr;
};

void setDecoderServices(const DecoderServices &services);
DecoderServices decoderServices();
// The diagnostics switch, false while none is installed.
bool decoderDiagLog();

// Frames stored by all decoders of the process.
extern std::atomic<quint64> decodeStatsCounter;
// Raises decodeStatsCounter and the installed statistics counter.
void countDecodedFrame();

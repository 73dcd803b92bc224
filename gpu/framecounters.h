#pragma once

#include <QString>
#include <QtGlobal>

#include <atomic>

// Process-wide frame counters that the statistics service reads once a second. Each is only
// ever increased, by whichever thread notices the event; readers take one atomic load.

// Frames the compositor's render loop fell behind its frame clock (screens repeated a frame).
extern std::atomic<quint64> engineLateFrames;
// Frame slots the output present loops jumped over between two presented frames.
extern std::atomic<quint64> outputSkippedFrames;
// Times a file layer's source fell behind; setLastLateSource names the file.
extern std::atomic<quint64> lateFileCount;
// Times a shared-texture writer had to wait for a late reader and so kept a whole frame, as
// noted outside the shared-texture registry; the registry counts its own waits
// (CompShare::heldFrames) and savedFramesTotal adds both.
extern std::atomic<quint64> savedFrameCount;
quint64 savedFramesTotal();
// Frames delivered by all video decoders into their frame queues.
extern std::atomic<quint64> decodedVideoFrames;
// Frames received from all Spout and NDI inputs.
extern std::atomic<quint64> liveInputFrames;

// The last layer source that fell behind: its file name and gap. Both are stored and read
// together under one lock; the name is empty before the first late frame.
void setLastLateSource(const QString &name, int gapMs);
QString lastLateSource(int *outGapMs = nullptr);

// Live inputs open in the source pool. The pool registers the function that counts its "live|"
// entries under its own lock; until then the count is 0.
using LiveSourceCounter = int (*)();
void setOpenLiveSourceCounter(LiveSourceCounter counter);
int openLiveSourceCount();

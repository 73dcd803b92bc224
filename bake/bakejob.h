#pragma once

#include "engine/bakeframe.h"

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QVariantList>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <vector>

// One output file of a split bake: the cropW x cropH rectangle of the frame at x, y, padded at
// the right and bottom to the piece's w x h.
struct BakePiece {
    QString path;
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    int cropW = 0;
    int cropH = 0;
};

// The state of one offline render, shared by the interface thread (which queues frames and
// polls) and the bake thread (which renders them).
struct BakeJob {
    int w = 1920;
    int h = 1080;
    double fps = 25.0;
    int totalFrames = 0;
    QString outPath;     // the file; for a split bake the folder
    QString hapFmt;      // "hap", "hap_q", "hap_alpha" or "h264"
    QString encoderPath; // the encoder program
    QVariantList audioJobs;
    double lenSec = 0.0;
    int prevMaxW = 1920;
    int prevKbps = 6000;
    std::vector<BakePiece> pieces;
    QString wavPath;
    QString draftPath;
    int draftW = 0;
    int draftH = 0;

    QMutex queueMutex;
    std::deque<BakeFrame> queue; // guarded by queueMutex
    std::atomic<int> framesPushed{0};

    // Verification mode: no encoder, no sound; digests and chosen frames kept in memory.
    bool verifyOnly = false;
    QString dumpDir;
    std::vector<quint64> frameHashes;
    std::set<int> captureFrames;
    std::map<int, QByteArray> capturedFrames; // tightly packed RGBA rows

    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
    std::atomic<bool> ok{false};
    std::atomic<int> stage{0}; // 0 preparing and mixing the sound, 1 rendering
    std::atomic<int> framesDone{0};

    // Records the text unless an error is already recorded: the first error wins.
    void setError(const QString &text);
    QString errorText() const;

private:
    mutable QMutex m_errorMutex;
    QString m_error;
};

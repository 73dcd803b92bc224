#pragma once

#include "platform/gfx/gfxtypes.h"

#include <QMutex>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

// The copy bridge of one shared-texture slot: how a frame reaches a consumer whose device sits
// on another card and so cannot open the slot's ring textures. On the producer's thread every
// publish copies the new frame into one of three staging textures and reads back the oldest copy
// that has already finished into a CPU frame buffer; a consumer uploads that buffer into a
// dynamic texture of its own device. Nothing waits for the GPU: maps of staging copies that are
// still running are skipped, and uploads discard the previous contents.
//
// The staging ring belongs to the registry entry and is guarded by its mutex; the CPU frame has
// a mutex of its own (taken after the entry's), held only while buffer references are taken or
// swapped, never during a copy. The reader's upload texture is a default-usage texture written
// straight from the CPU frame (one copy, no fresh buffer per frame).
class CopyBridge
{
public:
    static constexpr int stagingCount = 3;

    // A reference to the current CPU frame: packed RGBA8 rows, top row first.
    struct CpuFrame {
        std::shared_ptr<const std::vector<uchar>> pixels;
        int width = 0;
        int height = 0;
        quint64 sequence = 0;
        // The slot's fence value of the frame the buffer holds.
        quint64 frameValue = 0;
    };

    CopyBridge() = default;
    CopyBridge(const CopyBridge &) = delete;
    CopyBridge &operator=(const CopyBridge &) = delete;

    // The bridge step after a publish, on the producer's thread: reads back the oldest finished
    // staging copy into a new CPU frame, then queues a copy of `ringTexture` (the frame just
    // published with `fenceValue`) into a free staging texture, else the oldest one.
    void copyForCpuReaders(GfxDevice *device, GfxContext *context, const GfxTexturePtr &ringTexture,
                           quint64 fenceValue);

    // Drops the staging textures and the CPU buffers; the frame size becomes 0 x 0 and the
    // sequence keeps counting.
    void releaseProducer();

    CpuFrame currentFrame() const;
    quint64 sequence() const { return m_sequence.load(); }

    // Writes `frame` into `upload` (a texture of the frame's size) on `context`, the consumer's.
    static bool upload(GfxContext *context, const GfxTexturePtr &upload, const CpuFrame &frame);

    // The pending values of the staging ring (0 = free), for tests of its rotation.
    std::array<quint64, stagingCount> pendingValues() const { return m_pending; }
    bool hasStaging() const { return m_staging[0] != nullptr; }

private:
    void readBackOldestFinished(GfxContext *context);

    std::array<GfxTexturePtr, stagingCount> m_staging;
    std::array<quint64, stagingCount> m_pending{};

    mutable QMutex m_cpuMutex;
    std::shared_ptr<std::vector<uchar>> m_current;
    std::shared_ptr<std::vector<uchar>> m_spare;
    int m_cpuWidth = 0;
    int m_cpuHeight = 0;
    quint64 m_cpuFrameValue = 0;
    std::atomic<quint64> m_sequence{0};
};

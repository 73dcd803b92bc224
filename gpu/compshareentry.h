#pragma once

#include "gpu/compsharetypes.h"
#include "gpu/copybridge.h"
#include "platform/gfx/gfxtypes.h"

#include <QMutex>

#include <array>
#include <atomic>
#include <memory>
#include <unordered_map>

// The registry's record of one slot (CompShare). Everything here is guarded by `mutex` except
// the atomics and the bridge's CPU frame, which has its own lock. GL names are shared in a
// share group, so the "handle" of a ring texture or fence is the object itself.

struct CompShareRingSlot {
    GfxTexturePtr texture;
    quint64 publishedValue = 0; // 0: nothing published here
    CompShareMeta meta;
};

// What one consumer device keeps per slot. It holds only objects of the consumer's device,
// plus the copy fence opened on the producer's device; never a device itself.
struct CompShareConsumer {
    struct Opened {
        GfxTexturePtr texture;
        GfxTextureViewPtr view;
    };

    std::unordered_map<qint32, Opened, CompShareIndexHash> opened;
    GfxFencePtr producerFence;
    quint32 generationSeen = 0;
    quint64 luid = 0;
    bool luidKnown = false;

    GfxTexturePtr ownCopy;
    GfxTextureViewPtr ownView;
    int ownWidth = 0;
    int ownHeight = 0;
    int ownX = 0;
    int ownY = 0;
    quint64 stamp = 0;

    GfxFencePtr copyFence;
    quint64 copyValue = 0;
    GfxFencePtr copyFenceOnProducer;
    quint64 copyFenceProducerId = 0;
    std::array<quint64, 4> readValues{};
    qint64 lastReadMs = 0;
    bool warned = false;

    GfxTexturePtr upload;
    GfxTextureViewPtr uploadView;
    int uploadWidth = 0;
    int uploadHeight = 0;
    quint64 uploadedSequence = 0;
};

struct CompShareRequest {
    CompShareRegion region;
    bool fullFrame = true;
    qint64 timeMs = 0;
};

struct CompShareEntry {
    static constexpr int ringSize = 4;

    QMutex mutex;

    // Producer group. The device is known by identity only; its context is used only inside the
    // producer's own beginWrite and publish, on its thread.
    quint64 producerId = 0;
    std::weak_ptr<GfxDevice> producer;
    quint64 producerLuid = 0;
    int width = 0;
    int height = 0;
    quint32 generation = 0;

    std::array<CompShareRingSlot, ringSize> ring;
    int writeIndex = 0;
    std::atomic<int> latestIndex{-1};
    GfxFencePtr fence;
    quint64 fenceValue = 0;
    std::atomic<quint64> publishCount{0};
    std::atomic<qint64> lastPublishMs{0};
    CompShareMeta pendingMeta;

    std::unordered_map<quint64, CompShareConsumer, CompShareKeyHash> consumers;
    std::unordered_map<quint64, CompShareRequest, CompShareKeyHash> requests;

    // Copy bridge: the last read by a consumer on another card, and the staging ring and CPU
    // frame of the producer side.
    qint64 cpuWantedMs = 0;
    CopyBridge bridge;
};

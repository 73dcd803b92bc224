#pragma once

#include "gpu/compsharetypes.h"
#include "platform/gfx/gfxtypes.h"

#include <QByteArray>
#include <QList>
#include <QMutex>

#include <atomic>
#include <memory>
#include <unordered_map>

struct CompShareConsumer;
struct CompShareEntry;

// The process-wide registry of named shared-texture slots. A producer renders each frame into a
// ring of four shared textures (beginWrite) and publishes it with a value of the slot's shared
// fence (publish); any number of consumers on other devices of the same card read the latest
// frame (openShared): their queue waits for that fence value, copies the frame (or the part they
// need) into a texture of their own device and signals a copy fence of their own. Before the
// producer renders into a ring texture again, its queue waits for the copy fence of every
// consumer that read within the last 1000 ms whose copy is not complete yet (the overwrite
// guard; each such wait counts in heldFrames()). Consumers on another card get the frame through
// the copy bridge (CopyBridge). No call waits for the GPU on the CPU.
//
// Every call that names a slot creates it when unknown, except remove and removeIfProducer.
// Devices are never held: the registry keeps their resources only, so a device may be destroyed
// by its owner at any time (release it from the registry first to free its resources at once).
class CompShare
{
public:
    // Created on first use, never destroyed.
    static CompShare &instance();

    // Producer side. The ring texture to render the next frame into, on `device`; null for a
    // missing device or context, a size below 1 or above the device's limit, or when the ring
    // cannot be made. A new device or size rebuilds the ring (consumers reopen by themselves).
    // The result is a counted reference either way; `addRef` is kept for callers that say
    // whether they hold on to it beyond the next publish.
    GfxTexturePtr beginWrite(const QByteArray &name, const GfxDevicePtr &device,
                             GfxContext *context, int width, int height, bool addRef = false);
    // Metadata for the next publish of the slot only.
    void setPendingMeta(const QByteArray &name, const CompShareMeta &meta);
    // Makes the frame written since beginWrite the latest one. With a device given, only when it
    // is the slot's producer; null: whoever produces the slot. Call on the producer's thread.
    void publish(const QByteArray &name, const GfxDevicePtr &device = {});

    // Consumer side: a view on `device` of the latest (or, with `previousFrame`, the one before)
    // published frame, with its size; null when nothing can be given. `region`, when given, is
    // the part of the frame this consumer needs (with the frame size it refers to) and receives
    // the part the result holds.
    GfxTextureViewPtr openShared(const QByteArray &name, const GfxDevicePtr &device,
                                 GfxContext *context, int *outWidth, int *outHeight,
                                 bool previousFrame = false, CompShareRegion *region = nullptr);

    quint64 publishCount(const QByteArray &name);
    // Milliseconds since the last publish; -1 when never published.
    qint64 msSincePublish(const QByteArray &name);
    void publishedSize(const QByteArray &name, int *outWidth, int *outHeight);
    void allocatedSize(const QByteArray &name, int *outWidth, int *outHeight);
    qint64 consumerCopyBytes(const QByteArray &name);
    bool cpuCopyWanted(const QByteArray &name);
    // The region requests of the last maxAgeMs for a frame of frameWidth x frameHeight; requests
    // older than 30 s are forgotten.
    void takeRequests(const QByteArray &name, int frameWidth, int frameHeight, qint64 maxAgeMs,
                      QList<CompShareRegion> *outRegions, bool *outFullFrame);

    // Life cycle.
    void remove(const QByteArray &name);
    void removeIfProducer(const QByteArray &name, const GfxDevicePtr &device);
    void releaseConsumer(const GfxDevicePtr &device);
    void releaseProducer(const GfxDevicePtr &device);

    // Slot generation (raised each time its producer resources are released); for tests.
    quint32 generation(const QByteArray &name);
    // The staging ring of a slot's copy bridge (0 = free); for tests.
    QList<quint64> bridgeStagingValues(const QByteArray &name);
    // How many CPU frames the slot's copy bridge has read back so far; for tests and benchmarks.
    quint64 cpuFrameSequence(const QByteArray &name);

    // Times a producer's queue had to wait for a consumer's copy (the guard kept a frame whole).
    static quint64 heldFrames();

    // The adapter LUID behind a device; 0 when unknown.
    static quint64 adapterLuidOf(const GfxDevice *device);
    // Steady-clock milliseconds, the clock of every time here.
    static qint64 nowMs();
    // Tests: replaces the clock (null: the steady clock again).
    static void setClockForTest(qint64 (*clock)());
    // Self-tests: called on the consumer's thread inside openShared after its copy was queued and
    // before the copy fence is signalled, so a test can hold the consumer's queue back there.
    static void setCopyHookForTest(void (*hook)(GfxDevice *consumer));

    CompShare(const CompShare &) = delete;
    CompShare &operator=(const CompShare &) = delete;

private:
    CompShare() = default;
    ~CompShare() = default;

    using EntryPtr = std::shared_ptr<CompShareEntry>;
    EntryPtr entry(const QByteArray &name);
    EntryPtr find(const QByteArray &name);
    void removeWhere(const QByteArray &name, const GfxDevice *onlyProducer, bool anyProducer);

    static void releaseProducerResources(CompShareEntry &e);
    static void releaseConsumerRecord(CompShareConsumer &c);
    static void copyForCpuReaders(CompShareEntry &e, int ringIndex, GfxDevice *device,
                                  GfxContext *context);
    GfxTextureViewPtr bridgeRead(const QByteArray &name, CompShareEntry &e, CompShareConsumer &c,
                                 GfxDevice *device, GfxContext *context, int *outWidth,
                                 int *outHeight, CompShareRegion *region,
                                 QMutexLocker<QMutex> &lock);

    QMutex m_mutex;
    std::unordered_map<QByteArray, EntryPtr, CompShareNameHash> m_entries;
};

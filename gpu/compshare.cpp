#include "gpu/compshare.h"

#include "gpu/compshareentry.h"
#include "gpu/zmvramtracker.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxfence.h"
#include "platform/gfx/gfxtexture.h"
#include "platform/gfx/gfxtextureview.h"

#include <QtDebug>

#include <algorithm>
#include <chrono>

namespace
{

// Every texture of the registry (and of its copy bridge) is booked under "compshare".
constexpr const char *ledgerSource = "compshare.cpp";

constexpr qint64 guardWindowMs = 1000;
constexpr qint64 bridgeWindowMs = 1000;
constexpr qint64 requestLifeMs = 30000;

std::atomic<quint64> heldFrameCount{0};
std::atomic<qint64 (*)()> testClock{nullptr};
std::atomic<void (*)(GfxDevice *)> copyHook{nullptr};

struct Rect {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
    bool isEmpty() const { return x1 <= x0 || y1 <= y0; }
    qint64 area() const { return isEmpty() ? 0 : qint64(x1 - x0) * (y1 - y0); }
};

Rect clampRegion(const CompShareRegion &r, int w, int h)
{
    return Rect{std::clamp(r.x0, 0, w), std::clamp(r.y0, 0, h), std::clamp(r.x1, 0, w),
                std::clamp(r.y1, 0, h)};
}

void writeRegion(CompShareRegion *region, int x, int y, int w, int h)
{
    if (!region)
        return;
    region->x0 = x;
    region->y0 = y;
    region->x1 = x + w;
    region->y1 = y + h;
}

GfxTextureDesc rgba8(int width, int height)
{
    GfxTextureDesc d;
    d.width = width;
    d.height = height;
    d.format = GfxFormat::RGBA8Unorm;
    return d;
}

bool usableDevice(const GfxDevicePtr &device, GfxContext *context)
{
    return device && context && context == device->immediateContext() && !device->isLost();
}

// One consumer's read of a ring slot, as openShared works it out.
struct SlotRead {
    int ringIndex = 0;
    bool packed = false;     // the slot carries packed regions (metadata)
    int width = 0;           // the frame size: the content size of a packed frame, else the ring's
    int height = 0;
    bool regionFits = false; // a region was given for a frame of this size
    Rect clamped;            // that region, clamped to the frame
    int offsetX = 0;         // from frame to texture coordinates of the packed region found
    int offsetY = 0;
};

CompShareConsumer &consumerRecord(CompShareEntry &e, const GfxDevice &device)
{
    CompShareConsumer &c = e.consumers[device.id()];
    if (!c.luidKnown) {
        c.luid = CompShare::adapterLuidOf(&device);
        c.luidKnown = true;
    }
    return c;
}

// The latest frame, or the one before it when asked and still held.
int ringIndexToRead(const CompShareEntry &e, int latest, bool previousFrame)
{
    if (previousFrame && e.publishCount.load() >= 2) {
        const int before = (latest + CompShareEntry::ringSize - 1) % CompShareEntry::ringSize;
        if (e.ring[size_t(before)].texture && e.ring[size_t(before)].publishedValue != 0)
            return before;
    }
    return latest;
}

// The request tells the producer which part of the frame this consumer needs next.
CompShareRequest &recordRequest(CompShareEntry &e, quint64 deviceId, const CompShareRegion *region,
                                qint64 now)
{
    CompShareRequest &request = e.requests[deviceId];
    request.timeMs = now;
    request.fullFrame = !(region && region->frameWidth > 0 && region->frameHeight > 0);
    request.region = request.fullFrame ? CompShareRegion() : *region;
    return request;
}

// A packed frame serves a region only when one packed item holds all of it (the first wins).
bool findPackedRegion(const CompShareMeta &meta, SlotRead &read)
{
    const Rect &r = read.clamped;
    if (!read.regionFits || r.isEmpty())
        return false;
    for (const CompShareRegionItem &item : meta.regions) {
        if (item.x <= r.x0 && r.x1 <= item.x + item.w && item.y <= r.y0 &&
            r.y1 <= item.y + item.h) {
            read.offsetX = item.sx - item.x;
            read.offsetY = item.sy - item.y;
            return true;
        }
    }
    return false;
}

// Until the producer packs the region asked for, the consumer keeps its previous picture.
GfxTextureViewPtr previousPicture(const CompShareConsumer &c, const SlotRead &read, int *outWidth,
                                  int *outHeight, CompShareRegion *region)
{
    if (!c.ownView || c.stamp == 0 || c.ownWidth <= 0)
        return {};
    if (outWidth)
        *outWidth = read.width;
    if (outHeight)
        *outHeight = read.height;
    writeRegion(region, c.ownX, c.ownY, c.ownWidth, c.ownHeight);
    return c.ownView;
}

// A new ring (new generation) invalidates everything the consumer opened of the old one.
bool attachToProducer(CompShareConsumer &c, const CompShareEntry &e, GfxDevice &device)
{
    if (c.generationSeen != e.generation) {
        c.opened.clear();
        c.producerFence.reset();
        c.stamp = 0;
        c.generationSeen = e.generation;
    }
    return c.producerFence ||
           (gfxSucceeded(device.openSharedFence(e.fence, &c.producerFence)) && c.producerFence);
}

const CompShareConsumer::Opened *openRingSlot(const QByteArray &name, const CompShareEntry &e,
                                              CompShareConsumer &c, GfxDevice &device, int k)
{
    auto opened = c.opened.find(k);
    if (opened != c.opened.end())
        return &opened->second;
    CompShareConsumer::Opened o;
    if (gfxFailed(device.openSharedTexture(e.ring[size_t(k)].texture, &o.texture)) || !o.texture ||
        gfxFailed(device.createShaderResourceView(o.texture, &o.view)) || !o.view)
        return nullptr;
    opened = c.opened.emplace(k, std::move(o)).first;
    if (vramProbeEnabled())
        qInfo("[vram] open shared %s slot %d %dx%d on dev %p (%zu slots opened by this "
              "consumer)",
              name.constData(), k, e.width, e.height, static_cast<void *>(&device),
              c.opened.size());
    return &opened->second;
}

// The part of the frame the own copy gets: the region asked for when it is packed or clearly
// smaller than the frame, else the whole frame.
Rect cropFor(const SlotRead &read)
{
    const Rect &r = read.clamped;
    if (read.regionFits && !r.isEmpty() &&
        (read.packed ||
         double(r.area()) < 0.8 * double(read.width) * double(read.height)))
        return r;
    return Rect{0, 0, read.width, read.height};
}

// Makes the own copy the size of the crop; on failure the consumer has none.
void sizeOwnCopy(CompShareConsumer &c, GfxDevice &device, int width, int height)
{
    if (c.ownCopy && c.ownWidth == width && c.ownHeight == height)
        return;
    c.ownCopy.reset();
    c.ownView.reset();
    c.ownWidth = c.ownHeight = 0;
    c.stamp = 0;
    GfxTextureDesc desc = rgba8(width, height);
    desc.bindFlags = GfxBindShaderResource;
    if (gfxSucceeded(
            createTrackedTexture(ledgerSource, __LINE__, &device, &desc, nullptr, &c.ownCopy)) &&
        c.ownCopy && gfxSucceeded(device.createShaderResourceView(c.ownCopy, &c.ownView)) &&
        c.ownView) {
        c.ownWidth = width;
        c.ownHeight = height;
    } else {
        c.ownView.reset();
    }
}

enum class OwnCopy {
    Ready,       // the own copy holds the crop of the frame
    Unavailable, // this device cannot keep an own copy
    Failed,      // a queued copy or signal failed: the read gives nothing
};

// Copies the crop of frame `value` into the consumer's own texture (unless it holds it already)
// and signals the copy fence, whose value the producer's overwrite guard waits for.
OwnCopy refreshOwnCopy(CompShareConsumer &c, const CompShareEntry &e, const SlotRead &read,
                       const Rect &crop, const CompShareConsumer::Opened &ring, GfxDevice &device,
                       GfxContext &context, quint64 value)
{
    const int cropW = crop.x1 - crop.x0;
    const int cropH = crop.y1 - crop.y0;
    if (c.stamp == value && c.ownWidth == cropW && c.ownHeight == cropH && c.ownX == crop.x0 &&
        c.ownY == crop.y0 && c.ownView)
        return OwnCopy::Ready;
    sizeOwnCopy(c, device, cropW, cropH);
    if (!c.copyFence)
        device.createFence(0, GfxDevice::FenceSharing::Shared, &c.copyFence);
    if (!c.ownCopy || !c.ownView || !c.copyFence)
        return OwnCopy::Unavailable;

    GfxResult r = GfxOk;
    if (!read.packed && crop.x0 == 0 && crop.y0 == 0 && cropW == e.width && cropH == e.height) {
        r = context.copyResource(c.ownCopy, ring.texture);
    } else {
        const GfxBox box{crop.x0 + read.offsetX, crop.y0 + read.offsetY, 0,
                         crop.x1 + read.offsetX, crop.y1 + read.offsetY, 1};
        r = context.copySubresourceRegion(c.ownCopy, 0, 0, 0, ring.texture, 0, &box);
    }
    if (gfxFailed(r))
        return OwnCopy::Failed;
    c.ownX = crop.x0;
    c.ownY = crop.y0;
    if (void (*hook)(GfxDevice *) = copyHook.load())
        hook(&device);
    const quint64 copyValue = c.copyValue + 1;
    if (gfxFailed(context.signal(c.copyFence, copyValue)))
        return OwnCopy::Failed;
    c.copyValue = copyValue;
    c.readValues[size_t(read.ringIndex)] = copyValue;
    c.stamp = value;
    return OwnCopy::Ready;
}

} // namespace

CompShare &CompShare::instance()
{
    // Never destroyed: textures of the slots must not be released after EGL went away at exit.
    static CompShare *registry = new CompShare;
    return *registry;
}

quint64 CompShare::heldFrames()
{
    return heldFrameCount.load();
}

quint64 CompShare::adapterLuidOf(const GfxDevice *device)
{
    return device ? device->adapterLuid() : 0;
}

qint64 CompShare::nowMs()
{
    if (qint64(*clock)() = testClock.load())
        return clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void CompShare::setClockForTest(qint64 (*clock)())
{
    testClock.store(clock);
}

void CompShare::setCopyHookForTest(void (*hook)(GfxDevice *consumer))
{
    copyHook.store(hook);
}

CompShare::EntryPtr CompShare::entry(const QByteArray &name)
{
    QMutexLocker lock(&m_mutex);
    EntryPtr &e = m_entries[name];
    if (!e)
        e = std::make_shared<CompShareEntry>();
    return e;
}

CompShare::EntryPtr CompShare::find(const QByteArray &name)
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_entries.find(name);
    return it == m_entries.end() ? EntryPtr() : it->second;
}


GfxTexturePtr CompShare::beginWrite(const QByteArray &name, const GfxDevicePtr &device,
                                    GfxContext *context, int width, int height, bool addRef)
{
    Q_UNUSED(addRef); // shared pointers: the caller always holds its own reference
    if (!usableDevice(device, context) || width < 1 || height < 1)
        return {};
    const int maxSize = device->capabilities().maxTextureSize;
    if (maxSize > 0 && (width > maxSize || height > maxSize))
        return {};

    const EntryPtr e = entry(name);
    QMutexLocker lock(&e->mutex);
    const bool keep = e->producerId == device->id() && e->width == width && e->height == height &&
                      e->ring[0].texture && e->fence;
    if (!keep) {
        releaseProducerResources(*e);
        e->producerId = device->id();
        e->producer = device;
        e->width = width;
        e->height = height;
        e->producerLuid = adapterLuidOf(device.get());
        GfxTextureDesc desc = rgba8(width, height);
        desc.bindFlags = GfxBindShaderResource | GfxBindRenderTarget;
        desc.miscFlags = GfxMiscShared | GfxMiscSharedNtHandle;
        bool made = true;
        for (CompShareRingSlot &slot : e->ring) {
            if (gfxFailed(createTrackedTexture(ledgerSource, __LINE__, device.get(), &desc, nullptr,
                                               &slot.texture)) ||
                !slot.texture) {
                made = false;
                break;
            }
        }
        if (made)
            made =
                gfxSucceeded(device->createFence(0, GfxDevice::FenceSharing::Shared, &e->fence)) &&
                e->fence;
        if (!made) {
            releaseProducerResources(*e);
            return {};
        }
    }

    // The overwrite guard: the queue waits for copies of this ring slot that recent readers
    // queued and the GPU has not finished yet.
    const int k = e->writeIndex;
    const qint64 now = nowMs();
    for (auto &[deviceId, c] : e->consumers) {
        const quint64 readValue = c.readValues[size_t(k)];
        if (readValue == 0 || !c.copyFence || now - c.lastReadMs > guardWindowMs)
            continue;
        if (!c.copyFenceOnProducer || c.copyFenceProducerId != device->id()) {
            c.copyFenceOnProducer.reset();
            c.copyFenceProducerId = 0;
            if (gfxFailed(device->openSharedFence(c.copyFence, &c.copyFenceOnProducer)) ||
                !c.copyFenceOnProducer)
                continue;
            c.copyFenceProducerId = device->id();
        }
        if (c.copyFenceOnProducer->completedValue() < readValue &&
            gfxSucceeded(context->wait(c.copyFenceOnProducer, readValue)))
            heldFrameCount.fetch_add(1);
    }
    return e->ring[size_t(k)].texture;
}

void CompShare::setPendingMeta(const QByteArray &name, const CompShareMeta &meta)
{
    const EntryPtr e = entry(name);
    QMutexLocker lock(&e->mutex);
    e->pendingMeta = meta;
}

void CompShare::publish(const QByteArray &name, const GfxDevicePtr &device)
{
    const EntryPtr e = entry(name);
    QMutexLocker lock(&e->mutex);
    const GfxDevicePtr producer = e->producer.lock();
    if (!producer || !e->fence || (device && device->id() != e->producerId))
        return;
    if (!producer->isOwnedByCurrentThread())
        return; // the producer's queue is used on its own thread only
    GfxContext *context = producer->immediateContext();
    const int k = e->writeIndex;
    const quint64 value = e->fenceValue + 1;
    // signal() flushes, so the frame and its fence reach the GPU now.
    if (gfxFailed(context->signal(e->fence, value)))
        return;
    e->fenceValue = value;
    CompShareRingSlot &slot = e->ring[size_t(k)];
    slot.publishedValue = value;
    slot.meta = std::move(e->pendingMeta);
    e->pendingMeta = CompShareMeta();
    e->latestIndex.store(k);
    e->publishCount.fetch_add(1);
    const qint64 now = nowMs();
    e->lastPublishMs.store(now);
    if (e->cpuWantedMs != 0 && now - e->cpuWantedMs < bridgeWindowMs)
        copyForCpuReaders(*e, k, producer.get(), context);
    e->writeIndex = (k + 1) % CompShareEntry::ringSize;
}

void CompShare::copyForCpuReaders(CompShareEntry &e, int ringIndex, GfxDevice *device,
                                  GfxContext *context)
{
    if (e.width < 1 || e.height < 1)
        return;
    e.bridge.copyForCpuReaders(device, context, e.ring[size_t(ringIndex)].texture, e.fenceValue);
}


GfxTextureViewPtr CompShare::openShared(const QByteArray &name, const GfxDevicePtr &device,
                                        GfxContext *context, int *outWidth, int *outHeight,
                                        bool previousFrame, CompShareRegion *region)
{
    if (!usableDevice(device, context))
        return {};
    const EntryPtr e = entry(name);
    if (e->latestIndex.load() < 0)
        return {};
    QMutexLocker lock(&e->mutex);
    const int latest = e->latestIndex.load();
    if (latest < 0)
        return {};

    CompShareConsumer &c = consumerRecord(*e, *device);
    if (c.luid != 0 && e->producerLuid != 0 && c.luid != e->producerLuid)
        return bridgeRead(name, *e, c, device.get(), context, outWidth, outHeight, region, lock);

    SlotRead read;
    read.ringIndex = ringIndexToRead(*e, latest, previousFrame);
    const CompShareRingSlot &slot = e->ring[size_t(read.ringIndex)];
    if (!slot.texture || !e->fence)
        return {};
    read.packed = slot.meta.isPacked();
    read.width = read.packed ? slot.meta.contentWidth : e->width;
    read.height = read.packed ? slot.meta.contentHeight : e->height;
    const qint64 now = nowMs();
    CompShareRequest &request = recordRequest(*e, device->id(), region, now);
    read.regionFits = region && region->frameWidth == read.width &&
                      region->frameHeight == read.height;
    read.clamped = read.regionFits ? clampRegion(*region, read.width, read.height) : Rect();
    if (read.packed && !findPackedRegion(slot.meta, read))
        return previousPicture(c, read, outWidth, outHeight, region);

    if (!attachToProducer(c, *e, *device))
        return {};
    const CompShareConsumer::Opened *opened = openRingSlot(name, *e, c, *device, read.ringIndex);
    if (!opened)
        return {};
    const quint64 value = slot.publishedValue;
    if (gfxFailed(context->wait(c.producerFence, value)))
        return {};

    const OwnCopy copy =
        refreshOwnCopy(c, *e, read, cropFor(read), *opened, *device, *context, value);
    if (copy == OwnCopy::Failed)
        return {};
    GfxTextureViewPtr result;
    if (copy == OwnCopy::Ready) {
        result = c.ownView;
        writeRegion(region, c.ownX, c.ownY, c.ownWidth, c.ownHeight);
    } else {
        if (!c.warned) {
            c.warned = true;
            qWarning("[compshare] %s: own copy unavailable on this device - reading the shared "
                     "slot directly (no overwrite guard)",
                     name.constData());
        }
        result = opened->view;
        writeRegion(region, 0, 0, read.width, read.height);
    }
    c.lastReadMs = now;
    if (read.packed && result == opened->view) {
        request.fullFrame = true;
        request.region = CompShareRegion();
        return {};
    }
    if (outWidth)
        *outWidth = read.width;
    if (outHeight)
        *outHeight = read.height;
    return result;
}

GfxTextureViewPtr CompShare::bridgeRead(const QByteArray &name, CompShareEntry &e,
                                        CompShareConsumer &c, GfxDevice *device,
                                        GfxContext *context, int *outWidth, int *outHeight,
                                        CompShareRegion *region, QMutexLocker<QMutex> &lock)
{
    Q_UNUSED(name);
    const qint64 now = nowMs();
    e.cpuWantedMs = now;
    recordRequest(e, device->id(), nullptr, now);

    const int latest = e.latestIndex.load();
    if (latest < 0 || e.ring[size_t(latest)].meta.isPacked())
        return {};

    const CopyBridge::CpuFrame frame = e.bridge.currentFrame();
    if (!frame.pixels || frame.width < 1 || frame.height < 1)
        return {};
    if (!c.upload || c.uploadWidth != frame.width || c.uploadHeight != frame.height) {
        c.upload.reset();
        c.uploadView.reset();
        c.uploadWidth = c.uploadHeight = 0;
        c.uploadedSequence = 0;
        GfxTextureDesc desc = rgba8(frame.width, frame.height);
        desc.bindFlags = GfxBindShaderResource;
        if (gfxFailed(
                createTrackedTexture(ledgerSource, __LINE__, device, &desc, nullptr, &c.upload)) ||
            !c.upload) {
            c.upload.reset();
            return {};
        }
        if (gfxFailed(device->createShaderResourceView(c.upload, &c.uploadView)) || !c.uploadView) {
            c.upload.reset();
            c.uploadView.reset();
            return {};
        }
        c.uploadWidth = frame.width;
        c.uploadHeight = frame.height;
    }
    const GfxTextureViewPtr result = c.uploadView;
    if (outWidth)
        *outWidth = frame.width;
    if (outHeight)
        *outHeight = frame.height;
    writeRegion(region, 0, 0, frame.width, frame.height);

    if (c.uploadedSequence != frame.sequence) {
        c.uploadedSequence = frame.sequence;
        const GfxTexturePtr upload = c.upload;
        const quint64 deviceId = device->id();
        // The CPU copy runs without the entry's lock, so the producer is not held up by it.
        lock.unlock();
        if (!CopyBridge::upload(context, upload, frame)) {
            lock.relock();
            const auto again = e.consumers.find(deviceId);
            if (again != e.consumers.end() && again->second.uploadedSequence == frame.sequence)
                again->second.uploadedSequence = 0;
        }
    }
    return result;
}


quint64 CompShare::publishCount(const QByteArray &name)
{
    return entry(name)->publishCount.load();
}

qint64 CompShare::msSincePublish(const QByteArray &name)
{
    const qint64 last = entry(name)->lastPublishMs.load();
    return last == 0 ? -1 : std::max<qint64>(0, nowMs() - last);
}

void CompShare::publishedSize(const QByteArray &name, int *outWidth, int *outHeight)
{
    const EntryPtr e = entry(name);
    QMutexLocker lock(&e->mutex);
    const bool hasRing = e->ring[0].texture != nullptr;
    int w = hasRing ? e->width : 0;
    int h = hasRing ? e->height : 0;
    const int latest = e->latestIndex.load();
    if (latest >= 0 && e->ring[size_t(latest)].meta.isPacked()) {
        w = e->ring[size_t(latest)].meta.contentWidth;
        h = e->ring[size_t(latest)].meta.contentHeight;
    }
    if (outWidth)
        *outWidth = w;
    if (outHeight)
        *outHeight = h;
}

void CompShare::allocatedSize(const QByteArray &name, int *outWidth, int *outHeight)
{
    const EntryPtr e = entry(name);
    QMutexLocker lock(&e->mutex);
    const bool hasRing = e->ring[0].texture != nullptr;
    if (outWidth)
        *outWidth = hasRing ? e->width : 0;
    if (outHeight)
        *outHeight = hasRing ? e->height : 0;
}

qint64 CompShare::consumerCopyBytes(const QByteArray &name)
{
    const EntryPtr e = entry(name);
    QMutexLocker lock(&e->mutex);
    qint64 bytes = 0;
    for (const auto &[deviceId, c] : e->consumers) {
        if (c.ownCopy)
            bytes += qint64(c.ownWidth) * c.ownHeight * 4;
    }
    return bytes;
}

bool CompShare::cpuCopyWanted(const QByteArray &name)
{
    const EntryPtr e = entry(name);
    QMutexLocker lock(&e->mutex);
    return e->cpuWantedMs != 0 && nowMs() - e->cpuWantedMs < bridgeWindowMs;
}

void CompShare::takeRequests(const QByteArray &name, int frameWidth, int frameHeight,
                             qint64 maxAgeMs, QList<CompShareRegion> *outRegions,
                             bool *outFullFrame)
{
    if (outRegions)
        outRegions->clear();
    if (outFullFrame)
        *outFullFrame = false;
    const EntryPtr e = entry(name);
    QMutexLocker lock(&e->mutex);
    const qint64 now = nowMs();
    for (auto it = e->requests.begin(); it != e->requests.end();) {
        const qint64 age = now - it->second.timeMs;
        if (age > requestLifeMs) {
            it = e->requests.erase(it);
            continue;
        }
        if (age <= maxAgeMs) {
            const CompShareRequest &r = it->second;
            if (r.fullFrame) {
                if (outFullFrame)
                    *outFullFrame = true;
            } else if (r.region.frameWidth == frameWidth && r.region.frameHeight == frameHeight &&
                       outRegions) {
                outRegions->append(r.region);
            }
        }
        ++it;
    }
}

quint32 CompShare::generation(const QByteArray &name)
{
    const EntryPtr e = entry(name);
    QMutexLocker lock(&e->mutex);
    return e->generation;
}

QList<quint64> CompShare::bridgeStagingValues(const QByteArray &name)
{
    const EntryPtr e = entry(name);
    QMutexLocker lock(&e->mutex);
    QList<quint64> values;
    if (e->bridge.hasStaging()) {
        for (quint64 v : e->bridge.pendingValues())
            values.append(v);
    }
    return values;
}

quint64 CompShare::cpuFrameSequence(const QByteArray &name)
{
    return entry(name)->bridge.sequence();
}


void CompShare::releaseProducerResources(CompShareEntry &e)
{
    for (CompShareRingSlot &slot : e.ring) {
        slot.texture.reset();
        slot.publishedValue = 0;
        slot.meta = CompShareMeta();
    }
    e.pendingMeta = CompShareMeta();
    e.bridge.releaseProducer();
    e.fence.reset();
    e.producer.reset();
    e.producerId = 0;
    e.producerLuid = 0;
    e.latestIndex.exchange(-1);
    ++e.generation;
    e.writeIndex = 0;
    e.fenceValue = 0;
}

void CompShare::releaseConsumerRecord(CompShareConsumer &c)
{
    c = CompShareConsumer();
}

void CompShare::removeWhere(const QByteArray &name, const GfxDevice *onlyProducer, bool anyProducer)
{
    QMutexLocker registryLock(&m_mutex);
    const auto it = m_entries.find(name);
    if (it == m_entries.end())
        return;
    const EntryPtr e = it->second;
    {
        QMutexLocker lock(&e->mutex);
        if (!anyProducer && e->producerId != 0 &&
            (!onlyProducer || e->producerId != onlyProducer->id()))
            return;
        releaseProducerResources(*e);
        for (auto &[deviceId, c] : e->consumers)
            releaseConsumerRecord(c);
        e->consumers.clear();
        e->requests.clear();
    }
    m_entries.erase(it);
}

void CompShare::remove(const QByteArray &name)
{
    removeWhere(name, nullptr, true);
}

void CompShare::removeIfProducer(const QByteArray &name, const GfxDevicePtr &device)
{
    removeWhere(name, device.get(), false);
}

void CompShare::releaseConsumer(const GfxDevicePtr &device)
{
    if (!device)
        return;
    QMutexLocker registryLock(&m_mutex);
    for (auto &[name, e] : m_entries) {
        QMutexLocker lock(&e->mutex);
        const auto c = e->consumers.find(device->id());
        if (c != e->consumers.end()) {
            releaseConsumerRecord(c->second);
            e->consumers.erase(c);
        }
        e->requests.erase(device->id());
    }
}

void CompShare::releaseProducer(const GfxDevicePtr &device)
{
    if (!device)
        return;
    QMutexLocker registryLock(&m_mutex);
    for (auto &[name, e] : m_entries) {
        QMutexLocker lock(&e->mutex);
        if (e->producerId == device->id())
            releaseProducerResources(*e);
    }
}

#include "gpu/zmvramtracker.h"

#include "platform/gfx/gfxbuffer.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxtexture.h"

#include <QMutex>

#include <algorithm>
#include <atomic>
#include <deque>
#include <new>

namespace
{

struct Ledger {
    QMutex mutex;             // guards the tag list (lookup, append, snapshots)
    std::deque<VramTag> tags; // a deque never moves its elements
    QList<VramTag *> list;
    VramTag cpuWrite{QByteArrayLiteral("cpu-write textures")};
    std::atomic<double> sessionMb{0.0};
    std::atomic<int> probeOverride{-1};
};

Ledger &ledger()
{
    // Built in static storage and never destroyed: trackers released while the process exits
    // (resources held by other statics) still find their tags.
    alignas(Ledger) static unsigned char storage[sizeof(Ledger)];
    static Ledger *const instance = ::new (storage) Ledger();
    return *instance;
}

const char *lastPathComponent(const char *path)
{
    const char *base = path;
    for (const char *p = path; *p; ++p) {
        if (*p == '/' || *p == '\\')
            base = p + 1;
    }
    return base;
}

void addSessionMb(double mb)
{
    std::atomic<double> &total = ledger().sessionMb;
    double seen = total.load();
    while (!total.compare_exchange_weak(seen, seen + mb)) {
    }
}

} // namespace

ZmVramTracker::ZmVramTracker(VramTag *tag, qint64 bytes) : m_tag(tag), m_bytes(bytes)
{
    m_tag->liveBytes.fetch_add(m_bytes);
    m_tag->liveObjects.fetch_add(1);
}

ZmVramTracker::~ZmVramTracker()
{
    m_tag->liveBytes.fetch_sub(m_bytes);
    m_tag->liveObjects.fetch_sub(1);
}

QByteArray vramTagName(const char *sourceFile)
{
    if (!sourceFile)
        return {};
    QByteArray name(lastPathComponent(sourceFile));
    if (const qsizetype dot = name.indexOf('.'); dot >= 0)
        name.truncate(dot);
    return name;
}

VramTag *vramTagFor(const char *sourceFile)
{
    const QByteArray name = vramTagName(sourceFile);
    Ledger &l = ledger();
    QMutexLocker lock(&l.mutex);
    for (VramTag *tag : std::as_const(l.list)) {
        if (tag->name == name)
            return tag;
    }
    VramTag *tag = &l.tags.emplace_back(name);
    l.list.append(tag);
    return tag;
}

QList<VramTag *> vramTags()
{
    Ledger &l = ledger();
    QMutexLocker lock(&l.mutex);
    return l.list;
}

VramTag *cpuWriteVramTag()
{
    return &ledger().cpuWrite;
}

QList<VramAllocation> listVramAllocations(qint64 *outTotal)
{
    Ledger &l = ledger();
    QList<VramAllocation> rows;
    qint64 total = 0;
    {
        QMutexLocker lock(&l.mutex);
        for (const VramTag *tag : std::as_const(l.list)) {
            const qint64 bytes = tag->liveBytes.load();
            total += bytes;
            if (bytes > 0)
                rows.append(VramAllocation{tag->name, bytes, tag->liveObjects.load()});
        }
    }
    std::sort(rows.begin(), rows.end(),
              [](const VramAllocation &a, const VramAllocation &b) { return a.bytes > b.bytes; });
    if (outTotal)
        *outTotal = total;
    return rows;
}

bool vramProbeEnabled()
{
    static const bool fromEnvironment = qEnvironmentVariableIsSet("ZOMO_VRAM_PROBE");
    const int forced = ledger().probeOverride.load();
    return forced >= 0 ? forced == 1 : fromEnvironment;
}

void setVramProbeEnabledForTest(bool on)
{
    ledger().probeOverride.store(on ? 1 : 0);
}

double vramSessionTotalMb()
{
    return ledger().sessionMb.load();
}

double bytesPerPixel(GfxFormat format)
{
    switch (int(format)) {
    case 2: // R32G32B32A32_FLOAT
        return 16;
    case 10: // R16G16B16A16_FLOAT
    case 11: // R16G16B16A16_UNORM
        return 8;
    case 54: // R16_FLOAT
    case 56: // R16_UNORM
        return 2;
    case 61: // R8_UNORM
    case 65: // A8_UNORM
    case 77: // BC3_UNORM
    case 83: // BC5_UNORM
    case 98: // BC7_UNORM
        return 1;
    case 71: // BC1_UNORM
    case 80: // BC4_UNORM
        return 0.5;
    default:
        return 4;
    }
}

qint64 textureBytes(const GfxTextureDesc *desc)
{
    if (!desc || desc->width <= 0 || desc->height <= 0)
        return 0;
    double bytes = bytesPerPixel(desc->format) * double(desc->width) * double(desc->height) *
                   double(qMax(desc->arraySize, 1)) * double(qMax(desc->sampleDesc.count, 1));
    if (desc->mipLevels != 1)
        bytes = bytes * 4.0 / 3.0;
    return qint64(bytes);
}

GfxResult createTrackedTexture(const char *sourceFile, int line, GfxDevice *device,
                               const GfxTextureDesc *desc, const GfxSubresourceData *initialData,
                               GfxTexturePtr *outTexture)
{
    if (!device || !desc || !outTexture)
        return GfxErrorInvalidArg;
    const GfxResult r = device->createTexture2D(*desc, initialData, outTexture);
    if (gfxSucceeded(r) && *outTexture) {
        GfxTexture &texture = **outTexture;
        const qint64 bytes = textureBytes(desc);
        if (bytes > 0)
            texture.setPrivateData(zmVramLedgerGuid,
                                   std::make_shared<ZmVramTracker>(vramTagFor(sourceFile), bytes));
        if (desc->usage == GfxUsage::Dynamic)
            texture.setPrivateData(zmVramCpuWriteGuid,
                                   std::make_shared<ZmVramTracker>(cpuWriteVramTag(), bytes));
    }
    if (vramProbeEnabled() && gfxSucceeded(r)) {
        const double mb = bytesPerPixel(desc->format) * double(desc->width) * double(desc->height) *
                          double(qMax(desc->arraySize, 1)) / 1048576.0;
        addSessionMb(mb);
        if (mb >= 16) {
            qInfo("[vram] +%.0f MB %s:%d %ux%u fmt=%d usage=%d bind=0x%x cpu=0x%x (created this "
                  "session %.0f MB)",
                  mb, sourceFile ? lastPathComponent(sourceFile) : "", line, unsigned(desc->width),
                  unsigned(desc->height), int(desc->format), int(desc->usage),
                  unsigned(desc->bindFlags.toInt()), unsigned(desc->cpuAccessFlags.toInt()),
                  vramSessionTotalMb());
        }
    }
    return r;
}

GfxResult createTrackedBuffer(const char *sourceFile, GfxDevice *device, const GfxBufferDesc *desc,
                              const GfxSubresourceData *initialData, GfxBufferPtr *outBuffer)
{
    if (!device || !desc || !outBuffer)
        return GfxErrorInvalidArg;
    const GfxResult r = device->createBuffer(*desc, initialData, outBuffer);
    if (gfxSucceeded(r) && *outBuffer && desc->byteWidth > 0)
        trackVram(outBuffer->get(), sourceFile, desc->byteWidth);
    return r;
}

void trackVram(GfxResource *resource, const char *sourceFile, qint64 bytes)
{
    if (!resource || bytes <= 0)
        return;
    resource->setPrivateData(zmVramLedgerGuid,
                             std::make_shared<ZmVramTracker>(vramTagFor(sourceFile), bytes));
}

#pragma once

#include "gpu/vramtag.h"
#include "platform/gfx/gfxtypes.h"

#include <QUuid>

// The video-memory ledger. Every texture and buffer the program creates is booked under the
// component that created it; the booking rides on the resource as private data
// (GfxResource::setPrivateData), so it leaves the ledger exactly when the last reference to the
// resource (views and opened copies included) is gone, on whatever thread that happens. Nothing
// is unbooked by hand.
//
// Creating code passes its own source file (and, for textures, line): the tag is the file's base
// name up to its first "." ("compshare.cpp" and "compshare" both book under "compshare").

// The private-data keys of the two trackers a resource may carry.
inline constexpr QUuid zmVramLedgerGuid{0xC3F0A2D4, 0x6E1B, 0x4C55, 0x9A, 0x7E, 0x2B,
                                        0x8D,       0x51,   0xF0,   0xC9, 0xA1};
inline constexpr QUuid zmVramCpuWriteGuid{0x5B2E9F17, 0x3A4C, 0x4D8E, 0x91, 0x0B, 0x6C,
                                          0x2F,       0x8E,   0x47,   0xA3, 0xD5};

// One booking: adds its bytes and one object to its tag when made, takes them out when
// destroyed. Held by the resource it books (through a shared pointer in its private data).
class ZmVramTracker
{
public:
    ZmVramTracker(VramTag *tag, qint64 bytes);
    ~ZmVramTracker();
    ZmVramTracker(const ZmVramTracker &) = delete;
    ZmVramTracker &operator=(const ZmVramTracker &) = delete;

    VramTag *tag() const { return m_tag; }
    qint64 bytes() const { return m_bytes; }

private:
    VramTag *m_tag;
    qint64 m_bytes;
};

// Creates a texture on `device` and books it: textureBytes(desc) under the tag of `sourceFile`,
// and a dynamic texture once more under "cpu-write textures". With ZOMO_VRAM_PROBE set, adds the
// texture's megabytes to the session total and logs textures of 16 MB or more. A failed creation
// books nothing; the device's result comes back unchanged (GfxErrorInvalidArg for a missing
// device or desc).
GfxResult createTrackedTexture(const char *sourceFile, int line, GfxDevice *device,
                               const GfxTextureDesc *desc, const GfxSubresourceData *initialData,
                               GfxTexturePtr *outTexture);
// Creates a buffer and books its byte width under the tag of `sourceFile`. Buffers are never
// booked as CPU-written and never logged.
GfxResult createTrackedBuffer(const char *sourceFile, GfxDevice *device, const GfxBufferDesc *desc,
                              const GfxSubresourceData *initialData, GfxBufferPtr *outBuffer);
// Books a resource made some other way; nothing for a null resource or bytes <= 0. A resource
// already booked is booked anew (the old tracker is released).
void trackVram(GfxResource *resource, const char *sourceFile, qint64 bytes);

// The tag of a source file, made on first use.
VramTag *vramTagFor(const char *sourceFile);
// The tag name of a source file: its base name without directories, cut at the first ".".
QByteArray vramTagName(const char *sourceFile);
// Every tag in creation order (the CPU-write tag is not among them). Tags live for the whole
// process, so the list may be walked without the ledger's lock.
QList<VramTag *> vramTags();
// The tag that books every dynamic texture a second time.
VramTag *cpuWriteVramTag();

// Snapshot for the statistics and the self-tests: one row per tag with live bytes above 0,
// largest first, and the sum of all tags' live bytes in `outTotal`.
QList<VramAllocation> listVramAllocations(qint64 *outTotal = nullptr);

// True when ZOMO_VRAM_PROBE is set (any value); read once.
bool vramProbeEnabled();
// Tests only: overrides the switch for the rest of the process.
void setVramProbeEnabledForTest(bool on);
// Megabytes of textures created while the probe was on (never decreases).
double vramSessionTotalMb();

// The ledger's counting rules. bytesPerPixel goes by format number: 16 for RGBA32F, 8 for
// RGBA16F/RGBA16, 2 for R16F/R16, 1 for R8/A8/BC3/BC5/BC7, 0.5 for BC1/BC4, 4 for every other
// format. textureBytes = bytesPerPixel x width x height x max(arraySize, 1) x max(samples, 1),
// times 4/3 when mipLevels is not 1, truncated; 0 for a missing desc. Compressed sizes are not
// rounded up to whole blocks.
double bytesPerPixel(GfxFormat format);
qint64 textureBytes(const GfxTextureDesc *desc);

#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"
#include "gpu/zmvramtracker.h"
#include "platform/gfx/gfxbuffer.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxdisplay.h"
#include "platform/gfx/gfxtexture.h"
#include "platform/gfx/gfxtextureview.h"

namespace
{

// The self-tests book their GPU resources under one tag, "selftest", whatever file they live in.
constexpr const char *selfTestSource = "diagnostics/selftest.cpp";

constexpr qint64 textureLedgerBytes = 1920LL * 1080 * 8; // RGBA16F, one level
constexpr qint64 bufferBytes = 1048576;

qint64 selftestVramBytes()
{
    for (const VramAllocation &row : listVramAllocations()) {
        if (row.tag == "selftest")
            return row.bytes;
    }
    return 0;
}

qint64 ledgerTotal()
{
    qint64 total = 0;
    listVramAllocations(&total);
    return total;
}

} // namespace

// Checks that the video-memory ledger books a texture and a buffer under their creator's tag with
// exactly their bytes, keeps a texture booked while a view still holds it after its creator let
// go, and is back at its starting figures once the last reference is gone.
int zmRunVramLedgerTest()
{
    int failures = 0;
    const ClaimPrinter claim(QStringLiteral("vramledger"), failures);

    const GfxFeatureLevel levels[] = {GfxFeatureLevel::Level11_1, GfxFeatureLevel::Level11_0};
    GfxDevicePtr device;
    const GfxDisplayPtr display = GfxDisplay::instance();
    if (!display || gfxFailed(GfxDevice::create(display, {}, levels, 2, &device)) || !device) {
        qInfo("[vramledger] VRAMLEDGERTEST: no D3D11 device -> RED");
        return 1;
    }
    GfxContext *context = device->immediateContext();

    const qint64 t0 = ledgerTotal();
    const qint64 b0 = selftestVramBytes();

    GfxTextureDesc textureDesc;
    textureDesc.width = 1920;
    textureDesc.height = 1080;
    textureDesc.mipLevels = 1;
    textureDesc.arraySize = 1;
    textureDesc.format = GfxFormat::RGBA16Float;
    textureDesc.bindFlags = GfxBindShaderResource | GfxBindRenderTarget;
    GfxTexturePtr texture;
    createTrackedTexture(selfTestSource, __LINE__, device.get(), &textureDesc, nullptr, &texture);

    GfxBufferDesc bufferDesc;
    bufferDesc.byteWidth = bufferBytes;
    bufferDesc.bindFlags = GfxBindShaderResource | GfxBindUnorderedAccess;
    bufferDesc.miscFlags = GfxMiscBufferStructured;
    bufferDesc.structureByteStride = 16;
    GfxBufferPtr buffer;
    device->createBuffer(bufferDesc, nullptr, &buffer);
    if (buffer && buffer->byteWidth() != 0)
        trackVram(buffer.get(), selfTestSource, buffer->byteWidth());

    const qint64 b1 = selftestVramBytes();
    claim(texture && buffer, QStringLiteral("setup: the texture and the buffer were created"));
    claim(b1 - b0 == textureLedgerBytes + bufferBytes,
          QStringLiteral("a 1920x1080 RGBA16F texture + a 1 MB buffer add exactly their bytes "
                         "under their kind"));

    GfxTextureViewPtr view;
    if (texture)
        device->createShaderResourceView(texture, &view);
    texture.reset();
    const qint64 b2 = selftestVramBytes();
    claim(b2 == b1, QStringLiteral("a texture still held by a view is NOT subtracted early"));

    view.reset();
    buffer.reset();
    context->flush();
    const qint64 b3 = selftestVramBytes();
    const qint64 t1 = ledgerTotal();
    claim(b3 == b0 && t1 == t0,
          QStringLiteral("after the last reference is gone the ledger is back where it started "
                         "(live, not 'created this session')"));

    qInfo("[vramledger] VRAMLEDGERTEST: +%lld bytes with texture+buffer, held-by-view %lld, after "
          "release %lld -> %s",
          static_cast<long long>(b1 - b0), static_cast<long long>(b2 - b0),
          static_cast<long long>(b3 - b0), verdictWord(failures));
    context = nullptr;
    device.reset();
    return verdictExitCode(failures);
}

ZM_SELF_TEST(zmRunVramLedgerTest);

#include "slotpublisher.h"

#include "gpu/compshare.h"
#include "platform/gfx/eglcurrentguard.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxdisplay.h"
#include "platform/gfx/gfxtexture.h"

namespace
{

GfxDevicePtr &producerDevice()
{
    static GfxDevicePtr device;
    return device;
}

} // namespace

bool publishSolidSlot(const QByteArray &slot, int red, int green, int blue, int width, int height)
{
    EglCurrentGuard guard;
    GfxDevicePtr &device = producerDevice();
    if (!device && gfxFailed(GfxDevice::create(GfxDisplay::instance(), {}, nullptr, 0, &device)))
        return false;
    if (!device->makeCurrent())
        return false;
    GfxContext *ctx = device->immediateContext();
    const GfxTexturePtr ring =
        CompShare::instance().beginWrite(slot, device, ctx, width, height, false);
    if (!ring)
        return false;
    GfxTextureViewPtr target;
    if (gfxFailed(device->createRenderTargetView(ring, &target)))
        return false;
    ctx->clearRenderTargetView(target, {red / 255.0f, green / 255.0f, blue / 255.0f, 1.0f});
    CompShare::instance().publish(slot, device);
    ctx->flush();
    return true;
}

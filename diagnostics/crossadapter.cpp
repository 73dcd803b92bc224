#include "diagnostics/crossadapter.h"

#include "gpu/compshare.h"
#include "platform/gfx/adapters.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxdisplay.h"
#include "platform/gfx/gfxtextureview.h"

GfxDevicePtr makeCrossAdapterDevice(const GfxDisplayPtr &display)
{
    const GfxFeatureLevel levels[] = {GfxFeatureLevel::Level11_1, GfxFeatureLevel::Level11_0};
    GfxDevicePtr device;
    if (!display || gfxFailed(GfxDevice::create(display, GfxDeviceBgraSupport, levels, 2, &device)))
        return {};
    return device;
}

GfxDisplayPtr standInAdapterDisplay(QString *error)
{
    static QString madeError;
    static GfxDisplayPtr *display =
        new GfxDisplayPtr(GfxDisplay::openSeparate(nullptr, &madeError));
    if (error && !*display)
        *error = madeError;
    return *display;
}

bool isHardwareCard(const GfxAdapterInfo &adapter)
{
    return !adapter.software && adapter.vendorId != 0x1414;
}

bool publishSolidFrame(const GfxDevicePtr &producer, const QByteArray &slot, int width, int height,
                       const std::array<float, 4> &rgba)
{
    GfxContext *ctx = producer->immediateContext();
    const GfxTexturePtr target =
        CompShare::instance().beginWrite(slot, producer, ctx, width, height, false);
    if (!target)
        return false;
    GfxTextureViewPtr rtv;
    if (gfxFailed(producer->createRenderTargetView(target, &rtv)) || !rtv)
        return false;
    ctx->clearRenderTargetView(rtv, rgba);
    rtv.reset();
    CompShare::instance().publish(slot, producer);
    return true;
}

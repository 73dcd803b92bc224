#include "gpu/devicechoice.h"

#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxdisplay.h"

#include <QtGlobal>

#include <atomic>

namespace
{

std::atomic<quint64> chosenLuid{0};
std::atomic<bool> missingCardWarned{false};

GfxResult createOn(const GfxDisplayPtr &display, GfxDeviceFlags flags,
                   const GfxFeatureLevel *featureLevels, int featureLevelCount,
                   GfxDevicePtr *outDevice, GfxFeatureLevel *outFeatureLevel,
                   GfxContext **outContext)
{
    if (!display)
        return GfxErrorUnsupported;
    GfxDevicePtr device;
    const GfxResult r = GfxDevice::create(display, flags, featureLevels, featureLevelCount, &device,
                                          outFeatureLevel);
    if (gfxSucceeded(r)) {
        if (outContext)
            *outContext = device->immediateContext();
        if (outDevice)
            *outDevice = std::move(device);
    }
    return r;
}

} // namespace

void setChosenRenderLuid(quint64 luid)
{
    chosenLuid.exchange(luid);
    missingCardWarned.store(false);
}

quint64 chosenRenderLuid()
{
    return chosenLuid.load();
}

std::optional<GfxAdapterInfo> findAdapterByLuid(quint64 luid)
{
    if (luid == 0)
        return std::nullopt;
    const QList<GfxAdapterInfo> adapters = gfxListAdapters();
    if (const GfxAdapterInfo *found = gfxFindAdapter(adapters, luid))
        return *found;
    return std::nullopt;
}

std::optional<GfxAdapterInfo> chosenRenderAdapter()
{
    return findAdapterByLuid(chosenRenderLuid());
}

GfxResult createDeviceOnChosenAdapter(GfxDeviceFlags flags, const GfxFeatureLevel *featureLevels,
                                      int featureLevelCount, GfxDevicePtr *outDevice,
                                      GfxFeatureLevel *outFeatureLevel, GfxContext **outContext)
{
    if (outDevice)
        outDevice->reset();
    if (outContext)
        *outContext = nullptr;
    if (const quint64 luid = chosenRenderLuid(); luid != 0) {
        if (const std::optional<GfxAdapterInfo> adapter = findAdapterByLuid(luid)) {
            QString error;
            const GfxDisplayPtr display = GfxDisplay::forEglDevice(adapter->eglDevice, &error);
            const GfxResult r = display ? createOn(display, flags, featureLevels, featureLevelCount,
                                                   outDevice, outFeatureLevel, outContext)
                                        : GfxErrorUnsupported;
            if (gfxSucceeded(r))
                return r;
            qWarning("[gpu] the chosen video card refused to create a device (0x%08lx) - falling "
                     "back to the default adapter",
                     static_cast<unsigned long>(static_cast<quint32>(r)));
        } else if (!missingCardWarned.exchange(true)) {
            qWarning("[gpu] the video card chosen in SETUP is not in this machine any more - "
                     "using the default adapter");
        }
    }
    return createOn(GfxDisplay::instance(), flags, featureLevels, featureLevelCount, outDevice,
                    outFeatureLevel, outContext);
}

bool isOtherAdapter(quint64 deviceLuid, quint64 monitorLuid)
{
    return deviceLuid != 0 && monitorLuid != 0 && deviceLuid != monitorLuid;
}

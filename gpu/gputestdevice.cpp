#include "gpu/gputestdevice.h"

#include "gpu/devicechoice.h"
#include "platform/gfx/adapters.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxdisplay.h"

#include <iterator>

namespace {

// A card that cannot run the engine's devices, with the level its best context reached.
std::optional<GpuTestDevice> belowEngineLevel(const GfxAdapterInfo *card)
{
    if (!card || card->glMajor == 0)
        return std::nullopt;
    return GpuTestDevice{card->luid, gpuFeatureLevelOfGl(card->glMajor, card->glMinor)};
}

} // namespace

QString gpuFeatureLevelText(GfxFeatureLevel level)
{
    switch (level) {
    case GfxFeatureLevel::Level11_1:
        return QStringLiteral("11_1");
    case GfxFeatureLevel::Level11_0:
        return QStringLiteral("11_0");
    case GfxFeatureLevel::Level10_1:
        return QStringLiteral("10_1");
    case GfxFeatureLevel::Level10_0:
        return QStringLiteral("10_0");
    case GfxFeatureLevel::Level9_3:
        return QStringLiteral("9_3");
    case GfxFeatureLevel::Level9_2:
        return QStringLiteral("9_2");
    default:
        return QStringLiteral("9_1");
    }
}

std::optional<GpuTestDevice> makeGpuTestDevice()
{
    const QList<GfxAdapterInfo> adapters = gfxListAdapters();

    // The engine's devices need GL 4.5 and are refused by a chosen card without it; the probe
    // still reports that card, with its lower level, so the log says why the engine went
    // elsewhere. Its own fallback warnings come from the engine devices made later.
    const GfxAdapterInfo *chosen = gfxFindAdapter(adapters, chosenRenderLuid());
    if (chosen && chosen->glMajor > 0 &&
        gpuFeatureLevelOfGl(chosen->glMajor, chosen->glMinor) != QLatin1String("11_1"))
        return belowEngineLevel(chosen);

    static constexpr GfxFeatureLevel levels[] = {
        GfxFeatureLevel::Level11_1, GfxFeatureLevel::Level11_0, GfxFeatureLevel::Level10_1,
        GfxFeatureLevel::Level10_0, GfxFeatureLevel::Level9_3,  GfxFeatureLevel::Level9_2,
        GfxFeatureLevel::Level9_1};
    GfxDevicePtr device;
    GfxFeatureLevel reached = GfxFeatureLevel::Level9_1;
    const GfxResult r = createDeviceOnChosenAdapter(GfxDeviceFlags(), levels, int(std::size(levels)),
                                                    &device, &reached, nullptr);
    if (gfxSucceeded(r) && device) {
        quint64 luid = device->adapterLuid();
        // A display that does not name its EGL device: ask the context itself, current here.
        if (luid == 0 && device->makeCurrent())
            luid = gfxAdapterLuidOfCurrentContext();
        return GpuTestDevice{luid, gpuFeatureLevelText(reached)};
    }

    const GfxDisplayPtr fallback = GfxDisplay::instance();
    return belowEngineLevel(fallback ? gfxFindAdapter(adapters, fallback->luid()) : nullptr);
}

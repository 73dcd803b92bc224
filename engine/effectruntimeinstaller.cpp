#include "engine/effectruntimeinstaller.h"

#include "engine/effectexecutor.h"
#include "engine/lutgpucache.h"
#include "engine/particlefx.h"
#include "platform/gfx/gfxdevice.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <cstring>
#include <memory>

namespace
{

// The runtimes of one device. Only that device's render thread uses them; the table is shared.
struct DeviceRuntimes {
    LutGpuCache lut;
    ParticleFx particles;
};

QMutex tableMutex;
QHash<quint64, std::shared_ptr<DeviceRuntimes>> &table()
{
    static QHash<quint64, std::shared_ptr<DeviceRuntimes>> devices;
    return devices;
}

std::shared_ptr<DeviceRuntimes> runtimesFor(const GfxDevice *device, bool create)
{
    if (!device)
        return {};
    QMutexLocker lock(&tableMutex);
    auto it = table().find(device->id());
    if (it != table().end())
        return it.value();
    if (!create)
        return {};
    auto made = std::make_shared<DeviceRuntimes>();
    table().insert(device->id(), made);
    return made;
}

std::shared_ptr<DeviceRuntimes> currentThreadRuntimes()
{
    const GfxDevicePtr device = GfxDevice::currentOnThisThread();
    return runtimesFor(device.get(), false);
}

template <typename T> T recordOf(const void *record)
{
    T out;
    std::memcpy(&out, record, sizeof out);
    return out;
}

} // namespace

void EffectRuntimeInstaller::install()
{
    EffectRuntimeHooks &hooks = effectRuntimeHooks();
    hooks.lutTexture = [](GfxDevice *device, int lutIndex, int *size) -> GfxTextureViewPtr {
        const auto runtimes = runtimesFor(device, true);
        if (!runtimes) {
            if (size)
                *size = 0;
            return {};
        }
        return runtimes->lut.texture(device, lutIndex, size);
    };
    hooks.lutSampler = [](GfxDevice *device) -> GfxSamplerPtr {
        const auto runtimes = runtimesFor(device, true);
        return runtimes ? runtimes->lut.sampler(device) : GfxSamplerPtr();
    };
    hooks.particleDraw = [](EffectOpCode code, GfxDevice *device, GfxContext *context, quint64 key,
                            const GfxTextureViewPtr &source, const GfxTextureViewPtr &target,
                            int width, int height, double dt, double time,
                            const void *record) -> bool {
        const auto runtimes = runtimesFor(device, true);
        if (!runtimes || !record)
            return false;
        ParticleFx &fx = runtimes->particles;
        switch (code) {
        case EffectOpCode::Particles:
            return fx.drawParticles(device, context, key, source, target, width, height, float(dt),
                                    float(time), recordOf<ParticleParams>(record));
        case EffectOpCode::Lightning:
            return fx.drawLightning(device, context, key, source, target, width, height, float(dt),
                                    float(time), recordOf<LightningParams>(record));
        case EffectOpCode::Lattice:
            return fx.drawLattice(device, context, key, source, target, width, height, float(time),
                                  recordOf<LatticeParams>(record));
        default:
            return false;
        }
    };
    hooks.particleCollectIdle = [] {
        if (const auto runtimes = currentThreadRuntimes())
            runtimes->particles.collectIdlePools();
    };
    hooks.particleReleaseAll = [] {
        if (const auto runtimes = currentThreadRuntimes())
            runtimes->particles.releaseAll();
    };
    hooks.lutReleaseAll = [] {
        // The last release of a session: the device's runtimes go with it.
        const GfxDevicePtr device = GfxDevice::currentOnThisThread();
        if (!device)
            return;
        std::shared_ptr<DeviceRuntimes> runtimes;
        {
            QMutexLocker lock(&tableMutex);
            runtimes = table().take(device->id());
        }
        if (runtimes) {
            runtimes->lut.releaseAll();
            runtimes->particles.releaseAll();
        }
    };
}

void EffectRuntimeInstaller::uninstall()
{
    EffectRuntimeHooks &hooks = effectRuntimeHooks();
    hooks.lutTexture = {};
    hooks.lutSampler = {};
    hooks.particleDraw = {};
    hooks.particleCollectIdle = {};
    hooks.particleReleaseAll = {};
    hooks.lutReleaseAll = {};
    QHash<quint64, std::shared_ptr<DeviceRuntimes>> dropped;
    {
        QMutexLocker lock(&tableMutex);
        dropped.swap(table());
    }
    // Released here: callers uninstall on the thread of the devices they used, or after them.
}

int EffectRuntimeInstaller::deviceCount()
{
    QMutexLocker lock(&tableMutex);
    return int(table().size());
}

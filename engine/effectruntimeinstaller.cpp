#include "engine/effectruntimeinstaller.h"

#include "engine/effectexecutor.h"
#include "engine/lutgpucache.h"
#include "engine/particlefx.h"
#include "gpu/perdevicetable.h"

#include <cstring>
#include <memory>

namespace
{

// The runtimes of one device. Only that device's render thread uses them; the table is shared.
struct DeviceRuntimes {
    LutGpuCache lut;
    ParticleFx particles;
};

PerDeviceTable<DeviceRuntimes> &table()
{
    static PerDeviceTable<DeviceRuntimes> devices;
    return devices;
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
        const auto runtimes = table().of(device, true);
        if (!runtimes) {
            if (size)
                *size = 0;
            return {};
        }
        return runtimes->lut.texture(device, lutIndex, size);
    };
    hooks.lutSampler = [](GfxDevice *device) -> GfxSamplerPtr {
        const auto runtimes = table().of(device, true);
        return runtimes ? runtimes->lut.sampler(device) : GfxSamplerPtr();
    };
    hooks.particleDraw = [](EffectOpCode code, GfxDevice *device, GfxContext *context, quint64 key,
                            const GfxTextureViewPtr &source, const GfxTextureViewPtr &target,
                            int width, int height, double dt, double time,
                            const void *record) -> bool {
        const auto runtimes = table().of(device, true);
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
        if (const auto runtimes = table().ofThisThread())
            runtimes->particles.collectIdlePools();
    };
    hooks.particleReleaseAll = [] {
        if (const auto runtimes = table().ofThisThread())
            runtimes->particles.releaseAll();
    };
    hooks.lutReleaseAll = [] {
        // The last release of a session: the device's runtimes go with it.
        if (const auto runtimes = table().takeThisThread()) {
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
    const auto dropped = table().takeAll();
    // Released here: callers uninstall on the thread of the devices they used, or after them.
}

int EffectRuntimeInstaller::deviceCount()
{
    return table().size();
}

#pragma once

#include "platform/gfx/gfxtypes.h"

#include <QVariantMap>

#include <memory>

class GfxShader;

// Times one compiled effect op's pixel shader on the GPU: a device of its own with the layer
// vertex shader, the effect pixel shader, both constant blocks and a linear clamping sampler.
// The passes are timed by GPU timestamps, so the figure is the shader's cost without the CPU's
// submission or read-back.
class FxOpGpuProbe
{
public:
    FxOpGpuProbe();
    ~FxOpGpuProbe();
    FxOpGpuProbe(const FxOpGpuProbe &) = delete;
    FxOpGpuProbe &operator=(const FxOpGpuProbe &) = delete;

    bool ready() const;

    // Milliseconds per pass of `op` over a whole width x height target, after three untimed
    // passes; -1 when the probe is not ready, a resource cannot be made or the GPU gives no
    // time.
    double msPerPass(const QVariantMap &op, int width, int height, int count);

private:
    GfxDevicePtr m_device;
    std::unique_ptr<GfxShader> m_vs;
    std::unique_ptr<GfxShader> m_ps;
    GfxBufferPtr m_base;
    GfxBufferPtr m_fx;
    GfxSamplerPtr m_sampler;
};

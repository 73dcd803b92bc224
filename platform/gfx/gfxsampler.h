#pragma once

#include "platform/gfx/gfxtypes.h"

// A GL sampler object made from a Direct3D-style sampler desc; shared in the share group.
class GfxSampler
{
public:
    // Made by GfxDevice::createSampler.
    GfxSampler(const GfxSamplerDesc &desc, quint32 name, const GfxDisplayPtr &display);
    ~GfxSampler();
    GfxSampler(const GfxSampler &) = delete;
    GfxSampler &operator=(const GfxSampler &) = delete;

    const GfxSamplerDesc &desc() const { return m_desc; }
    quint32 glName() const { return m_name; }

private:
    GfxSamplerDesc m_desc;
    quint32 m_name = 0;
    GfxDisplayPtr m_display;
};

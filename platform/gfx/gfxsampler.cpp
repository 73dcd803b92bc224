#include "platform/gfx/gfxsampler.h"

#include "platform/gfx/gfxdisplay.h"

GfxSampler::GfxSampler(const GfxSamplerDesc &desc, quint32 name, const GfxDisplayPtr &display)
    : m_desc(desc), m_name(name), m_display(display)
{
}

GfxSampler::~GfxSampler()
{
    if (m_display)
        m_display->releaseGlObject(GfxDisplay::GlObject::Sampler, m_name);
}

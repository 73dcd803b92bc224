#include "engine/effectbuffers.h"

#include "engine/effectcounters.h"
#include "gpu/zmvramtracker.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxtexture.h"
#include "platform/gfx/gfxtextureview.h"

#include <utility>

namespace
{

bool makePair(GfxDevice *device, int width, int height, EffectPair *pair)
{
    GfxTextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.format = GfxFormat::RGBA8Unorm;
    desc.bindFlags = GfxBindRenderTarget | GfxBindShaderResource;
    for (int i = 0; i < 2; ++i) {
        // Booked as the compositor's own buffers.
        if (gfxFailed(createTrackedTexture("compositorengine", __LINE__, device, &desc, nullptr,
                                           &pair->textures[i])) ||
            !pair->textures[i] ||
            gfxFailed(device->createRenderTargetView(pair->textures[i], &pair->targets[i])) ||
            gfxFailed(device->createShaderResourceView(pair->textures[i], &pair->views[i])) ||
            !pair->targets[i] || !pair->views[i])
            return false;
    }
    pair->index = 0;
    return true;
}

} // namespace

qint64 EffectBufferSet::bytes() const
{
    if (tiled || !main.exists())
        return 0;
    return qint64(width) * height * 24;
}

bool EffectBuffers::ensureEffectBuffers(GfxDevice *device, int width, int height, bool tiled)
{
    if (width <= 0 || height <= 0 || !device)
        return false;
    EffectBufferSet &set = m_active;
    if (set.main.exists() && set.fx.exists() && set.glow.exists() && set.width == width &&
        set.height == height && set.tiled == tiled)
        return !tiled;
    set.reset();
    if (tiled)
        return false;
    if (!makePair(device, width, height, &set.main) || !makePair(device, width, height, &set.fx) ||
        !makePair(device, width, height, &set.glow)) {
        set.reset();
        return false;
    }
    set.width = width;
    set.height = height;
    set.tiled = false;
    return true;
}

void EffectBuffers::swapEffectBufferSets()
{
    std::swap(m_active, m_parked);
}

void EffectBuffers::releaseActive()
{
    m_active.reset();
    publishBytes();
}

void EffectBuffers::release()
{
    m_active.reset();
    m_parked.reset();
    publishBytes();
}

void EffectBuffers::publishBytes() const
{
    fxBufferBytes.store(m_active.bytes());
}

void warnEchoTooShort(unsigned width, unsigned height, int frames, double seconds)
{
    qWarning("[echo] the echo history on a %ux%u canvas holds %d frames - shorter than the %.2f s "
             "the effect asks for (VRAM cap); the far echoes are skipped",
             width, height, frames, seconds);
}

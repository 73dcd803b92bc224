#include "engine/effectbuffers.h"

#include "engine/effectcounters.h"
#include "engine/effecttilepager.h"
#include "gpu/zmvramtracker.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxtexture.h"
#include "platform/gfx/gfxtextureview.h"

#include <utility>

namespace
{

bool makePair(GfxDevice *device, int width, int height, EffectPair *pair,
              EffectTilePager *pager)
{
    GfxTextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.format = GfxFormat::RGBA8Unorm;
    desc.bindFlags = GfxBindRenderTarget | GfxBindShaderResource;
    for (int i = 0; i < 2; ++i) {
        // Booked as the compositor's own buffers; tiled ones are booked by the tile pool.
        if (pager)
            pair->textures[i] = pager->createTiledTexture(desc);
        else if (gfxFailed(createTrackedTexture("compositorengine", __LINE__, device, &desc,
                                                nullptr, &pair->textures[i])))
            return false;
        if (!pair->textures[i] ||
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
        return !tiled || m_tiles.map(set);
    set.reset();
    EffectTilePager *pager = tiled ? m_tiles.pager() : nullptr;
    if (tiled && !pager)
        return false;
    if (!makePair(device, width, height, &set.main, pager) ||
        !makePair(device, width, height, &set.fx, pager) ||
        !makePair(device, width, height, &set.glow, pager)) {
        set.reset();
        return false;
    }
    set.width = width;
    set.height = height;
    set.tiled = tiled;
    if (!tiled)
        return true;
    m_tiles.markUnmapped();
    if (m_tiles.map(set))
        return true;
    set.reset();
    return false;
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
    m_tiles.reset();
    publishBytes();
}

void EffectBuffers::publishBytes() const
{
    fxBufferBytes.store(m_active.tiled ? m_tiles.poolBytes() : m_active.bytes());
}

void warnEchoTooShort(unsigned width, unsigned height, int frames, double seconds)
{
    qWarning("[echo] the echo history on a %ux%u canvas holds %d frames - shorter than the %.2f s "
             "the effect asks for (VRAM cap); the far echoes are skipped",
             width, height, frames, seconds);
}

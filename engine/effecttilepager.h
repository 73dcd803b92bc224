#pragma once

#include "platform/gfx/gfxtypes.h"

#include <QtGlobal>

#include <functional>
#include <memory>

struct GfxTextureDesc;

// A device's way of backing only some tiles of a texture with memory: textures made without
// memory, one pool the backed tiles take their memory from, and the mapping of tile runs onto
// that pool. A device offers one only where its capabilities report sparse textures; every
// call answers false when the device refuses.
class EffectTilePager
{
public:
    virtual ~EffectTilePager() = default;

    // The edge of one tile in pixels for 32-bit textures.
    virtual int tileSize() const = 0;
    // A texture of `desc` none of whose tiles has memory yet.
    virtual GfxTexturePtr createTiledTexture(const GfxTextureDesc &desc) = 0;
    // Makes the pool hold `bytes` (creating or resizing it).
    virtual bool resizePool(qint64 bytes) = 0;
    virtual void releasePool() = 0;
    // Takes the memory of every tile of the texture away.
    virtual bool unmapAll(const GfxTexturePtr &texture) = 0;
    // Backs `length` tiles of row `row` from column `column` with consecutive pool tiles from
    // `poolTile`.
    virtual bool mapRun(const GfxTexturePtr &texture, int column, int row, int length,
                        int poolTile) = 0;
    // The texture's runs are all given (after unmapAll and its mapRun calls): a pager that
    // commits memory in the texture itself does so here.
    virtual bool finishMapping(const GfxTexturePtr & /*texture*/) { return true; }
    // The memory the backed tiles hold when the pager commits it in the textures themselves;
    // -1 when the pool holds it.
    virtual qint64 committedBytes() const { return -1; }
};

using EffectTilePagerMaker = std::function<std::unique_ptr<EffectTilePager>(GfxDevice *)>;

// The process-wide maker of pagers; it answers null for devices without sparse textures. Empty
// until the GPU layer provides one (the tiles then stay off with a full-size line). Tests
// install fakes.
void setEffectTilePagerMaker(EffectTilePagerMaker maker);
std::unique_ptr<EffectTilePager> makeEffectTilePager(GfxDevice *device);

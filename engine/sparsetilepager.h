#pragma once

#include "engine/effecttilepager.h"

#include <QByteArray>

#include <map>
#include <memory>

class GfxTexture;

// Effect tiles on a device with sparse textures: each effect texture is made without memory,
// and the pages of the wanted tiles are committed in the texture itself, so the committed pages
// are the pool. A new mapping commits only the pages it adds and gives back only those it drops.
// Used on the device's render thread only.
class SparseTilePager : public EffectTilePager
{
public:
    SparseTilePager(GfxDevice *device, int pageWidth, int pageHeight);
    ~SparseTilePager() override;

    // The pager maker for setEffectTilePagerMaker: a pager for devices with sparse textures
    // whose RGBA8 page is one effect tile; null for every other device.
    static std::unique_ptr<EffectTilePager> make(GfxDevice *device);

    int tileSize() const override { return m_pageWidth; }
    GfxTexturePtr createTiledTexture(const GfxTextureDesc &desc) override;
    // The pages are committed texture by texture: there is no pool to size.
    bool resizePool(qint64 bytes) override;
    void releasePool() override;
    bool unmapAll(const GfxTexturePtr &texture) override;
    bool mapRun(const GfxTexturePtr &texture, int column, int row, int length,
                int poolTile) override;
    bool finishMapping(const GfxTexturePtr &texture) override;
    qint64 committedBytes() const override;

private:
    struct Pages {
        std::weak_ptr<GfxTexture> texture;
        int columns = 0;
        int rows = 0;
        QByteArray committed;
        QByteArray wanted;
    };
    Pages *pagesOf(const GfxTexturePtr &texture);
    void forgetReleased();

    GfxDevice *m_device = nullptr;
    int m_pageWidth = 0;
    int m_pageHeight = 0;
    std::map<const GfxTexture *, Pages> m_textures;
};

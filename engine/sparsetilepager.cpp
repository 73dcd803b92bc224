#include "engine/sparsetilepager.h"

#include "engine/effecttiles.h"
#include "engine/sparsepageplan.h"
#include "platform/gfx/gfxcapabilities.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxtexture.h"

#include <QtDebug>

SparseTilePager::SparseTilePager(GfxDevice *device, int pageWidth, int pageHeight)
    : m_device(device), m_pageWidth(pageWidth), m_pageHeight(pageHeight)
{
}

SparseTilePager::~SparseTilePager() = default;

std::unique_ptr<EffectTilePager> SparseTilePager::make(GfxDevice *device)
{
    if (!device || !device->capabilities().sparseTextures)
        return nullptr;
    int w = 0, h = 0;
    if (!device->sparsePageSize(GfxFormat::RGBA8Unorm, &w, &h))
        return nullptr;
    // The tile mask counts in effect tiles: a page of another size would back other pixels.
    if (w != EffectTiles::kTileSize || h != EffectTiles::kTileSize) {
        qInfo("[fxtiles] this GPU's RGBA8 page is %d x %d, not %d x %d - effect buffers stay "
              "full-size",
              w, h, EffectTiles::kTileSize, EffectTiles::kTileSize);
        return nullptr;
    }
    return std::make_unique<SparseTilePager>(device, w, h);
}

GfxTexturePtr SparseTilePager::createTiledTexture(const GfxTextureDesc &desc)
{
    forgetReleased();
    GfxTextureDesc d = desc;
    d.miscFlags |= GfxMiscTiled;
    GfxTexturePtr texture;
    if (gfxFailed(m_device->createTexture2D(d, nullptr, &texture)) || !texture)
        return nullptr;
    Pages &pages = m_textures[texture.get()];
    pages.texture = texture;
    pages.columns = sparsePageColumns(d.width, m_pageWidth);
    pages.rows = sparsePageRows(d.height, m_pageHeight);
    pages.committed = QByteArray(qsizetype(pages.columns) * pages.rows, '\0');
    pages.wanted = pages.committed;
    return texture;
}

bool SparseTilePager::resizePool(qint64 bytes)
{
    return bytes >= 0;
}

void SparseTilePager::releasePool()
{
    forgetReleased();
}

bool SparseTilePager::unmapAll(const GfxTexturePtr &texture)
{
    Pages *pages = pagesOf(texture);
    if (!pages)
        return false;
    pages->wanted.fill('\0');
    return true;
}

bool SparseTilePager::mapRun(const GfxTexturePtr &texture, int column, int row, int length,
                             int /*poolTile*/)
{
    Pages *pages = pagesOf(texture);
    if (!pages || column < 0 || row < 0 || length <= 0 || row >= pages->rows ||
        column + qint64(length) > pages->columns)
        return false;
    for (int c = column; c < column + length; ++c)
        pages->wanted[qsizetype(row) * pages->columns + c] = 1;
    return true;
}

bool SparseTilePager::finishMapping(const GfxTexturePtr &texture)
{
    Pages *pages = pagesOf(texture);
    if (!pages)
        return false;
    GfxContext *context = m_device->immediateContext();
    const SparsePagePlan plan = planSparsePages(pages->committed, pages->wanted, pages->columns);
    const int w = texture->desc().width, h = texture->desc().height;
    // Pages go back first, so that a move of the regions never needs both at once.
    for (const EffectTileRun &run : plan.decommit) {
        const QRect region = sparsePageRegion(run, m_pageWidth, m_pageHeight, w, h);
        if (gfxFailed(context->commitTiles(texture, 0, region, false)))
            return false;
        for (int c = run.column; c < run.column + run.length; ++c)
            pages->committed[qsizetype(run.row) * pages->columns + c] = 0;
    }
    for (const EffectTileRun &run : plan.commit) {
        const QRect region = sparsePageRegion(run, m_pageWidth, m_pageHeight, w, h);
        if (gfxFailed(context->commitTiles(texture, 0, region, true)))
            return false;
        for (int c = run.column; c < run.column + run.length; ++c)
            pages->committed[qsizetype(run.row) * pages->columns + c] = 1;
    }
    return true;
}

qint64 SparseTilePager::committedBytes() const
{
    qint64 pages = 0;
    for (const auto &[key, p] : m_textures) {
        if (!p.texture.expired())
            pages += p.committed.count('\1');
    }
    return pages * m_pageWidth * m_pageHeight * 4;
}

SparseTilePager::Pages *SparseTilePager::pagesOf(const GfxTexturePtr &texture)
{
    const auto it = m_textures.find(texture.get());
    return texture && it != m_textures.end() && !it->second.texture.expired() ? &it->second
                                                                              : nullptr;
}

void SparseTilePager::forgetReleased()
{
    std::erase_if(m_textures, [](const auto &entry) { return entry.second.texture.expired(); });
}

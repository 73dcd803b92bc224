#include "engine/effecttiles.h"

#include "engine/effectbuffers.h"
#include "engine/effecttilepager.h"
#include "engine/layereffectpass.h"
#include "engine/layerstate.h"
#include "gpu/zmvramtracker.h"
#include "platform/gfx/gfxcapabilities.h"
#include "platform/gfx/gfxdevice.h"

#include <algorithm>
#include <climits>

namespace
{

EffectTilePagerMaker &pagerMaker()
{
    static EffectTilePagerMaker maker;
    return maker;
}

bool anyEffectsOrTitles(const QList<LayerState> *deck)
{
    if (!deck)
        return false;
    return std::any_of(deck->begin(), deck->end(), [](const LayerState &layer) {
        return layer.fxPending || !layer.texts.isEmpty();
    });
}

} // namespace

void setEffectTilePagerMaker(EffectTilePagerMaker maker)
{
    pagerMaker() = std::move(maker);
}

std::unique_ptr<EffectTilePager> makeEffectTilePager(GfxDevice *device)
{
    return pagerMaker() && device ? pagerMaker()(device) : nullptr;
}

EffectTiles::EffectTiles() = default;
EffectTiles::~EffectTiles() = default;

EffectTileMask EffectTiles::buildMask(int width, int height, const QList<QRect> &regions,
                                      int margin)
{
    EffectTileMask m;
    if (width <= 0 || height <= 0)
        return m;
    m.gridWidth = (width + kTileSize - 1) / kTileSize;
    m.gridHeight = (height + kTileSize - 1) / kTileSize;
    m.mask = QByteArray(qsizetype(m.gridWidth) * m.gridHeight, '\0');
    const qint64 grow = std::max(margin, 0);
    // Integer division truncates towards 0: an end left of the canvas still names tile 0, as
    // does a start below 1.
    auto span = [&](qint64 start, qint64 length, qint64 size, int cells, int *first, int *last) {
        *first =
            int(std::clamp<qint64>(std::max<qint64>(0, start - grow) / kTileSize, 0, cells - 1));
        *last = int(std::clamp<qint64>((std::min(start + length + grow, size) - 1) / kTileSize, 0,
                                       cells - 1));
    };
    for (const QRect &r : regions) {
        int c0 = 0, c1 = 0, r0 = 0, r1 = 0;
        span(r.x(), r.width(), width, m.gridWidth, &c0, &c1);
        span(r.y(), r.height(), height, m.gridHeight, &r0, &r1);
        for (int row = r0; row <= r1; ++row) {
            for (int col = c0; col <= c1; ++col)
                m.mask[qsizetype(row) * m.gridWidth + col] = 1;
        }
    }
    return m;
}

QList<EffectTileRun> EffectTiles::tileRuns(const EffectTileMask &mask)
{
    QList<EffectTileRun> runs;
    if (mask.mask.size() != qsizetype(mask.gridWidth) * mask.gridHeight)
        return runs;
    for (int row = 0; row < mask.gridHeight; ++row) {
        const char *line = mask.mask.constData() + qsizetype(row) * mask.gridWidth;
        for (int col = 0; col < mask.gridWidth;) {
            if (!line[col]) {
                ++col;
                continue;
            }
            const int start = col;
            while (col < mask.gridWidth && line[col])
                ++col;
            runs.append({start, row, col - start});
        }
    }
    return runs;
}

int EffectTiles::deckEffectMargin(const QList<LayerState> &layers)
{
    qint64 ordinary = 0;
    qint64 adjustments = 0;
    for (const LayerState &layer : layers) {
        if (!layer.fxPending)
            continue;
        for (const EffectOpRecord &op : layer.ops) {
            // A matte reads another layer wherever that one lies.
            if (op.code == EffectOpCode::TrackMatte || op.code == EffectOpCode::PersonMatte ||
                op.code == EffectOpCode::BodyTrack)
                return -1;
        }
        const int reach = LayerEffectPass::layerEffectMargin(layer);
        if (reach < 0)
            return -1;
        if (layer.adj)
            adjustments += reach;
        else
            ordinary = std::max<qint64>(ordinary, reach);
    }
    return int(std::min<qint64>(ordinary + adjustments, 1 << 30));
}

const char *EffectTiles::offReasonText(EffectTilesOff reason)
{
    switch (reason) {
    case EffectTilesOff::No:
        return "";
    case EffectTilesOff::Switched:
        return "switched off (ZOMO_NO_FX_TILES)";
    case EffectTilesOff::NoTier2:
        return "this GPU has no tiled resources tier 2";
    case EffectTilesOff::AtlasOff:
        return "the atlas is off";
    case EffectTilesOff::WholeFrame:
        return "an effect reads the whole frame";
    case EffectTilesOff::Routes:
        return "MATRIX routes are rendered";
    }
    return "";
}

void EffectTiles::decide(GfxDevice *device, const Inputs &in)
{
    if (m_tier < 0) {
        // The maker offers pagers only for devices that can back tiles; one it makes stands
        // for tier 2 whatever the capability says (tests back tiles with plain textures).
        m_tier = device && device->capabilities().sparseTextures ? 2 : 0;
        m_pager = makeEffectTilePager(device);
        if (m_pager)
            m_tier = std::max(m_tier, 2);
        qInfo("[fxtiles] tiled resources tier %d%s", m_tier,
              m_pager ? "" : " - effect buffers stay full-size");
    }
    const int marginA = in.decks[0] ? deckEffectMargin(*in.decks[0]) : 0;
    const int marginB = in.decks[1] ? deckEffectMargin(*in.decks[1]) : 0;
    EffectTilesOff reason = EffectTilesOff::No;
    if (!in.switchedOn)
        reason = EffectTilesOff::Switched;
    else if (!m_pager || m_failed)
        reason = EffectTilesOff::NoTier2;
    else if (!in.atlasOn)
        reason = EffectTilesOff::AtlasOff;
    else if (marginA < 0 || marginB < 0)
        reason = EffectTilesOff::WholeFrame;
    else if (in.routeJobsRendered)
        reason = EffectTilesOff::Routes;
    const bool on = reason == EffectTilesOff::No;
    const int margin = on ? std::max(marginA, marginB) : m_margin;
    if (on) {
        EffectTileMask mask = buildMask(in.width, in.height, in.regions, margin);
        if (!(mask == m_mask)) {
            m_mask = std::move(mask);
            ++m_maskGeneration;
            m_active = m_mask.activeTiles();
        }
    }

    if (anyEffectsOrTitles(in.decks[0]) || anyEffectsOrTitles(in.decks[1])) {
        const bool changed = m_loggedOn != int(on) ||
                             (on && (margin != m_loggedMargin || m_active != m_loggedActive));
        if (changed) {
            if (on) {
                const int total = m_mask.gridWidth * m_mask.gridHeight;
                qInfo("[fxtiles] on: %d of %d tiles (%.1f %% of the composition), effect margin "
                      "%d px",
                      m_active, total, total > 0 ? m_active * 100.0 / total : 0.0, margin);
            } else {
                qInfo("[fxtiles] off (full-size effect buffers): %s", offReasonText(reason));
            }
            m_loggedOn = int(on);
            m_loggedMargin = margin;
            m_loggedActive = m_active;
        }
    }
    m_on = on;
    m_reason = reason;
    m_margin = margin;
    if (!in.activeSetTiled)
        releasePool();
}

bool EffectTiles::ensurePool(int tiles)
{
    const int n = std::max(tiles, 1);
    const qint64 bytes = qint64(n) * kPoolBytesPerTile;
    if (m_poolBytes == bytes)
        return true;
    if (m_poolBytes == 0 && n > kMaxPoolTiles)
        return false;
    if (!m_pager->resizePool(bytes))
        return false;
    m_poolBytes = bytes;
    m_poolLedger = std::make_unique<ZmVramTracker>(vramTagFor("compositorengine"), bytes);
    return true;
}

bool EffectTiles::map(const EffectBufferSet &set)
{
    if (!set.tiled || m_mappedGeneration == m_maskGeneration)
        return true;
    if (!m_pager)
        return false;
    const int gridW = (set.width + kTileSize - 1) / kTileSize;
    const int gridH = (set.height + kTileSize - 1) / kTileSize;
    if (m_mask.gridWidth != gridW || m_mask.gridHeight != gridH ||
        m_mask.mask.size() != qsizetype(gridW) * gridH)
        return false;
    const QList<EffectTileRun> runs = tileRuns(m_mask);
    if (!ensurePool(m_active))
        return false;
    const GfxTexturePtr textures[6] = {set.main.textures[0], set.main.textures[1],
                                       set.fx.textures[0],   set.fx.textures[1],
                                       set.glow.textures[0], set.glow.textures[1]};
    for (int i = 0; i < 6; ++i) {
        if (!textures[i] || !m_pager->unmapAll(textures[i]))
            return false;
        int next = i * m_active;
        for (const EffectTileRun &run : runs) {
            if (!m_pager->mapRun(textures[i], run.column, run.row, run.length, next))
                return false;
            next += run.length;
        }
        if (!m_pager->finishMapping(textures[i]))
            return false;
    }
    // Committed pages stand in for the pool: the ledger and the effect buffers' figure show them.
    if (const qint64 committed = m_pager->committedBytes();
        committed >= 0 && committed != m_poolBytes) {
        m_poolBytes = committed;
        m_poolLedger =
            committed > 0
                ? std::make_unique<ZmVramTracker>(vramTagFor("compositorengine"), committed)
                : nullptr;
    }
    m_mappedGeneration = m_maskGeneration;
    return true;
}

void EffectTiles::releasePool()
{
    if (m_poolBytes == 0)
        return;
    if (m_pager)
        m_pager->releasePool();
    m_poolBytes = 0;
    m_poolLedger.reset();
}

void EffectTiles::reset()
{
    releasePool();
    m_pager.reset();
    m_tier = -1;
    m_on = false;
    m_failed = false;
    m_mask = EffectTileMask();
    m_active = 0;
    m_mappedGeneration = ~quint64(0);
    m_reason = EffectTilesOff::NoTier2;
}

#pragma once

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QtGlobal>

#include <memory>

class EffectTilePager;
class GfxDevice;
class ZmVramTracker;
struct EffectBufferSet;
struct LayerState;

// Which tiles of a composition are backed: one byte per 128 x 128 tile, row by row.
struct EffectTileMask {
    int gridWidth = 0;
    int gridHeight = 0;
    QByteArray mask; // 1 = the tile is backed

    int activeTiles() const { return int(mask.count('\1')); }
    bool operator==(const EffectTileMask &other) const = default;
};

// A stretch of consecutive backed tiles of one row.
struct EffectTileRun {
    int column = 0;
    int row = 0;
    int length = 0;
    bool operator==(const EffectTileRun &other) const = default;
};

// Why this tick's effect buffers are full-size.
enum class EffectTilesOff { No, Switched, NoTier2, AtlasOff, WholeFrame, Routes };

// Tiled effect buffers: with the atlas on the outputs show only a few regions of the
// composition, so on devices with sparse textures only the tiles around those regions (grown by
// the largest effect reach) get memory, all six effect textures from one pool. Decided once a
// tick before the decks are drawn; the effect buffers map their textures through it.
class EffectTiles
{
public:
    static constexpr int kTileSize = 128;
    // Six 64 KiB tiles, one per effect texture.
    static constexpr qint64 kPoolBytesPerTile = 393216;
    // The pool stays below 4 GiB.
    static constexpr int kMaxPoolTiles = 10922;

    EffectTiles();
    ~EffectTiles();
    EffectTiles(const EffectTiles &) = delete;
    EffectTiles &operator=(const EffectTiles &) = delete;

    // The tiles of a width x height grid that the regions, grown by `margin`, touch.
    static EffectTileMask buildMask(int width, int height, const QList<QRect> &regions, int margin);
    static QList<EffectTileRun> tileRuns(const EffectTileMask &mask);
    // The reach around a deck's layers that its effects read: the largest of the ordinary
    // layers plus every adjustment layer's; -1 when an effect reads the whole frame.
    static int deckEffectMargin(const QList<LayerState> &layers);
    static const char *offReasonText(EffectTilesOff reason);

    struct Inputs {
        int width = 0;
        int height = 0;
        bool routeJobsRendered = false;
        bool switchedOn = true; // fxTilesEnabled
        bool atlasOn = false;
        QList<QRect> regions; // atlas regions in composition pixels
        const QList<LayerState> *decks[2] = {nullptr, nullptr};
        bool activeSetTiled = false;
    };
    // decideEffectTiles: the first call asks the device for its tier; then the decision, the
    // mask and the "[fxtiles]" line when it changed.
    void decide(GfxDevice *device, const Inputs &in);
    // mapEffectTiles for the active set.
    bool map(const EffectBufferSet &set);
    // The deck render could not make tiled buffers: tiles stay off until the session ends.
    void markFailed()
    {
        m_failed = true;
        m_on = false;
    }
    // Session teardown: pool, pager and tier go; the next device is asked again.
    void reset();
    void releasePool();

    int tier() const { return m_tier; }
    bool on() const { return m_on; }
    bool failed() const { return m_failed; }
    int margin() const { return m_margin; }
    EffectTilesOff offReason() const { return m_reason; }
    const EffectTileMask &mask() const { return m_mask; }
    int activeTiles() const { return m_active; }
    quint64 maskGeneration() const { return m_maskGeneration; }
    qint64 poolBytes() const { return m_poolBytes; }
    EffectTilePager *pager() const { return m_pager.get(); }
    // Invalidates the mapping of the active set (a new tiled set was made).
    void markUnmapped() { m_mappedGeneration = ~quint64(0); }

private:
    bool ensurePool(int tiles);

    int m_tier = -1;
    std::unique_ptr<EffectTilePager> m_pager;
    bool m_on = false;
    bool m_failed = false;
    int m_margin = 0;
    EffectTilesOff m_reason = EffectTilesOff::NoTier2;
    EffectTileMask m_mask;
    int m_active = 0;
    quint64 m_maskGeneration = 0;
    quint64 m_mappedGeneration = ~quint64(0);
    qint64 m_poolBytes = 0;
    std::unique_ptr<ZmVramTracker> m_poolLedger;
    // The last "[fxtiles]" decision line: -1 none yet, else on (1) or off (0).
    int m_loggedOn = -1;
    int m_loggedMargin = 0;
    int m_loggedActive = 0;
};

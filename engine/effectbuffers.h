#pragma once

#include "engine/effecttiles.h"
#include "platform/gfx/gfxtypes.h"

#include <QtGlobal>

// Two offscreen buffers of the composition's size that effect passes ping-pong between: each
// pass reads textures[index] through views[index] and writes the other one.
struct EffectPair {
    GfxTexturePtr textures[2];
    GfxTextureViewPtr targets[2]; // render-target views
    GfxTextureViewPtr views[2];   // shader views
    int index = 0;                // the buffer holding the current picture

    bool exists() const { return bool(textures[0]); }
    void reset() { *this = EffectPair(); }
};

// One set of effect buffers: the main pair collects a deck, the fx pair processes one layer,
// the glow pair serves the glow op. All six share one size.
struct EffectBufferSet {
    EffectPair main;
    EffectPair fx;
    EffectPair glow;
    int width = 0;
    int height = 0;
    bool tiled = false;

    void reset() { *this = EffectBufferSet(); }
    // 24 bytes a pixel for a full set; a tiled set's memory is the tile pool's.
    qint64 bytes() const;
};

// The compositor's effect buffers: the active set every deck render uses and a parked set for
// reduced renders.
//
// Usage (render thread):
//   if (buffers.ensureEffectBuffers(device, w, h, false)) { buffers.fx() ... buffers.main() }
//   buffers.swapEffectBufferSets(); ... render reduced ...; buffers.swapEffectBufferSets();
// The pair indices are the caller's: reset main at each deck, fx at each layer.
class EffectBuffers
{
public:
    EffectBuffers() = default;
    EffectBuffers(const EffectBuffers &) = delete;
    EffectBuffers &operator=(const EffectBuffers &) = delete;

    // Makes the active set exist at that size and kind. False for an empty size or when a
    // texture cannot be made (the set is then released). A tiled set's textures come from the
    // tiles' pager and are mapped onto the tile pool; false when either fails.
    bool ensureEffectBuffers(GfxDevice *device, int width, int height, bool tiled);
    // Exchanges the active and the parked set, indices, size and kind included.
    void swapEffectBufferSets();
    // Releases both sets (session teardown).
    void release();
    // Releases the active set only.
    void releaseActive();

    EffectBufferSet &active() { return m_active; }
    const EffectBufferSet &active() const { return m_active; }
    const EffectBufferSet &parked() const { return m_parked; }
    EffectPair &main() { return m_active.main; }
    EffectPair &fx() { return m_active.fx; }
    EffectPair &glow() { return m_active.glow; }
    int width() const { return m_active.width; }
    int height() const { return m_active.height; }
    bool exists() const { return m_active.main.exists(); }

    // Stores the active set's bytes in the process-wide fxBufferBytes (a tiled set's: the tile
    // pool's); once per tick, while the sets are not swapped.
    void publishBytes() const;

    EffectTiles &tiles() { return m_tiles; }
    const EffectTiles &tiles() const { return m_tiles; }

private:
    EffectBufferSet m_active;
    EffectBufferSet m_parked;
    EffectTiles m_tiles;
};

// Logs once per history ring that the video-memory cap keeps an echo shorter than asked.
void warnEchoTooShort(unsigned width, unsigned height, int frames, double seconds);

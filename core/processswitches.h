#pragma once

#include <atomic>

// Rendering switches, fixed from the environment before main runs. Each picks between an
// optimised path and its plain twin that give the same picture; self-tests flip them for a
// comparison run and put them back.
extern std::atomic<bool> atlasEnabled;        // off with ZOMO_NO_ATLAS
extern std::atomic<bool> fxBoundsEnabled;     // off with ZOMO_NO_FX_BOUNDS
extern std::atomic<bool> fxTilesEnabled;      // off with ZOMO_NO_FX_TILES
extern std::atomic<bool> inlineCcEnabled;     // off with ZOMO_NO_INLINE_CC
extern std::atomic<bool> smallPreviewEnabled; // on with ZOMO_SMALL_PV

// A switch variable read as Qt reads integers: unset, empty, a word or 0 is 0.
bool envSwitchOn(const char *name);

#pragma once

#include <QtGlobal>

#include <atomic>

// What the compositor's effect path publishes for self-tests and benchmarks to read while the
// render thread runs: one atomic load each.

// Layer passes drawn through the effect path, and those of them limited to the layer's box.
// They only grow: readers compare two readings.
extern std::atomic<quint64> effectPassCount;
extern std::atomic<quint64> boxedEffectLayers;

// Bytes of the compositor's active effect buffer set (0 while there is none).
extern std::atomic<qint64> fxBufferBytes;

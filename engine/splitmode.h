#pragma once

#include <QtGlobal>

// A layer's split role from the split-by-screens planner ("split" of its fx entry), as culling
// reads it.
enum class SplitMode : qint32 {
    Ordinary = 0, // no split role, or "sound"
    Piece = 1,    // "piece": the part cut for one screen
    Draft = 2,    // "draft": the whole-canvas substitute
};

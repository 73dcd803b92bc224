#pragma once

#include "engine/cliptiming.h"

// The clip chosen for a layer at the playhead.
struct ClipPick : ClipTiming {
    ClipPick() = default;
    explicit ClipPick(const ClipTiming &timing) : ClipTiming(timing) {}

    bool gap = false; // the layer has clips but none is live at the playhead
};

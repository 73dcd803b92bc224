#pragma once

#include "engine/cliptiming.h"
#include "engine/layersettings.h"

// One clip of a layer cut into several clips, with its copies of the layer settings, taken from
// the clip object or inherited from its layer.
struct LayerClip : ClipTiming, LayerSettings {
    double xfL = 0.0;
    double xfR = 0.0;
    double xfNat = 0.0;
};

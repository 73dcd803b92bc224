#pragma once

#include "gpu/gpuinventory.h"
#include "platform/gfx/gfxtypes.h"

#include <QString>

#include <optional>

// The probe's test device: made the way every engine device is made (createDeviceOnChosenAdapter),
// so it lands on the card the engine renders on; it is released before this returns. Like the
// probe it stands for, it also accepts a card below what the engine needs: a chosen card, or
// the default one when no device could be made, is then reported with the level its best GL
// context reached. No value when no card could be told at all.
std::optional<GpuTestDevice> makeGpuTestDevice();

// "11_1", "11_0", "10_1", "10_0", "9_3", "9_2"; any other level "9_1".
QString gpuFeatureLevelText(GfxFeatureLevel level);

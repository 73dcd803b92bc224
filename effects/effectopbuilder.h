#pragma once

#include "engine/effectentry.h"
#include "engine/effectop.h"

// The effect vocabulary: one entry of a layer's effect chain at time t (seconds on the layer's
// clock) becomes at most one operation {t, a1, a2, a3, cols}. True when an operation was
// written into out (replacing what it held); false for a type that yields none, out untouched.
bool buildEffectOps(const EffectEntry &entry, double t, EffectOp &out);

#pragma once

#include "engine/effectentry.h"
#include "engine/effectop.h"

// The ISF shader operation: writes the entry's operation at time t into out and answers true when
// the type is one of this family's and yields an operation; else false with out untouched.
bool buildIsfOp(const EffectEntry &entry, double t, EffectOp &out);

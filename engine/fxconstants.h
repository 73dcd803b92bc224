#pragma once

#include <cstring>

// The FX constant block (b1) of an effect pass: 27 vectors of four floats.
struct FxConstants {
    float fxA[4] = {};                 // mode, a1, a2, a3
    float fxB[4] = {};                 // 1 / width, 1 / height, time, width / height
    float fxC[4] = {0.5f, 0.5f, 0, 0}; // effect centre in xy
    float cols[96] = {};               // fxD..fxJ = cols[0..27], fxK[0..16] = cols[28..95]
};
static_assert(sizeof(FxConstants) == 27 * 16);

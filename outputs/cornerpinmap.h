#pragma once

// Slice space (u, v) to back-buffer pixels: X = (a u + b v + c) / w + tx,
// Y = (d u + e v + f) / w + ty with w = g u + h v + 1.
struct CornerPinMap {
    double a = 1, b = 0, c = 0;
    double d = 0, e = 1, f = 0;
    double g = 0, h = 0;
    double tx = 0, ty = 0;
};

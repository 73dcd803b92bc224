#pragma once

#include <QtGlobal>

// UYVY 4:2:2 (U, Y0, V, Y1 per pixel pair) to 8-bit RGBA, BT.709 limited range with integer
// coefficients (the layer shader's psUyvy uses the same ones in floating point). Opaque alpha.
void zmUyvyToRgba(const quint8 *src, int srcStride, quint8 *dst, int dstStride, int width,
                  int height);

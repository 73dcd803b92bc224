#pragma once

#include <cstdint>

// 8-bit 4:2:2 UYVY (U, Y0, V, Y1 per pixel pair) to and from 8-bit RGBA, BT.709 studio swing.
// Frames of at least 64 rows are cut into up to 8 chunks of rows on the shared job pool when the
// machine has more than one hardware thread; the call returns when every chunk is done.

// Integer coefficients truncated by a shift (the layer shader's psUyvy uses the same ones in
// floating point); alpha 255. Used by the camera scan and the AJA input.
void zmUyvyToRgba(const uint8_t *src, int srcStride, uint8_t *dst, int dstStride, int width, int height);

// The SDI outputs' converter (the device self-tests use it too). Y = 16 + ((47 R + 157 G + 16 B)
// >> 8) per pixel; U and V from the pair's rounded-down averages, shifted toward minus infinity;
// every byte clamped. Alpha is ignored; with srcIsBgra the source bytes are B, G, R, A. An odd
// width leaves the last, unpaired pixel's target bytes untouched.
void zmRgbaToUyvy(const uint8_t *src, int srcStride, uint8_t *dst, int dstStride, int width,
                  int height, bool srcIsBgra);

#pragma once

#include <cstdint>

// 8-bit 4:2:2 UYVY (U, Y0, V, Y1 per pixel pair) to and from 8-bit RGBA, BT.709 studio swing.
// Frames of at least 64 rows are split into equal bands over up to 8 threads when the machine
// has more than one; the call returns when every band is done.

// Integer coefficients truncated by a shift (the layer shader's psUyvy uses the same ones in
// floating point); alpha 255. Used by the camera scan and the AJA input.
void zmUyvyToRgba(const uint8_t *src, int srcStride, uint8_t *dst, int dstStride, int width, int height);

enum class RgbaOrder { Rgba, Bgra };
// Y = 16 + ((47 R + 157 G + 16 B) >> 8); chroma from the pair's rounded-down averages. An odd
// width leaves the last, unpaired pixel's target bytes untouched.
void convertRgbaToUyvy(const uint8_t *src, int srcStride, uint8_t *dst, int dstStride, int width, int height,
                       RgbaOrder order = RgbaOrder::Rgba);

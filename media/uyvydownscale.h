#pragma once

#include <cstdint>
#include <vector>

// Captured 8-bit 4:2:2 frames (UYVY: U, Y0, V, Y1 per pixel pair, rows of width x 2 bytes, no
// padding) reduced on the processor to 2160, 1080 or 720 lines by box filtering.

// Mode 1, 2, 3: 2160, 1080, 720 lines when the source is taller; else 0 (never enlarged).
int inputDownscaleHeight(int mode, int sourceHeight);

// round(width x target / height), made even, at least 2; 0 for a height of 0 or less.
int scaledEvenWidth(int sourceWidth, int sourceHeight, int targetHeight);

// bins + 1 edges of `bins` non-empty intervals (while total allows) over 0..total.
std::vector<int> downscaleBinEdges(int total, int bins);

// Box-filters the frame into `destination` (replaced, targetWidth x targetHeight x 2 bytes).
// False, with the destination untouched, for no source, odd widths, empty sizes or an
// enlargement.
bool downscaleUyvy(const uint8_t *source, int sourceWidth, int sourceHeight,
                   std::vector<uint8_t> &destination, int targetWidth, int targetHeight);

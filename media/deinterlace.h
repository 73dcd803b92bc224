#pragma once

#include <cstdint>

// Deinterlacing of packed UYVY frames (rows of 2 x width bytes) in place.

// Every inner row becomes (above + 2 x itself + below) / 4 of the rows as captured; frames of
// fewer than 3 rows are left alone.
void blendDeinterlace(uint8_t *frame, int width, int height);
// Keeps the field that comes first in time and doubles its rows.
void lineDoubleDeinterlace(uint8_t *frame, int width, int height, bool lowerFieldFirst);
// The mode a DeckLink input uses: a negative (automatic) mode blends interlaced signals.
int effectiveDeinterlaceMode(int mode, bool interlaced);

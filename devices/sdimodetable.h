#pragma once

#include <cstdint>

// The standard SDI modes the DeckLink and AJA outputs play, chosen from the output's size and
// rate (progressive only). The two cards' tables match row for row:
//   1280x720   below 59 fps -> 50 ('hp50', 720p50), 59 or more -> 60 ('hp60', 720p60)
//   1920x1080  24, 30, 50, 60 as asked ('24ps', 'Hp30', 'Hp50', 'Hp60'), any other -> 25 ('Hp25')
//   3840x2160  30, 50, 60 as asked ('4k30', '4k50', '4k60'), any other -> 25 ('4k25')
// Any other size has no mode. A rate the table does not hold runs at the mode's own rate.

// The DeckLink display mode (four-character code) and its rate; false, code and rate 0, for a
// size without a mode.
bool deckLinkDisplayModeFor(int width, int height, int fps, uint32_t *mode, int *modeRate);

// The AJA NTV2 video format and its size and rate; for a size without a format false, and every
// given output 0. Every output may be null. The AJA output's choice is exactly this function.
bool ajaVideoFormatFor(int width, int height, int fps, int *format, int *modeWidth, int *modeHeight,
                       int *modeRate);

// The library's short name of an AJA format of the table ("1080p25"); empty for any other.
const char *ajaVideoFormatName(int format);

#pragma once

#include <QTextCharFormat>
#include <QVariant>

// The largest pixel size a word style gives: far above any editor's text, and small enough
// that a huge base size cannot overflow the conversion or ask the font engine for giant glyphs.
inline constexpr int lyricWordMaxPx = 1000;

// The character format of one word's style map ("c" colour, "b" bold, "i" italic,
// "u" underline, "f" family, "z" size in percent of basePx). A styled word also gets a faint
// white background. Returns false, leaving the format alone, for a word without style: no
// value, a value that is not a map, or an empty map.
bool lyricWordFormat(const QVariant &style, double basePx, QTextCharFormat *format);

// The pixel size of a word styled with "z" percent over a base size: basePx times z/100 clamped
// to 0.7..2.0, rounded, at least 6 (and at most lyricWordMaxPx). Non-finite numbers read as 0.
int lyricWordPixelSize(double basePx, double zPercent);

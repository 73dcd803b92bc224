#pragma once

#include "text/textstyle.h"
#include "text/titleatlas.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <QVariantMap>

class CompositorEngine;

// Builders and readers of the lyric composition run: the layers and effect texts it loads into
// deck 0, what the compositor composed, and titles measured line by line.

// A text as a JSON string literal, quotes and escapes included.
QString jsonStringLiteral(const QString &text);

// A layer map at 960/540, unscaled, from `start` for `length` seconds, without effects.
QVariantMap composeClipMap(const QString &src, double start, double length);

// The "str" of the first composed title with a text at the playhead; `count` gets how many title
// records the deck composed.
QString composedTitleText(CompositorEngine &engine, double playhead, int *count = nullptr);
// The first title record of the first layer that composed any; empty when none.
QVariantMap composedTitleStyle(CompositorEngine &engine, double playhead);

// The first run of the record that starts at character `from`; empty when none.
QVariantMap runStartingAt(const QVariantMap &record, int from);
// The record's "str" with every line feed shown as "|".
QString titleTextOf(const QVariantMap &record);
// The record with "y" 50 and, for a seed of 0 or more, the chain's seed set, parsed.
TextStyle styleWithChainSeed(QVariantMap record, int seed);

// Where lines 0 to 3 of an atlas title land on a 1920 x 1080 frame with their own glyph states.
struct LineMeasure {
    QRectF rect;                  // union of the line's quad corners
    double rotation = 1000000000; // of the line's last inked glyph
    double opacity = 0;           // the highest of its inked glyphs
};
QList<LineMeasure> measureLineBoxes(const TitleAtlas &atlas, const TextStyle &style);

// An angle folded into -180..180 degrees.
double wrapDegrees(double angle);

// Pixels with alpha above 128, and their share of their bounding rectangle (0 without any).
int opaquePixelCount(const QImage &image);
double opaqueFillRatio(const QImage &image);

// What the composition run loads: its lyrics layer's effect text and words, the layer itself,
// and the source layer always loaded beside it.
struct LyricComposeFixture {
    CompositorEngine *engine = nullptr;
    QString fx;
    QString words;
    QVariantMap layer;
    QVariantMap second;
};

// Deck 0 = [the lyrics layer with "mode" and the extra parameters before "boxopacity", second].
void setLyricsMode(const LyricComposeFixture &fixture, const QString &mode, const QString &extra);
// Deck 0 = [the lyrics layer in Stack mode at 50 % width singing "In the night I call for you"
// from `offset` seconds of the source, second].
void loadStackSong(const LyricComposeFixture &fixture, double offset);

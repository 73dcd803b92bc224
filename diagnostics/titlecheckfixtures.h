#pragma once

#include "text/glyphanimstate.h"
#include "text/textstyle.h"
#include "text/titleatlas.h"
#include "text/titleglyphquads.h"
#include "text/titleimage.h"

#include <QList>
#include <QVariantMap>

#include <vector>

class ClaimPrinter;
class CompositorEngine;
class TitleProbe;

// Builders, readers and judges of the title text and text animation checks.

// Single alpha values 0..1 over a rectangle of canvas pixels, row by row.
struct AlphaMap {
    int width = 0;
    int height = 0;
    std::vector<float> values;
};

// {"str" "AA", "size" 64, "color" "#ffffff", "align" "Center", "x" 50, "y" 50, "op" 100} with
// the overrides laid over it, parsed.
TextStyle textCheckStyle(const QVariantMap &overrides = {});
// The title drawn whole on 960 x 540.
QImage textCheckImage(const TextStyle &style);

// {"str" "AV To" newline "fly", "size" 96, "color" "#ffffff", "align" "Center"} with the
// overrides, as a map and parsed.
QVariantMap textAnimStyleMap(const QVariantMap &overrides = {});
TextStyle textAnimStyle(const QVariantMap &overrides = {});

// A layer on "a.mov" (never opened) from 0 for 10 s carrying the effect text.
QVariantMap textAnimLayerMap(const QString &fx);

// The first title record of the composed deck 0 at the playhead; empty when none.
QVariantMap firstAirTextRecord(CompositorEngine &engine, double playhead);

// Canvas pixels of a 1920 x 1080 canvas from normalised device coordinates.
double ndcToPixelX(double x);
double ndcToPixelY(double y);

// A canvas point turned by a title quad's rotation about its pivot, as the GPU turns it.
QPointF rotateAboutQuadPivot(const TitleQuad &quad, double x, double y);

QList<GlyphAnimState> presetGlyphStates(const TitleAtlas &atlas, const TextStyle &style,
                                        const QString &preset, double t);
// The index is within the list and its opacity is above 50.
bool glyphVisible(const QList<GlyphAnimState> &states, int index);
// Every non-blank glyph's visibility is `visible`; true for an atlas without glyphs.
bool glyphsVisibleAre(const TitleAtlas &atlas, const QList<GlyphAnimState> &states, bool visible);
// The fill quad of the glyph, or a quad with glyph -1 at the origin when there is none.
TitleGlyphQuad quadOfGlyph(const TitleGlyphQuadLists &lists, int glyph);

// The block's alpha laid on the probe's area, blurred by a gaussian of `sigma` when above 0.
AlphaMap blockAlphaMap(const TitleProbe &probe, double sigma);
// The title's atlas quads, moved by its own glyph states, painted on the probe's area.
AlphaMap atlasAlphaMap(const TitleProbe &probe, const TextStyle &style, int *blurLevels = nullptr);
// Sum |a - b| / sum a; 1 when a holds nothing.
double relativeAlphaDiff(const AlphaMap &a, const AlphaMap &b);

// Puts the atlas's glyph layers back together at their places and compares them with the block,
// printing the measurement and claiming they are the same title.
void checkAtlasMatchesBlock(const ClaimPrinter &claim, const TextStyle &style,
                            const QString &label);

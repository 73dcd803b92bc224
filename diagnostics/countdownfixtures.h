#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

class CompositorEngine;

// Inputs and readers of the countdown checks: the effect texts they feed in, the layer they put
// on air, and what the composed deck and the editor preview show.

// One countdown effect with every text setting; numbers in the general format.
QString countdownChainJson(double duration, const QString &format, const QString &font,
                           double size);

// A 10 s "MM:SS" countdown at 120 px in Arial, `extra` appended inside "params" (with its comma).
QString countdownChainWith(const QString &extra);

// A layer on "a.mov" (never opened) at 960/540, unscaled, with the effect text.
QVariantMap countdownLayerMap(double start, double length, const QString &fx);

// The "str" of the first title record of the composed deck 0 at the playhead (empty when none);
// the record itself is appended to `records` when given.
QString firstAirText(CompositorEngine &engine, double playhead, QVariantList *records = nullptr);

// The "str" of the first record the editor preview builds for the effect text; empty when none.
QString firstPreviewText(CompositorEngine &engine, const QString &fx, double playhead,
                         double clipStart, double clipLength);

// The horizontal centre of the third glyph box of the text drawn at 120 px on 1920 x 1080, or
// -1e9 when the boxes do not match the characters one to one.
double colonCentreX(const QString &family, const QString &text, int mono);

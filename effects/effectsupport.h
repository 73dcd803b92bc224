#pragma once

#include "engine/effectentry.h"
#include "engine/slicetable.h"

#include <QList>
#include <QString>

#include <cstdint>

// Operations the effect families share: slice targeting, the strobe envelope and the hashed
// pseudo-random draws. All are pure apart from resolveSliceTargets, which reads the slice tables.
// (makeEffectOp lives in effects/effectparams.h.)

// The rectangles one slice target or one screen group resolves to, in slice-table order.
using SliceGroup = QList<SliceRect>;

// One edge of a group's outline; horizontal segments have y0 == y1, vertical ones x0 == x1.
struct OutlineSegment {
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;
};

// 1.0 when the entry's "over" text is exactly "Keep the layer", else 0.0.
double keepsLayer(const EffectEntry &entry);

// Comma-separated targets ("g:" + gid for a screen group, else a slice id; parts are not
// trimmed) to groups of rectangles: the named screen groups first, then the single slices.
// An empty text gives one group per slice when allWhenEmpty, else nothing.
QList<SliceGroup> resolveSliceTargets(const QString &targets, bool allWhenEmpty);

// The boundary of the union of the group's rectangles: horizontal segments first (top to
// bottom, left to right), then vertical ones (left to right, top to bottom), collinear
// neighbours merged.
QList<OutlineSegment> groupOutline(const SliceGroup &group);

// 0 outside [0, duration); inside, a half sine when pulse, else 1.
double strobeEnvelope(double phase, double duration, bool pulse);

// A permutation of 0..n-1 that depends only on cycle and salt.
QList<int> hashShuffle(int n, std::uint64_t cycle, std::uint32_t salt);

// A number in [0, 1) that depends only on its three inputs.
double hashRandom(std::uint32_t seed, std::uint64_t step, int draw);

// 0-based position among "Off", "Left to right", "Top to bottom", "Centre out"; 0 when none.
int sweepIndex(const QString &text);

bool nearlyEqual(double a, double b);

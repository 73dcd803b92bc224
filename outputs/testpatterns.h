#pragma once

#include <QImage>
#include <QRectF>
#include <QString>

// The test card and the slice patterns are the media bin's painters too: one source for both.
#include "services/testpatterns.h"

// Test images for lining up projectors and walls, all 8-bit RGBA with straight alpha.

// A test image file fitted into width x height (letterboxed in black); null for an empty path,
// a size not above 0 or an unreadable file (the last with a warning).
QImage loadTestCardImage(const QString &path, int width, int height);
// Transparent with a faint grey line every `step` pixels (none for a step below 2).
QImage buildGridOverlay(int width, int height, double step);
// Where a sweep of `period` seconds stands at time t, in [0, 1); 0 for a period not above 0.
double sweepPhase(double t, double period);
// The sweep phase for now: the seconds of the current day of the system clock, so outputs on
// machines with synchronised clocks sweep in step.
double sweepPhaseNow(double period);
// The sweep band width the composition uses.
inline constexpr float sweepWidth = 0.06f;

inline constexpr const char *defaultPatternColourA = "#1f4fd8";
inline constexpr const char *defaultPatternColourB = "#f0a020";

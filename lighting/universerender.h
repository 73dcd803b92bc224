#pragma once

#include <QByteArray>
#include <QHash>

class QImage;
struct PixelPatch;

// The DMX of one picture: patch universe (from 0) -> exactly 512 bytes, channel 1 at byte 0.
using DmxUniverseFrame = QHash<int, QByteArray>;

struct SampledColor {
    double r = 0.0;
    double g = 0.0;
    double b = 0.0;
};

// The universes of one picture of a pixel-mapping output: the output's fixtures (every fixture
// for a negative index) sample the picture stretched over the box of their cells. Keeps no
// state; several threads may call it at once, each with its own patch copy and picture.
DmxUniverseFrame renderUniverses(const PixelPatch &patch, const QImage &picture, int outIndex);

// Average red, green and blue of the pixels of the box centred on (cx, cy) with the half sizes
// given, all in picture pixels; the box is cut to the picture, and nothing inside reads black.
SampledColor sampleArea(const QImage &picture, double cx, double cy, double hx, double hy);

// The response curve: v (clamped to 0..255) as 255 * (v / 255)^gamma; a gamma of 0 or less, or
// one equal to 1, leaves v unchanged.
double applyGamma(double value, double gamma);
// applyGamma of an 8-bit value, rounded (halves away from zero) and clamped to 0..255.
int gammaByte(int value, double gamma);

#pragma once

#include <QList>
#include <QString>

#include <vector>

// The fifty colour looks that ship with the program. Each look is a pure function of an RGB
// colour, built from the colour steps below; a look's index in looks() is its identity (the LUT
// library's built-in entries, applyBuiltinLook, buildBuiltinLookTable). All arithmetic is single
// precision so that a look bakes to the same table on every machine.

struct Look {
    const char *group = ""; // UTF-8
    const char *name = "";  // UTF-8
    // Takes a colour with channels in 0..1 and returns one in 0..1 (callers clamp both sides).
    void (*apply)(float rgb[3]) = nullptr;
};

// Built once (thread-safe) and never changed.
const std::vector<Look> &looks();
int builtinLookCount();
QString builtinLookGroup(int index);
QString builtinLookName(int index);
// Index outside the table: out = in, unclamped. Otherwise in clamped to 0..1, the look, out
// clamped to 0..1. `in` and `out` may be the same array.
void applyBuiltinLook(int index, const float in[3], float out[3]);
// n^3 nodes of (R, G, B, 1), red fastest, then green, then blue: the .cube order. Empty for an
// index outside the table or n < 2.
QList<float> buildBuiltinLookTable(int index, int n);

// The colour steps the looks are made of; each works on the colour in place.
namespace LookSteps
{
float luma(const float c[3]);
void sat(float c[3], float s);
void curve(float c[3], float k);
void warm(float c[3], float t);
void gain(float c[3], float a, float b, float cc);
void fade(float c[3], float a, float b);
void gamma(float c[3], float g);
void tone(float c[3], float sR, float sG, float sB, float hR, float hG, float hB);
void grey(float c[3], float wR, float wG, float wB);
void ramp(float c[3], const float mid[3], const float white[3]);
void overlay(float c[3], float k, float lref);
float hueWeight(const float c[3], float centre, float width);
float shoulder(float x, float knee);
void lift(float c[3], float k);
void palette(float c[3], const float (*stops)[3], int count);
} // namespace LookSteps

#pragma once

#include "outputs/calibrationresult.h"

#include <cstdint>
#include <functional>

// One shown calibration picture: the white or black reference or a stripe bit, maybe inverted.
struct CalibShot {
    enum Kind { White, Black, StripesX, StripesY } kind = White;
    int bit = 0;
    bool inverse = false;
    // Share of lit columns (X) or rows (Y) of the whole projector; 1 for white, 0 for black.
    double meanAll = 0;
    // Share of lit columns within the projector's left 30 % (X) or meanAll (Y).
    double meanLeft = 0;
};

// What a camera sub-sample sees: nothing, the projector at a projector-normalised position
// scaled by weight, or stray light of weight times the shot's meanLeft.
struct CalibSight {
    enum Kind { Dark, Lit, Spill } kind = Dark;
    double px = 0, py = 0;
    double weight = 0;
};

// A synthetic camera looking at a known scene, for the calibration self-test, tests and bench.
// Each cell value is round(noise + (mean sub-sample brightness + 20) * gain), clamped to 0..255
// and stored doubled like a scan's two-frame sums; the noise generator runs once per cell from
// the seed through every capture in scan order.
struct CalibScene {
    int gridW = 640, gridH = 360;
    int projW = 1280, projH = 720;
    int subSamples = 3; // per axis
    uint32_t seed = 1;
    double roiX = 0, roiY = 0, roiW = 0, roiH = 0;
    // Camera-normalised position of a sub-sample -> what it sees.
    std::function<CalibSight(double x, double y)> sight;
    // Exposure per shot; 1 when unset.
    std::function<double(const CalibShot &)> gain;
    // Cells whose value is fixed (an occluder): returns true and the brightness before gain.
    std::function<bool(int column, int row, double &brightness)> fixedCell;
};

// Renders white, black, then each X bit and its inverse, then each Y bit and its inverse, the
// most significant bit first and the two finest bits left out, as a scan takes them.
StripeCaptures renderCalibScene(const CalibScene &scene);

// The Gray-code bit b of projector column or row i.
inline int grayBit(int i, int b)
{
    return int(((uint32_t(i) ^ (uint32_t(i) >> 1)) >> b) & 1u);
}

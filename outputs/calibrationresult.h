#pragma once

#include <QtGlobal>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

// A homography maps projector-normalised (u, v) to camera-normalised (x, y); row-major, h22 last.
using Homography = std::array<double, 9>;

inline constexpr Homography kIdentityHomography{1, 0, 0, 0, 1, 0, 0, 0, 1};

// One scan's raw captures. Each grid holds, per camera sampling cell, the sum of two frames'
// 8-bit luma (0..510). The stripe lists run from the most significant shown bit down.
struct StripeCaptures {
    int32_t gridW = 0;
    int32_t gridH = 0;
    int32_t projW = 0;
    int32_t projH = 0;
    std::vector<uint16_t> white;
    std::vector<uint16_t> black;
    std::vector<std::vector<uint16_t>> stripesX;
    std::vector<std::vector<uint16_t>> stripesY;
    std::vector<std::vector<uint16_t>> stripesXInv;
    std::vector<std::vector<uint16_t>> stripesYInv;
    // Camera-normalised; applies only when roiW > 0 and roiH > 0.
    double roiX = 0, roiY = 0, roiW = 0, roiH = 0;
};

// One flat surface: its own homography, the points it explains and where they lie.
struct CalPlane {
    Homography H = kIdentityHomography;
    int32_t inliers = 0;
    double rmsCells = 0;
    std::vector<std::pair<double, double>> hull; // camera-normalised, counter-clockwise
    double centreX = 0, centreY = 0;
};

// A correspondence: projector-normalised (u, v) seen at camera-normalised (x, y).
struct CalPoint {
    double u = 0, v = 0, x = 0, y = 0;
};

// A scan's calibration: the per-cell decode, the fitted surface model and what the wizard asks.
struct CalibrationResult {
    int32_t gridW = 0, gridH = 0, projW = 0, projH = 0;
    std::vector<float> projX, projY; // output pixels of the stripe centre seen by each cell
    std::vector<uint8_t> valid;
    std::vector<uint8_t> scanImage; // RGB per cell from the white reference
    double coverage = 0;
    int32_t invW = 0, invH = 0;
    std::vector<float> invX, invY; // camera grid column / row seen at each inverse cell
    std::vector<uint8_t> invValid;
    double quadX[4] = {0, 0, 0, 0};
    double quadY[4] = {0, 0, 0, 0};
    double rectX = 0, rectY = 0, rectW = 0, rectH = 0;
    int32_t contrastCells = 0;
    int32_t resolvedX = 0, resolvedY = 0;
    Homography H = kIdentityHomography;
    bool homographyValid = false;
    int32_t pointCount = 0;
    double inlierShare = 0;
    double rmsCells = 0;
    double planesShare = 0;
    double inverseFill = 0;
    bool contentFromMask = false;
    std::vector<CalPlane> planes;
    int32_t centrePlane = -1;
    std::vector<CalPoint> points;
    int32_t regionCells = 0;
};

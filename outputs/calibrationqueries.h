#pragma once

#include "outputs/calibrationresult.h"

#include <QImage>
#include <QString>

// What the calibration wizard asks of a finished scan: warp-mesh nodes, a pin rectangle per
// wall and its corner pin, and the scan photo in the projector's frame. Read-only on the result.

// Projector pixels seen at (u, v) of the content rectangle (0..1 each); false when nothing is
// known there.
bool meshNode(const CalibrationResult &result, double u, double v, double &x, double &y);

// The largest rectangle of the given aspect (in camera pixels) inside wall k's hull, pushed
// toward the neighbouring wall: camera-normalised corners top-left, top-right, bottom-right,
// bottom-left as x0, y0 .. x3, y3.
bool planePinRect(const CalibrationResult &result, int k, double aspect, double out[8]);

// Four camera-normalised points through the inverse of wall k's homography, not clamped.
bool camToProjector(const CalibrationResult &result, int k, const double cam[8], double out[8]);

// The white reference re-projected into the projector's frame, at half the output size (at
// least 64 x 64); a null image without a scan image or inverse map.
QImage scanImageInProjectorFrame(const CalibrationResult &result);

// Writes that image to path (folders made as needed, format from the suffix), replacing the file
// only once the new one is complete.
bool saveScanImageFile(const CalibrationResult &result, const QString &path);

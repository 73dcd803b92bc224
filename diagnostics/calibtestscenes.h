#pragma once

#include "outputs/calibrationresult.h"

#include <QString>

#include <cstdint>
#include <functional>

// The pieces the calibration self-test checks; a test swaps one for a broken stand-in to see
// that the run notices.
struct CalibTestParts {
    std::function<uint32_t(uint32_t)> grayDecode;
    std::function<QString(CalibrationResult &, const StripeCaptures &)> solve;
};

// The program's own decode and solve.
CalibTestParts calibTestParts();

// The whole run: 0 for GREEN, 1 for RED. Every line goes to the log with "[calibtest]".
int runCalibrationSelfTest(const CalibTestParts &parts);

// The scene checks, each printing its own lines.
bool calibRoomScene(const CalibTestParts &parts);
bool calibCornerScene(const CalibTestParts &parts);
bool calibExposureLockCheck();
bool calibCurvedObject(const CalibTestParts &parts, const char *name, double scale,
                       bool withRegion);

#pragma once

#include "outputs/calibrationresult.h"

#include <QVariantMap>

// Whether a finished scan may be applied, its figures, and the operator's reason when not (or
// a remark when it may with care): "ok", "warn", "coverage", "inliers", "rmsPx", "points",
// "planes", "planesShare" and, only then, "reason".
QVariantMap qualityReport(const CalibrationResult &result);

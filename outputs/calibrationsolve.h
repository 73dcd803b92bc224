#pragma once

#include "outputs/calibrationresult.h"

#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

// Turns the decoded cell map into a model of the projection surface: correspondence points, a
// global homography by RANSAC, up to three walls, the inverse map, the footprint quad and the
// content rectangle. Pure computation on a result nobody else sees yet.

using CalPointList = std::vector<std::pair<double, double>>;

// The whole solve, decode included. Empty on success, else the operator's text.
QString fitCalibration(CalibrationResult &result, const StripeCaptures &captures);

bool fitGlobalHomography(CalibrationResult &result);
// Fits a homography to the indexed points of the result; inlierFlags gets one byte per point of
// the result. Repeatable: the same seed and points give the same model.
bool ransacHomography(const CalibrationResult &result, const std::vector<int> &indices,
                      Homography &out, std::vector<uint8_t> &inlierFlags, double &rms,
                      uint32_t seed);
// Least squares over the indexed points within 3 grid cells of `in`.
bool refineHomography(const CalibrationResult &result, const std::vector<int> &indices,
                      const Homography &in, Homography &out);
// Gauss-Jordan with partial pivoting on an augmented 8 x 9 system.
bool solveLinear8(double m[8][9], double out[8]);
void findPlanes(CalibrationResult &result);
CalPointList convexHull(CalPointList points);
bool buildInverse(CalibrationResult &result);
bool fitRect(CalibrationResult &result);
bool invertHomography(const Homography &in, Homography &out);
bool homographyFrom4(const double srcX[4], const double srcY[4], const double dstX[4],
                     const double dstY[4], Homography &out);

int quantile(std::vector<int> values, double q);
bool insideQuad(const double quadX[4], const double quadY[4], double x, double y);
bool rectInsideQuad(const double quadX[4], const double quadY[4], double cx, double cy,
                    double halfW, double halfH, double scale);

// (u, v) through the homography with its projective division.
void applyHomography(const Homography &h, double u, double v, double &x, double &y);
// Squared distance in grid cells between the point's camera position and its image under h.
double pointErrSq(const CalibrationResult &result, const Homography &h, const CalPoint &p);
// Rows of the projector-side bins and of the inverse map: 160 columns at the output's aspect.
int projectorBinRows(int projW, int projH);

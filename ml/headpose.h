#pragma once

#include <array>

// The head's rotation and position from a 478-point face mesh: a weighted similarity fit of the
// canonical face model (33 basis points, centimetres) to the mesh seen through a pinhole camera
// with a 63 degree vertical field of view.

struct FaceLandmark {
    float x = 0; // / frame width
    float y = 0; // / frame height
    float z = 0; // the scale of x
    float w = 0; // 1.0 for every filled landmark
};

struct HeadPoseBasisRow {
    int landmark;
    float weight;
    float x, y, z; // canonical model point, centimetres
};
// The 33 rows of the fit, in their fixed order.
const std::array<HeadPoseBasisRow, 33> &headPoseBasis();

// Rotation R (row-major), scale s and translation t with measured ~ s R model + t.
struct SimilarityFit {
    double rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double scale = 0;
    double translation[3] = {};
};

// Weighted least squares by the quaternion method; false for no weight, a degenerate cross
// matrix or a scale that is not positive.
bool solveWeightedOrthogonal(const double (*model)[3], const double (*measured)[3],
                             const double *weights, int count, SimilarityFit *fit);

// Jacobi eigen-decomposition of a symmetric 4 x 4 matrix (destroyed); eigenvector i is column i.
void jacobiEigen4(double a[4][4], double vectors[4][4], double values[4]);

// Each basis point (X, Y, Z) becomes a (X, Y, -1) with a = (Z - depthOffset + 1) / scale.
void rescaleUnproject(const double (*basis)[3], int count, double depthOffset, double scale,
                      double (*out)[3]);

// The transform [s R | t; 0 0 0 1] (row-major, translation in centimetres) that maps the canonical
// face into camera space; false for degenerate landmarks or a failed fit.
bool estimateHeadPose(const FaceLandmark *landmarks, int frameWidth, int frameHeight,
                      float transform[16]);

// Yaw, pitch and roll in degrees of such a transform (the scale taken out of the rotation).
void headPoseAngles(const float transform[16], float *yaw, float *pitch, float *roll);

#include "ml/headpose.h"

#include <algorithm>
#include <cmath>

const std::array<HeadPoseBasisRow, 33> &headPoseBasis()
{
    static const std::array<HeadPoseBasisRow, 33> rows = {{
        {4, 0.07090994f, 0.0f, -0.46317f, 7.58658f},
        {6, 0.032100145f, 0.0f, 2.473255f, 5.788627f},
        {10, 0.008446551f, 0.0f, 8.261778f, 4.481535f},
        {33, 0.05872417f, -4.445859f, 2.663991f, 3.173422f},
        {54, 0.00766708f, -6.279331f, 6.615427f, 1.42585f},
        {67, 0.009078059f, -3.523964f, 8.005976f, 3.729163f},
        {117, 0.009791938f, -5.258659f, 0.945811f, 2.974312f},
        {119, 0.014565368f, -3.300681f, 0.861641f, 3.872784f},
        {121, 0.018591361f, -1.820731f, 1.467954f, 4.224124f},
        {127, 0.0051979944f, -7.743095f, 2.364999f, -2.005167f},
        {129, 0.120625205f, -1.785794f, -0.978284f, 4.85047f},
        {132, 0.0055600186f, -7.270895f, -2.890917f, -2.252455f},
        {133, 0.053286184f, -1.856432f, 2.585245f, 3.757904f},
        {136, 0.066890456f, -5.085276f, -7.17859f, 0.714711f},
        {143, 0.014816548f, -6.407571f, 2.236021f, 1.560843f},
        {147, 0.014262834f, -6.234883f, -1.94443f, 1.663542f},
        {198, 0.025462192f, -1.246815f, 0.230297f, 5.681036f},
        {205, 0.04725228f, -3.832928f, -1.537326f, 4.137731f},
        {263, 0.05872417f, 4.445859f, 2.663991f, 3.173422f},
        {284, 0.00766708f, 6.279331f, 6.615427f, 1.42585f},
        {297, 0.009078059f, 3.523964f, 8.005976f, 3.729163f},
        {346, 0.009791938f, 5.258659f, 0.945811f, 2.974312f},
        {348, 0.014565368f, 3.300681f, 0.861641f, 3.872784f},
        {350, 0.018591361f, 1.820731f, 1.467954f, 4.224124f},
        {356, 0.0051979944f, 7.743095f, 2.364999f, -2.005167f},
        {358, 0.120625205f, 1.785794f, -0.978284f, 4.85047f},
        {361, 0.0055600186f, 7.270895f, -2.890917f, -2.252455f},
        {362, 0.053286184f, 1.856432f, 2.585245f, 3.757904f},
        {365, 0.066890456f, 5.085276f, -7.17859f, 0.714711f},
        {372, 0.014816548f, 6.407571f, 2.236021f, 1.560843f},
        {376, 0.014262834f, 6.234883f, -1.94443f, 1.663542f},
        {420, 0.025462192f, 1.246815f, 0.230297f, 5.681036f},
        {425, 0.04725228f, 3.832928f, -1.537326f, 4.137731f},
    }};
    return rows;
}

void jacobiEigen4(double a[4][4], double vectors[4][4], double values[4])
{
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j)
            vectors[i][j] = i == j ? 1.0 : 0.0;
    }
    static const int pairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
    for (int sweep = 0; sweep < 60; ++sweep) {
        double off = 0;
        for (const auto &p : pairs)
            off += a[p[0]][p[1]] * a[p[0]][p[1]];
        if (off < 1e-22)
            break;
        for (const auto &p : pairs) {
            const int k = p[0];
            const int l = p[1];
            if (std::fabs(a[k][l]) < 1e-30)
                continue;
            const double theta = (a[l][l] - a[k][k]) / (2.0 * a[k][l]);
            const double t =
                (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
            const double c = 1.0 / std::sqrt(t * t + 1.0);
            const double s = t * c;
            for (int r = 0; r < 4; ++r) { // columns k and l
                const double ark = a[r][k];
                const double arl = a[r][l];
                a[r][k] = c * ark - s * arl;
                a[r][l] = s * ark + c * arl;
            }
            for (int r = 0; r < 4; ++r) { // rows k and l
                const double akr = a[k][r];
                const double alr = a[l][r];
                a[k][r] = c * akr - s * alr;
                a[l][r] = s * akr + c * alr;
            }
            for (int r = 0; r < 4; ++r) {
                const double vrk = vectors[r][k];
                const double vrl = vectors[r][l];
                vectors[r][k] = c * vrk - s * vrl;
                vectors[r][l] = s * vrk + c * vrl;
            }
        }
    }
    for (int i = 0; i < 4; ++i)
        values[i] = a[i][i];
}

bool solveWeightedOrthogonal(const double (*model)[3], const double (*measured)[3],
                             const double *weights, int count, SimilarityFit *fit)
{
    double total = 0;
    double centroid[3] = {};
    for (int i = 0; i < count; ++i) {
        total += weights[i];
        for (int a = 0; a < 3; ++a)
            centroid[a] += weights[i] * model[i][a];
    }
    if (total <= 1e-9)
        return false;
    for (double &c : centroid)
        c /= total;

    double m[3][3] = {};
    for (int i = 0; i < count; ++i) {
        for (int a = 0; a < 3; ++a) {
            const double p = model[i][a] - centroid[a];
            for (int b = 0; b < 3; ++b)
                m[a][b] += weights[i] * p * measured[i][b];
        }
    }
    const double xx = m[0][0], xy = m[0][1], xz = m[0][2];
    const double yx = m[1][0], yy = m[1][1], yz = m[1][2];
    const double zx = m[2][0], zy = m[2][1], zz = m[2][2];
    double n[4][4] = {
        {xx + yy + zz, yz - zy, zx - xz, xy - yx},
        {yz - zy, xx - yy - zz, xy + yx, zx + xz},
        {zx - xz, xy + yx, -xx + yy - zz, yz + zy},
        {xy - yx, zx + xz, yz + zy, -xx - yy + zz},
    };
    double squares = 0;
    for (const auto &row : n) {
        for (double v : row)
            squares += v * v;
    }
    if (squares <= 1e-18)
        return false;

    double vectors[4][4];
    double values[4];
    jacobiEigen4(n, vectors, values);
    int best = 0;
    for (int i = 1; i < 4; ++i) {
        if (values[i] > values[best])
            best = i;
    }
    const double q0 = vectors[0][best], q1 = vectors[1][best], q2 = vectors[2][best],
                 q3 = vectors[3][best];
    double *r = fit->rotation;
    r[0] = q0 * q0 + q1 * q1 - q2 * q2 - q3 * q3;
    r[1] = 2 * (q1 * q2 - q0 * q3);
    r[2] = 2 * (q1 * q3 + q0 * q2);
    r[3] = 2 * (q1 * q2 + q0 * q3);
    r[4] = q0 * q0 - q1 * q1 + q2 * q2 - q3 * q3;
    r[5] = 2 * (q2 * q3 - q0 * q1);
    r[6] = 2 * (q1 * q3 - q0 * q2);
    r[7] = 2 * (q2 * q3 + q0 * q1);
    r[8] = q0 * q0 - q1 * q1 - q2 * q2 + q3 * q3;

    double numerator = 0;
    double denominator = 0;
    for (int i = 0; i < count; ++i) {
        const double p[3] = {model[i][0] - centroid[0], model[i][1] - centroid[1],
                             model[i][2] - centroid[2]};
        for (int a = 0; a < 3; ++a) {
            const double rp = r[3 * a] * p[0] + r[3 * a + 1] * p[1] + r[3 * a + 2] * p[2];
            numerator += weights[i] * rp * measured[i][a];
            denominator += weights[i] * p[a] * model[i][a];
        }
    }
    if (!(denominator > 1e-9))
        return false;
    const double s = numerator / denominator;
    if (!(s > 1e-9))
        return false;
    fit->scale = s;
    for (int a = 0; a < 3; ++a) {
        double sum = 0;
        for (int i = 0; i < count; ++i) {
            const double rm =
                r[3 * a] * model[i][0] + r[3 * a + 1] * model[i][1] + r[3 * a + 2] * model[i][2];
            sum += weights[i] * (measured[i][a] - s * rm);
        }
        fit->translation[a] = sum / total;
    }
    return true;
}

void rescaleUnproject(const double (*basis)[3], int count, double depthOffset, double scale,
                      double (*out)[3])
{
    for (int i = 0; i < count; ++i) {
        const double a = (basis[i][2] - depthOffset + 1.0) / scale;
        out[i][0] = a * basis[i][0];
        out[i][1] = a * basis[i][1];
        out[i][2] = -a;
    }
}

bool estimateHeadPose(const FaceLandmark *landmarks, int frameWidth, int frameHeight,
                      float transform[16])
{
    if (!landmarks || frameWidth <= 0 || frameHeight <= 0)
        return false;
    constexpr int kMeshPoints = 468;
    double mx = 0, my = 0;
    for (int i = 0; i < kMeshPoints; ++i) {
        mx += landmarks[i].x;
        my += landmarks[i].y;
    }
    mx /= kMeshPoints;
    my /= kMeshPoints;
    double spread = 0;
    for (int i = 0; i < kMeshPoints; ++i)
        spread = std::max(spread, std::hypot(landmarks[i].x - mx, landmarks[i].y - my));
    if (spread <= 0.001)
        return false;

    const double g = 2.0 * std::tan(0.54977876);
    const double h = double(frameWidth) * g / double(frameHeight);
    double depthOffset = 0;
    for (int i = 0; i < kMeshPoints; ++i)
        depthOffset += double(landmarks[i].z) * h;
    depthOffset /= kMeshPoints;

    const auto &rows = headPoseBasis();
    constexpr int n = 33;
    double model[n][3];
    double measured[n][3];
    double flipped[n][3];
    double weights[n];
    for (int i = 0; i < n; ++i) {
        const FaceLandmark &l = landmarks[rows[size_t(i)].landmark];
        model[i][0] = rows[size_t(i)].x;
        model[i][1] = rows[size_t(i)].y;
        model[i][2] = rows[size_t(i)].z;
        weights[i] = rows[size_t(i)].weight;
        measured[i][0] = double(l.x) * h - h / 2;
        measured[i][1] = (1.0 - double(l.y)) * g - g / 2;
        measured[i][2] = double(l.z) * h;
        flipped[i][0] = measured[i][0];
        flipped[i][1] = measured[i][1];
        flipped[i][2] = -measured[i][2];
    }
    SimilarityFit fit;
    if (!solveWeightedOrthogonal(model, flipped, weights, n, &fit))
        return false;
    const double s1 = fit.scale;
    double unprojected[n][3];
    rescaleUnproject(measured, n, depthOffset, s1, unprojected);
    if (!solveWeightedOrthogonal(model, unprojected, weights, n, &fit))
        return false;
    const double s2 = fit.scale;
    rescaleUnproject(measured, n, depthOffset, s1 * s2, unprojected);
    if (!solveWeightedOrthogonal(model, unprojected, weights, n, &fit))
        return false;

    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col)
            transform[4 * row + col] = float(fit.scale * fit.rotation[3 * row + col]);
        transform[4 * row + 3] = float(fit.translation[row]);
    }
    transform[12] = 0;
    transform[13] = 0;
    transform[14] = 0;
    transform[15] = 1;
    return true;
}

void headPoseAngles(const float m[16], float *yaw, float *pitch, float *roll)
{
    const float len = std::sqrt(m[0] * m[0] + m[4] * m[4] + m[8] * m[8]);
    const float toDegrees = 180.0f / 3.1415927f;
    if (!(len > 0)) {
        *yaw = *pitch = *roll = 0;
        return;
    }
    *yaw = std::atan2(-m[8] / len, std::hypot(m[0] / len, m[4] / len)) * toDegrees;
    *pitch = std::atan2(m[9] / len, m[10] / len) * toDegrees;
    *roll = std::atan2(m[4] / len, m[0] / len) * toDegrees;
}

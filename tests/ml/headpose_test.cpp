#include "ml/headpose.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace
{

constexpr double kDeg = 3.141592653589793 / 180.0;

using Mat3 = std::array<double, 9>;

Mat3 multiply(const Mat3 &a, const Mat3 &b)
{
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                r[size_t(3 * i + j)] += a[size_t(3 * i + k)] * b[size_t(3 * k + j)];
    return r;
}

// R = Rz(roll) Ry(yaw) Rx(pitch): the angles the estimate reports back.
Mat3 rotation(double yawDeg, double pitchDeg, double rollDeg)
{
    const double y = yawDeg * kDeg, p = pitchDeg * kDeg, r = rollDeg * kDeg;
    const Mat3 rz{std::cos(r), -std::sin(r), 0, std::sin(r), std::cos(r), 0, 0, 0, 1};
    const Mat3 ry{std::cos(y), 0, std::sin(y), 0, 1, 0, -std::sin(y), 0, std::cos(y)};
    const Mat3 rx{1, 0, 0, 0, std::cos(p), -std::sin(p), 0, std::sin(p), std::cos(p)};
    return multiply(rz, multiply(ry, rx));
}

// A face model of 478 points: the basis rows where they are, the others on a dome.
std::vector<std::array<double, 3>> faceModel()
{
    std::vector<std::array<double, 3>> pts(478);
    for (size_t k = 0; k < pts.size(); ++k) {
        const double r = std::sqrt((double(k) + 0.5) / 478.0);
        const double a = double(k) * 2.399963229728653;
        pts[k] = {6.5 * r * std::cos(a), 8.0 * r * std::sin(a), 5.0 * (1.0 - r * r)};
    }
    for (const HeadPoseBasisRow &row : headPoseBasis())
        pts[size_t(row.landmark)] = {row.x, row.y, row.z};
    return pts;
}

// The mesh a perfect landmark model would give for the face turned by R at t (centimetres, the
// camera looking down -z, 63 degrees of vertical field of view): x, y normalised to the frame,
// z the relative depth on the scale of x.
std::vector<FaceLandmark> projectedMesh(const Mat3 &r, const std::array<double, 3> &t, int width,
                                        int height)
{
    const double g = 2.0 * std::tan(0.54977876);
    const double h = double(width) * g / double(height);
    const auto model = faceModel();
    std::vector<std::array<double, 3>> cam(model.size());
    double meanDepth = 0;
    for (size_t k = 0; k < model.size(); ++k) {
        for (int i = 0; i < 3; ++i)
            cam[k][size_t(i)] = r[size_t(3 * i)] * model[k][0] +
                                r[size_t(3 * i + 1)] * model[k][1] +
                                r[size_t(3 * i + 2)] * model[k][2] + t[size_t(i)];
        if (k < 468)
            meanDepth += -cam[k][2];
    }
    meanDepth /= 468.0;
    std::vector<FaceLandmark> mesh(model.size());
    for (size_t k = 0; k < model.size(); ++k) {
        const double d = -cam[k][2];
        const double X = cam[k][0] / d;
        const double Y = cam[k][1] / d;
        mesh[k].x = float((X + h / 2) / h);
        mesh[k].y = float(1.0 - (Y + g / 2) / g);
        mesh[k].z = float(((d - meanDepth) / meanDepth) / h);
        mesh[k].w = 1.0f;
    }
    return mesh;
}

TEST(HeadPose, AnglesOfAFaceSeenThroughThePinholeComeBack)
{
    struct Case {
        double yaw, pitch, roll;
    };
    const Case cases[] = {{0, 0, 0},   {20, 0, 0}, {-30, 0, 0},  {0, 15, 0},
                          {0, -12, 0}, {0, 0, 10}, {-25, 10, -5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.yaw << "/" << c.pitch << "/" << c.roll);
        const std::array<double, 3> t{3.0, -2.0, -55.0};
        const auto mesh = projectedMesh(rotation(c.yaw, c.pitch, c.roll), t, 1280, 720);
        float m[16];
        ASSERT_TRUE(estimateHeadPose(mesh.data(), 1280, 720, m));
        float yaw = 0, pitch = 0, roll = 0;
        headPoseAngles(m, &yaw, &pitch, &roll);
        EXPECT_NEAR(yaw, c.yaw, 1.0);
        EXPECT_NEAR(pitch, c.pitch, 1.0);
        EXPECT_NEAR(roll, c.roll, 1.0);
        EXPECT_NEAR(m[3], t[0], 1.0);
        EXPECT_NEAR(m[7], t[1], 1.0);
        EXPECT_NEAR(m[11], t[2], 3.0);
        EXPECT_EQ(m[12], 0.0f);
        EXPECT_EQ(m[13], 0.0f);
        EXPECT_EQ(m[14], 0.0f);
        EXPECT_EQ(m[15], 1.0f);
    }
}

TEST(HeadPose, DegenerateLandmarksGiveNoEstimate)
{
    std::vector<FaceLandmark> same(478, FaceLandmark{0.5f, 0.5f, 0.0f, 1.0f});
    same[10].x = 0.5009f; // within 0.001 of the mean
    float m[16] = {};
    EXPECT_FALSE(estimateHeadPose(same.data(), 640, 480, m));
}

TEST(HeadPose, JacobiGivesEigenpairsOfTheMatrix)
{
    const double original[4][4] = {{4, 1, -2, 2}, {1, 2, 0, 1}, {-2, 0, 3, -2}, {2, 1, -2, -1}};
    double a[4][4];
    std::copy(&original[0][0], &original[0][0] + 16, &a[0][0]);
    double v[4][4];
    double values[4];
    jacobiEigen4(a, v, values);
    for (int i = 0; i < 4; ++i) {
        double norm = 0;
        for (int r = 0; r < 4; ++r) {
            double av = 0;
            for (int c = 0; c < 4; ++c)
                av += original[r][c] * v[c][i];
            EXPECT_NEAR(av, values[i] * v[r][i], 1e-9);
            norm += v[r][i] * v[r][i];
        }
        EXPECT_NEAR(norm, 1.0, 1e-12);
    }
}

TEST(HeadPose, TheWeightedFitRecoversAKnownSimilarity)
{
    const Mat3 r = rotation(33, -12, 7);
    const double s = 0.37;
    const double t[3] = {1.5, -4.0, 9.0};
    const auto &rows = headPoseBasis();
    double model[33][3], measured[33][3], weights[33];
    for (size_t i = 0; i < rows.size(); ++i) {
        model[i][0] = rows[i].x;
        model[i][1] = rows[i].y;
        model[i][2] = rows[i].z;
        weights[i] = rows[i].weight;
        for (int a = 0; a < 3; ++a)
            measured[i][a] =
                s * (r[size_t(3 * a)] * model[i][0] + r[size_t(3 * a + 1)] * model[i][1] +
                     r[size_t(3 * a + 2)] * model[i][2]) +
                t[a];
    }
    SimilarityFit fit;
    ASSERT_TRUE(solveWeightedOrthogonal(model, measured, weights, 33, &fit));
    EXPECT_NEAR(fit.scale, s, 1e-9);
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(fit.rotation[i], r[size_t(i)], 1e-9);
    for (int a = 0; a < 3; ++a)
        EXPECT_NEAR(fit.translation[a], t[a], 1e-9);

    double none[33] = {};
    EXPECT_FALSE(solveWeightedOrthogonal(model, measured, none, 33, &fit));
    double flat[33][3] = {};
    EXPECT_FALSE(solveWeightedOrthogonal(model, flat, weights, 33, &fit));
}

} // namespace

#include "ml/trackanchor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <utility>

namespace
{

// The tracked layer lies at (100, 50), 400 x 300 canvas pixels.
const LayerRectF kRect{100, 50, 400, 300};

struct Mark {
    int index;
    float x, y;
    float vis = 1.0f;
    float z = 0.0f;
};

// A performer facing the camera: shoulders 80 px apart, hips 90 px below them.
TrackingSnapshot standing(std::initializer_list<Mark> changes = {})
{
    TrackingSnapshot s;
    s.poseFound = true;
    const Mark marks[] = {
        {0, 0.5f, 0.15f},   {2, 0.52f, 0.12f},  {5, 0.48f, 0.12f},  {7, 0.55f, 0.13f},
        {8, 0.45f, 0.13f},  {9, 0.51f, 0.18f},  {10, 0.49f, 0.18f}, {11, 0.6f, 0.3f},
        {12, 0.4f, 0.3f},   {13, 0.63f, 0.4f},  {14, 0.37f, 0.4f},  {15, 0.65f, 0.5f},
        {16, 0.35f, 0.5f},  {17, 0.67f, 0.53f}, {18, 0.33f, 0.53f}, {19, 0.66f, 0.54f},
        {20, 0.34f, 0.54f}, {23, 0.57f, 0.6f},  {24, 0.43f, 0.6f},  {25, 0.57f, 0.8f},
        {26, 0.43f, 0.8f},  {27, 0.56f, 0.95f}, {28, 0.44f, 0.95f}, {29, 0.55f, 0.97f},
        {30, 0.45f, 0.97f}, {31, 0.6f, 0.98f},  {32, 0.4f, 0.98f},
    };
    for (const Mark &m : marks)
        s.pose[size_t(m.index)] = {m.x, m.y, m.z, m.vis};
    for (const Mark &m : changes)
        s.pose[size_t(m.index)] = {m.x, m.y, m.z, m.vis};
    return s;
}

// Its face: forehead top to chin 60 px, cheeks 64 px apart with 8 px of depth between them,
// the eye line 4.29 degrees down to the right, and a head turned 30 degrees about the view axis.
TrackingSnapshot withFace(TrackingSnapshot s, std::initializer_list<Mark> changes = {})
{
    s.faceFound = true;
    const Mark marks[] = {{10, 0.5f, 0.1f},
                          {152, 0.5f, 0.3f},
                          {168, 0.5f, 0.15f},
                          {1, 0.5f, 0.2f},
                          {13, 0.5f, 0.25f},
                          {14, 0.5f, 0.27f},
                          {234, 0.42f, 0.18f, 1, 0.01f},
                          {454, 0.58f, 0.18f, 1, -0.01f},
                          {33, 0.45f, 0.15f},
                          {263, 0.55f, 0.16f}};
    for (const Mark &m : marks)
        s.face[size_t(m.index)] = {m.x, m.y, m.z, 1.0f};
    for (const Mark &m : changes)
        s.face[size_t(m.index)] = {m.x, m.y, m.z, 1.0f};
    const float c = 2.0f * std::cos(0.5235988f), sn = 2.0f * std::sin(0.5235988f);
    s.headTransform = {c, -sn, 0, 1, sn, c, 0, 2, 0, 0, 2, -50, 0, 0, 0, 1};
    return s;
}

struct Expect {
    const char *what;
    TrackingSnapshot snap;
    unsigned point;
    bool found;
    double x, y, size, angle;
    bool angleValid = true;
    bool face3d = false;
};

TEST(TrackAnchor, EveryPointByItsRule)
{
    const Expect cases[] = {
        {"neck", standing(), 6, true, 300, 126.5, 80, 0},
        {"chest", standing(), 7, true, 300, 162.5, 80, 0},
        {"left shoulder", standing(), 8, true, 340, 140, 80, 0},
        {"right shoulder", standing(), 9, true, 260, 140, 80, 0},
        {"left hand", standing(), 10, true, 364, 207, 80, 165.0685},
        {"right hand", standing(), 11, true, 236, 207, 80, -165.0685},
        {"hips", standing(), 12, true, 300, 230, 80, 0},
        {"left foot", standing(), 13, true, 328, 340, 80, 5.0791},
        {"right foot", standing(), 14, true, 272, 340, 80, -5.0791},
        {"one shoulder unseen: no body point", standing({{12, 0.4f, 0.3f, 0.49f}}), 6, false, 0, 0,
         0, 0},
        {"... nor a hand", standing({{11, 0.6f, 0.3f, 0.2f}}), 10, false, 0, 0, 0, 0},
        {"... nor a foot", standing({{11, 0.6f, 0.3f, 0.2f}}), 14, false, 0, 0, 0, 0},
        {"chest needs both hips", standing({{23, 0.57f, 0.6f, 0.1f}}), 7, false, 0, 0, 0, 0},
        {"hips need both hips", standing({{24, 0.43f, 0.6f, 0.1f}}), 12, false, 0, 0, 0, 0},
        {"neck does not", standing({{23, 0.57f, 0.6f, 0.1f}}), 6, true, 300, 126.5, 80, 0},
        {"a hand needs its wrist", standing({{15, 0.65f, 0.5f, 0.3f}}), 10, false, 0, 0, 0, 0},
        {"the torso sets the size", standing({{11, 0.54f, 0.3f}, {12, 0.46f, 0.3f}}), 8, true, 316,
         140, 67.5, 0},
        {"seen from the side", standing({{11, 0.51f, 0.3f}, {12, 0.49f, 0.3f}}), 6, true, 300,
         126.5, 67.5, 0, false},
        {"hips keep their tilt from the side", standing({{11, 0.51f, 0.3f}, {12, 0.49f, 0.3f}}), 12,
         true, 300, 230, 67.5, 0, true},
        {"head top", withFace(standing()), 0, true, 300, 59, 64.4981, 4.2891, true, true},
        {"forehead", withFace(standing()), 1, true, 300, 80, 64.4981, 4.2891, true, true},
        {"eyes", withFace(standing()), 2, true, 300, 95, 64.4981, 4.2891, true, true},
        {"nose", withFace(standing()), 3, true, 300, 110, 64.4981, 4.2891, true, true},
        {"mouth", withFace(standing()), 4, true, 300, 128, 64.4981, 4.2891, true, true},
        {"chin", withFace(standing()), 5, true, 300, 140, 64.4981, 4.2891, true, true},
        {"forehead on the chin looks up", withFace(standing(), {{152, 0.5f, 0.1f}}), 0, true, 300,
         80, 64.4981, 4.2891, true, true},
        {"face lost: no eyes", standing(), 2, false, 0, 0, 0, 0},
        {"face lost: head top from the pose", standing(), 0, true, 300, 39.2, 40, 0},
        {"... only with the nose and both eyes", standing({{5, 0.48f, 0.12f, 0.4f}}), 0, false, 0,
         0, 0, 0},
        {"nobody", TrackingSnapshot(), 6, false, 0, 0, 0, 0},
    };
    for (const Expect &c : cases) {
        SCOPED_TRACE(c.what);
        const TrackAnchor a = computeTrackAnchor(c.snap, c.point, kRect);
        EXPECT_EQ(a.found, c.found);
        if (!c.found) {
            EXPECT_EQ(a.size, 0.0);
            continue;
        }
        EXPECT_NEAR(a.x, c.x, 1e-3);
        EXPECT_NEAR(a.y, c.y, 1e-3);
        EXPECT_NEAR(a.size, c.size, 1e-3);
        EXPECT_NEAR(a.angle, c.angle, 1e-3);
        EXPECT_EQ(a.angleValid, c.angleValid);
        EXPECT_EQ(a.face3d, c.face3d);
    }
}

TEST(TrackAnchor, AHeadMeasuredOnTheFaceCarriesItsRotation)
{
    const TrackAnchor a = computeTrackAnchor(withFace(standing()), 2, kRect);
    ASSERT_TRUE(a.hasMatrix);
    const double c = std::cos(0.5235988), s = std::sin(0.5235988);
    const double expected[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(a.rotation[i], expected[i], 1e-6) << i;
    EXPECT_FALSE(computeTrackAnchor(standing(), 0, kRect).hasMatrix);
}

TEST(TrackAnchor, SizesOfTwoPixelsOrLessAreNotFound)
{
    const LayerRectF tiny{0, 0, 2, 2};
    EXPECT_FALSE(computeTrackAnchor(standing(), 8, tiny).found);
    EXPECT_FALSE(computeTrackAnchor(withFace(standing()), 2, tiny).found);
    EXPECT_FALSE(computeTrackAnchor(standing(), 6, LayerRectF{}).found);
}

TEST(TrackAnchor, ALineHasOneTiltWhicheverWayItIsDrawn)
{
    const std::pair<double, double> folds[] = {{90, 90},  {-90, 90}, {270, 90}, {0, 0},
                                               {-179, 1}, {180, 0},  {91, -89}, {-89.5, -89.5}};
    for (const auto &[in, out] : folds)
        EXPECT_NEAR(foldAngle90(in), out, 1e-9) << in;
    EXPECT_NEAR(lineAngleDegrees(-100, 0), 0.0, 1e-9);
    EXPECT_NEAR(lineAngleDegrees(100, 10), 5.710593, 1e-5);
    EXPECT_NEAR(lineAngleDegrees(-100, -10), lineAngleDegrees(100, 10), 1e-9);
}

} // namespace

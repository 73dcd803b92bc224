#include "ml/facemodels.h"

#include "mltestsupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

constexpr float kPi = 3.14159265358979f;

TEST(FaceAnchors, EightHundredNinetySixCentres)
{
    const auto a = FaceModels::anchors();
    ASSERT_EQ(a.size(), 896u);
    EXPECT_FLOAT_EQ(a[0][0], 0.5f / 16);
    EXPECT_FLOAT_EQ(a[1][0], 0.5f / 16);
    EXPECT_FLOAT_EQ(a[2][0], 1.5f / 16);
    EXPECT_FLOAT_EQ(a[511][1], 15.5f / 16);
    EXPECT_FLOAT_EQ(a[512][0], 0.5f / 8);
    EXPECT_FLOAT_EQ(a[517][0], 0.5f / 8);
    EXPECT_FLOAT_EQ(a[518][0], 1.5f / 8);
    EXPECT_FLOAT_EQ(a[895][1], 7.5f / 8);
}

TEST(FaceRegion, FromPointsTurnsByTheLineAndShiftsAlongIt)
{
    struct Case {
        std::vector<float> xs, ys;
        float scale, shift;
        float cx, cy, side, rotation;
        bool valid;
    };
    const Case cases[] = {
        // A level line: no turn; the box is 40 x 20, the side its larger edge times the scale.
        {{10, 50, 30}, {20, 20, 40}, 2.0f, 0.0f, 30, 30, 80, 0, true},
        // Shifted by -0.1 of the height (20) along the upright axis: 2 pixels up.
        {{10, 50, 30}, {20, 20, 40}, 1.0f, -0.1f, 30, 28, 40, 0, true},
        // The line from a to b points straight down the frame: a quarter turn.
        {{0, 0, 10}, {0, 20, 10}, 1.0f, 0.0f, 5, 10, 20, kPi / 2, true},
        {{0, 1}, {0, 1}, 1.0f, 0.0f, 0.5f, 0.5f, 1, kPi / 4, false},
    };
    for (const Case &c : cases) {
        const FaceRoi r =
            roiFromPoints(c.xs.data(), c.ys.data(), int(c.xs.size()), 0, 1, c.scale, c.shift);
        EXPECT_EQ(r.valid, c.valid);
        EXPECT_NEAR(r.centreX, c.cx, 1e-4);
        EXPECT_NEAR(r.centreY, c.cy, 1e-4);
        EXPECT_NEAR(r.width, c.side, 1e-4);
        EXPECT_EQ(r.width, r.height);
        EXPECT_NEAR(r.rotation, c.rotation, 1e-5);
    }
}

class FaceModelsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZM_REQUIRE_ML_RUNTIME();
        ASSERT_TRUE(m_face.load(-1)) << m_face.lastError().toStdString();
    }
    bool detect(const QImage &frame, const PoseResult *pose, FaceResult *r, bool tracking)
    {
        return m_face.detect(frame.constBits(), frame.width(), frame.height(),
                             int(frame.bytesPerLine()), pose, r, tracking);
    }
    FaceModels m_face;
};

// The three ways to the face, each reporting itself, and a black frame with none.
TEST_F(FaceModelsTest, FullFramePoseAndTrackingPathsReportTheirSource)
{
    const QImage face = personFrame(640, 480, {{320, 240, 90, 117}});
    FaceResult r;
    ASSERT_TRUE(detect(face, nullptr, &r, true));
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.roiSource, 3);
    EXPECT_GT(r.detectorMs, 0.0);
    // The tiny mesh puts the nose tip just below the face's centre, as the face model does.
    EXPECT_NEAR(r.landmarks[1].x * 640, 320, 4);
    EXPECT_NEAR(r.landmarks[1].y * 480, 240, 12);
    EXPECT_FLOAT_EQ(r.landmarks[1].w, 1.0f);
    // A frontal, upright face.
    EXPECT_NEAR(r.yaw, 0, 3);
    EXPECT_NEAR(r.roll, 0, 3);
    EXPECT_FLOAT_EQ(r.transform[15], 1.0f);

    FaceResult tracked;
    ASSERT_TRUE(detect(face, nullptr, &tracked, true));
    EXPECT_TRUE(tracked.found);
    EXPECT_EQ(tracked.roiSource, 1);
    EXPECT_EQ(tracked.detectorMs, 0.0);

    // A body pose of the same frame leads to the face when tracking is off.
    PoseResult pose;
    pose.found = true;
    const float head[11][2] = {{320, 250}, {340, 205}, {350, 205}, {360, 205},
                               {300, 205}, {290, 205}, {280, 205}, {390, 215},
                               {250, 215}, {335, 290}, {305, 290}};
    for (int k = 0; k < 11; ++k) {
        pose.landmarks[size_t(k)].x = head[k][0] / 640;
        pose.landmarks[size_t(k)].y = head[k][1] / 480;
    }
    m_face.resetTracking();
    FaceResult viaPose;
    ASSERT_TRUE(detect(face, &pose, &viaPose, false));
    EXPECT_TRUE(viaPose.found);
    EXPECT_EQ(viaPose.roiSource, 2);

    // A new frame size drops the tracked region.
    const QImage larger = personFrame(800, 600, {{400, 300, 110, 140}});
    FaceResult resized;
    ASSERT_TRUE(detect(larger, nullptr, &resized, true));
    EXPECT_EQ(resized.roiSource, 3);

    QImage black(640, 480, QImage::Format_RGB888);
    black.fill(Qt::black);
    FaceResult none;
    ASSERT_TRUE(detect(black, nullptr, &none, true));
    EXPECT_FALSE(none.found);
    EXPECT_EQ(none.roiSource, 0);
    for (float v : none.transform)
        EXPECT_EQ(v, 0.0f);
    EXPECT_FALSE(m_face.trackedRegion().valid);
}

TEST_F(FaceModelsTest, FramesBelowSixteenPixelsAreRefused)
{
    const QImage narrow = personFrame(15, 100, {{7, 50, 6, 20}});
    FaceResult r;
    EXPECT_FALSE(detect(narrow, nullptr, &r, true));
    EXPECT_FALSE(r.found);
    const QImage ok = personFrame(16, 16, {{8, 8, 6, 7}});
    EXPECT_TRUE(detect(ok, nullptr, &r, true));
}

TEST_F(FaceModelsTest, ADetectorWithItsOutputsSwappedStillFindsTheFace)
{
    TinyModelFolder folder({{"face_detector.onnx", "face_detector_swapped.onnx"}});
    FaceModels swapped;
    ASSERT_TRUE(swapped.load(-1));
    const QImage face = personFrame(640, 480, {{300, 220, 90, 117}});
    FaceResult r;
    ASSERT_TRUE(
        swapped.detect(face.constBits(), 640, 480, int(face.bytesPerLine()), nullptr, &r, false));
    EXPECT_TRUE(r.found);
    EXPECT_EQ(r.roiSource, 3);
}

} // namespace

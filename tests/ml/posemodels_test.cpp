#include "ml/posemodels.h"

#include "mltestsupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{

constexpr float kPi = 3.14159265358979f;

TEST(PoseAnchors, TwoThousandTwoHundredFiftyFourCentresInTheirGroups)
{
    const auto a = PoseModels::anchors();
    ASSERT_EQ(a.size(), 2254u);
    struct Case {
        size_t index;
        float x, y;
    };
    const Case cases[] = {
        {0, 0.5f / 28, 0.5f / 28},    {1, 0.5f / 28, 0.5f / 28},
        {2, 1.5f / 28, 0.5f / 28},    {1567, 27.5f / 28, 27.5f / 28},
        {1568, 0.5f / 14, 0.5f / 14}, {1959, 13.5f / 14, 13.5f / 14},
        {1960, 0.5f / 7, 0.5f / 7},   {1965, 0.5f / 7, 0.5f / 7},
        {1966, 1.5f / 7, 0.5f / 7},   {2253, 6.5f / 7, 6.5f / 7},
    };
    for (const Case &c : cases) {
        EXPECT_FLOAT_EQ(a[c.index][0], c.x) << c.index;
        EXPECT_FLOAT_EQ(a[c.index][1], c.y) << c.index;
    }
}

TEST(PoseRegion, FromTwoPointsTurnsTheBodyUpright)
{
    struct Case {
        float sx, sy;   // scale point relative to the centre (100, 100)
        float rotation; // expected
        float size;
        bool valid;
    };
    const Case cases[] = {
        {0, -40, 0, 100, true},        // straight above: upright
        {40, 0, kPi / 2, 100, true},   // to the right: a quarter turn
        {-40, 0, -kPi / 2, 100, true}, // to the left
        {0, 40, -kPi, 100, true},      // below: half a turn, kept in [-pi, pi)
        {0, -1.6f, 0, 4, false},       // 4 pixels is too small
        {0, -1.61f, 0, 4.025f, true},
    };
    for (const Case &c : cases) {
        const PoseRoi r = poseRoiFromPoints(100, 100, 100 + c.sx, 100 + c.sy);
        EXPECT_FLOAT_EQ(r.centreX, 100);
        EXPECT_FLOAT_EQ(r.centreY, 100);
        EXPECT_NEAR(r.size, c.size, 1e-4);
        EXPECT_NEAR(r.rotation, c.rotation, 1e-5) << c.sx << "," << c.sy;
        EXPECT_EQ(r.valid, c.valid);
        EXPECT_GE(r.rotation, -kPi);
        EXPECT_LT(r.rotation, kPi);
    }
}

TEST(PoseSampling, BilinearWithPixelCentresAtHalves)
{
    // 2 x 2: red 0 / 100 on the top row, 200 / 40 below.
    const uint8_t frame[2 * 6] = {0, 1, 2, 100, 1, 2, 200, 1, 2, 40, 1, 2};
    struct Case {
        float x, y;
        bool blackOutside;
        float red;
    };
    const float nan = std::nanf("");
    const Case cases[] = {
        {0.5f, 0.5f, true, 0},   {1.5f, 0.5f, true, 100},  {1.0f, 0.5f, true, 50},
        {1.0f, 1.0f, true, 85},  {0.5f, 1.5f, true, 200},  {-0.5f, 0.5f, true, 0},
        {-0.51f, 0.5f, true, 0}, {1.5f, 1.5f, true, 40},   {1.51f, 1.5f, true, 0},
        {5.0f, 1.5f, false, 40}, {-9.0f, -9.0f, false, 0}, {nan, 0.5f, false, 0},
        {1.0f, nan, true, 0},
    };
    for (const Case &c : cases) {
        const RgbSample s = sampleRgbBilinear(frame, 2, 2, 6, c.x, c.y, c.blackOutside);
        EXPECT_NEAR(s.r, c.red, 1e-4) << c.x << "," << c.y << " black " << c.blackOutside;
        const bool black =
            std::isnan(c.x) || std::isnan(c.y) || (c.blackOutside && (c.x < -0.5f || c.x > 1.5f));
        EXPECT_NEAR(s.g, black ? 0.0f : 1.0f, 1e-5);
    }
}

// The tensor fill takes shortcuts for upright grids; every element must still be the sample of
// its position.
TEST(PoseSampling, TensorFillsAgreeWithTheirSamples)
{
    const int w = 37, h = 23;
    std::vector<uint8_t> frame(size_t(w) * h * 3);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = uint8_t((i * 2654435761u) >> 24);
    SampleGrid letterbox;
    letterbox.uX = letterbox.vY = 37.0f / 16.0f;
    letterbox.originY = -3.5f * letterbox.vY;
    const SampleGrid grids[] = {letterbox, rotatedSquareGrid(10, 8, 1.7f, 1.3f, 0.0f, 16),
                                rotatedSquareGrid(30, 20, 2.5f, 2.5f, 0.7f, 16),
                                rotatedSquareGrid(18, 11, 0.9f, 1.1f, -2.9f, 16)};
    for (const SampleGrid &g : grids) {
        for (bool black : {true, false}) {
            std::vector<float> values;
            fillTensorFromFrame(frame.data(), w, h, w * 3, g, 16, black, 0.5f, -1.0f, &values);
            ASSERT_EQ(values.size(), 16u * 16u * 3u);
            for (int y = 0; y < 16; ++y) {
                for (int x = 0; x < 16; ++x) {
                    const float px = g.originX + (x + 0.5f) * g.uX + (y + 0.5f) * g.vX;
                    const float py = g.originY + (x + 0.5f) * g.uY + (y + 0.5f) * g.vY;
                    const RgbSample s = sampleRgbBilinear(frame.data(), w, h, w * 3, px, py, black);
                    const float *v = &values[size_t(y * 16 + x) * 3];
                    EXPECT_NEAR(v[0], s.r * 0.5f - 1.0f, 2e-3f) << x << "," << y;
                    EXPECT_NEAR(v[2], s.b * 0.5f - 1.0f, 2e-3f) << x << "," << y;
                }
            }
        }
    }
}

class PoseModelsTest : public ::testing::Test
{
protected:
    void SetUp() override { ZM_REQUIRE_ML_RUNTIME(); }

    static bool detect(PoseModels &m, const QImage &frame, PoseResult *r, bool tracking,
                       int maskW = 0, int maskH = 0, bool regionMask = false)
    {
        return m.detect(frame.constBits(), frame.width(), frame.height(), int(frame.bytesPerLine()),
                        r, tracking, maskW, maskH, regionMask);
    }
};

// The detector sees the frame letterboxed into 224 x 224: a 1920 x 1080 frame leaves 49 rows of
// black (-1) above and below.
TEST_F(PoseModelsTest, TheDetectorInputIsLetterboxedWithBlackRows)
{
    PoseModels models;
    ASSERT_TRUE(models.load(-1)) << models.lastError().toStdString();
    QImage grey(1920, 1080, QImage::Format_RGB888);
    grey.fill(QColor(128, 128, 128));
    PoseResult r;
    ASSERT_TRUE(detect(models, grey, &r, false));
    const MlTensor &in = models.detectorInput();
    ASSERT_EQ(in.dims, (std::vector<int64_t>{1, 224, 224, 3}));
    auto at = [&](int row, int col) { return in.values[size_t(row * 224 + col) * 3]; };
    const float picture = 128.0f / 127.5f - 1.0f;
    for (int row : {0, 48, 175, 223})
        EXPECT_FLOAT_EQ(at(row, 100), -1.0f) << row;
    for (int row : {49, 50, 112, 174})
        EXPECT_NEAR(at(row, 100), picture, 1e-5) << row;
}

// Landmarks, presence and mask against the reference that tinymodels.py wrote for the picture
// from the picture alone (centroid and spread of the bright pixels, the skeleton's offsets).
TEST_F(PoseModelsTest, LandmarksAndMaskLandWhereTheReferenceSays)
{
    for (const char *name : {"pose_girl_frame.png", "pose_stage_frame.png"}) {
        SCOPED_TRACE(name);
        const QString path = mlTinyDataDir() + QLatin1Char('/') + QLatin1String(name);
        const QImage frame = loadRgbPicture(path);
        ASSERT_FALSE(frame.isNull());
        QFile refFile(path + QStringLiteral(".ref.txt"));
        ASSERT_TRUE(refFile.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(refFile.readAll()).split(QLatin1Char('\n'));
        const QImage refMask =
            QImage(path + QStringLiteral(".mask.png")).convertToFormat(QImage::Format_Grayscale8);
        ASSERT_FALSE(refMask.isNull());

        PoseModels models;
        ASSERT_TRUE(models.load(-1));
        PoseResult r;
        ASSERT_TRUE(detect(models, frame, &r, true, frame.width(), frame.height(), true));
        EXPECT_TRUE(r.found);
        EXPECT_TRUE(r.detectorRan);
        EXPECT_GT(r.presence, 0.99f);
        double worst = 0;
        for (int k = 0; k < 33; ++k) {
            const QStringList f = lines.value(k + 1).simplified().split(QLatin1Char(' '));
            ASSERT_EQ(f.size(), 4);
            const double dx = (double(r.landmarks[size_t(k)].x) - f[0].toDouble()) * frame.width();
            const double dy = (double(r.landmarks[size_t(k)].y) - f[1].toDouble()) * frame.height();
            worst = std::max(worst, std::hypot(dx, dy));
            EXPECT_GT(r.landmarks[size_t(k)].visibility, 0.99f);
        }
        EXPECT_LT(worst, 0.01 * frame.width());
        ASSERT_EQ(r.maskWidth, frame.width());
        ASSERT_EQ(r.mask.size(), size_t(frame.width()) * size_t(frame.height()));
        EXPECT_EQ(r.regionMask.size(), 65536u);
        qint64 both = 0, either = 0;
        for (int y = 0; y < frame.height(); ++y) {
            const uchar *ref = refMask.constScanLine(y);
            for (int x = 0; x < frame.width(); ++x) {
                const bool ours = r.mask[size_t(y) * size_t(frame.width()) + size_t(x)] >= 0.5f;
                const bool theirs = ref[x] >= 128;
                both += ours && theirs;
                either += ours || theirs;
            }
        }
        EXPECT_GT(double(both) / double(either), 0.95);
    }
}

TEST_F(PoseModelsTest, ABlackFrameHasNobody)
{
    PoseModels models;
    ASSERT_TRUE(models.load(-1));
    QImage black(640, 360, QImage::Format_RGB888);
    black.fill(Qt::black);
    PoseResult r;
    ASSERT_TRUE(detect(models, black, &r, true, 640, 360, true));
    EXPECT_FALSE(r.found);
    EXPECT_TRUE(r.detectorRan);
    EXPECT_EQ(r.presence, 0.0f);
    EXPECT_TRUE(r.mask.empty());
    EXPECT_TRUE(r.regionMask.empty());
    EXPECT_FALSE(models.trackedRegion().valid);
}

TEST_F(PoseModelsTest, TrackingReusesThePredictedRegionAndFallsBackToTheDetector)
{
    PoseModels models;
    ASSERT_TRUE(models.load(-1));
    const QImage left = personFrame(640, 360, {{160, 120, 30, 40}, {160, 210, 45, 80}});
    const QImage right = personFrame(640, 360, {{500, 120, 30, 40}, {500, 210, 45, 80}});

    PoseResult first;
    ASSERT_TRUE(detect(models, left, &first, true));
    ASSERT_TRUE(first.found);
    EXPECT_TRUE(first.detectorRan);
    const PoseRoi predicted =
        poseRoiFromPoints(first.auxiliary[0].x * 640, first.auxiliary[0].y * 360,
                          first.auxiliary[1].x * 640, first.auxiliary[1].y * 360);

    PoseResult second;
    ASSERT_TRUE(detect(models, left, &second, true));
    EXPECT_TRUE(second.found);
    EXPECT_FALSE(second.detectorRan);
    EXPECT_FLOAT_EQ(second.region.centreX, predicted.centreX);
    EXPECT_FLOAT_EQ(second.region.size, predicted.size);
    EXPECT_EQ(second.detectorMs, 0.0);

    // The performer moved out of the tracked region: the same call finds her again.
    PoseResult moved;
    ASSERT_TRUE(detect(models, right, &moved, true));
    EXPECT_TRUE(moved.found);
    EXPECT_TRUE(moved.detectorRan);
    EXPECT_NEAR(moved.landmarks[0].x * 640, 500, 20);

    // Without tracking the detector runs on every call.
    PoseResult untracked;
    ASSERT_TRUE(detect(models, right, &untracked, false));
    EXPECT_TRUE(untracked.detectorRan);
}

TEST_F(PoseModelsTest, ARegionOfFourPixelsOrLessIsNotTrackedFurther)
{
    TinyModelFolder folder({{"pose_landmarks_full.onnx", "pose_landmarks_shortaux.onnx"}});
    PoseModels models;
    ASSERT_TRUE(models.load(-1));
    const QImage frame = personFrame(640, 360, {{320, 180, 40, 90}});
    PoseResult r;
    ASSERT_TRUE(detect(models, frame, &r, true));
    EXPECT_TRUE(r.found);
    EXPECT_FALSE(models.trackedRegion().valid);
    ASSERT_TRUE(detect(models, frame, &r, true));
    EXPECT_TRUE(r.detectorRan);
}

// Models that break the tensors' contract: refused or read as "nobody", never past a buffer.
TEST_F(PoseModelsTest, ModelsThatBreakTheContract)
{
    const QImage frame = personFrame(640, 360, {{320, 100, 28, 36}, {320, 200, 45, 80}});
    struct Case {
        const char *file;
        const char *variant; // "" = missing
        bool loads;
        bool detects;
        bool found;
        bool regionMask;
    };
    const Case cases[] = {
        {"pose_detector.onnx", "pose_detector_swapped.onnx", true, true, true, true},
        {"pose_detector.onnx", "pose_detector_2000.onnx", true, true, false, false},
        {"pose_landmarks_full.onnx", "pose_landmarks_4out.onnx", true, false, false, false},
        {"pose_landmarks_full.onnx", "pose_landmarks_fp16.onnx", true, false, false, false},
        {"pose_landmarks_full.onnx", "pose_landmarks_seg128.onnx", true, true, true, false},
        {"pose_detector.onnx", "", false, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.variant);
        TinyModelFolder folder({{c.file, c.variant}});
        PoseModels models;
        EXPECT_EQ(models.load(-1), c.loads);
        if (!c.loads) {
            EXPECT_EQ(models.lastError(),
                      QStringLiteral("model file not found: ") + folder.path(c.file));
            continue;
        }
        EXPECT_TRUE(models.lastError().isEmpty()) << models.lastError().toStdString();
        PoseResult r;
        EXPECT_EQ(detect(models, frame, &r, false, 0, 0, true), c.detects);
        EXPECT_EQ(r.found, c.found);
        EXPECT_EQ(r.regionMask.size() == 65536u, c.regionMask);
        if (!c.detects) {
            EXPECT_TRUE(r.detectorRan); // the zeroed result keeps the detector's part
            EXPECT_FALSE(r.found);
            EXPECT_EQ(r.presence, 0.0f);
        }
    }
}

TEST_F(PoseModelsTest, DamagedModelFilesAreRefusedWithTheSessionText)
{
    TinyModelFolder folder;
    QFile good(folder.path("pose_landmarks_full.onnx"));
    ASSERT_TRUE(good.open(QIODevice::ReadWrite));
    const QByteArray bytes = good.readAll();
    good.resize(bytes.size() / 3);
    good.close();
    PoseModels models;
    EXPECT_FALSE(models.load(-1));
    EXPECT_TRUE(models.lastError().startsWith(QStringLiteral("CPU session failed: ")))
        << models.lastError().toStdString();
    PoseResult r;
    EXPECT_FALSE(models.detect(nullptr, 0, 0, 0, &r, true, 0, 0, false));
}

} // namespace

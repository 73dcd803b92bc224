// The vision effects in the offline renderer, with the tiny models: a matte and a tracked
// accessory drawn where the models say, from the first frame on.
#include "bake/bakejob.h"
#include "bake/bakerenderloop.h"
#include "engine/compositorengine.h"
#include "engine/deckfxrecord.h"
#include "engine/decklayerblock.h"
#include "ml/visionruntimes.h"

#include "mltestsupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace
{

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

QList<double> fullCanvasLayer()
{
    QList<double> layer(kDeckSlotSize, 0.0);
    layer[SlotSx] = 100;
    layer[SlotSy] = 100;
    layer[SlotOp] = 100;
    layer[SlotVis] = 1;
    layer[SlotFxIndex] = -1;
    layer[SlotSpeed] = 1;
    return layer;
}

// A cyan accessory at a tenth of its 1920 x 1080 size that follows a point (the neck unless
// told) of the performer in layer 2 (position, size, tilt; exact).
void addAccessory(BakeFrame &frame, double point = 6)
{
    QList<double> top = fullCanvasLayer();
    top[SlotPx] = 100;
    top[SlotPy] = 100;
    top[SlotSx] = 10;
    top[SlotSy] = 10;
    top[SlotAx] = 50;
    top[SlotAy] = 50;
    top[SlotFxIndex] = 0;
    frame.packed.append(top);
    frame.srcs.append(QByteArrayLiteral("solid://#00FFFF"));
    const QVariantMap op{{QStringLiteral("t"), 66},
                         {QStringLiteral("a1"), 2.0},
                         {QStringLiteral("a2"), point},
                         {QStringLiteral("a3"), 23.0},
                         {QStringLiteral("cols"), QVariantList{100.0, 0.0, 0.0, 0.0, 720.0}}};
    frame.fx = DeckFxRecord::fromEntries(CompositorEngine::deckFxEntriesFromMaps(
        {QVariantMap{{QStringLiteral("fxops"), QVariantList{op}}}}));
}

std::map<int, QByteArray> bake(const QList<BakeFrame> &frames, QString *error)
{
    BakeJob job;
    job.w = kWidth;
    job.h = kHeight;
    job.verifyOnly = true;
    job.totalFrames = int(frames.size());
    for (int i = 0; i < job.totalFrames; ++i)
        job.captureFrames.insert(i);
    {
        QMutexLocker lock(&job.queueMutex);
        for (const BakeFrame &f : frames)
            job.queue.push_back(f);
    }
    job.framesPushed.store(job.totalFrames);
    bakeRenderLoop(job);
    *error = job.errorText();
    return job.ok.load() ? job.capturedFrames : std::map<int, QByteArray>();
}

struct Cyan {
    qint64 full = 0;  // the accessory at full strength
    qint64 faint = 0; // cyan at any strength
    double cx = 0, cy = 0, minX = 1e9, maxX = -1e9;
};

Cyan cyanOf(const QByteArray &frame)
{
    Cyan c;
    const uchar *p = reinterpret_cast<const uchar *>(frame.constData());
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const uchar *q = p + (size_t(y) * kWidth + size_t(x)) * 4;
            if (q[0] < 30 && q[1] > 40 && q[2] > 40 && std::abs(int(q[1]) - int(q[2])) < 12)
                ++c.faint;
            if (q[0] < 40 && q[1] > 215 && q[2] > 215) {
                ++c.full;
                c.cx += x;
                c.cy += y;
                c.minX = std::min(c.minX, double(x));
                c.maxX = std::max(c.maxX, double(x));
            }
        }
    }
    if (c.full > 0) {
        c.cx /= double(c.full);
        c.cy /= double(c.full);
    }
    return c;
}

class VisionBakeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZM_REQUIRE_ML_RUNTIME();
        VisionRuntimes::install();
    }
    void TearDown() override { VisionRuntimes::uninstall(); }
};

// The tracker keeps its place from frame to frame of one bake: the accessory shows on the first
// frame with the performer and fades when she is gone, instead of vanishing with a tracker made
// anew.
TEST_F(VisionBakeTest, TheAccessoryFollowsTheNeckFromTheFirstFrameAndFadesAfter)
{
    const QString picture = mlTinyDataDir() + QStringLiteral("/pose_girl_frame.png");
    QTemporaryDir dir;
    const QString blackPath = dir.filePath(QStringLiteral("black.png"));
    QImage black(kWidth, kHeight, QImage::Format_RGB888);
    black.fill(Qt::black);
    ASSERT_TRUE(black.save(blackPath));

    QList<BakeFrame> frames;
    for (const QString &source :
         {picture, blackPath, blackPath, blackPath, blackPath, blackPath, blackPath}) {
        BakeFrame f;
        f.packed = fullCanvasLayer();
        f.srcs.append(source.toUtf8());
        addAccessory(f);
        frames.append(f);
    }
    QString error;
    const std::map<int, QByteArray> out = bake(frames, &error);
    ASSERT_EQ(out.size(), 7u) << error.toStdString();

    // Where the neck is: from the reference landmarks the picture was made with.
    QFile ref(picture + QStringLiteral(".ref.txt"));
    ASSERT_TRUE(ref.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(ref.readAll()).split(QLatin1Char('\n'));
    auto point = [&](int k) {
        const QStringList f = lines.value(k + 1).simplified().split(QLatin1Char(' '));
        return std::array<double, 2>{f.value(0).toDouble() * kWidth,
                                     f.value(1).toDouble() * kHeight};
    };
    const auto nose = point(0), s11 = point(11), s12 = point(12), h23 = point(23), h24 = point(24);
    const double mx = (s11[0] + s12[0]) / 2, my = (s11[1] + s12[1]) / 2;
    const double neckX = mx + 0.3 * (nose[0] - mx), neckY = my + 0.3 * (nose[1] - my);
    const double torso = std::hypot(mx - (h23[0] + h24[0]) / 2, my - (h23[1] + h24[1]) / 2);
    const double width = std::max(std::hypot(s11[0] - s12[0], s11[1] - s12[1]), 0.75 * torso);

    const Cyan first = cyanOf(out.at(0));
    ASSERT_GT(first.full, 500) << "the accessory is not drawn on the first frame";
    EXPECT_NEAR(first.cx, neckX, 0.03 * width);
    EXPECT_NEAR(first.cy, neckY, 0.03 * width);
    EXPECT_NEAR(first.maxX - first.minX, width, 0.05 * width);

    // 0.04 s and 0.08 s after the loss: faint, not gone and not full; 0.24 s after: gone.
    for (int i : {1, 2}) {
        const Cyan fading = cyanOf(out.at(i));
        EXPECT_EQ(fading.full, 0) << i;
        EXPECT_GT(fading.faint, 500) << i;
    }
    EXPECT_EQ(cyanOf(out.at(6)).faint, 0);
}

// The matte in the rendered frame: white where the model's mask says person, black elsewhere.
TEST_F(VisionBakeTest, TheMatteShowsWhereThePersonIs)
{
    const QString picture = mlTinyDataDir() + QStringLiteral("/pose_girl_frame.png");
    BakeFrame f;
    f.packed = fullCanvasLayer();
    f.packed[SlotFxIndex] = 0;
    f.srcs.append(picture.toUtf8());
    const QVariantMap op{{QStringLiteral("t"), 65},
                         {QStringLiteral("a1"), 0.5},
                         {QStringLiteral("a2"), 0.0},
                         {QStringLiteral("a3"), 2.0},
                         {QStringLiteral("cols"), QVariantList{720.0}}};
    f.fx = DeckFxRecord::fromEntries(CompositorEngine::deckFxEntriesFromMaps(
        {QVariantMap{{QStringLiteral("fxops"), QVariantList{op}}}}));
    QString error;
    const std::map<int, QByteArray> out = bake({f}, &error);
    ASSERT_EQ(out.size(), 1u) << error.toStdString();
    const QImage mask =
        QImage(picture + QStringLiteral(".mask.png")).convertToFormat(QImage::Format_Grayscale8);
    const uchar *p = reinterpret_cast<const uchar *>(out.at(0).constData());
    qint64 both = 0, either = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const bool ours = p[(size_t(y) * kWidth + size_t(x)) * 4] >= 128;
            const bool theirs = mask.constScanLine(y)[x] >= 128;
            both += ours && theirs;
            either += ours || theirs;
        }
    }
    EXPECT_GT(double(both) / double(either), 0.93);
}

// Solid sources on both layers: the tiny models see the whole skin-coloured canvas as the
// performer, and the accessory is drawn on her chest from the first frame.
TEST_F(VisionBakeTest, WithSolidSourcesTheAccessoryIsDrawnToo)
{
    BakeFrame f;
    f.packed = fullCanvasLayer();
    f.srcs.append(QByteArrayLiteral("solid://#E1C4AC"));
    addAccessory(f, 7);
    QString error;
    const std::map<int, QByteArray> out = bake({f, f}, &error);
    ASSERT_EQ(out.size(), 2u) << error.toStdString();
    for (int i : {0, 1}) {
        const Cyan c = cyanOf(out.at(i));
        EXPECT_GT(c.full, 500) << i;
        // The solid source is 1920 x 1080 from the corner: its middle is at 960.
        EXPECT_NEAR(c.cx, 960.0, 30) << i;
    }
}

// A matte that finds nobody keeps nothing of its layer: without the models a white layer is cut
// away to the black behind it.
TEST_F(VisionBakeTest, AMatteWithoutAPersonKeepsNothingOfTheLayer)
{
    TinyModelFolder folder({{"pose_detector.onnx", ""}});
    QTemporaryDir dir;
    const QString whitePath = dir.filePath(QStringLiteral("white.png"));
    QImage white(kWidth, kHeight, QImage::Format_RGB888);
    white.fill(Qt::white);
    ASSERT_TRUE(white.save(whitePath));
    BakeFrame f;
    f.packed = fullCanvasLayer();
    f.packed[SlotFxIndex] = 0;
    f.srcs.append(whitePath.toUtf8());
    const QVariantMap op{{QStringLiteral("t"), 65},
                         {QStringLiteral("a1"), 0.5},
                         {QStringLiteral("a2"), 0.1},
                         {QStringLiteral("a3"), 4.0},
                         {QStringLiteral("cols"), QVariantList{720.0}}};
    f.fx = DeckFxRecord::fromEntries(CompositorEngine::deckFxEntriesFromMaps(
        {QVariantMap{{QStringLiteral("fxops"), QVariantList{op}}}}));
    QString error;
    const std::map<int, QByteArray> out = bake({f}, &error);
    ASSERT_EQ(out.size(), 1u) << error.toStdString();
    const uchar *p = reinterpret_cast<const uchar *>(out.at(0).constData());
    qint64 lit = 0;
    for (qsizetype i = 0; i < qsizetype(kWidth) * kHeight; ++i)
        lit += p[i * 4] > 8;
    EXPECT_EQ(lit, 0);
}

} // namespace

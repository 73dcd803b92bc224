#include "outputs/outputcomposer.h"
#include "outputs/outputdevice.h"
#include "outputs/outputpresenter.h"
#include "outputs/sliceconfig.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

TEST(OutputComposer, CalibrationStripesAreGrayCodeBits)
{
    struct Case {
        int code, w, h;
        bool alongX;
        int bit;
        bool inverted;
    } cases[] = {{103, 64, 8, true, 3, false},  {303, 64, 8, true, 3, true},
                 {205, 8, 64, false, 5, false}, {405, 8, 64, false, 5, true},
                 {131, 40, 4, true, 31, false}, {100, 1, 1, true, 0, false}};
    for (const Case &c : cases) {
        const QImage img = calPatternImage(c.code, c.w, c.h);
        const int length = std::max(c.alongX ? c.w : c.h, 1);
        ASSERT_EQ(img.width(), c.alongX ? length : 1) << c.code;
        ASSERT_EQ(img.height(), c.alongX ? 1 : length) << c.code;
        for (int i = 0; i < length; ++i) {
            const quint32 g = quint32(i) ^ (quint32(i) >> 1);
            const bool white = (((g >> c.bit) & 1u) != 0) != c.inverted;
            const QRgb p = img.pixel(c.alongX ? i : 0, c.alongX ? 0 : i);
            EXPECT_EQ(qRed(p), white ? 255 : 0) << c.code << " at " << i;
            EXPECT_EQ(qAlpha(p), 255);
        }
    }
}

SliceConfig source(float sx, float sy, float sw, float sh)
{
    SliceConfig s;
    s.sx = sx;
    s.sy = sy;
    s.sw = sw;
    s.sh = sh;
    s.ow = s.oh = 100;
    return s;
}

TEST(OutputComposer, ProgramRegionCoversTheSlicesInWholeTiles)
{
    CompShareRegion r;
    EXPECT_FALSE(sliceSourceBounds({}, 1920, 1080, &r));
    EXPECT_FALSE(sliceSourceBounds({source(0, 0, 10, 10)}, 0, 1080, &r));

    ASSERT_TRUE(sliceSourceBounds({source(100, 100, 200, 100)}, 1920, 1080, &r));
    EXPECT_EQ(r, (CompShareRegion{64, 64, 320, 256, 1920, 1080}));

    // A negative size reads either way round; the edges clamp to the frame.
    ASSERT_TRUE(sliceSourceBounds({source(1900, 1070, -300, 50)}, 1920, 1080, &r));
    EXPECT_EQ(r, (CompShareRegion{1536, 1024, 1920, 1080, 1920, 1080}));

    // A black slice reads nothing.
    SliceConfig black = source(0, 0, 1920, 1080);
    black.route = QStringLiteral("black");
    ASSERT_TRUE(sliceSourceBounds({black, source(640, 320, 64, 64)}, 1920, 1080, &r));
    EXPECT_EQ(r, (CompShareRegion{576, 256, 768, 448, 1920, 1080}));
    EXPECT_FALSE(sliceSourceBounds({black}, 1920, 1080, &r));

    // A free input rotation widens the box to the turned box's bounds.
    SliceConfig turned = source(800, 400, 200, 100);
    turned.inRot = 45;
    ASSERT_TRUE(sliceSourceBounds({turned}, 1920, 1080, &r));
    const double half = (100 + 50) * std::sqrt(0.5);
    EXPECT_EQ(r.x0, int(std::floor((900 - half - 2) / 64)) * 64);
    EXPECT_EQ(r.x1, int(std::ceil((900 + half + 2) / 64)) * 64);
    turned.inRot = 90; // a quarter turn keeps the box
    ASSERT_TRUE(sliceSourceBounds({turned}, 1920, 1080, &r));
    EXPECT_EQ(r, (CompShareRegion{768, 384, 1024, 512, 1920, 1080}));

    // Polygon input points outside the source rectangle widen it too.
    SliceConfig poly = source(0, 0, 100, 100);
    poly.polyOn = true;
    poly.polyIn = {0, 0, 2.0f, 0, 0, 1};
    ASSERT_TRUE(sliceSourceBounds({poly}, 1920, 1080, &r));
    EXPECT_EQ(r.x1, 256);
}

TEST(OutputComposer, MasterActsOnBrightnessOnly)
{
    EXPECT_EQ(masterOverlay(0.5f, 0.7f), std::make_pair(0.5f, 0.7f));
    EXPECT_EQ(masterOverlay(2.0f, 0.7f), std::make_pair(1.0f, 0.7f));
    EXPECT_EQ(masterOverlay(-1.0f, 1.0f), std::make_pair(0.0f, 1.0f));
    EXPECT_EQ(masterOverlay(std::nanf(""), 1.0f).first, 0.0f);
}

TEST(OutputComposer, FrameRateLabelColours)
{
    // The text colour is the most saturated pixel of the label.
    auto textColour = [](int value) {
        const QImage img = drawFpsLabel(QStringLiteral("A"), value, 50);
        QRgb best = 0;
        int bestSpread = -1;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QRgb p = img.pixel(x, y);
                const int spread = std::max({qRed(p), qGreen(p), qBlue(p)}) -
                                   std::min({qRed(p), qGreen(p), qBlue(p)});
                if (qAlpha(p) == 255 && spread > bestSpread) {
                    bestSpread = spread;
                    best = p;
                }
            }
        return best;
    };
    EXPECT_EQ(textColour(49), qRgb(39, 194, 100));
    EXPECT_EQ(textColour(48), qRgb(224, 176, 32));
    EXPECT_EQ(textColour(24), qRgb(224, 80, 80));
}

TEST(OutputDevice, QueueDepthAndSwapChainFlags)
{
    EXPECT_EQ(frameLatencyFor(false, 1), 3);
    EXPECT_EQ(frameLatencyFor(true, 0), 1);
    EXPECT_EQ(frameLatencyFor(true, 40), 16);
    EXPECT_EQ(frameLatencyFor(true, 2), 2);
    EXPECT_EQ(swapChainFlags(false, false), 0u);
    EXPECT_EQ(swapChainFlags(true, false), swapChainFlagAllowTearing);
    EXPECT_EQ(swapChainFlags(true, true), swapChainFlagAllowTearing | swapChainFlagWaitable);
}

} // namespace

namespace
{

TEST(OutputComposer, SliceCornerCoordinatesForTheSelfTests)
{
    struct Case {
        QVariantMap slice;
        QVariantList u, v;
    } cases[] = {
        {{}, {0.0, 1.0, 0.0, 1.0}, {0.0, 0.0, 1.0, 1.0}},
        {{{"mh", true}}, {1.0, 0.0, 1.0, 0.0}, {0.0, 0.0, 1.0, 1.0}},
        // One quarter turn puts the old bottom-left at the top-left.
        {{{"outRot", 90}}, {0.0, 0.0, 1.0, 1.0}, {1.0, 0.0, 1.0, 0.0}},
        {{{"inRot", 90}}, {0.0, 0.0, 1.0, 1.0}, {1.0, 0.0, 1.0, 0.0}},
        {{{"outRot", 360}}, {0.0, 1.0, 0.0, 1.0}, {0.0, 0.0, 1.0, 1.0}},
    };
    for (const Case &c : cases) {
        const QVariantMap m = sliceMapCornerUvs(c.slice);
        const QVariantList u = m.value("u").toList(), v = m.value("v").toList();
        ASSERT_EQ(u.size(), 4);
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(u[k].toDouble(), c.u[k].toDouble(), 1e-6) << k;
            EXPECT_NEAR(v[k].toDouble(), c.v[k].toDouble(), 1e-6) << k;
        }
    }
}

} // namespace

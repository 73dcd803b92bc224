#include "app/splashwindow.h"
#include "tests/core/testapp.h"
#include "text/housefonts.h"

#include <QColor>

#include <gtest/gtest.h>

namespace {

bool near(QRgb c, int r, int g, int b, int tol = 8)
{
    return std::abs(qRed(c) - r) <= tol && std::abs(qGreen(c) - g) <= tol &&
           std::abs(qBlue(c) - b) <= tol;
}

} // namespace

TEST(Splash, ProgressIsClampedWithAtLeastTwoPixelsAndAHead)
{
    ensureTestApp();
    const struct {
        double progress;
        int headX;
    } cases[] = {{-0.5, 172}, {0.0, 172}, {0.5, 300}, {2.0, 430}};
    for (const auto &c : cases) {
        const QImage img = paintSplash(c.progress, QString());
        ASSERT_EQ(img.size(), QSize(600, 340));
        // The head is a bright dot at the end of the fill.
        EXPECT_TRUE(near(img.pixel(c.headX, 255), 255, 255, 255, 40)) << c.progress;
        // Beyond the head the track shows, unless the bar is full.
        if (c.headX + 10 < 430) {
            EXPECT_TRUE(near(img.pixel(c.headX + 10, 255), 22, 26, 34)) << c.progress;
        }
    }
    // The gradient is fixed to the track: a full bar ends in its magenta end.
    const QImage full = paintSplash(1.0, QString());
    EXPECT_TRUE(near(full.pixel(171, 255), 47, 111, 224, 30));
    EXPECT_TRUE(near(full.pixel(420, 255), 192, 74, 208, 40));
}

TEST(Splash, BorderBackgroundAndStatusLine)
{
    ensureTestApp();
    loadHouseFonts();
    const QImage plain = paintSplash(0.3, QString());
    EXPECT_TRUE(near(plain.pixel(300, 5), 0, 0, 0, 0));
    EXPECT_TRUE(near(plain.pixel(0, 170), 30, 42, 58, 20));
    EXPECT_EQ(qAlpha(plain.pixel(300, 300)), 255);

    // The status line draws only when there is a caption, below the bar.
    const QImage captioned = paintSplash(0.3, QStringLiteral("Loading Show One"));
    bool differs = false;
    for (int y = 272; y < 292 && !differs; ++y)
        for (int x = 0; x < 600 && !differs; ++x)
            differs = captioned.pixel(x, y) != plain.pixel(x, y);
    EXPECT_TRUE(differs);
    for (int x = 0; x < 600; ++x)
        ASSERT_EQ(captioned.pixel(x, 120), plain.pixel(x, 120));
}

TEST(Splash, ShowAndDestroy)
{
    ensureTestApp();
    EXPECT_FALSE(splashShown());
    showSplash();
    EXPECT_TRUE(splashShown());
    pushSplashImage(paintSplash(0.5, QString()), 300);
    destroySplash();
    EXPECT_FALSE(splashShown());
    // Without a splash every operation does nothing.
    pushSplashImage(paintSplash(0.5, QString()), 255);
    fadeOutSplash(paintSplash(1, QString()));
    EXPECT_FALSE(splashShown());
}

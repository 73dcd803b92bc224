#include <gtest/gtest.h>

#include <QImage>

#include <cmath>

namespace
{

QImage resource(const char *path)
{
    QImage img(QStringLiteral(":/qt/qml/ZMApp/") + QString::fromLatin1(path));
    EXPECT_FALSE(img.isNull()) << path;
    return img.convertToFormat(QImage::Format_ARGB32);
}

int nonTransparent(const QImage &img)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += qAlpha(img.pixel(x, y)) != 0;
    return n;
}

TEST(ThemeImages, HaveTheirSizesAndAlpha)
{
    const struct {
        const char *path;
        int w, h;
        bool alpha;
    } images[] = {{"img/theme/glass_bg.png", 1600, 900, false},
                  {"img/theme/neon_bg.png", 1600, 900, false},
                  {"img/theme/hud_bg.png", 1600, 900, false},
                  {"img/theme/neon_grid.png", 96, 96, true},
                  {"img/theme/hud_dots.png", 18, 18, true},
                  {"img/theme/analog_brushed.png", 128, 128, true},
                  {"zomo_logo.png", 447, 377, true}};
    for (const auto &i : images) {
        const QImage img(QStringLiteral(":/qt/qml/ZMApp/") + QString::fromLatin1(i.path));
        ASSERT_FALSE(img.isNull()) << i.path;
        EXPECT_EQ(img.size(), QSize(i.w, i.h)) << i.path;
        EXPECT_EQ(img.hasAlphaChannel(), i.alpha) << i.path;
    }
}

TEST(ThemeImages, NeonGridIsExact)
{
    const QImage img = resource("img/theme/neon_grid.png");
    EXPECT_EQ(nonTransparent(img), 191 + 16);
    for (int i = 0; i < 96; ++i) {
        EXPECT_EQ(img.pixel(i, 95), qRgba(25, 230, 255, 62)) << i;
        EXPECT_EQ(img.pixel(95, i), qRgba(25, 230, 255, 62)) << i;
    }
    for (int y : {11, 35, 59, 83})
        for (int x : {11, 35, 59, 83})
            EXPECT_EQ(img.pixel(x, y), qRgba(25, 230, 255, 120)) << x << "," << y;
}

TEST(ThemeImages, HudDotsAreExact)
{
    const QImage img = resource("img/theme/hud_dots.png");
    EXPECT_EQ(nonTransparent(img), 3);
    EXPECT_EQ(img.pixel(9, 9), qRgba(79, 216, 255, 180));
    EXPECT_EQ(img.pixel(10, 9), qRgba(79, 216, 255, 70));
    EXPECT_EQ(img.pixel(9, 10), qRgba(79, 216, 255, 40));
}

int distance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b))});
}

TEST(ThemeImages, GradientsHaveTheirBaseAndGlows)
{
    const QImage glass = resource("img/theme/glass_bg.png");
    EXPECT_EQ(glass.pixel(0, 0), qRgb(6, 10, 18));
    EXPECT_LE(distance(glass.pixel(1074, 257), qRgb(12, 35, 56)), 1);
    EXPECT_LE(distance(glass.pixel(0, 899), qRgb(22, 17, 49)), 1);
    // The blue glow is the brightest spot.
    EXPECT_GT(qBlue(glass.pixel(1074, 257)), qBlue(glass.pixel(800, 450)));

    const QImage neon = resource("img/theme/neon_bg.png");
    EXPECT_EQ(neon.pixel(1599, 0), qRgb(2, 5, 11));
    EXPECT_LE(distance(neon.pixel(0, 0), qRgb(17, 10, 31)), 1);
    EXPECT_LE(distance(neon.pixel(800, 899), qRgb(7, 32, 45)), 1);

    const QImage hud = resource("img/theme/hud_bg.png");
    for (int y = 0; y < 450; y += 37)
        for (int x = 0; x < 1600; x += 113)
            ASSERT_EQ(hud.pixel(x, y), qRgb(1, 4, 10)) << x << "," << y;
    EXPECT_LE(distance(hud.pixel(800, 899), qRgb(7, 26, 38)), 1);
    EXPECT_GT(qGreen(hud.pixel(800, 899)), qGreen(hud.pixel(100, 899)));
}

TEST(ThemeImages, BrushedTileStreaksAcrossWithoutASeam)
{
    const QImage img = resource("img/theme/analog_brushed.png");
    const auto signedValue = [&img](int x, int y) {
        const QRgb p = img.pixel(x % 128, y % 128);
        return qRed(p) == 255 ? qAlpha(p) : -qAlpha(p);
    };
    int white = 0, black = 0;
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) {
            const QRgb p = img.pixel(x, y);
            ASSERT_LE(qAlpha(p), 11);
            ASSERT_TRUE(p == qRgba(255, 255, 255, qAlpha(p)) || p == qRgba(0, 0, 0, qAlpha(p)));
            (qRed(p) == 255 ? white : black)++;
        }
    }
    EXPECT_GT(white, 128 * 128 * 2 / 5);
    EXPECT_GT(black, 128 * 128 * 2 / 5);

    double alongRows = 0, acrossRows = 0, seam = 0;
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) {
            alongRows += std::abs(signedValue(x + 1, y) - signedValue(x, y));
            acrossRows += std::abs(signedValue(x, y + 1) - signedValue(x, y));
        }
        seam += std::abs(signedValue(0, y) - signedValue(127, y));
    }
    alongRows /= 128 * 128;
    acrossRows /= 128 * 128;
    seam /= 128;
    EXPECT_GT(acrossRows, 3 * alongRows);
    // The step across the tile's edge is no bigger than any other step along a row.
    EXPECT_LT(seam, 2 * alongRows + 0.5);
}

TEST(ThemeImages, LogoIsLightLinesOnTransparency)
{
    const QImage img = resource("zomo_logo.png");
    EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(img.pixel(446, 376)), 0);
    int opaqueLight = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            opaqueLight += qAlpha(p) == 255 && qGray(p) > 200;
        }
    EXPECT_GT(opaqueLight, 1000);
}

} // namespace

#include "lighting/pixelpatch.h"
#include "lighting/universerender.h"

#include <QImage>
#include <gtest/gtest.h>

#include <functional>

namespace
{

struct Rgb {
    int r, g, b;
};

QImage picture(int w, int h, const std::function<Rgb(int, int)> &at)
{
    QImage img(w, h, QImage::Format_RGBA8888);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const Rgb c = at(x, y);
            img.setPixelColor(x, y, QColor(c.r, c.g, c.b, 255));
        }
    }
    return img;
}

QImage solid(int w, int h, Rgb c)
{
    return picture(w, h, [c](int, int) { return c; });
}

PixelProfile profile(const QString &id, PixelColorOrder color = PixelColorOrder::RGB, int bits = 8,
                     double gamma = 1.0, PixelFilter filter = PixelFilter::Box)
{
    PixelProfile p;
    p.id = id;
    p.color = int(color);
    p.bits = bits;
    p.gamma = gamma;
    p.filter = int(filter);
    return p;
}

PixelFixture fixture(const QString &profileId, int universe, int start, double x, double y,
                     int out = 0)
{
    PixelFixture f;
    f.profileId = profileId;
    f.universe = universe;
    f.startChannel = start;
    f.x = x;
    f.y = y;
    f.out = out;
    return f;
}

QList<int> bytes(const QByteArray &block, int from, int count)
{
    QList<int> out;
    for (int i = from; i < from + count; ++i)
        out.append(uchar(block.at(i)));
    return out;
}

} // namespace

// The picture stretches over the box of the cells: 100 x 50 cells on 400 x 200 pixels gives
// four pixels per cell each way, so the first cell's centre is pixel (2, 2) and its Box of one
// cell is pixels 0..3 both ways.
TEST(UniverseRenderTest, PictureStretchesOverTheCellBox)
{
    // Red 10 x + y, so pixel (2, 2) reads 22 and the 4 x 4 average 16.5 rounds to 17.
    const QImage img = picture(400, 200, [](int x, int y) {
        return Rgb{x < 4 && y < 4 ? 10 * x + y : 0, 0, 0};
    });
    struct Row {
        PixelFilter filter;
        int red;
    } rows[] = {{PixelFilter::None, 22}, {PixelFilter::Box, 17}};
    for (const Row &row : rows) {
        PixelPatch patch;
        patch.profiles = {profile("dot", PixelColorOrder::RGB, 8, 1.0, row.filter)};
        patch.fixtures = {fixture("dot", 0, 1, 10, 20), fixture("dot", 0, 4, 109, 69)};
        const DmxUniverseFrame frame = renderUniverses(patch, img, -1);
        ASSERT_TRUE(frame.contains(0));
        EXPECT_EQ(uchar(frame[0].at(0)), row.red) << int(row.filter);
    }
}

// Two cells on 8 x 2 pixels (sx 4, sy 2): black, black, white, white, then grey 60.
TEST(UniverseRenderTest, BoxAveragesTheCellsOwnSquare)
{
    const QImage img = picture(8, 2, [](int x, int) {
        const int v = x < 2 ? 0 : x < 4 ? 255 : 60;
        return Rgb{v, v, v};
    });
    struct Row {
        PixelFilter filter;
        QList<int> want;
    } rows[] = {
        {PixelFilter::Box, {128, 128, 128, 60, 60, 60}},
        {PixelFilter::None, {255, 255, 255, 60, 60, 60}},
    };
    for (const Row &row : rows) {
        PixelProfile two = profile("two", PixelColorOrder::RGB, 8, 1.0, row.filter);
        two.cellsX = 2;
        PixelPatch patch;
        patch.profiles = {two};
        patch.fixtures = {fixture("two", 0, 1, 0, 0)};
        const DmxUniverseFrame frame = renderUniverses(patch, img, 0);
        ASSERT_TRUE(frame.contains(0));
        EXPECT_EQ(bytes(frame[0], 0, 6), row.want) << int(row.filter);
    }
}

// Which fixtures make a universe block at all.
TEST(UniverseRenderTest, UniverseBlocksFollowTheCeilingAndTheFootprint)
{
    struct Row {
        const char *name;
        int universe;
        int start;
        int cells;
        QList<int> universes;
    } rows[] = {
        {"universe 64 is above a ceiling of 64", 64, 1, 1, {}},
        {"universe 63 is the top of the ceiling", 63, 1, 1, {63}},
        {"170 RGB cells from channel 3 end on 512", 0, 3, 170, {0}},
        {"170 RGB cells from channel 4 pass 512", 0, 4, 170, {}},
        {"start channel 0 is no channel", 0, 0, 1, {}},
        {"a negative universe", -1, 1, 1, {}},
    };
    for (const Row &row : rows) {
        PixelProfile free = profile("free");
        free.freeform = true;
        PixelPatch patch;
        patch.profiles = {free};
        PixelFixture f = fixture("free", row.universe, row.start, 0, 0);
        f.cells = row.cells;
        patch.fixtures = {f};
        const DmxUniverseFrame frame = renderUniverses(patch, solid(4, 4, {9, 9, 9}), -1);
        QList<int> got = frame.keys();
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, row.universes) << row.name;
        for (const QByteArray &block : frame)
            EXPECT_EQ(block.size(), 512) << row.name;
    }
}

// One pixel of (80, 120, 200) through every colour order, bit depth and curve.
TEST(UniverseRenderTest, ColourOrdersBitsAndGamma)
{
    struct Row {
        const char *name;
        PixelColorOrder color;
        int bits;
        double gamma;
        Rgb pixel;
        QList<int> want;
    } rows[] = {
        {"RGB", PixelColorOrder::RGB, 8, 1.0, {80, 120, 200}, {80, 120, 200, 0}},
        {"RBG", PixelColorOrder::RBG, 8, 1.0, {80, 120, 200}, {80, 200, 120, 0}},
        {"GRB", PixelColorOrder::GRB, 8, 1.0, {80, 120, 200}, {120, 80, 200, 0}},
        {"GBR", PixelColorOrder::GBR, 8, 1.0, {80, 120, 200}, {120, 200, 80, 0}},
        {"BRG", PixelColorOrder::BRG, 8, 1.0, {80, 120, 200}, {200, 80, 120, 0}},
        {"BGR", PixelColorOrder::BGR, 8, 1.0, {80, 120, 200}, {200, 120, 80, 0}},
        {"RGBW takes W as the smallest", PixelColorOrder::RGBW, 8, 1.0, {80, 120, 200},
         {80, 120, 200, 80, 0}},
        {"Mono of pure red is 76.5 rounded up", PixelColorOrder::Mono, 8, 1.0, {255, 0, 0},
         {77, 0}},
        {"a code outside the table keeps its 3 slots at 0", PixelColorOrder(99), 8, 1.0,
         {80, 120, 200}, {0, 0, 0, 0}},
        {"16 bits of full white", PixelColorOrder::RGB, 16, 2.5, {255, 255, 255},
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0}},
        {"16 bits of 128 at gamma 1 is 32896", PixelColorOrder::RGB, 16, 1.0, {128, 0, 0},
         {0x80, 0x80, 0, 0}},
        {"RGBW at 16 bits takes 8 slots", PixelColorOrder::RGBW, 16, 1.0, {0, 0, 1},
         {0, 0, 0, 0, 1, 1, 0, 0, 0}},
        {"gamma 2.2 of 128 is 56", PixelColorOrder::RGB, 8, 2.2, {128, 0, 255}, {56, 0, 255}},
        {"gamma 2.5 of 128 is 46", PixelColorOrder::RGB, 8, 2.5, {128, 0, 255}, {46, 0, 255}},
    };
    for (const Row &row : rows) {
        PixelPatch patch;
        patch.profiles = {profile("p", row.color, row.bits, row.gamma)};
        patch.fixtures = {fixture("p", 2, 1, 0, 0)};
        const DmxUniverseFrame frame = renderUniverses(patch, solid(4, 4, row.pixel), 0);
        ASSERT_TRUE(frame.contains(2)) << row.name;
        EXPECT_EQ(bytes(frame[2], 0, int(row.want.size())), row.want) << row.name;
    }
}

TEST(UniverseRenderTest, GammaCurve)
{
    struct Row {
        int value;
        double gamma;
        int want;
    } rows[] = {
        {128, 1.0, 128}, {128, 2.2, 56}, {128, 2.5, 46}, {0, 2.5, 0},   {255, 2.5, 255},
        {0, 0.4, 0},     {255, 0.4, 255}, {128, 0.0, 128}, {128, -1.0, 128}, {128, 1.0 + 1e-13, 128},
    };
    for (const Row &row : rows)
        EXPECT_EQ(gammaByte(row.value, row.gamma), row.want) << row.value << " ^ " << row.gamma;
    EXPECT_DOUBLE_EQ(applyGamma(300.0, 1.0), 255.0);
    EXPECT_DOUBLE_EQ(applyGamma(-3.0, 2.0), 0.0);
    EXPECT_LT(applyGamma(128.0, 2.5), 128.0);
}

// A disabled fixture keeps its universe but writes nothing; a later fixture overwrites an
// earlier one's channels.
TEST(UniverseRenderTest, DisabledAndOverlappingFixtures)
{
    PixelPatch patch;
    patch.profiles = {profile("dot")};
    PixelFixture off = fixture("dot", 5, 1, 0, 0);
    off.disabled = true;
    patch.fixtures = {off, fixture("dot", 6, 1, 1, 0), fixture("dot", 6, 2, 2, 0)};
    const QImage img = picture(3, 1, [](int x, int) { return Rgb{10 * (x + 1), 1, 2}; });
    const DmxUniverseFrame frame = renderUniverses(patch, img, -1);
    ASSERT_TRUE(frame.contains(5));
    EXPECT_EQ(frame[5], QByteArray(512, '\0'));
    ASSERT_TRUE(frame.contains(6));
    // The second fixture wrote 20, 1, 2 from channel 1; the third 30, 1, 2 from channel 2.
    EXPECT_EQ(bytes(frame[6], 0, 5), (QList<int>{20, 30, 1, 2, 0}));
}

// Output 2 takes only its fixtures and stretches the picture over their cells alone; a
// negative index takes every fixture over the cells of all.
TEST(UniverseRenderTest, OutputIndexChoosesFixturesAndTheirBox)
{
    PixelPatch patch;
    patch.profiles = {profile("dot", PixelColorOrder::RGB, 8, 1.0, PixelFilter::None)};
    patch.fixtures = {fixture("dot", 0, 1, 0, 0, 0), fixture("dot", 1, 1, 10, 0, 2),
                      fixture("dot", 1, 4, 11, 0, 2)};
    // Left half red 100, right half red 200.
    const QImage img = picture(2, 1, [](int x, int) { return Rgb{x == 0 ? 100 : 200, 0, 0}; });

    const DmxUniverseFrame two = renderUniverses(patch, img, 2);
    EXPECT_EQ(two.keys(), QList<int>{1});
    EXPECT_EQ(bytes(two[1], 0, 4), (QList<int>{100, 0, 0, 200}));

    // All twelve columns over two pixels: column 0 and columns 10, 11 fall in the two halves.
    const DmxUniverseFrame all = renderUniverses(patch, img, -1);
    EXPECT_EQ(all.size(), 2);
    EXPECT_EQ(uchar(all[0].at(0)), 100);
    EXPECT_EQ(bytes(all[1], 0, 4), (QList<int>{200, 0, 0, 200}));

    EXPECT_TRUE(renderUniverses(patch, img, 1).isEmpty());
    EXPECT_TRUE(renderUniverses(patch, QImage(), -1).isEmpty());
    EXPECT_TRUE(renderUniverses(PixelPatch{}, img, -1).isEmpty());
}

// Anamorphic reads filterY for the height, Box reads filterX both ways.
TEST(UniverseRenderTest, AnamorphicFilterHasItsOwnHeight)
{
    // One cell on 4 x 4 pixels; only the top and bottom rows are lit.
    const QImage img = picture(4, 4, [](int, int y) {
        const int v = (y == 0 || y == 3) ? 160 : 0;
        return Rgb{v, v, v};
    });
    struct Row {
        PixelFilter filter;
        double fx;
        double fy;
        int want;
    } rows[] = {
        {PixelFilter::Box, 0.5, 4.0, 0},         // rows 1..2
        {PixelFilter::Anamorphic, 0.5, 1.0, 80},  // rows 0..3
        {PixelFilter::Anamorphic, 1.0, 0.5, 0},
        {PixelFilter::Box, 1.0, 0.5, 80},
    };
    for (const Row &row : rows) {
        PixelProfile p = profile("p", PixelColorOrder::Mono, 8, 1.0, row.filter);
        p.filterX = row.fx;
        p.filterY = row.fy;
        PixelPatch patch;
        patch.profiles = {p};
        patch.fixtures = {fixture("p", 0, 1, 0, 0)};
        const DmxUniverseFrame frame = renderUniverses(patch, img, 0);
        ASSERT_TRUE(frame.contains(0));
        EXPECT_EQ(uchar(frame[0].at(0)), row.want) << int(row.filter) << " " << row.fx << "x" << row.fy;
    }
}

// An area that reaches past the edge averages only the pixels inside.
TEST(UniverseRenderTest, SampleAreaIsCutToThePicture)
{
    const QImage img = picture(4, 4, [](int x, int y) { return Rgb{x == 0 && y == 0 ? 200 : 100, 0, 0}; });
    struct Row {
        double cx, cy, hx, hy;
        double red;
    } rows[] = {
        {0.5, 0.5, 0.5, 0.5, 200.0},   // pixel (0, 0) alone
        {0.0, 0.0, 1.0, 1.0, 200.0},   // x -1..0 and y -1..0: only (0, 0) is inside
        {1.0, 1.0, 1.0, 1.0, 125.0},   // 0..1 both ways
        {2.0, 2.0, 9.0, 9.0, 106.25},  // the whole picture
        {50.0, 50.0, 0.5, 0.5, 100.0}, // past the corner: clamped onto the last pixel
    };
    for (const Row &row : rows)
        EXPECT_DOUBLE_EQ(sampleArea(img, row.cx, row.cy, row.hx, row.hy).r, row.red)
            << row.cx << "," << row.cy;
    EXPECT_DOUBLE_EQ(sampleArea(QImage(), 1, 1, 1, 1).r, 0.0);
}

// The worker hands over RGBA rows; other formats read the same colours.
TEST(UniverseRenderTest, PictureFormatsReadTheSameColours)
{
    const QImage rgba = solid(2, 2, {10, 20, 30});
    PixelPatch patch;
    patch.profiles = {profile("p")};
    patch.fixtures = {fixture("p", 0, 1, 0, 0)};
    for (QImage::Format format : {QImage::Format_RGBA8888, QImage::Format_RGB32,
                                  QImage::Format_ARGB32, QImage::Format_RGB888,
                                  QImage::Format_BGR888, QImage::Format_RGBA64}) {
        const QImage img = rgba.convertToFormat(format);
        const DmxUniverseFrame frame = renderUniverses(patch, img, 0);
        EXPECT_EQ(bytes(frame[0], 0, 3), (QList<int>{10, 20, 30})) << int(format);
    }
}

// Every 8-bit value and every half-way average, through several curves and colour orders, lands
// on round(applyGamma(v)) exactly.
TEST(UniverseRenderTest, EightBitOutputIsTheRoundedCurve)
{
    // Column pairs 2k and 2k + 1 hold k and k + 1, so a Box over the pair averages k + 0.5.
    const int n = 255;
    const QImage img = picture(2 * n, 1, [](int x, int) {
        const int v = x / 2 + x % 2;
        return Rgb{v, 255 - v, v / 3};
    });
    for (double gamma : {0.45, 1.0, 1.8, 2.2, 2.5, 3.7}) {
        for (PixelFilter filter : {PixelFilter::None, PixelFilter::Box}) {
            for (PixelColorOrder color : {PixelColorOrder::RGB, PixelColorOrder::RGBW, PixelColorOrder::Mono}) {
                PixelProfile p = profile("p", color, 8, gamma, filter);
                p.freeform = true;
                PixelPatch patch;
                patch.profiles = {p};
                PixelFixture f = fixture("p", 0, 1, 0, 0);
                f.cells = 1;
                // Disabled fixtures in the first and last cell keep the box 0..n-1 for every k.
                PixelFixture first = fixture("p", 2, 1, 0, 0);
                first.cells = 1;
                first.disabled = true;
                PixelFixture last = first;
                last.x = n - 1;
                f.universe = 1;
                for (int k = 0; k < n; ++k) {
                    f.x = k;
                    patch.fixtures = {first, last, f};
                    const DmxUniverseFrame frame = renderUniverses(patch, img, -1);
                    // Pixel centre of cell k: column 2k + 1; its Box covers columns 2k, 2k + 1.
                    const double v = filter == PixelFilter::None ? k + 1 : k + 0.5;
                    const double r = applyGamma(v, gamma);
                    const double g = applyGamma(255 - v, gamma);
                    const double b = applyGamma(filter == PixelFilter::None ? (k + 1) / 3
                                                                            : ((k / 3) + (k + 1) / 3) / 2.0,
                                                gamma);
                    QList<int> want;
                    if (color == PixelColorOrder::Mono)
                        want = {int(std::round((30 * r + 59 * g + 11 * b) / 100))};
                    else
                        want = {int(std::round(r)), int(std::round(g)), int(std::round(b))};
                    if (color == PixelColorOrder::RGBW)
                        want.append(int(std::round(std::min({r, g, b}))));
                    ASSERT_EQ(bytes(frame.value(f.universe), 0, int(want.size())), want)
                        << "gamma " << gamma << " filter " << int(filter) << " colour "
                        << int(color) << " cell " << k;
                }
            }
        }
    }
}

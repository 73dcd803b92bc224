#include "outputs/testpatterns.h"
#include "testapplication.h"

#include <QColor>
#include <QMutex>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

namespace
{

class TestPatterns : public ::testing::Test
{
protected:
    void SetUp() override { outputsTestApplication(); }
};

bool isColour(const QImage &image, int x, int y, QColor colour)
{
    const QColor c = image.pixelColor(x, y);
    return c.red() == colour.red() && c.green() == colour.green() && c.blue() == colour.blue();
}

QStringList &capturedWarnings()
{
    static QStringList lines;
    return lines;
}

void captureWarning(QtMsgType, const QMessageLogContext &, const QString &text)
{
    capturedWarnings().append(text);
}

TEST_F(TestPatterns, TestCardHasTheAskedSizeAndSidePanelsOnWideCards)
{
    const struct {
        int w, h;
        bool panels;
    } cases[] = {{1920, 1080, true}, {7680, 1920, true}, {200, 200, false}};
    for (const auto &c : cases) {
        const QImage card = drawTestCard(c.w, c.h, QStringLiteral("Wall · Mon 1"));
        ASSERT_EQ(card.size(), QSize(c.w, c.h));
        EXPECT_EQ(card.format(), QImage::Format_RGBA8888);
        if (!c.panels)
            continue;
        // The last block of the left panel's grey ramp is white, the first black.
        const double s = std::min(c.w, c.h);
        const double n = 0.05 * s;
        const double panelRight = c.w / 2.0 - 0.4 * s - n;
        const int y = int(0.1 * c.h + 0.3 * 0.16 * c.h);
        EXPECT_TRUE(isColour(card, int(panelRight) - 3, y, Qt::white)) << c.w;
        EXPECT_TRUE(isColour(card, int(n) + 3, y, Qt::black)) << c.w;
    }
    // Background between the grid lines.
    const QImage card = drawTestCard(1920, 1080, {});
    EXPECT_TRUE(isColour(card, 50, 350, QColor(7, 11, 17)));
    // A 1000-pixel line is 2 pixels wide and bright.
    EXPECT_GT(card.pixelColor(1001, 50).blue(), 200);
}

TEST_F(TestPatterns, CheckerCellsAndColours)
{
    const QImage img = drawTestPattern(1920, 1080, 1, 100, 100, QStringLiteral("#ffffff"),
                                       QStringLiteral("#000000"), QStringLiteral("Left"));
    ASSERT_EQ(img.size(), QSize(1920, 1080));
    EXPECT_TRUE(isColour(img, 50, 50, Qt::white));
    EXPECT_TRUE(isColour(img, 99, 50, Qt::white));
    EXPECT_TRUE(isColour(img, 100, 50, Qt::black));
    EXPECT_TRUE(isColour(img, 150, 150, Qt::white));
    EXPECT_TRUE(isColour(img, 150, 199, Qt::white));
    EXPECT_TRUE(isColour(img, 150, 200, Qt::black));
    EXPECT_TRUE(isColour(img, 1850, 1050, Qt::white)); // column 18, row 10: colour A
}

TEST_F(TestPatterns, DefaultsAndOddPatternNumbers)
{
    const QColor a(0x1f, 0x4f, 0xd8), b(0xf0, 0xa0, 0x20);
    const QImage checker = drawTestPattern(400, 300, 1, 100, 100, {}, {}, {});
    EXPECT_TRUE(isColour(checker, 10, 10, a));
    EXPECT_TRUE(isColour(checker, 110, 10, b));
    for (int pattern : {3, 0, 7, -1}) {
        const QImage plain = drawTestPattern(400, 300, pattern, 100, 100, {}, {}, {});
        for (QPoint p : {QPoint(1, 1), QPoint(398, 1), QPoint(110, 10), QPoint(1, 298)})
            EXPECT_TRUE(isColour(plain, p.x(), p.y(), a)) << pattern;
        // The caption sits in the middle.
        EXPECT_FALSE(isColour(plain, 200, 150, a)) << pattern;
    }
    // A cell width of 1 behaves as 2.
    EXPECT_EQ(drawTestPattern(64, 64, 1, 1, 1, {}, {}, {}),
              drawTestPattern(64, 64, 1, 2, 2, {}, {}, {}));
    const QImage grid = drawTestPattern(400, 300, 2, 50, 40, {}, {}, {});
    EXPECT_TRUE(isColour(grid, 50, 5, b));
    EXPECT_TRUE(isColour(grid, 51, 5, a));
    EXPECT_TRUE(isColour(grid, 5, 80, b));
    // Circles of radius 100, 200, ... about the centre; diagonal bands; a ring and a cross per
    // cell. Probes stay clear of the caption in the middle.
    const struct {
        int pattern;
        QPoint probe;
        bool colourB;
    } shapes[] = {{4, {600, 300}, true}, {4, {650, 300}, false}, {5, {50, 50}, true},
                  {5, {150, 50}, false}, {6, {92, 50}, true},    {6, {50, 50}, true},
                  {6, {50, 25}, false}};
    for (const auto &c : shapes) {
        const QImage img = drawTestPattern(800, 600, c.pattern, 100, 100, {}, {}, {});
        EXPECT_TRUE(isColour(img, c.probe.x(), c.probe.y(), c.colourB ? b : a))
            << c.pattern << " at " << c.probe.x() << "," << c.probe.y();
    }
    // Every pattern number paints its size.
    for (int pattern = 1; pattern <= 6; ++pattern)
        EXPECT_EQ(drawTestPattern(120, 80, pattern, 3, 3, {}, {}, QStringLiteral("x")).size(),
                  QSize(120, 80));
}

TEST_F(TestPatterns, SweepPhase)
{
    const struct {
        double t, period, phase;
    } cases[] = {{0, 3, 0},          {3, 3, 0},
                 {1.5, 3, 0.5},      {-0.75, 3, 0.75},
                 {7.25, 0, 0},       {7.25, -1, 0},
                 {86399.5, 2, 0.75}, {std::numeric_limits<double>::quiet_NaN(), 3, 0}};
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(sweepPhase(c.t, c.period), c.phase) << c.t << " " << c.period;
    const double now = sweepPhaseNow(3);
    EXPECT_GE(now, 0.0);
    EXPECT_LT(now, 1.0);
}

TEST_F(TestPatterns, TestImagesAreLetterboxed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("card.png"));
    QImage source(400, 200, QImage::Format_RGBA8888);
    source.fill(Qt::red);
    ASSERT_TRUE(source.save(path));

    const QImage fitted = loadTestCardImage(path, 400, 400);
    ASSERT_EQ(fitted.size(), QSize(400, 400));
    EXPECT_TRUE(isColour(fitted, 200, 50, Qt::black));
    EXPECT_TRUE(isColour(fitted, 200, 99, Qt::black));
    EXPECT_TRUE(isColour(fitted, 200, 100, Qt::red));
    EXPECT_TRUE(isColour(fitted, 0, 299, Qt::red));
    EXPECT_TRUE(isColour(fitted, 200, 300, Qt::black));
    EXPECT_EQ(loadTestCardImage(path, 400, 200), source.convertToFormat(QImage::Format_RGBA8888));

    EXPECT_TRUE(loadTestCardImage({}, 400, 400).isNull());
    EXPECT_TRUE(loadTestCardImage(path, 0, 400).isNull());
    EXPECT_TRUE(loadTestCardImage(path, 400, -1).isNull());

    capturedWarnings().clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureWarning);
    const QString missing = dir.filePath(QStringLiteral("missing.png"));
    const QImage none = loadTestCardImage(missing, 400, 400);
    qInstallMessageHandler(previous);
    EXPECT_TRUE(none.isNull());
    EXPECT_TRUE(capturedWarnings().contains(
        QStringLiteral("[output] test card image not readable: %1").arg(missing)));
}

TEST_F(TestPatterns, GridOverlay)
{
    const QImage none = buildGridOverlay(64, 48, 1);
    ASSERT_EQ(none.size(), QSize(64, 48));
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(none.pixelColor(x, y).alpha(), 0) << x << "," << y;
    }
    const QImage grid = buildGridOverlay(100, 100, 10);
    const QColor line = grid.pixelColor(20, 5);
    EXPECT_EQ(line.alpha(), 88);
    EXPECT_NEAR(line.red(), 138, 1);
    EXPECT_EQ(grid.pixelColor(25, 5).alpha(), 0);
    EXPECT_EQ(grid.pixelColor(5, 30).alpha(), 88);
}

} // namespace

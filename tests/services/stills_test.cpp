#include "services/fileio.h"
#include "services/sharelock.h"
#include "services/testpatterns.h"
#include "tests/services/mediatestkit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>

namespace
{

const QRgb defaultA = qRgb(0x1f, 0x4f, 0xd8);
const QRgb defaultB = qRgb(0xf0, 0xa0, 0x20);

// Compares every pixel of a rectangle with the expected colour at that place.
::testing::AssertionResult pixelsMatch(const QImage &image, const QRect &area,
                                       const std::function<QRgb(int, int)> &expected)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (argb.pixel(x, y) != expected(x, y))
                return ::testing::AssertionFailure()
                       << "pixel " << x << "," << y << " is " << std::hex << argb.pixel(x, y)
                       << ", not " << expected(x, y);
        }
    }
    return ::testing::AssertionSuccess();
}

class StillCardsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ensureMediaTestApp()) << "the painters need the GUI application object";
        ASSERT_TRUE(m_dir.isValid());
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }

    QStringList leftovers(const QString &folder) const
    {
        return QDir(folder).entryList({"*.part"}, QDir::Files | QDir::Hidden);
    }

    QTemporaryDir m_dir;
    FileIO m_io;
};

TEST_F(StillCardsTest, SolidIsOpaqueAndCarriesItsColourInUpperCase)
{
    const QString out = path("SOLIDS/blue.png");
    MediaLogCapture log;
    EXPECT_EQ(m_io.makeSolidPng(QUrl::fromLocalFile(out).toString(), "#1f4fd8", 5, 3), QString());
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[solid] #1f4fd8 5x3 -> %1").arg(out)});

    QImageReader reader(out);
    EXPECT_EQ(reader.text("zomoSolid"), "#1F4FD8");
    const QImage solid = reader.read();
    ASSERT_EQ(solid.size(), QSize(5, 3));
    EXPECT_FALSE(solid.hasAlphaChannel());
    EXPECT_TRUE(pixelsMatch(solid, solid.rect(), [](int, int) { return defaultA; }));

    const QVariantMap info = m_io.solidInfo(QUrl::fromLocalFile(out).toString());
    EXPECT_EQ(info, (QVariantMap{{"hex", "#1F4FD8"}, {"w", 5}, {"h", 3}}));
    EXPECT_TRUE(leftovers(path("SOLIDS")).isEmpty());
}

TEST_F(StillCardsTest, SolidColourTextsAndSizes)
{
    struct Case {
        const char *hex;
        int w, h;
        const char *result;
        const char *stored; // the recipe on success
    };
    const QList<Case> cases{
        {"#80ff0000", 2, 2, "", "#FF0000"}, // the alpha pair is dropped, not kept
        {"red", 1, 1, "", "#FF0000"},
        {"#0f0", 3, 1, "", "#00FF00"},
        {"nonsense", 2, 2, "no file or no colour", nullptr},
        {"", 2, 2, "no file or no colour", nullptr},
        {"#123456", 16385, 2, "the size must be 1..16384 px on each side", nullptr},
        {"#123456", 0, 2, "the size must be 1..16384 px on each side", nullptr},
        {"#123456", 2, -4, "the size must be 1..16384 px on each side", nullptr},
    };
    int n = 0;
    const MediaLogCapture log;
    for (const Case &c : cases) {
        const QString out = path(QStringLiteral("s%1.png").arg(n++));
        EXPECT_EQ(m_io.makeSolidPng(out, c.hex, c.w, c.h), QString::fromUtf8(c.result)) << c.hex;
        if (!c.stored) {
            EXPECT_FALSE(QFileInfo::exists(out)) << c.hex;
            continue;
        }
        const QImage solid(out);
        EXPECT_EQ(solid.size(), QSize(c.w, c.h));
        const QRgb want = QColor(QString::fromLatin1(c.stored)).rgb();
        EXPECT_TRUE(pixelsMatch(solid, solid.rect(), [want](int, int) { return want; })) << c.hex;
        EXPECT_EQ(m_io.solidInfo(out).value("hex"), c.stored);
    }
    EXPECT_EQ(m_io.makeSolidPng(QString(), "#123456", 2, 2), "no file or no colour");
    EXPECT_EQ(log.lines().size(), 3) << "one line per solid made, none for the refusals";
}

TEST_F(StillCardsTest, SolidReplacesAnExistingFileAndReportsFailures)
{
    const QString out = path("same.png");
    {
        QFile old(out);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("whatever was here before");
    }
    EXPECT_EQ(m_io.makeSolidPng(out, "#ffffff", 4, 4), QString());
    EXPECT_EQ(QImage(out).size(), QSize(4, 4));

    QFile blocker(path("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    EXPECT_EQ(m_io.makeSolidPng(path("blocker/SOLIDS/x.png"), "#ffffff", 4, 4),
              "cannot create the SOLIDS folder");
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("folder.png"));
    EXPECT_EQ(m_io.makeSolidPng(path("folder.png"), "#ffffff", 4, 4), "cannot write folder.png");

    // A picture that is playing is not replaced under the player.
    ShareLock playing;
    ASSERT_TRUE(playing.open(out, ShareLock::Mode::Shared));
    EXPECT_EQ(m_io.makeSolidPng(out, "#000000", 2, 2), "cannot write same.png");
    playing.close();
    EXPECT_EQ(QImage(out).size(), QSize(4, 4));
    EXPECT_TRUE(leftovers(m_dir.path()).isEmpty());
}

TEST_F(StillCardsTest, GridWithTinyCellsAndDefaultColoursKeepsTheRecipeAsPassed)
{
    const QString out = path("TESTCARDS/grid.png");
    ASSERT_EQ(m_io.makeTestCardPng(out, 2, 200, 100, 1, 1, "", "", "Grid"), QString());
    const QImage card(out);
    ASSERT_EQ(card.size(), QSize(200, 100));
    // Cells below 3 draw as 2: a line on every even column and row; the caption box sits
    // lower in the middle.
    EXPECT_TRUE(pixelsMatch(card, QRect(0, 0, 200, 16), [](int x, int y) {
        return (x % 2 == 0 || y % 2 == 0) ? defaultB : defaultA;
    }));
    const QVariantMap info = m_io.testCardInfo(QUrl::fromLocalFile(out).toString());
    EXPECT_EQ(info.value("pattern").toInt(), 2);
    EXPECT_EQ(info.value("cellW").toInt(), 1);
    EXPECT_EQ(info.value("cellH").toInt(), 1);
    EXPECT_EQ(info.value("colA"), QString());
    EXPECT_EQ(info.value("colB"), QString());
    EXPECT_EQ(info.value("label"), "Grid");
    EXPECT_EQ(info.value("w").toInt(), 200);
    EXPECT_EQ(info.value("h").toInt(), 100);
    EXPECT_EQ(info.size(), 8);
}

TEST_F(StillCardsTest, CheckerCellsAreExactFromTheTopLeft)
{
    const QString out = path("checker.png");
    ASSERT_EQ(m_io.makeTestCardPng(out, 1, 200, 100, 10, 5, "#000000", "#ffffff", "CHK"),
              QString());
    EXPECT_TRUE(pixelsMatch(QImage(out), QRect(0, 0, 200, 15), [](int x, int y) {
        return ((x / 10 + y / 5) % 2) ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
    }));
}

TEST_F(StillCardsTest, PlainPatternsAreColourAOutsideTheCaption)
{
    for (int pattern : {3, 7, 99}) {
        const QImage image =
            drawTestPattern(120, 120, pattern, 10, 10, "#336699", "#ffffff", "Plain");
        ASSERT_EQ(image.size(), QSize(120, 120));
        EXPECT_TRUE(pixelsMatch(image, QRect(0, 0, 120, 10), [](int, int) {
            return qRgb(0x33, 0x66, 0x99);
        })) << pattern;
    }
    const QImage circles = drawTestPattern(120, 120, 4, 1, 1, "", "", "C");
    EXPECT_NE(circles.pixel(60 + 4, 60), circles.pixel(0, 0))
        << "the circle step never falls below 4";
}

TEST_F(StillCardsTest, TestCardRecipeIsCompactJsonAndRoundTrips)
{
    const QString out = path("TESTCARDS/circles.png");
    const QString label = QStringLiteral("Bühne 1 — Ü");
    MediaLogCapture log;
    ASSERT_EQ(m_io.makeTestCardPng(out, 4, 64, 48, 16, 12, "#102030", "#f0f0f0", label), QString());
    EXPECT_EQ(log.lines(),
              QStringList{QStringLiteral("[testcard] pattern 4 64x48 cell 16x12 -> %1").arg(out)});
    const QString recipe = QImageReader(out).text("zomoTestCard");
    EXPECT_FALSE(recipe.contains('\n'));
    EXPECT_FALSE(recipe.contains(": ")) << qPrintable(recipe);
    EXPECT_FALSE(recipe.contains(", ")) << qPrintable(recipe);
    const QVariantMap info = m_io.testCardInfo(out);
    EXPECT_EQ(info.value("pattern").toInt(), 4);
    EXPECT_EQ(info.value("cellW").toInt(), 16);
    EXPECT_EQ(info.value("cellH").toInt(), 12);
    EXPECT_EQ(info.value("colA"), "#102030");
    EXPECT_EQ(info.value("colB"), "#f0f0f0");
    EXPECT_EQ(info.value("label"), label);
    EXPECT_EQ(info.value("w").toInt(), 64);
    EXPECT_EQ(info.value("h").toInt(), 48);
    // A card is not a solid, nor a solid a card.
    EXPECT_TRUE(m_io.solidInfo(out).isEmpty());
    ASSERT_EQ(m_io.makeSolidPng(path("solid.png"), "#808080", 2, 2), QString());
    EXPECT_TRUE(m_io.testCardInfo(path("solid.png")).isEmpty());
}

TEST_F(StillCardsTest, StandardCardForPatternZeroAndBelow)
{
    for (int pattern : {0, -3}) {
        const QString out = path(QStringLiteral("card%1.png").arg(pattern));
        ASSERT_EQ(m_io.makeTestCardPng(out, pattern, 160, 90, 100, 100, "", "", "SCREEN 1"),
                  QString());
        EXPECT_EQ(QImageReader(out).size(), QSize(160, 90));
        EXPECT_EQ(m_io.testCardInfo(out).value("pattern").toInt(), pattern);
    }
}

TEST_F(StillCardsTest, TestCardFailures)
{
    QFile blocker(path("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("folder.png"));
    struct Case {
        QString out;
        int w, h;
        const char *result;
    };
    for (const Case &c :
         {Case{QString(), 64, 64, "no file"},
          Case{path("a.png"), 15, 64, "the size must be 16..16384 px on each side"},
          Case{path("a.png"), 64, 16385, "the size must be 16..16384 px on each side"},
          Case{path("blocker/TESTCARDS/a.png"), 64, 64, "cannot create the TESTCARDS folder"},
          Case{path("folder.png"), 16, 16, "cannot write folder.png"}}) {
        EXPECT_EQ(m_io.makeTestCardPng(c.out, 1, c.w, c.h, 8, 8, "", "", "x"),
                  QString::fromUtf8(c.result))
            << qPrintable(c.out) << " " << c.w << "x" << c.h;
    }
    EXPECT_FALSE(QFileInfo::exists(path("a.png")));
    EXPECT_TRUE(leftovers(m_dir.path()).isEmpty());
}

TEST_F(StillCardsTest, ReadersGiveEmptyMapsForOtherFiles)
{
    QImage photo(8, 8, QImage::Format_RGB32);
    photo.fill(Qt::gray);
    ASSERT_TRUE(photo.save(path("photo.png")));
    QFile text(path("notes.png"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    text.close();
    for (const QString &file :
         {path("photo.png"), path("notes.png"), path("missing.png"), QString()}) {
        EXPECT_TRUE(m_io.solidInfo(file).isEmpty()) << qPrintable(file);
        EXPECT_TRUE(m_io.testCardInfo(file).isEmpty()) << qPrintable(file);
    }

    // A recipe that is not a JSON object still tells the size.
    QImage odd(20, 10, QImage::Format_RGB32);
    odd.fill(Qt::black);
    odd.setText("zomoTestCard", "[1,2,3]");
    ASSERT_TRUE(odd.save(path("odd.png")));
    EXPECT_EQ(m_io.testCardInfo(path("odd.png")), (QVariantMap{{"w", 20}, {"h", 10}}));
}

TEST_F(StillCardsTest, StandardCardSizesAndSidePanelsOnWideCardsOnly)
{
    for (const QSize size : {QSize(1920, 1080), QSize(2000, 500), QSize(200, 200)}) {
        const QImage card = drawTestCard(size.width(), size.height(), "SCREEN 1");
        EXPECT_EQ(card.size(), size);
        EXPECT_EQ(card.format(), QImage::Format_RGBA8888);
    }
    // The left panel's grey ramp starts with a black block at 5 % of the height in, 10 % down.
    const QImage wide = drawTestCard(400, 100, "W");
    EXPECT_EQ(QColor(wide.pixel(8, 14)), QColor(0, 0, 0));
    const QImage square = drawTestCard(200, 200, "S");
    EXPECT_EQ(QColor(square.pixel(16, 28)), QColor(7, 11, 17)) << "background, no panel";
}

} // namespace

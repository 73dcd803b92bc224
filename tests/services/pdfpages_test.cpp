#include "services/pdfpages.h"
#include "tests/services/testpdf.h"

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <array>

namespace
{

using Six = std::array<double, 6>;

void expectBoxes(const PdfPageInfo &info, const QList<Six> &expected)
{
    ASSERT_EQ(info.pages.size(), expected.size());
    for (qsizetype p = 0; p < expected.size(); ++p)
        for (size_t i = 0; i < 6; ++i)
            EXPECT_NEAR(info.pages[p][i], expected[p][i], 1e-6) << "page " << p << " value " << i;
}

QImage renderImage(const QString &path, int page, int w, int h, bool art)
{
    QByteArray png;
    const QString error = renderPdfPage(path, page, w, h, art, &png);
    EXPECT_EQ(error, QString());
    EXPECT_TRUE(png.startsWith("\x89PNG"));
    return QImage::fromData(png, "PNG").convertToFormat(QImage::Format_ARGB32);
}

// Colour check with room for anti-aliasing at shape edges.
void expectPixel(const QImage &image, int x, int y, QRgb want)
{
    const QRgb got = image.pixel(x, y);
    EXPECT_NEAR(qRed(got), qRed(want), 8) << x << "," << y;
    EXPECT_NEAR(qGreen(got), qGreen(want), 8) << x << "," << y;
    EXPECT_NEAR(qBlue(got), qBlue(want), 8) << x << "," << y;
    EXPECT_NEAR(qAlpha(got), qAlpha(want), 8) << x << "," << y;
}

class PdfPagesTest : public ::testing::Test
{
protected:
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        EXPECT_TRUE(writeTestFile(path, bytes));
        return path;
    }

    QString encrypted(const QString &name, const char *user, const char *owner)
    {
        const QByteArray plain =
            makeTestPdf({TestPdfPage({0, 0, 100, 100}, {}, {}, 0, "1 0 0 rg 0 0 100 100 re f")});
        const QString path = m_dir.filePath(name);
        const QByteArray target = QFile::encodeName(path); // the writer keeps the pointer
        QPDF pdf;
        pdf.processMemoryFile("plain", plain.constData(), size_t(plain.size()));
        QPDFWriter writer(pdf, target.constData());
        writer.setR6EncryptionParameters(user, owner, true, true, true, true, true, true,
                                         qpdf_r3p_full, true);
        writer.write();
        return path;
    }

    QTemporaryDir m_dir;
};

TEST_F(PdfPagesTest, ReportsPageSizesAndArtBoxesFromTheCropCorner)
{
    const QString path =
        write("two.pdf", makeTestPdf({
                             TestPdfPage(),
                             TestPdfPage({0, 0, 400, 300}, TestPdfBox{10, 20, 390, 280},
                                         TestPdfBox{50, 60, 150, 160}),
                         }));

    const PdfPageInfo info = pdfPageInfo(path, 999);

    EXPECT_TRUE(info.ok);
    EXPECT_EQ(info.error, QString());
    // Page 2: crop 380 x 260; art left 50-10, top (20+260)-(60+100).
    expectBoxes(info, {{612, 792, 0, 0, 612, 792}, {380, 260, 40, 120, 100, 100}});
}

struct ArtCase {
    const char *name;
    TestPdfBox media;
    std::optional<TestPdfBox> crop;
    std::optional<TestPdfBox> art;
    int rotate;
    Six expected;
};

TEST_F(PdfPagesTest, ArtBoxFallsBackToTheWholePageAndFollowsRotation)
{
    const TestPdfBox media{0, 0, 200, 100};
    const ArtCase cases[] = {
        {"too narrow", media, {}, TestPdfBox{10, 10, 10.3, 50}, 0, {200, 100, 0, 0, 200, 100}},
        {"too flat", media, {}, TestPdfBox{10, 10, 50, 10.3}, 0, {200, 100, 0, 0, 200, 100}},
        {"starts before crop",
         media,
         TestPdfBox{10, 0, 200, 100},
         TestPdfBox{9, 10, 50, 50},
         0,
         {190, 100, 0, 0, 190, 100}},
        {"within slack",
         media,
         TestPdfBox{10, 0, 200, 100},
         TestPdfBox{9.7, 10, 50, 50},
         0,
         {190, 100, -0.3, 50, 40.3, 40}},
        {"beyond right", media, {}, TestPdfBox{100, 10, 201, 50}, 0, {200, 100, 0, 0, 200, 100}},
        {"above top", media, {}, TestPdfBox{10, 10, 50, 101}, 0, {200, 100, 0, 0, 200, 100}},
        {"crop clipped to media",
         media,
         TestPdfBox{-50, -50, 300, 300},
         {},
         0,
         {200, 100, 0, 0, 200, 100}},
        {"inverted corners", media, {}, TestPdfBox{50, 90, 10, 10}, 0, {200, 100, 10, 10, 40, 80}},
        {"rotate 90",
         {0, 0, 400, 300},
         {},
         TestPdfBox{0, 0, 100, 50},
         90,
         {300, 400, 0, 0, 50, 100}},
        {"rotate 180",
         {0, 0, 400, 300},
         {},
         TestPdfBox{0, 0, 100, 50},
         180,
         {400, 300, 300, 0, 100, 50}},
        {"rotate -90",
         {0, 0, 400, 300},
         {},
         TestPdfBox{0, 0, 100, 50},
         -90,
         {300, 400, 250, 300, 50, 100}},
    };
    for (const ArtCase &c : cases) {
        SCOPED_TRACE(c.name);
        const PdfPageInfo info = pdfPageInfo(
            write("art.pdf", makeTestPdf({TestPdfPage(c.media, c.crop, c.art, c.rotate)})), 999);
        EXPECT_TRUE(info.ok) << info.error.toStdString();
        expectBoxes(info, {c.expected});
    }
}

TEST_F(PdfPagesTest, StopsAtTheMaximumPageCount)
{
    const QString path =
        write("many.pdf", makeTestPdf(QList<TestPdfPage>(1200, TestPdfPage({0, 0, 10, 20}))));

    const PdfPageInfo info = pdfPageInfo(path, 999);

    EXPECT_TRUE(info.ok);
    ASSERT_EQ(info.pages.size(), 999);
    EXPECT_EQ(info.pages.last()[1], 20.0);
}

TEST_F(PdfPagesTest, DocumentWithoutPagesIsNotOk)
{
    const PdfPageInfo info = pdfPageInfo(write("empty.pdf", makeTestPdf({})), 999);

    EXPECT_FALSE(info.ok);
    EXPECT_EQ(info.error, "the file has no pages");
}

TEST_F(PdfPagesTest, UserPasswordIsReportedAndOwnerPasswordAloneIsNot)
{
    const QString locked = encrypted("locked.pdf", "secret", "owner");
    const PdfPageInfo info = pdfPageInfo(locked, 999);
    EXPECT_FALSE(info.ok);
    EXPECT_TRUE(info.pages.isEmpty());
    EXPECT_EQ(info.error, "the file is protected with a password");
    QByteArray png = "stale";
    EXPECT_EQ(renderPdfPage(locked, 0, 10, 10, false, &png),
              "the file is protected with a password");
    EXPECT_TRUE(png.isEmpty());

    // Permissions only: anyone may open and draw it.
    const QString restricted = encrypted("restricted.pdf", "", "owner");
    EXPECT_TRUE(pdfPageInfo(restricted, 999).ok);
    expectPixel(renderImage(restricted, 0, 10, 10, false), 5, 5, qRgba(255, 0, 0, 255));
}

TEST_F(PdfPagesTest, BadFilesGiveAnErrorAndNoImage)
{
    const QByteArray good =
        makeTestPdf({TestPdfPage({0, 0, 100, 100}, {}, {}, 0, "0 0 1 rg 0 0 100 100 re f")});
    QDir(m_dir.path()).mkdir("folder.pdf");
    const struct {
        const char *name;
        QString path;
    } cases[] = {
        {"missing", m_dir.filePath("missing.pdf")},
        {"empty path", QString()},
        {"folder", m_dir.filePath("folder.pdf")},
        {"empty file", write("zero.pdf", QByteArray())},
        {"not a pdf", write("text.pdf", "hello, this is plain text\n")},
        {"header only", write("header.pdf", "%PDF-1.7\n")},
        {"garbage after header", write("garbage.pdf", "%PDF-1.4\n" + QByteArray(4000, '\x07'))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const PdfPageInfo info = pdfPageInfo(c.path, 999);
        EXPECT_FALSE(info.ok);
        EXPECT_FALSE(info.error.isEmpty());
        QByteArray png;
        EXPECT_FALSE(renderPdfPage(c.path, 0, 16, 16, false, &png).isEmpty());
        EXPECT_TRUE(png.isEmpty());
    }

    // A cut-off file may still be partly recoverable; either way exactly one answer comes back.
    const QString cut = write("cut.pdf", good.left(good.size() / 2));
    const PdfPageInfo info = pdfPageInfo(cut, 999);
    EXPECT_EQ(info.ok, info.error.isEmpty());
    QByteArray png;
    const QString error = renderPdfPage(cut, 0, 16, 16, false, &png);
    EXPECT_NE(error.isEmpty(), png.isEmpty());
}

TEST_F(PdfPagesTest, RendersAtTheExactSizeOnTransparency)
{
    // 200 x 100 pt: red square on the left half, green art box on the right.
    const QString path =
        write("draw.pdf",
              makeTestPdf({TestPdfPage({0, 0, 200, 100}, {}, TestPdfBox{150, 25, 190, 75}, 0,
                                       "1 0 0 rg 0 0 100 100 re f 0 1 0 rg 150 25 40 50 re f")}));

    const QImage whole = renderImage(path, 0, 400, 200, false);
    ASSERT_EQ(whole.size(), QSize(400, 200));
    expectPixel(whole, 50, 100, qRgba(255, 0, 0, 255));
    expectPixel(whole, 250, 20, qRgba(0, 0, 0, 0));
    expectPixel(whole, 340, 100, qRgba(0, 255, 0, 255));

    // Only the art box, stretched: green everywhere (the edge rows may sit half a pixel off).
    const QImage art = renderImage(path, 0, 37, 91, true);
    ASSERT_EQ(art.size(), QSize(37, 91));
    for (const QPoint p :
         {QPoint(1, 1), QPoint(35, 1), QPoint(18, 45), QPoint(1, 89), QPoint(35, 89)})
        expectPixel(art, p.x(), p.y(), qRgba(0, 255, 0, 255));
}

TEST_F(PdfPagesTest, ArtBoxOfARotatedPageMatchesWhatIsDrawn)
{
    const QString path = write(
        "turned.pdf", makeTestPdf({TestPdfPage({0, 0, 400, 300}, {}, TestPdfBox{0, 0, 100, 50}, 90,
                                               "0 0 1 rg 0 0 100 50 re f")}));

    const QImage whole = renderImage(path, 0, 300, 400, false);
    expectPixel(whole, 25, 50, qRgba(0, 0, 255, 255));
    expectPixel(whole, 200, 200, qRgba(0, 0, 0, 0));
    const QImage art = renderImage(path, 0, 20, 20, true);
    for (const QPoint p : {QPoint(0, 0), QPoint(19, 0), QPoint(0, 19), QPoint(19, 19)})
        expectPixel(art, p.x(), p.y(), qRgba(0, 0, 255, 255));
}

TEST_F(PdfPagesTest, RejectsPagesAndSizesOutOfRange)
{
    const QString path = write("one.pdf", makeTestPdf({TestPdfPage()}));
    QByteArray png;
    EXPECT_EQ(renderPdfPage(path, 1, 10, 10, false, &png), "there is no such page");
    EXPECT_EQ(renderPdfPage(path, -1, 10, 10, true, &png), "there is no such page");
    EXPECT_FALSE(renderPdfPage(path, 0, 0, 10, false, &png).isEmpty());
    EXPECT_FALSE(renderPdfPage(path, 0, 10, 16385, false, &png).isEmpty());
    EXPECT_TRUE(png.isEmpty());
}

} // namespace

#include "app/vectortool.h"
#include "tests/services/testpdf.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace
{

enum class Runner { InProcess, ChildProcess };

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs the child mode with the given arguments (argument 0 is added) and returns its exit code.
int runTool(Runner runner, const QStringList &args)
{
    if (runner == Runner::InProcess) {
        QByteArrayList bytes{"zomo"};
        for (const QString &a : args)
            bytes.append(QFile::encodeName(a));
        std::vector<char *> argv;
        for (QByteArray &b : bytes)
            argv.push_back(b.data());
        argv.push_back(nullptr);
        return vectorToolMain(int(bytes.size()), argv.data());
    }
    QProcess child;
    child.start(qEnvironmentVariable("ZOMO_EXE"), args);
    if (!child.waitForFinished(30000) || child.exitStatus() != QProcess::NormalExit)
        return -1;
    return child.exitCode();
}

class VectorToolTest : public ::testing::TestWithParam<Runner>
{
protected:
    void SetUp() override
    {
        if (GetParam() == Runner::ChildProcess && !QFile::exists(qEnvironmentVariable("ZOMO_EXE")))
            GTEST_SKIP() << "ZOMO_EXE does not name a built program";
        // 200 x 100 pt: red left half, green art box on the right; second page 400 x 300
        // cropped to 380 x 260 with its art box 40 pt in and 120 pt down.
        m_pdf = m_dir.filePath("doc.pdf");
        ASSERT_TRUE(writeTestFile(
            m_pdf, makeTestPdf({TestPdfPage({0, 0, 200, 100}, {}, TestPdfBox{150, 25, 190, 75}, 0,
                                            "1 0 0 rg 0 0 100 100 re f 0 1 0 rg 150 25 40 50 re f"),
                                TestPdfPage({0, 0, 400, 300}, TestPdfBox{10, 20, 390, 280},
                                            TestPdfBox{50, 60, 150, 160})})));
    }

    int run(const QStringList &args) { return runTool(GetParam(), args); }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    QString m_pdf;
};

TEST_P(VectorToolTest, TooFewArgumentsWriteNothing)
{
    const QString out = path("answer");
    const QStringList cases[] = {
        {"--vecinfo", m_pdf},
        {"--vecrender", m_pdf, "0", "10", "10", out},
    };
    for (const QStringList &args : cases) {
        SCOPED_TRACE(args.join(' ').toStdString());
        EXPECT_EQ(run(args), 2);
        EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{"doc.pdf"});
    }
}

// In-process only: the program itself starts normally for anything but the two modes.
TEST(VectorTool, UnknownModesWriteNothing)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("answer");
    const QStringList cases[] = {
        {},
        {"--vecinfo2", "doc.pdf", out},
        {"vecinfo", "doc.pdf", out},
        {"--VECRENDER", "doc.pdf", "0", "10", "10", "0", out},
    };
    for (const QStringList &args : cases) {
        SCOPED_TRACE(args.join(' ').toStdString());
        EXPECT_EQ(runTool(Runner::InProcess, args), 2);
        EXPECT_FALSE(QFile::exists(out));
    }
}

TEST_P(VectorToolTest, UnwritableAnswerFileGivesExitCodeTwo)
{
    const QString out = path("no-such-folder/answer");
    EXPECT_EQ(run({"--vecinfo", m_pdf, out}), 2);
    EXPECT_EQ(run({"--vecrender", m_pdf, "0", "10", "10", "0", out}), 2);
    EXPECT_FALSE(QFile::exists(out));
}

TEST_P(VectorToolTest, PageInformationIsCompactJsonInKeyOrder)
{
    const QString out = path("info.json");
    ASSERT_TRUE(writeTestFile(out, QByteArray(500, 'x'))); // an older, longer answer

    EXPECT_EQ(run({"--vecinfo", m_pdf, out, "ignored"}), 0);

    EXPECT_EQ(readAll(out), "{\"err\":\"\",\"ok\":true,\"pages\":[[200,100,150,25,40,50],"
                            "[380,260,40,120,100,100]]}");
}

TEST_P(VectorToolTest, UnreadableDocumentStillAnswers)
{
    const QString out = path("answer");
    EXPECT_EQ(run({"--vecinfo", path("missing.pdf"), out}), 0);
    EXPECT_EQ(readAll(out), "{\"err\":\"No such file or directory\",\"ok\":false,\"pages\":[]}");

    EXPECT_EQ(run({"--vecrender", path("missing.pdf"), "0", "10", "10", "0", out}), 0);
    EXPECT_EQ(readAll(out), "ERR:No such file or directory");

    EXPECT_EQ(run({"--vecrender", m_pdf, "2", "10", "10", "0", out}), 0);
    EXPECT_EQ(readAll(out), "ERR:there is no such page");
}

TEST_P(VectorToolTest, RendersThePageOrOnlyItsArtBox)
{
    const QString out = path("page.png");
    const struct {
        const char *page;
        const char *art;
        QRgb centre; // colour at the middle of the left quarter
    } cases[] = {
        {"0", "0", qRgba(255, 0, 0, 255)},
        {"0", "true", qRgba(255, 0, 0, 255)}, // only "1" means the art box
        {"0", "1", qRgba(0, 255, 0, 255)},
        {"x", "1", qRgba(0, 255, 0, 255)}, // a page that is not a number reads 0
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.page) + " " + c.art);
        ASSERT_EQ(run({"--vecrender", m_pdf, c.page, "120", "60", c.art, out}), 0);
        const QImage image = QImage::fromData(readAll(out), "PNG");
        ASSERT_EQ(image.size(), QSize(120, 60));
        EXPECT_EQ(image.pixel(30, 30), c.centre);
    }
}

TEST_P(VectorToolTest, SizesThatAreNotPlainDecimalsReadAsZero)
{
    const QString out = path("answer");
    for (const char *width : {"-5", "+5", " 5", "5px", "99999999999"}) {
        SCOPED_TRACE(width);
        EXPECT_EQ(run({"--vecrender", m_pdf, "0", width, "10", "0", out}), 0);
        EXPECT_TRUE(readAll(out).startsWith("ERR:"));
    }
}

INSTANTIATE_TEST_SUITE_P(Runners, VectorToolTest,
                         ::testing::Values(Runner::InProcess, Runner::ChildProcess),
                         [](const ::testing::TestParamInfo<Runner> &info) {
                             return info.param == Runner::InProcess ? "InProcess" : "Child";
                         });

} // namespace

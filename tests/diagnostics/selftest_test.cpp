#include "diagnostics/selftest.h"
#include "logcapture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace
{

QString unbuiltLine(const QString &option)
{
    return QStringLiteral("[selftest] %1: this test is not part of this build -> RED").arg(option);
}

// Rows whose entry takes no media and is not in this build: running them is instant.
QStringList unbuiltPlainOptions()
{
    QStringList options;
    for (const SelfTestRow &row : selfTestTable) {
        const QString option = QLatin1String(row.option);
        if (row.arg != SelfTestArg::MediaPath && row.arg != SelfTestArg::Bench &&
            !selfTestIsBuilt(option))
            options.append(option);
    }
    return options;
}

// The report file sits beside the test binary, which is the program's folder too: keep what was
// there and put it back.
class ReportFileGuard
{
public:
    ReportFileGuard() : m_path(selfTestReportPath())
    {
        const QString folder = QFileInfo(m_path).absolutePath();
        m_madeFolder = !QDir(folder).exists() && QDir().mkpath(folder);
        QFile file(m_path);
        if (file.open(QIODevice::ReadOnly))
            m_saved = file.readAll();
    }
    ~ReportFileGuard()
    {
        if (m_saved) {
            QFile file(m_path);
            if (file.open(QIODevice::WriteOnly))
                file.write(*m_saved);
        } else {
            QFile::remove(m_path);
        }
        if (m_madeFolder)
            QDir().rmdir(QFileInfo(m_path).absolutePath());
    }
    void seed(const QByteArray &content) const
    {
        QFile file(m_path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QByteArray content() const
    {
        QFile file(m_path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QString m_path;
    bool m_madeFolder = false;
    std::optional<QByteArray> m_saved;
};

class MediaFile
{
public:
    MediaFile() : m_path(m_dir.path() + QStringLiteral("/clip.mp4"))
    {
        QFile file(m_path);
        if (file.open(QIODevice::WriteOnly))
            file.write("not really a clip; the dispatcher only checks that it exists");
    }
    QString path() const { return m_path; }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

} // namespace

TEST(SelfTestTable, HoldsEightyEightUniqueOptionsEndingWithParkAndBench)
{
    const auto &rows = selfTestTable;
    ASSERT_EQ(rows.size(), 88u);
    const QStringList order = selfTestDispatchOrder();
    QSet<QString> entries;
    QStringList options;
    for (const SelfTestRow &row : rows) {
        options.append(QLatin1String(row.option));
        entries.insert(QLatin1String(row.entryName));
        EXPECT_TRUE(options.last().startsWith(QLatin1String("--"))) << row.option;
    }
    EXPECT_EQ(order, options);
    EXPECT_EQ(QSet<QString>(options.begin(), options.end()).size(), 88);
    EXPECT_EQ(entries.size(), 88) << "every row needs its own entry name to register under";
    EXPECT_EQ(order.first(), QStringLiteral("--actiontest"));
    EXPECT_EQ(rows[86].arg, SelfTestArg::MediaPath);
    EXPECT_EQ(order[86], QStringLiteral("--parktest"));
    EXPECT_EQ(rows[87].arg, SelfTestArg::Bench);
    EXPECT_EQ(order[87], QStringLiteral("--selftest"));
}

TEST(SelfTestDispatcher, EveryTestNotInThisBuildEndsRedWithItsOwnLine)
{
    const QStringList options = unbuiltPlainOptions();
    for (const QString &option : options) {
        LogCapture log;
        EXPECT_EQ(zmRunSelfTests({QStringLiteral("zomo"), option}), 1) << qPrintable(option);
        EXPECT_EQ(log.messages(), QStringList{unbuiltLine(option)}) << qPrintable(option);
    }
}

// Whatever is built: a row whose entry is taken out answers as a test not in this build.
TEST(SelfTestDispatcher, ARowWithoutItsEntryEndsRedWithItsOwnLine)
{
    for (const SelfTestRow &row : selfTestTable) {
        if (row.arg == SelfTestArg::MediaPath || row.arg == SelfTestArg::Bench)
            continue;
        const QString option = QLatin1String(row.option);
        SelfTestEntryHold hold(row.entryName);
        EXPECT_FALSE(selfTestIsBuilt(option)) << qPrintable(option);
        LogCapture log;
        EXPECT_EQ(zmRunSelfTests({QStringLiteral("zomo"), option}), 1) << qPrintable(option);
        EXPECT_EQ(log.messages(), QStringList{unbuiltLine(option)}) << qPrintable(option);
    }
    EXPECT_TRUE(selfTestIsBuilt(QStringLiteral("--savetest"))) << "every entry is put back";
}

TEST(SelfTestDispatcher, FirstOptionInTableOrderWinsWhateverTheCommandLineOrder)
{
    const QStringList options = unbuiltPlainOptions();
    if (options.size() < 2)
        GTEST_SKIP() << "fewer than two tests are left out of this build";
    const QString first = options.first();
    const QString later = options.last();
    for (const QStringList &args :
         {QStringList{"zomo", later, first}, QStringList{"zomo", first, later}}) {
        LogCapture log;
        EXPECT_EQ(zmRunSelfTests(args), 1);
        EXPECT_EQ(log.messages(), QStringList{unbuiltLine(first)}) << qPrintable(args.join(' '));
    }
}

TEST(SelfTestDispatcher, OptionOutsideTheTableIsRedNotTheBench)
{
    ReportFileGuard report;
    report.seed("earlier report\n");
    LogCapture log;
    EXPECT_EQ(zmRunSelfTests({QCoreApplication::applicationFilePath(), "--wmtest"}), 1);
    EXPECT_EQ(
        log.messages(),
        QStringList{"[selftest] no option of the self-test table is on the command line -> RED"});
    EXPECT_EQ(report.content(), QByteArray("earlier report\n"));
}

TEST(SelfTestDispatcher, ParkTestWinsOverBenchAndLeavesTheReportAlone)
{
    if (selfTestIsBuilt("--parktest"))
        GTEST_SKIP() << "the park test is part of this build";
    ReportFileGuard report;
    report.seed("earlier report\n");
    const MediaFile media;
    LogCapture log;
    EXPECT_EQ(zmRunSelfTests({"zomo", "--parktest", media.path(), "--selftest"}), 1);
    EXPECT_EQ(log.messages(), QStringList{unbuiltLine("--parktest")});
    EXPECT_EQ(report.content(), QByteArray("earlier report\n"));
}

TEST(SelfTestDispatcher, BenchWritesItsLinesToTheReportBesideTheProgram)
{
    if (selfTestIsBuilt("--selftest"))
        GTEST_SKIP() << "the pipeline bench is part of this build";
    ReportFileGuard report;
    report.seed("an older and much longer report that must be emptied first\n");
    const MediaFile media;
    LogCapture log;
    EXPECT_EQ(zmRunSelfTests({"zomo", "--selftest", media.path(), "--secs", "10"}), 1);
    EXPECT_EQ(log.messages(), QStringList{unbuiltLine("--selftest")});
    EXPECT_EQ(report.content(),
              QByteArray("--selftest: this test is not part of this build -> RED\n"));
}

TEST(SelfTestDispatcher, MissingMediaPrintsUsageAndRed)
{
    const QString usage =
        "[selftest] USAGE: zomo --selftest <media> [--secs N] [--fps N] [--layers N] [--size WxH]";
    struct Case {
        QStringList args;
        QString redLine;
        bool reportWritten;
    };
    const QString gone = QDir::tempPath() + "/zomo-no-such-clip.mp4";
    const Case cases[] = {
        {{"zomo", "--selftest", "--secs", "10"}, "[selftest] RED: media file missing ()", true},
        {{"zomo", "--selftest", gone}, "[selftest] RED: media file missing (" + gone + ")", true},
        {{"zomo", "--parktest", gone}, "[selftest] RED: media file missing (" + gone + ")", false},
        {{"zomo", "--selftest", QDir::tempPath()},
         "[selftest] RED: media file missing (" + QDir::tempPath() + ")",
         true},
    };
    for (const Case &c : cases) {
        ReportFileGuard report;
        report.seed("earlier report\n");
        LogCapture log;
        EXPECT_EQ(zmRunSelfTests(c.args), 1);
        EXPECT_EQ(log.messages(), (QStringList{usage, c.redLine})) << qPrintable(c.args.join(' '));
        const QByteArray expected = c.reportWritten
                                        ? (usage.mid(11) + '\n' + c.redLine.mid(11) + '\n').toUtf8()
                                        : QByteArray("earlier report\n");
        EXPECT_EQ(report.content(), expected) << qPrintable(c.args.join(' '));
    }
}

TEST(SelfTestBenchOptions, ParsesAndClampsLikeTheBenchExpects)
{
    struct Case {
        QStringList args;
        QString media;
        int secs, fps, layers, width, height;
    };
    const Case cases[] = {
        {{"zomo", "--selftest", "m.mp4"}, "m.mp4", 20, 25, 4, 1920, 1080},
        {{"zomo", "--selftest", "m.mp4", "--secs", "2", "--fps", "500", "--layers", "0", "--size",
          "1280X720"},
         "m.mp4",
         5,
         240,
         1,
         1920,
         1080},
        {{"zomo", "--selftest", "--secs", "99999", "--fps", "0", "--layers", "33", "m.mp4"},
         "m.mp4",
         3600,
         1,
         32,
         1920,
         1080},
        {{"zomo", "--selftest", "m.mp4", "--secs", "-7", "--fps", "abc", "--layers", "32"},
         "m.mp4",
         5,
         1,
         32,
         1920,
         1080},
        {{"zomo", "--selftest", "m.mp4", "--secs", "3600", "--fps", "240", "--size", "3840x2160"},
         "m.mp4",
         3600,
         240,
         4,
         3840,
         2160},
        {{"zomo", "--selftest", "a.mp4", "b.mp4"}, "a.mp4", 20, 25, 4, 1920, 1080},
        {{"zomo", "early.mp4", "--selftest", "late.mp4"}, "late.mp4", 20, 25, 4, 1920, 1080},
        {{"zomo", "--selftest", "--weird", "m.mp4", "--secs"}, "m.mp4", 20, 25, 4, 1920, 1080},
        {{"zomo", "--selftest", "--size", "bogus", "m.mp4"}, "m.mp4", 20, 25, 4, 1920, 1080},
        {{"zomo", "--selftest", "--size", "1x1x1", "--size"}, "", 20, 25, 4, 1920, 1080},
        {{"zomo", "--selftest", "--size", "0x720"}, "", 20, 25, 4, 1920, 1080},
        {{"zomo", "--selftest", "--size", "640x"}, "", 20, 25, 4, 1920, 1080},
        {{"zomo", "--selftest", "--size", "1x1"}, "", 20, 25, 4, 1, 1},
    };
    for (const Case &c : cases) {
        const SelfTestBenchOptions o = parseSelfTestBenchOptions(c.args, "--selftest");
        const QString where = c.args.join(' ');
        EXPECT_EQ(o.mediaPath, c.media) << qPrintable(where);
        EXPECT_EQ(o.secs, c.secs) << qPrintable(where);
        EXPECT_EQ(o.fps, c.fps) << qPrintable(where);
        EXPECT_EQ(o.layers, c.layers) << qPrintable(where);
        EXPECT_EQ(o.width, c.width) << qPrintable(where);
        EXPECT_EQ(o.height, c.height) << qPrintable(where);
    }
}

TEST(SelfTestArguments, PathAndOptionalWordFollowTheirOption)
{
    struct Case {
        QStringList args;
        QString path;
        QString word;
    };
    const Case cases[] = {
        {{"zomo", "--baketest", "--x", "file"}, "file", ""},
        {{"zomo", "--baketest"}, "", ""},
        {{"zomo", "before", "--baketest", "first", "second"}, "first", ""},
        {{"zomo", "--stilltest", "--fps"}, "", ""},
        {{"zomo", "--stilltest", "--fps", "big"}, "", ""},
        {{"zomo", "--stilltest", "big"}, "", "big"},
        {{"zomo", "--stilltest"}, "", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(selfTestPathArgument(c.args, "--baketest"), c.path)
            << qPrintable(c.args.join(' '));
        EXPECT_EQ(selfTestWordArgument(c.args, "--stilltest"), c.word)
            << qPrintable(c.args.join(' '));
    }
}

namespace
{
int g_plainCalls = 0;
QString g_bakePath;
int fakePlainTest()
{
    ++g_plainCalls;
    return 0;
}
int fakeBakeTest(const QString &path)
{
    g_bakePath = path;
    return 7;
}
} // namespace

TEST(SelfTestRegistration, AnEntryPlugsIntoItsRowAndItsResultGoesBackUnchanged)
{
    QString option;
    const char *entryName = nullptr;
    for (const SelfTestRow &row : selfTestTable) {
        if (row.arg == SelfTestArg::None && !selfTestIsBuilt(QLatin1String(row.option))) {
            option = QLatin1String(row.option);
            entryName = row.entryName;
        }
    }
    if (!entryName)
        GTEST_SKIP() << "every test without arguments is part of this build";

    ASSERT_TRUE(zmAddSelfTest(entryName, &fakePlainTest));
    EXPECT_TRUE(selfTestIsBuilt(option));
    EXPECT_FALSE(zmAddSelfTest(entryName, &fakePlainTest)) << "a second entry for one row";
    LogCapture log;
    EXPECT_EQ(zmRunSelfTests({"zomo", option}), 0);
    EXPECT_EQ(g_plainCalls, 1);
    EXPECT_TRUE(log.messages().isEmpty());
}

TEST(SelfTestRegistration, PathRowHandsItsEntryThePath)
{
    if (selfTestIsBuilt("--baketest"))
        GTEST_SKIP() << "the bake test is part of this build";
    ASSERT_TRUE(zmAddSelfTest("zmRunBakeTest", &fakeBakeTest));
    EXPECT_EQ(zmRunSelfTests({"zomo", "--baketest", "--x", "file"}), 7);
    EXPECT_EQ(g_bakePath, QStringLiteral("file"));
}

TEST(SelfTestRegistration, RefusesUnknownEntriesAndEntriesThatTakeTheWrongArguments)
{
    LogCapture log;
    EXPECT_FALSE(zmAddSelfTest("zmRunNoSuchTest", &fakePlainTest));
    EXPECT_FALSE(zmAddSelfTest("zmRunShaderTest", &fakePlainTest));   // takes the argument list
    EXPECT_FALSE(zmAddSelfTest("zmRunParkTest", &fakePlainTest));     // takes the media path
    EXPECT_FALSE(zmAddSelfTest("zmRunPipelineBench", &fakeBakeTest)); // takes the bench options
    EXPECT_EQ(log.messages().size(), 4);
}

TEST(SelfTestDispatcher, GoldenRunIsRedWhileNotInThisBuild)
{
    if (goldenTestIsBuilt())
        GTEST_SKIP() << "the golden-frame test is part of this build";
    LogCapture log;
    EXPECT_EQ(zmRunGoldenTest({"zomo", "--golden-write"}), 1);
    EXPECT_EQ(zmRunGoldenTest({"zomo", "--golden"}), 1);
    EXPECT_EQ(log.messages(),
              (QStringList{"[golden] --golden-write: this test is not part of this build -> RED",
                           "[golden] --golden: this test is not part of this build -> RED"}));
}

#include "fakelogic.h"
#include "launcherfakes.h"
#include "qml/importlogic.h"
#include "qml/qmlcall.h"
#include "services/rowmodel.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

class ImportLogicTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    LauncherFakeFmt fmt;
    LauncherFakeRecorder project;
    LauncherFakeOverlay tcDlg, evDlg, evRepDlg;
    LauncherFakeRecorder evFileDlg;
    LauncherFakeTline tline;
    LauncherFakeCuelist cuelist;
    LauncherFakeOnair onair;
    LauncherFakeCue cue;
    LauncherFakeWin win;
    RowModel rows;
    ImportLogic imports;

    void SetUp() override
    {
        qmlTestApplication();
        win.fmt = &fmt;
        win.project = &project;
        cue.cuelist = &cuelist;
        cue.onair = &onair;
        cue.tline = &tline;
        rows.setSchema({{"name", ""}, {"timecode", 0}, {"dur", 0}});
        const QList<QPair<const char *, QObject *>> owners{
            {"win", &win},           {"cue", &cue},          {"layerCues", &rows},
            {"tcImportDlg", &tcDlg}, {"evImpDlg", &evDlg},   {"evImpRepDlg", &evRepDlg},
            {"evImportDialog", &evFileDlg}};
        for (const auto &[name, o] : owners)
            imports.setProperty(name, QVariant::fromValue(o));
    }

    void cues(const QStringList &names, double dur = 0)
    {
        for (const QString &n : names)
            rows.append({{"name", n}, {"timecode", 0}, {"dur", dur}});
    }

    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }

    double timecodeOf(int i) { return QmlCall::row(&rows, i).value("timecode").toDouble(); }
};

TEST_F(ImportLogicTest, TimecodeListSetsMatchedCuesAndReportsTheRest)
{
    cues({"Intro", "03 Finale", "Encore Long"});
    const QString path = file("list.txt", "Intro 00.01.00.00\r\nEncore 00:02:00:12\r\n3 Opening "
                                          "00:03:00\r\nGhost 00:04:00\r\nnot a line\r\n");
    imports.tcImportApply(QStringLiteral("file://") + path);
    EXPECT_DOUBLE_EQ(timecodeOf(0), 60);
    EXPECT_DOUBLE_EQ(timecodeOf(1), 180);
    EXPECT_DOUBLE_EQ(timecodeOf(2), 120.48);
    EXPECT_EQ(imports.property("tcImportReport").toString(),
              "Timecodes set: 3 of 4   ·   not matched: 1\n\n"
              "✔  01 Intro  ←  00:01:00:00\n"
              "✔  03 Encore Long  ←  00:02:00:12   (partial)\n"
              "✔  02 03 Finale  ←  00:03:00:00   (number)\n"
              "✖  Ghost  00:04:00:00  — no such cue");
    EXPECT_TRUE(tcDlg.visible);
    EXPECT_EQ(project.calls, QStringList{"showEdited"});
}

struct FailCase {
    const char *bytes;
    const char *report; // "" means: the read failure naming the path
};

class ImportLogicFailures : public ImportLogicTest, public ::testing::WithParamInterface<FailCase>
{
};

TEST_P(ImportLogicFailures, NothingChangesAndTheOverlayExplains)
{
    cues({"Intro"});
    const QString path = GetParam().bytes ? file("bad.txt", GetParam().bytes) : dir.filePath("gone.txt");
    imports.tcImportApply(path);
    const QString expected = *GetParam().report ? QString::fromUtf8(GetParam().report)
                                                : QStringLiteral("Could not read the file:\n") + path;
    EXPECT_EQ(imports.property("tcImportReport").toString(), expected);
    EXPECT_TRUE(tcDlg.visible);
    EXPECT_DOUBLE_EQ(timecodeOf(0), 0);
    EXPECT_TRUE(project.calls.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Files, ImportLogicFailures,
    ::testing::Values(FailCase{nullptr, ""}, FailCase{"", ""},
                      FailCase{"Intro 01;02;03\n01:02:03\n",
                               "No timecode lines found in the file.\nExpected «Track name "
                               "00.10.00.00» on each line."},
                      FailCase{"Nobody 00:00:01\n", "Timecodes set: 0 of 1   ·   not matched: 1\n\n"
                                                    "✖  Nobody  00:00:01:00  — no such cue"}));

TEST_F(ImportLogicTest, PremiereExportWithOffsetIntoAFiveMinuteCue)
{
    cues({"Open", "Show"}, 300);
    cuelist.curCue = 1;
    const QString path = file("seq.csv",
                              "Marker Name,Description,In,Out,Duration,Marker Type\n"
                              "Hit,Big,01:00:10:00,01:00:10:00,00:00:01:00,Comment\n"
                              "Late,,01:06:00:00,01:06:00:00,00:00:00:00,Comment\n"
                              ",,01:00:20:00,,,\n"
                              "Early,,00:59:00:00,,,\n"
                              "Bad,,later,,,\n");
    imports.evImportLoad(path);
    EXPECT_EQ(imports.property("evImpName").toString(), "seq");
    EXPECT_EQ(imports.property("evImpCue").toInt(), 1);
    EXPECT_TRUE(evDlg.visible);
    imports.setProperty("evImpOffset", -3600.0);
    imports.setProperty("evImpCol", 3);
    imports.evImportApply();

    ASSERT_EQ(tline.added.size(), 1);
    EXPECT_EQ(tline.added[0].first, 1);
    const QVariantMap m = tline.added[0].second;
    EXPECT_DOUBLE_EQ(m.value("t").toDouble(), 10);
    EXPECT_DOUBLE_EQ(m.value("dur").toDouble(), 1);
    EXPECT_EQ(m.value("name").toString(), "Hit");
    EXPECT_EQ(m.value("note").toString(), "Big");
    EXPECT_EQ(m.value("col").toInt(), 3);
    EXPECT_EQ(imports.property("evImpReport").toString(),
              "Cue 02 «Show»\nFile format: premiere\nEvents added: 1 of 4   ·   skipped: 3\n\n"
              "⚠ Frames are converted using the PROJECT fps (25). If the sequence was at a "
              "different fps, the drift accumulates towards the end of the number.\n\n"
              "Lines not recognised: 1\n\n"
              "✖  Late  00:06:00:00   outside the cue (00:05:00:00)\n"
              "—  00:00:20:00   no name — not an event\n"
              "✖  Early   negative time after the offset");
    EXPECT_FALSE(evDlg.visible);
    EXPECT_TRUE(evRepDlg.visible);
    EXPECT_EQ(project.calls, QStringList{"showEdited"});
}

TEST_F(ImportLogicTest, ASecondImportFindsEveryEventAlreadyThere)
{
    cues({"Only"});
    onair.progLayerCue = 0;
    const QString path = file("m.txt", "00:00:01 One\n00:00:01.0005s Two\n00:00:02 Three\n");
    imports.evImportLoad(path);
    EXPECT_EQ(imports.property("evImpCue").toInt(), 0);
    imports.evImportApply();
    EXPECT_EQ(tline.added.size(), 2); // "Two" lands within a millisecond of "One"
    project.calls.clear();
    imports.evImportLoad(path);
    imports.evImportApply();
    EXPECT_EQ(tline.added.size(), 2);
    EXPECT_TRUE(imports.property("evImpReport").toString().contains("Events added: 0 of 3   ·   skipped: 3"));
    EXPECT_TRUE(imports.property("evImpReport").toString().contains(
        "✖  One  00:00:01:00   an event already exists at this time"));
    EXPECT_TRUE(project.calls.isEmpty());
}

TEST_F(ImportLogicTest, LoadResetsOffsetAndColourAndRefusesEmptyOrMarkerlessFiles)
{
    cues({"A", "B", "C"});
    onair.progLayerCue = 2;
    imports.setProperty("evImpOffset", -3600.0);
    imports.setProperty("evImpCol", 5);
    imports.evImportLoad(file("ok.txt", "00:00:01 One\n"));
    EXPECT_EQ(imports.property("evImpCue").toInt(), 2);
    EXPECT_EQ(imports.property("evImpOffset").toDouble(), 0);
    EXPECT_EQ(imports.property("evImpCol").toInt(), 0);

    evDlg.visible = false;
    imports.evImportLoad(file("none.txt", "nothing here\n"));
    EXPECT_TRUE(imports.property("evImpReport").toString().startsWith("No markers found in the file.\n\nSupported: "));
    EXPECT_TRUE(evRepDlg.visible);
    EXPECT_FALSE(evDlg.visible);

    evRepDlg.visible = false;
    const QString gone = dir.filePath("gone.csv");
    imports.evImportLoad(gone);
    EXPECT_EQ(imports.property("evImpReport").toString(), "Could not read the file:\n" + gone);
    EXPECT_EQ(imports.property("evImpName").toString(), "gone");
    EXPECT_TRUE(evRepDlg.visible);
}

TEST_F(ImportLogicTest, ApplyWithoutDataOrTargetDoesNothing)
{
    EXPECT_TRUE(imports.property("evImpData").isNull());
    imports.evImportApply();
    EXPECT_FALSE(evRepDlg.visible);
    cues({"A"});
    imports.evImportLoad(file("ok.txt", "00:00:01 One\n"));
    imports.setProperty("evImpCue", 4);
    evDlg.visible = true;
    imports.evImportApply();
    EXPECT_TRUE(tline.added.isEmpty());
    EXPECT_TRUE(evDlg.visible);
    EXPECT_FALSE(evRepDlg.visible);
}

TEST_F(ImportLogicTest, PureOperationsAnswerScriptValues)
{
    EXPECT_EQ(imports.tcTextToSec(QVariant()), -1);
    EXPECT_EQ(imports.tcTextToSec(QVariant::fromValue(nullptr)), -1);
    EXPECT_DOUBLE_EQ(imports.tcTextToSec(QStringLiteral("00:00:01:12")), 1.48);
    win.projectFps = 50;
    EXPECT_DOUBLE_EQ(imports.tcTextToSec(QStringLiteral("00:00:01:25")), 1.5);
    EXPECT_EQ(imports.csvSplit("a;b", ";"), (QStringList{"a", "b"}));
    const QVariantList entries = imports.tcImportParse("Intro 00:00:10\n");
    ASSERT_EQ(entries.size(), 1);
    const QVariantList pairs = imports.tcImportMatch(entries, QVariantList{"x", "intro"});
    ASSERT_EQ(pairs.size(), 1);
    EXPECT_EQ(pairs[0].toMap().value("cue").toInt(), 1);
    EXPECT_EQ(pairs[0].toMap().value("how").toString(), "name");
    EXPECT_EQ(imports.parseMarkerText(QVariant()).value("format").toString(), "text");
    imports.evImportOpen();
    EXPECT_EQ(evFileDlg.calls, QStringList{"open"});
}

} // namespace

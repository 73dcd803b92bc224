#include "projectrig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace
{

QJsonObject readShow(const QString &path)
{
    QByteArray b = ProjectRig::bytes(path);
    b.replace("\r\n", "\n");
    return QJsonDocument::fromJson(b).object();
}

QStringList backups(const QString &dir)
{
    return QDir(dir + "/backups").entryList({"autosave_*.zomo"}, QDir::Files, QDir::Name);
}

// A show saved at 09:00:00 whose cue 1 was then edited in the editor, with an autosave taken at
// 09:15:02 and no normal quit after it.
struct CrashedShow {
    ProjectRig rig;
    QString file;
    QString dir;
    QByteArray savedBytes;

    CrashedShow()
    {
        file = rig.openShow(QStringLiteral("Gala"));
        dir = rig.win.projectDir;
        rig.layerCues.append({{"name", "A"}, {"snap", "[{\"src\":\"/clips/saved.mov\"}]"}});
        EXPECT_TRUE(rig.logic->saveProjectToDir());
        savedBytes = ProjectRig::bytes(file);
        rig.cuelist.curCue = 0;
        rig.layersModel.append({{"src", "/clips/edited.mov"}});
        rig.cuelist.cueDirty = true;
        rig.cuelist.editorSnap = "[{\"src\":\"/clips/edited.mov\"}]";
        rig.clock = QDateTime(QDate(2026, 12, 17), QTime(9, 15, 2));
        EXPECT_EQ(rig.logic->doAutoSave(), QString());
        // The program dies here; the next run starts empty.
        rig.makeLogic();
        rig.layerCues.clear();
        rig.layersModel.clear();
        rig.cuelist.curCue = -1;
        rig.cuelist.cueDirty = false;
        rig.win.projectDir.clear();
        rig.clock = QDateTime(QDate(2026, 12, 17), QTime(10, 0, 0));
    }
};

TEST(ProjectRecovery, AutosaveCarriesTheEditorAndTouchesNothingElse)
{
    CrashedShow s;
    const QStringList saves = backups(s.dir);
    ASSERT_EQ(saves, QStringList{"autosave_20261217_091502.zomo"});
    const QJsonObject copy = readShow(s.dir + "/backups/" + saves.first());
    const QJsonObject row = copy.value("layerCues").toArray().at(0).toObject();
    EXPECT_EQ(row.value("snap").toString(), "[{\"src\":\"/clips/edited.mov\"}]");
    EXPECT_EQ(row.value("nl").toInt(), 1);
    EXPECT_EQ(row.value("markers").toString(), "[]");
    EXPECT_EQ(row.value("dur").toDouble(), 0.1);
    EXPECT_EQ(ProjectRig::bytes(s.file), s.savedBytes);
}

TEST(ProjectRecovery, OfferedAfterACrashAndAcceptedIntoMemoryOnly)
{
    CrashedShow s;
    ASSERT_TRUE(s.rig.logic->openProjectFile(s.file, "recent#0"));
    ProjectLogic &p = *s.rig.logic;
    EXPECT_TRUE(p.property("recoverAskOpen").toBool());
    EXPECT_EQ(p.property("recoverWhen").toString(), "09:15");
    EXPECT_EQ(p.property("recoverAgo").toString(), "15 minutes");
    EXPECT_EQ(p.property("recoverFile").toString(),
              s.dir + "/backups/autosave_20261217_091502.zomo");
    EXPECT_EQ(s.rig.layerCues.rows().at(0).value("snap").toString(),
              "[{\"src\":\"/clips/saved.mov\"}]");
    EXPECT_TRUE(QFileInfo::exists(s.dir + "/backups/.zomo-session.json"));

    p.recoverAccept();
    EXPECT_FALSE(p.property("recoverAskOpen").toBool());
    EXPECT_EQ(s.rig.layerCues.rows().at(0).value("snap").toString(),
              "[{\"src\":\"/clips/edited.mov\"}]");
    EXPECT_TRUE(p.docDirty());
    EXPECT_EQ(p.dirtyWhat(), "recovered from auto-save");
    EXPECT_EQ(s.rig.win.alerts.last(),
              "Recovered the auto-save from 09:15.\nThe show file on disk is untouched — press "
              "Ctrl+S if this is the version you want.");
    EXPECT_EQ(ProjectRig::bytes(s.file), s.savedBytes);
    EXPECT_EQ(s.rig.win.projectName, "Gala");
    EXPECT_EQ(backups(s.dir).size(), 1);

    ASSERT_TRUE(p.saveAll(true));
    EXPECT_EQ(
        readShow(s.file).value("layerCues").toArray().at(0).toObject().value("snap").toString(),
        "[{\"src\":\"/clips/edited.mov\"}]");
    EXPECT_FALSE(p.docDirty());
}

TEST(ProjectRecovery, DeclineDeletesNothing)
{
    CrashedShow s;
    ASSERT_TRUE(s.rig.logic->openProjectFile(s.file, "browse-dialog"));
    const auto disk = ProjectRig::tree(s.dir + "/backups");
    s.rig.logic->recoverDecline();
    EXPECT_FALSE(s.rig.logic->property("recoverAskOpen").toBool());
    EXPECT_EQ(ProjectRig::tree(s.dir + "/backups"), disk);
    EXPECT_EQ(s.rig.layerCues.rows().at(0).value("snap").toString(),
              "[{\"src\":\"/clips/saved.mov\"}]");
    EXPECT_FALSE(s.rig.logic->docDirty());
}

TEST(ProjectRecovery, NoQuestionWhenNothingIsNewerOrTheRunEndedCleanly)
{
    {
        // Saved after the last autosave.
        CrashedShow s;
        const QString marker = s.dir + "/backups/.zomo-session.json";
        QFile f(marker);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"opened":"20261217_090000","lastSave":"20261217_092000","name":"Gala"})");
        f.close();
        ASSERT_TRUE(s.rig.logic->openProjectFile(s.file, "browse-dialog"));
        EXPECT_FALSE(s.rig.logic->property("recoverAskOpen").toBool());
        const QJsonObject rewritten = readShow(marker);
        EXPECT_EQ(rewritten.value("opened").toString(), "20261217_100000");
        EXPECT_EQ(rewritten.value("lastSave").toString(), "20261217_100000");
    }
    {
        // A normal quit removed the marker.
        CrashedShow s;
        s.rig.logic->sessionMarkerClear(s.dir);
        ASSERT_TRUE(s.rig.logic->openProjectFile(s.file, "browse-dialog"));
        EXPECT_FALSE(s.rig.logic->property("recoverAskOpen").toBool());
    }
    {
        // A marker but no autosave.
        CrashedShow s;
        QDir(s.dir + "/backups").remove("autosave_20261217_091502.zomo");
        ASSERT_TRUE(s.rig.logic->openProjectFile(s.file, "browse-dialog"));
        EXPECT_FALSE(s.rig.logic->property("recoverAskOpen").toBool());
    }
    {
        // An unreadable marker counts as one without a last save.
        CrashedShow s;
        QFile f(s.dir + "/backups/.zomo-session.json");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{garbage");
        f.close();
        ASSERT_TRUE(s.rig.logic->openProjectFile(s.file, "browse-dialog"));
        EXPECT_TRUE(s.rig.logic->property("recoverAskOpen").toBool());
        EXPECT_EQ(s.rig.logic->property("recoverAgo").toString(), "");
    }
    {
        // The sync never asks, and withdraws a question on screen.
        CrashedShow s;
        ASSERT_TRUE(s.rig.logic->openProjectFile(s.file, "sync"));
        EXPECT_FALSE(s.rig.logic->property("recoverAskOpen").toBool());
    }
}

TEST(ProjectRecovery, DamagedCopyLeavesTheShowAsItWas)
{
    const QByteArray damaged[] = {"not json at all", "{\"ver\":65,\"layerCues\":[{\"snap\":"};
    for (const QByteArray &bytes : damaged) {
        CrashedShow s;
        QFile f(s.dir + "/backups/autosave_20261217_093000.zomo");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        ASSERT_TRUE(s.rig.logic->openProjectFile(s.file, "browse-dialog"));
        ASSERT_TRUE(s.rig.logic->property("recoverAskOpen").toBool());
        const QString copy = s.dir + "/backups/autosave_20261217_093000.zomo";
        s.rig.logic->recoverAccept();
        EXPECT_EQ(s.rig.win.alerts.last(),
                  "Could not recover the auto-save from 09:30: the copy is damaged.\n"
                  "The show on screen is NOT changed. The copy stays in backups/:\n" +
                      copy);
        EXPECT_EQ(s.rig.layerCues.rows().at(0).value("snap").toString(),
                  "[{\"src\":\"/clips/saved.mov\"}]");
        EXPECT_FALSE(s.rig.logic->docDirty());
        EXPECT_TRUE(QFileInfo::exists(copy));
        EXPECT_EQ(ProjectRig::bytes(s.file), s.savedBytes);
    }
}

TEST(ProjectRecovery, PartialCopySaysSo)
{
    CrashedShow s;
    QFile f(s.dir + "/backups/autosave_20261217_093000.zomo");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{\"ver\":65,\"layerCues\":[null]}");
    f.close();
    ASSERT_TRUE(s.rig.logic->openProjectFile(s.file, "browse-dialog"));
    s.rig.logic->recoverAccept();
    EXPECT_TRUE(s.rig.win.alerts.last().startsWith(
        "The auto-save from 09:30 was recovered only PARTIALLY:\ncue row 1 of \"layerCues\" is "
        "null\n\nCheck the show by eye."));
    EXPECT_EQ(s.rig.logic->dirtyWhat(), "recovered from auto-save");
    EXPECT_EQ(ProjectRig::bytes(s.file), s.savedBytes);
}

TEST(ProjectAutoSave, KeepsTheNewestCopiesAndRunsOnlyWithAFolder)
{
    ProjectRig rig;
    ProjectLogic &p = *rig.logic;
    EXPECT_EQ(p.doAutoSave(), "no project folder yet — save the project first");
    p.setAutoSaveMin(0);
    EXPECT_EQ(p.autoSaveIntervalMs(), 60000);
    EXPECT_FALSE(p.autoSaveTimerRunning());

    rig.openShow("Keep");
    emit rig.win.projectDirChanged();
    EXPECT_TRUE(p.autoSaveTimerRunning());
    rig.win.showLocked = true;
    emit rig.win.showLockedChanged();
    EXPECT_FALSE(p.autoSaveTimerRunning());
    rig.win.showLocked = false;
    emit rig.win.showLockedChanged();
    EXPECT_TRUE(p.autoSaveTimerRunning());
    p.setAutoSaveOn(false);
    EXPECT_FALSE(p.autoSaveTimerRunning());

    const QString dir = rig.win.projectDir + "/backups";
    QDir().mkpath(dir);
    for (int h = 1; h <= 6; ++h) {
        QFile f(dir + QStringLiteral("/autosave_20261217_0%1%2.zomo").arg(h).arg("0000"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{}");
    }
    QFile other(dir + "/notes.zomo");
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    rig.clock = QDateTime(QDate(2026, 12, 17), QTime(8, 0, 0));
    p.setAutoSaveKeep(5);
    EXPECT_EQ(p.doAutoSave(), QString());
    EXPECT_EQ(backups(rig.win.projectDir),
              (QStringList{"autosave_20261217_030000.zomo", "autosave_20261217_040000.zomo",
                           "autosave_20261217_050000.zomo", "autosave_20261217_060000.zomo",
                           "autosave_20261217_080000.zomo"}));
    EXPECT_TRUE(QFileInfo::exists(dir + "/notes.zomo"));
    EXPECT_EQ(p.property("lastAutoSave").toString(), "17.12.2026  09:00");
    p.setAutoSaveKeep(0);
    rig.clock = rig.clock.addSecs(60);
    EXPECT_EQ(p.doAutoSave(), QString());
    EXPECT_EQ(backups(rig.win.projectDir), QStringList{"autosave_20261217_080100.zomo"});
    // An autosave is no save.
    EXPECT_FALSE(QFileInfo::exists(rig.win.projectDir + "/Keep.zomo"));
    EXPECT_FALSE(QFileInfo::exists(dir + "/.zomo-session.json"));

    ASSERT_EQ(rig.win.projectDir, rig.folder(QStringLiteral("Keep")));
    QDir(rig.folder(QStringLiteral("Keep"))).removeRecursively();
    QFile blocker(rig.win.projectDir);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_EQ(p.doAutoSave(), "could not write into " + rig.win.projectDir + "/backups");
}

TEST(ProjectAutoSave, LegacyRecoveryFilesAreRemoved)
{
    ProjectRig rig;
    const QString user = rig.tmp.path() + "/user";
    QDir().mkpath(user);
    for (const QString &f : {user + "/recovery.json", user + "/recovery.zomo_snap"}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    rig.logic->purgeLegacyRecovery();
    EXPECT_FALSE(QFileInfo::exists(user + "/recovery.json"));
    EXPECT_FALSE(QFileInfo::exists(user + "/recovery.zomo_snap"));
    const QString file = rig.openShow("Old");
    ASSERT_TRUE(rig.logic->saveProjectToDir());
    QFile snap(rig.win.projectDir + "/recovery.zomo_snap");
    ASSERT_TRUE(snap.open(QIODevice::WriteOnly));
    snap.close();
    ASSERT_TRUE(rig.logic->openProjectFile(file, "browse-dialog"));
    EXPECT_FALSE(QFileInfo::exists(rig.win.projectDir + "/recovery.zomo_snap"));
}

} // namespace

#include "projectrig.h"

#include "qml/showfilecodec.h"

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

void writeRaw(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QString snapWith(const QString &src)
{
    return QStringLiteral("[{\"src\":\"") + src + QStringLiteral("\",\"rot\":10,\"x\":1.50}]");
}

TEST(ProjectLogic, SavesRelativePathsInWriteOrderWithCrLf)
{
    ProjectRig rig;
    const QString file = rig.openShow(QStringLiteral("Gala"));
    const QString dir = rig.win.projectDir;
    rig.layerCues.append({{"name", "A"}, {"snap", snapWith(dir + "/media/a.mov")}});
    rig.layerCues.append({{"name", "B"}, {"snap", snapWith("/elsewhere/b.mov")}});
    rig.mediaModel.append(
        {{"n", "a.mov"}, {"path", dir + "/media/a.mov#g2"}, {"ord", 0}, {"cfps", 0}});
    rig.win.compW = 1280;
    ASSERT_TRUE(rig.logic->saveProjectToDir());

    const QByteArray raw = ProjectRig::bytes(file);
    EXPECT_TRUE(raw.startsWith("{\r\n  \"ver\": 65,\r\n"));
    EXPECT_FALSE(QByteArray(raw).replace("\r\n", "").contains('\n'));
    const QJsonObject doc = readShow(file);
    EXPECT_EQ(doc.value("media").toArray().at(0).toObject().value("path").toString(),
              "media/a.mov");
    EXPECT_FALSE(doc.value("media").toArray().at(0).toObject().contains("cfps"));
    const QJsonArray cues = doc.value("layerCues").toArray();
    EXPECT_EQ(cues.at(0).toObject().value("snap").toString(), snapWith("media/a.mov"));
    EXPECT_EQ(cues.at(1).toObject().value("snap").toString(), snapWith("/elsewhere/b.mov"));
    EXPECT_EQ(doc.value("comp").toObject().value("w").toInt(), 1280);
    EXPECT_EQ(doc.value("ui").toObject().value("tab").toInt(), 2);
    EXPECT_EQ(doc.value("pid").toString(), "Pfixed1");
    // Keys appear in the format's order.
    QStringList order;
    for (const QByteArray &line : raw.split('\n')) {
        if (line.startsWith("  \"") && !line.startsWith("   "))
            order << QString::fromUtf8(line.mid(3, line.indexOf('"', 3) - 3));
    }
    QStringList expected;
    for (const QString &k : ShowFileCodec::keyOrder()) {
        if (order.contains(k))
            expected << k;
    }
    EXPECT_EQ(order, expected);
    EXPECT_TRUE(order.contains("layerCues") && order.contains("ui") && order.first() == "ver");
    EXPECT_FALSE(rig.logic->docDirty());
    EXPECT_TRUE(QFileInfo::exists(dir + "/backups/.zomo-session.json"));
}

TEST(ProjectLogic, OpeningMakesPathsAbsoluteAndHandsPartsToTheirOwners)
{
    ProjectRig rig;
    const QString file = rig.openShow(QStringLiteral("Copy"));
    const QString dir = rig.win.projectDir;
    QDir().mkpath(dir + "/media");
    writeRaw(dir + "/media/a.mov", "x");
    writeRaw(file, R"({"ver": 64, "media": [{"n": "a", "path": "D:/Shows/Gala/media/a.mov"}],
      "comp": {"w": 0, "h": 720, "fps": 50}, "prog": {"px": 12},
      "layerCues": [{"name": "", "snap": "[{\"src\":\"media/a.mov\",\"rot\":30}]"}],
      "notesPreroll": 12, "ui": {"tab": 4}, "pid": "Pabc", "dmxCueSlots": [1, "C2"]})");
    rig.win.projectDir.clear();
    ASSERT_TRUE(rig.logic->openProjectFile(file, "browse-dialog"));
    EXPECT_EQ(rig.win.projectDir, dir);
    EXPECT_EQ(rig.win.projectName, "Copy");
    EXPECT_EQ(rig.mediaModel.rows().at(0).value("path").toString(), dir + "/media/a.mov");
    EXPECT_EQ(rig.layerCues.rows().at(0).value("name").toString(), "CUE 1");
    EXPECT_EQ(rig.layerCues.rows().at(0).value("snap").toString(),
              "[{\"src\":\"" + dir + "/media/a.mov\",\"rot\":-30}]");
    EXPECT_EQ(rig.win.compW, 1920);
    EXPECT_EQ(rig.win.compH, 720);
    EXPECT_EQ(rig.win.projectFps, 50);
    EXPECT_EQ(rig.win.progPosX, 12);
    EXPECT_EQ(rig.win.actionPreroll, 12);
    EXPECT_EQ(rig.win.projectId, "Pabc");
    EXPECT_EQ(rig.win.dmxCueSlots, (QVariantList{"1", "C2"}));
    EXPECT_EQ(rig.config.applied.value("tab").toInt(), 4);
    EXPECT_EQ(rig.cuelist.newCues, 1);
    EXPECT_TRUE(rig.cue.airMuted);
    EXPECT_FALSE(rig.cue.editMode);
    EXPECT_FALSE(rig.win.loading);
    EXPECT_FALSE(rig.logic->docDirty());
    ASSERT_EQ(rig.recentModel.count(), 1);
    EXPECT_EQ(rig.recentModel.rows().at(0).value("path").toString(), file);
}

TEST(ProjectLogic, KeysWithoutAnOwnerAreWrittenBackAsRead)
{
    ProjectRig rig;
    const QString file = rig.openShow(QStringLiteral("Keep"));
    writeRaw(file, R"({"ver": 65, "displays": [{"name": "OUT 1", "deep": {"z": [1, 2]}}],
      "io": {"tc": true}, "remote": {"layout": {"v": 1}, "binds": []}, "liveCc": {"i1": {"g": 1.5}},
      "pixelmap": "{\"fixtures\":[]}", "matrixSrcs": [{"iid": "m1", "src": "media/x.mov"}],
      "progXf": 2, "future": "dropped", "layerCues": []})");
    ASSERT_TRUE(rig.logic->openProjectFile(file, "browse-dialog"));
    ASSERT_TRUE(rig.logic->saveProjectToDir());
    const QJsonObject doc = readShow(file);
    const QJsonObject before =
        QJsonDocument::fromJson(R"({"displays": [{"name": "OUT 1", "deep": {"z": [1, 2]}}],
      "io": {"tc": true}, "remote": {"layout": {"v": 1}, "binds": []}, "liveCc": {"i1": {"g": 1.5}},
      "pixelmap": "{\"fixtures\":[]}", "matrixSrcs": [{"iid": "m1", "src": "media/x.mov"}], "progXf": 2})")
            .object();
    for (auto it = before.begin(); it != before.end(); ++it)
        EXPECT_EQ(doc.value(it.key()), it.value()) << it.key().toStdString();
    EXPECT_FALSE(doc.contains("future"));
    EXPECT_EQ(doc.value("ver").toInt(), 65);
}

TEST(ProjectLogic, DirtyFollowsTheSavedStateOnly)
{
    ProjectRig rig;
    rig.openShow(QStringLiteral("Dirty"));
    for (int i = 0; i < 3; ++i)
        rig.layerCues.append({{"name", QString::number(i)}});
    rig.logic->markSaved();
    EXPECT_FALSE(rig.logic->docDirty());
    EXPECT_EQ(rig.logic->saveLabel(), QStringLiteral("✓ SAVED"));

    rig.win.compW = 1280;
    emit rig.win.compWChanged();
    EXPECT_TRUE(rig.logic->docTouchPending());
    rig.win.compW = 1920;
    emit rig.win.compWChanged();
    const int checks = rig.logic->dirtyChecks();
    rig.logic->runDocTouchNow();
    EXPECT_EQ(rig.logic->dirtyChecks(), checks + 1);
    EXPECT_FALSE(rig.logic->docDirty());

    rig.layerCues.remove(2);
    EXPECT_TRUE(rig.logic->docTouchPending());
    rig.logic->runDocTouchNow();
    EXPECT_EQ(rig.logic->dirtyWhat(), QStringLiteral("1 unsaved cue"));
    EXPECT_EQ(rig.logic->saveLabel(), QStringLiteral("● SAVE ALL"));
    EXPECT_EQ(rig.logic->saveTip(),
              QStringLiteral("Writes the WHOLE project to disk. Not saved yet: 1 unsaved cue"));
    rig.layerCues.append({{"name", "2"}});
    rig.logic->recomputeDirty();
    EXPECT_FALSE(rig.logic->docDirty());

    // A thumbnail and the program transform are not saved state.
    rig.layerCues.setProperty(0, "thumb", "t.png");
    rig.win.progPosX = 3;
    rig.logic->recomputeDirty();
    EXPECT_FALSE(rig.logic->docDirty());

    // Editor work.
    rig.cuelist.curCue = 0;
    rig.layersModel.append({{"src", "a.mov"}});
    rig.cuelist.cueDirty = true;
    rig.logic->recomputeDirty();
    EXPECT_EQ(rig.logic->dirtyWhat(), QStringLiteral("timeline edits in cue 1"));
    rig.cuelist.curCue = -1;
    rig.cuelist.cueDirty = false;
    rig.cuelist.tlOrphanWork = true;
    rig.logic->recomputeDirty();
    EXPECT_EQ(rig.logic->dirtyWhat(), QStringLiteral("timeline work not saved to any cue"));

    // No comparison is scheduled while loading or on the welcome screen.
    rig.logic->runDocTouchNow();
    rig.win.loading = true;
    rig.logic->docTouch();
    EXPECT_FALSE(rig.logic->docTouchPending());
    rig.win.loading = false;
    rig.config.launcherOpen = true;
    rig.logic->docTouch();
    EXPECT_FALSE(rig.logic->docTouchPending());
    rig.win.projectDir.clear();
    rig.logic->recomputeDirty();
    EXPECT_FALSE(rig.logic->docDirty());
}

TEST(ProjectLogic, FingerprintedSourcesTouchOnlyOnChange)
{
    ProjectRig rig;
    rig.logic->docTouchIf("pixOut", "a");
    EXPECT_TRUE(rig.logic->docTouchPending());
    rig.logic->runDocTouchNow();
    rig.logic->docTouchIf("pixOut", "a");
    EXPECT_FALSE(rig.logic->docTouchPending());
    rig.logic->docTouchIf("pixOut", "b");
    EXPECT_TRUE(rig.logic->docTouchPending());
}

struct BadInput {
    const char *what;
    QByteArray text;
    const char *result;
    const char *error; // part of loadLastError for "partial"
};

TEST(ProjectLogic, BadInputGivesItsResultAndChangesNothingOnDisk)
{
    const QByteArray huge =
        "{\"ver\":65,\"layerCues\":[{\"name\":\"" + QByteArray(8 << 20, 'x') + "\"}]}";
    QByteArray deep = "{\"ver\":65,\"ui\":" + QByteArray(5000, '[') + QByteArray(5000, ']') + "}";
    const BadInput cases[] = {
        {"empty", "", "failed", ""},
        {"not json", "<?xml version=\"1.0\"?>", "failed", ""},
        {"cut", "{\"ver\":65,\"layerCues\":[{\"name\":\"A\"", "failed", ""},
        {"array", "[{\"ver\":65}]", "failed", ""},
        {"deep", deep, "failed", ""},
        {"null cue", "{\"ver\":65,\"layerCues\":[{\"name\":\"A\"},null]}", "partial", "cue row 2"},
        {"cues not a list", "{\"ver\":65,\"layerCues\":{\"a\":1}}", "partial", "layerCues"},
        {"media not a list", "{\"ver\":65,\"media\":5}", "partial", "media"},
        {"media entry", "{\"ver\":65,\"media\":[\"x\"]}", "partial", "media"},
        {"snap not json", "{\"ver\":60,\"layerCues\":[{\"name\":\"A\",\"snap\":\"{oops\"}]}", "ok",
         ""},
        {"wrong types",
         "{\"ver\":\"x\",\"comp\":[1],\"prog\":7,\"cueTabs\":5,\"actionScope\":\"2\","
         "\"dmxCueSlots\":{},\"mediaGen\":[[1],[\"a\",\"b\"],3]}",
         "ok", ""},
        {"future",
         "{\"ver\":99,\"brandNew\":{\"x\":[1]},\"layerCues\":[{\"name\":\"A\",\"extra\":1}]}", "ok",
         ""},
        {"huge", huge, "ok", ""},
    };
    for (const BadInput &c : cases) {
        ProjectRig rig;
        rig.openShow(QStringLiteral("Bad"));
        rig.layerCues.append({{"name", "keep"}});
        rig.win.compW = 1234;
        const auto disk = ProjectRig::tree(rig.tmp.path());
        const QString result = rig.logic->loadProject(QString::fromUtf8(c.text));
        EXPECT_EQ(result, QString::fromUtf8(c.result)) << c.what;
        if (result == QLatin1String("failed")) {
            EXPECT_EQ(rig.win.compW, 1234) << c.what;
            EXPECT_EQ(rig.layerCues.rows().at(0).value("name").toString(), "keep") << c.what;
            EXPECT_EQ(rig.win.loadCount, 0) << c.what;
        }
        if (result == QLatin1String("partial")) {
            EXPECT_TRUE(rig.logic->property("loadLastError")
                            .toString()
                            .contains(QString::fromUtf8(c.error)))
                << c.what << ": " << rig.logic->property("loadLastError").toString().toStdString();
        }
        EXPECT_FALSE(rig.win.loading) << c.what;
        EXPECT_EQ(ProjectRig::tree(rig.tmp.path()), disk) << c.what;
    }
}

TEST(ProjectLogic, OpeningAFileThatIsNoShowKeepsTheOpenShow)
{
    ProjectRig rig;
    const QString open = rig.openShow(QStringLiteral("Open"));
    rig.layerCues.append({{"name", "keep"}});
    ASSERT_TRUE(rig.logic->saveProjectToDir());
    const QString bad = rig.folder("Broken/Broken.zomo");
    QDir().mkpath(rig.folder("Broken"));
    writeRaw(bad, "{\"ver\":65,\"layerC");
    const QString empty = rig.folder("Broken/Empty.zomo");
    writeRaw(empty, "");
    const auto disk = ProjectRig::tree(rig.tmp.path());
    EXPECT_FALSE(rig.logic->openProjectFile(bad, "browse-dialog"));
    EXPECT_FALSE(rig.logic->openProjectFile(empty, "browse-dialog"));
    EXPECT_FALSE(rig.logic->openProjectFile(rig.folder("gone.zomo"), "browse-dialog"));
    ASSERT_EQ(rig.win.alerts.size(), 3);
    EXPECT_EQ(rig.win.alerts.at(0),
              "Could not open project:\n" + bad +
                  "\n\nFile is corrupted (not readable as .zomo). Current project NOT changed.");
    EXPECT_EQ(rig.win.alerts.at(1),
              "Could not open project:\n" + empty +
                  "\n\nFile is empty or unavailable. Current project NOT changed.");
    EXPECT_EQ(rig.win.projectName, "Open");
    EXPECT_EQ(rig.layerCues.rows().at(0).value("name").toString(), "keep");
    EXPECT_EQ(ProjectRig::tree(rig.tmp.path()), disk);
    EXPECT_TRUE(QFileInfo::exists(open));
}

TEST(ProjectLogic, PartialOpenSaysSoAndKeepsWhatWasRead)
{
    ProjectRig rig;
    const QString file = rig.openShow(QStringLiteral("Part"));
    writeRaw(file, R"({"ver":65,"comp":{"w":800,"h":600},"layerCues":[null]})");
    ASSERT_TRUE(rig.logic->openProjectFile(file, "browse-dialog"));
    EXPECT_EQ(rig.win.compW, 1920); // the cue rows come after the canvas, but their paths before
    ASSERT_EQ(rig.win.alerts.size(), 1);
    EXPECT_TRUE(
        rig.win.alerts.at(0).startsWith("The show opened only PARTIALLY:\nPart.zomo — cue row 1"));
    EXPECT_TRUE(rig.win.alerts.at(0).endsWith(
        "\nDo NOT save over the original — use Save As if you keep this version."));
}

TEST(ProjectLogic, CreatingShowsAndTheRecentList)
{
    ProjectRig rig;
    ASSERT_TRUE(rig.logic->newProjectAt(rig.tmp.path(), "Gala: 2/3", 30, 1280, 720));
    const QString dir = rig.folder("Gala_ 2_3");
    EXPECT_TRUE(QFileInfo::exists(dir + "/Gala_ 2_3.zomo"));
    for (const char *sub : {"media", "baked", "presets/mappers", "presets/transforms",
                            "presets/effects", "ai", "backups", "cache"})
        EXPECT_TRUE(QFileInfo(dir + "/" + sub).isDir()) << sub;
    EXPECT_EQ(rig.win.compW, 1280);
    EXPECT_EQ(rig.win.projectFps, 30);
    EXPECT_TRUE(rig.win.projectId.startsWith('P'));
    EXPECT_EQ(rig.recentModel.count(), 1);

    const auto disk = ProjectRig::tree(rig.tmp.path());
    EXPECT_FALSE(rig.logic->newProjectAt(rig.tmp.path(), "Gala: 2/3"));
    EXPECT_EQ(rig.win.alerts.last(),
              "A show called “Gala_ 2_3” already lives here:\n\n" + dir +
                  "\n\nCreating it again would overwrite that show. Pick another name or another "
                  "location — or open the existing show instead.");
    EXPECT_EQ(ProjectRig::tree(rig.tmp.path()), disk);

    ASSERT_TRUE(rig.logic->newProjectAt(rig.tmp.path(), "   "));
    EXPECT_TRUE(QFileInfo::exists(rig.folder("Untitled Show/Untitled Show.zomo")));
    ASSERT_TRUE(rig.logic->newProjectAt(rig.tmp.path(), " // "));
    EXPECT_TRUE(QFileInfo::exists(rig.folder("__/__.zomo")));

    // Opening one twice keeps one entry, on top; a plain save leaves the list alone.
    const QString gala = dir + "/Gala_ 2_3.zomo";
    ASSERT_TRUE(rig.logic->openProjectFile(gala, "browse-dialog"));
    ASSERT_TRUE(rig.logic->openProjectFile(gala, "browse-dialog"));
    EXPECT_EQ(rig.recentModel.count(), 3);
    EXPECT_EQ(rig.recentModel.rows().at(0).value("path").toString(), gala);
    const auto recent = rig.recentModel.rows();
    ASSERT_TRUE(rig.logic->saveProjectToDir());
    EXPECT_EQ(rig.recentModel.rows(), recent);

    // A deleted show drops out of the list silently.
    QFile::remove(rig.folder("__/__.zomo"));
    const int alerts = rig.win.alerts.size();
    int at = -1;
    for (int i = 0; i < rig.recentModel.count(); ++i) {
        if (rig.recentModel.rows().at(i).value("path").toString().endsWith("__/__.zomo"))
            at = i;
    }
    ASSERT_GE(at, 0);
    rig.logic->openRecent(at);
    EXPECT_EQ(rig.recentModel.count(), 2);
    EXPECT_EQ(rig.win.alerts.size(), alerts);
    EXPECT_EQ(rig.win.projectDir, dir);
}

TEST(ProjectLogic, FailedSaveChangesNothingAndStaysDirty)
{
    ProjectRig rig;
    rig.openShow(QStringLiteral("Gone"));
    rig.logic->markSaved();
    rig.layerCues.append({{"name", "new"}});
    rig.logic->recomputeDirty();
    ASSERT_TRUE(rig.logic->docDirty());
    // The folder the rig made, never whatever the show folder reads now.
    QDir(rig.folder(QStringLiteral("Gone"))).removeRecursively();
    EXPECT_FALSE(rig.logic->saveProjectToDir());
    EXPECT_TRUE(rig.logic->docDirty());
    EXPECT_EQ(rig.win.alerts.last(),
              "Could not save the project to:\n" + rig.win.projectDir +
                  "\n\nNothing was written and the file on disk is unchanged. Check the drive "
                  "(disconnected, full or read-only) and try again.");
    EXPECT_FALSE(QFileInfo::exists(rig.win.projectDir));

    // Save As to a place that cannot be written keeps folder and name.
    const QString before = rig.win.projectDir;
    EXPECT_FALSE(rig.logic->saveProjectAs("/proc/zomo-nowhere/X.zomo"));
    EXPECT_EQ(rig.win.projectDir, before);
    EXPECT_EQ(rig.win.projectName, "Gone");
    QDir().mkpath(rig.folder("Else"));
    ASSERT_TRUE(rig.logic->saveProjectAs("file://" + rig.folder("Else/Other.zomo")));
    EXPECT_EQ(rig.win.projectName, "Other");
    EXPECT_TRUE(QFileInfo::exists(rig.folder("Else/Other.zomo")));
    EXPECT_FALSE(rig.logic->docDirty());
}

TEST(ProjectLogic, SaveWithOrphanWorkAsksFirst)
{
    ProjectRig rig;
    const QString file = rig.openShow(QStringLiteral("Ask"));
    rig.cuelist.tlOrphanWork = true;
    rig.cuelist.editorSnap = "[{\"src\":\"x\"}]";
    EXPECT_FALSE(rig.logic->saveAll());
    EXPECT_TRUE(rig.logic->property("tlAskOpen").toBool());
    EXPECT_EQ(rig.logic->property("tlAskThen").toString(), QString());
    EXPECT_FALSE(QFileInfo::exists(file));
    rig.logic->tlAskCancel();
    EXPECT_FALSE(rig.logic->property("tlAskOpen").toBool());
    EXPECT_FALSE(QFileInfo::exists(file));

    // "Don't save": saved without the work, which stays on the timeline.
    rig.logic->saveAll();
    rig.logic->tlAskSkip();
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(readShow(file).value("layerCues").toArray().size(), 0);
    EXPECT_TRUE(rig.cuelist.tlOrphanWork);

    // "Save as new cue": appended, then saved.
    rig.logic->saveAll();
    rig.logic->tlAskSaveAsCue();
    EXPECT_EQ(rig.cuelist.appended, 1);
    EXPECT_EQ(readShow(file).value("layerCues").toArray().size(), 1);

    // A follow-up runs once, after the answer, and never after cancel.
    int runs = 0;
    rig.logic->tlAskArmNative("go", [&] { ++runs; });
    rig.logic->tlAskCancel();
    rig.logic->tlAskFinish();
    EXPECT_EQ(runs, 0);
    rig.logic->tlAskArmNative("go", [&] { ++runs; });
    rig.logic->tlAskSkip();
    rig.logic->tlAskFinish();
    EXPECT_EQ(runs, 1);
    // The quit path sets its reason directly: an earlier follow-up is dropped with it.
    rig.logic->tlAskArmNative("go", [&] { ++runs; });
    rig.logic->setProperty("tlAskThen", "quit");
    rig.logic->setProperty("tlAskOpen", true);
    rig.logic->tlAskSkip();
    EXPECT_EQ(runs, 1);

    // "gosave" speaks of the cue's changes and stores the editor into it.
    rig.cuelist.curCue = 0;
    rig.cuelist.cueDirty = true;
    rig.layersModel.append({{"src", "x"}});
    rig.logic->tlAskArmNative("gosave", [&] { ++runs; });
    EXPECT_TRUE(rig.logic->tlAskCueEdit());
    rig.logic->tlAskSaveAsCue();
    EXPECT_EQ(rig.cuelist.updates, 1);
    EXPECT_EQ(runs, 2);
    rig.logic->tlAskArm("editleave");
    EXPECT_TRUE(rig.logic->tlAskCueEdit());
    rig.cuelist.curCue = -1;
    EXPECT_FALSE(rig.logic->tlAskCueEdit());
    rig.logic->tlAskArm("go");
    EXPECT_FALSE(rig.logic->tlAskCueEdit());
}

TEST(ProjectLogic, NeverSavedShowOpensSaveAs)
{
    ProjectRig rig;
    ProjectFakeDialog dialog;
    rig.logic->setProperty("saveDialog", QVariant::fromValue<QObject *>(&dialog));
    rig.win.projectDir.clear();
    EXPECT_FALSE(rig.logic->saveAll(true));
    EXPECT_EQ(dialog.opens, 1);
    EXPECT_TRUE(rig.win.alerts.isEmpty());
    EXPECT_EQ(rig.logic->saveTip(),
              QStringLiteral(
                  "Save the show — it has no folder on disk yet, so this asks where to put it"));
}

TEST(ProjectLogic, MultiFileDrop)
{
    ProjectRig rig;
    rig.logic->mdropAsk({"/a.mov", "/b.mov", "/c.mov"}, {"a.mov", "b.mov", "c.mov"}, 10, 20, 30);
    EXPECT_TRUE(rig.logic->property("mdropOpen").toBool());
    rig.logic->mdropCancel();
    EXPECT_FALSE(rig.logic->property("mdropOpen").toBool());
    EXPECT_TRUE(rig.logic->property("mdropPaths").toStringList().isEmpty());
    EXPECT_TRUE(rig.tline.lastDrop.isEmpty());
    rig.logic->mdropAsk({"/a.mov", "/b.mov"}, {"a.mov", "b.mov"}, 10, 20, 30);
    rig.logic->mdropRun("layers");
    ASSERT_EQ(rig.tline.lastDrop.size(), 6);
    EXPECT_EQ(rig.tline.lastDrop.at(3).toStringList(), (QStringList{"/a.mov", "/b.mov"}));
    EXPECT_EQ(rig.tline.lastDrop.at(5).toString(), "layers");
    EXPECT_FALSE(rig.logic->property("mdropOpen").toBool());
}

} // namespace

namespace
{

TEST(ProjectLogic, OwnersBuildAndReadTheirOwnKeys)
{
    ProjectRig rig;
    RowModel displays, slices;
    displays.setSchema({{"name", QString()}, {"open", false}, {"routedSrc", QString()}});
    slices.setSchema({{"sid", QString()}, {"x", 0.0}, {"routedSrc", QString()}, {"rtX", 0.0}});
    ProjectFakeOutputs outputs;
    outputs.displays = &displays;
    ProjectFakeShowCtl showctl;
    rig.win.setProperty("outputs", QVariant::fromValue<QObject *>(&outputs));
    rig.win.setProperty("showctl", QVariant::fromValue<QObject *>(&showctl));
    rig.logic->setProperty("outDisplays", QVariant::fromValue<QObject *>(&displays));
    rig.logic->setProperty("outSlices", QVariant::fromValue<QObject *>(&slices));
    const QString file = rig.openShow("Owners");
    displays.append({{"name", "OUT 1"}, {"open", true}});
    slices.append({{"sid", "s1"}, {"x", 10}});
    outputs.screenGroups = {QVariantMap{{"gid", "g"}, {"members", QVariantList{"s1", "s2"}}},
                            QVariantMap{{"gid", "lone"}, {"members", QVariantList{"s1"}}}};
    showctl.vidLimHi = 0.8;
    ASSERT_TRUE(rig.logic->saveProjectToDir());
    const QJsonObject doc = readShow(file);
    EXPECT_EQ(doc.value("displays").toArray().at(0).toObject(),
              QJsonObject({{"name", "OUT 1"}, {"routedSrc", ""}}));
    EXPECT_EQ(doc.value("screenGroups").toArray().size(), 1);
    EXPECT_EQ(doc.value("io").toObject(), QJsonObject({{"tc", false}, {"msc", true}}));
    EXPECT_EQ(doc.value("masterLim").toObject().value("v").toArray(), QJsonArray({0, 0.8}));

    // Live routing and the route transform are no saved change; a stored transform is.
    rig.logic->recomputeDirty();
    slices.setProperty(0, "routedSrc", "cam1");
    slices.setProperty(0, "rtX", 5);
    displays.setProperty(0, "routedSrc", "cam2");
    rig.logic->recomputeDirty();
    EXPECT_FALSE(rig.logic->docDirty());
    rig.logic->setRouteTxRev(1);
    EXPECT_TRUE(rig.logic->docTouchPending());
    rig.logic->runDocTouchNow();
    EXPECT_EQ(rig.logic->dirtyWhat(), "output map changed");
    showctl.vidLimLo = 0.1;
    rig.logic->recomputeDirty();
    EXPECT_EQ(rig.logic->dirtyWhat(), "output map changed · master fader limits changed");

    // Reading hands each key to its owner; an empty display list gets one default display.
    ASSERT_EQ(rig.logic->loadProject(
                  R"({"ver":65,"displays":[],"io":{"tc":true},"masterLim":{"v":[0.2,0.9]}})"),
              "ok");
    EXPECT_EQ(outputs.added, 1);
    EXPECT_EQ(displays.count(), 1);
    EXPECT_EQ(showctl.appliedIo.value("tc").toBool(), true);
    EXPECT_EQ(showctl.vidLimHi, 0.9);
    EXPECT_TRUE(outputs.screenGroups.isEmpty());
    EXPECT_GE(outputs.outRev, 1);
}

} // namespace

namespace
{

TEST(ProjectLogic, ChattySourcesTouchOnlyWhenTheirSavedContentChanged)
{
    ProjectRig rig;
    ProjectFakeShowCtl showctl;
    ProjectFakeService dmx, osc;
    rig.win.setProperty("showctl", QVariant::fromValue<QObject *>(&showctl));
    rig.logic->setServiceForTest("DmxRouter", &dmx);
    rig.logic->setServiceForTest("OscServer", &osc);
    rig.logic->setProperty("layersModel", QVariant::fromValue<QObject *>(nullptr));
    rig.logic->setProperty("layersModel", QVariant::fromValue<QObject *>(&rig.layersModel));
    emit dmx.stateChanged();
    EXPECT_TRUE(rig.logic->docTouchPending());
    rig.logic->runDocTouchNow();
    emit dmx.stateChanged();
    emit osc.changed();
    EXPECT_FALSE(rig.logic->docTouchPending());
    showctl.io.insert("artnet", true);
    emit osc.changed();
    EXPECT_TRUE(rig.logic->docTouchPending());
    // Quiet operations schedule nothing.
    rig.logic->runDocTouchNow();
    showctl.vidLimLo = 0.3;
    QVariant inside;
    rig.logic->runDocQuietlyForTest([&] {
        emit showctl.vidLimLoChanged();
        inside = rig.logic->docQuiet();
    });
    EXPECT_EQ(inside.toInt(), 1);
    EXPECT_EQ(rig.logic->docQuiet(), 0);
    EXPECT_FALSE(rig.logic->docTouchPending());
    emit showctl.vidLimLoChanged();
    EXPECT_TRUE(rig.logic->docTouchPending());
}

} // namespace

namespace
{

TEST(ProjectLogic, PushAfterSaveRecordsEachOutcome)
{
    struct Case {
        const char *what;
        std::function<void(ProjectFakeNet &)> setup;
        const char *last;
        bool started;
        bool again;
    };
    const Case cases[] = {
        {"off", [](ProjectFakeNet &n) { n.syncAutoPush = false; }, "off", false, false},
        {"backup", [](ProjectFakeNet &n) { n.netIsMaster = false; }, "not a master", false, false},
        {"alone", [](ProjectFakeNet &n) { n.syncTargets.clear(); }, "no backup on the network",
         false, false},
        {"busy", [](ProjectFakeNet &n) { n.syncActive = true; }, "queued", false, true},
        {"sent", [](ProjectFakeNet &) {}, "sent", true, false},
    };
    for (const Case &c : cases) {
        ProjectRig rig;
        ProjectFakeNet net;
        c.setup(net);
        rig.win.setProperty("net", QVariant::fromValue<QObject *>(&net));
        rig.openShow("Push");
        ASSERT_TRUE(rig.logic->saveAll(true)) << c.what;
        EXPECT_EQ(net.syncAutoLast, QString::fromUtf8(c.last)) << c.what;
        EXPECT_EQ(net.pushes, c.started ? 1 : 0) << c.what;
        EXPECT_EQ(rig.logic->property("syncAutoAgain").toBool(), c.again) << c.what;
        if (c.started) {
            EXPECT_EQ(net.queuedMode, "quick");
        }
        EXPECT_EQ(net.soon.restarts, net.netIsMaster ? 1 : 0) << c.what;
    }
}

} // namespace

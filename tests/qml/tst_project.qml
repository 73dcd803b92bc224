import QtQuick
import QtTest
import ZMApp

// The project logic as the documents reach it: script functions as follow-ups and quiet
// operations, script owners of the document's parts, and the rotation migration on a script
// object.
TestCase {
    id: tc
    name: "Project"

    QtObject {
        id: projConfig
        property bool launcherOpen: false
        function wsObject(withWin) { return { tab: 1 } }
        function saveConfig() { return true }
    }
    QtObject {
        id: projWin
        property string projectDir: ""
        property string projectName: "Untitled Show"
        property string projectId: "Pqml"
        property bool loading: false
        property bool showLocked: false
        property int compW: 1920
        property int compH: 1080
        property real projectFps: 25
        property var alerts: []
        property QtObject config: projConfig
        function alertShow(t) { alerts = alerts.concat(["" + t]) }
    }
    RowModel {
        id: projCues
        schema: ({ name: { d: "" }, snap: { d: "[]" }, thumb: { d: "" } })
    }
    RowModel {
        id: projLayers
        schema: ({ src: { d: "" } })
    }
    QtObject {
        id: projCueList
        property int curCue: -1
        property bool cueDirty: false
        property bool tlOrphanWork: false
        property var cueTabs: [{ tid: "t1", name: "Main", tc: false }]
        property int saved: 0
        property bool broken: false
        function cueRowToSaved(r) {
            if (broken)
                throw new Error("row refused")
            return { name: r.name.toUpperCase(), snap: r.snap }
        }
        function cueRowFromSaved(o, i) {
            if (broken)
                throw new Error("row refused")
            return { name: o.name || ("CUE " + (i + 1)), snap: o.snap || "[]" }
        }
        function saveLayerCue() { saved++ }
    }
    QtObject {
        id: projCue
        property QtObject cuelist: projCueList
    }
    ProjectLogic {
        id: project
        win: projWin
        cue: projCue
        layerCues: projCues
        layersModel: projLayers
    }

    function init() {
        projCues.clear()
        project.tlAskCancel()
    }

    function test_quietOperationsScheduleNothingAndUnwind() {
        compare(project.docQuietly(function() {
            compare(project.docQuiet, 1)
            project.docTouch()
            return 7
        }), 7)
        compare(project.docQuiet, 0)
        let caught = ""
        try {
            project.docQuietly(function() { throw new Error("inner") })
        } catch (e) {
            caught = e.message
        }
        compare(caught, "inner")
        compare(project.docQuiet, 0)
    }

    function test_followUpRunsOnceAfterTheAnswer() {
        let runs = 0
        project.tlAskArm("go", function() { runs++ })
        verify(project.tlAskOpen)
        compare(project.tlAskThen, "go")
        project.tlAskCancel()
        project.tlAskFinish()
        compare(runs, 0)
        project.tlAskArm("go", function() { runs++ })
        project.tlAskSaveAsCue()
        compare(runs, 1)
        compare(projCueList.saved, 1)
        verify(!project.tlAskOpen)
        compare(project.tlAskThen, "")
    }

    function test_scriptOwnersBuildTheDocument() {
        projCues.append({ name: "intro", snap: "[]" })
        projCueList.cueTabs = [{ tid: "t1", name: "Main", tc: false }]
        const doc = project.projectObject(true, false)
        compare(doc.ver, 65)
        compare(doc.layerCues.length, 1)
        compare(doc.layerCues[0].name, "INTRO")
        compare(doc.cueTabs[0].name, "Main")
        compare(doc.ui.tab, 1)
        compare(doc.comp.w, projWin.compW)
        const text = project.serializeProject(false)
        verify(text.indexOf("{\n  \"ver\": 65,\n") === 0)
    }

    function test_loadThroughScriptOwners() {
        compare(project.loadProject("{\"ver\":65,\"layerCues\":[{\"name\":\"\"},{\"name\":\"B\"}],\"comp\":{\"w\":640,\"h\":360}}"), "ok")
        compare(projCues.count, 2)
        compare(projCues.get(0).name, "CUE 1")
        compare(projWin.compW, 640)
        compare(project.loadProject("nope"), "failed")
        compare(projCues.count, 2)
    }

    function test_rotationMigrationChangesTheScriptDocument() {
        const p = { ver: 64, layerCues: [{ name: "A", snap: "[{\"rot\":30,\"x\":1}]" }, { name: "B" }] }
        compare(project.rotFlipMigrate(p), 1)
        compare(p.layerCues[0].snap, "[{\"rot\":-30,\"x\":1}]")
        verify(p.layerCues[1].snap === undefined)
        compare(project.gatePresetMigrate("{\"rot\":4}"), "{\"rot\":-4}")
    }

    function test_aThrowingOwnerWritesNothing() {
        const dir = FileIO.appConfigDir() + "/tst_project_show"
        verify(FileIO.mkpath(dir))
        FileIO.remove(dir + "/Broken.zomo")
        projWin.projectDir = dir
        projWin.projectName = "Broken"
        projCues.append({ name: "a" })
        projCueList.broken = true
        try {
            verify(!project.saveProjectToDir(true))
            verify(!FileIO.exists(dir + "/Broken.zomo"))
            compare(project.doAutoSave(), "could not write into " + dir + "/backups")
            compare(FileIO.listFiles(dir + "/backups", ".zomo").length, 0)
            project.recomputeDirty()
            let caught = ""
            try {
                project.serializeProject(false)
            } catch (e) {
                caught = "" + e
            }
            verify(caught.indexOf("row refused") >= 0, caught)
            compare(project.loadProject("{\"ver\":65,\"layerCues\":[{\"name\":\"x\"}]}"), "partial")
            verify(project.loadLastError.indexOf("row refused") >= 0, project.loadLastError)
        } finally {
            projCueList.broken = false
            projWin.projectDir = ""
            projWin.projectName = "Untitled Show"
        }
        verify(project.saveProjectToDir(true) === false)
    }

    function test_saveButtonTexts() {
        project.markSaved()
        compare(project.saveLabel, "✓ SAVED")
        compare(project.saveTip, "Save the show — it has no folder on disk yet, so this asks where to put it")
        projCues.append({ name: "new" })
        project.recomputeDirty()
        compare(project.saveLabel, "● SAVE ALL")
        compare(project.dirtyWhat, "1 unsaved cue")
    }
}

import QtQuick
import QtTest
import ZMApp

// The event import as the operator meets it: a marker export is loaded, the cue, offset and
// colour are chosen in the dialog, and the report tells what became of every marker.
Item {
    id: root
    width: 1000
    height: 700

    ListModel { id: cueRows }

    QtObject {
        id: tlineFake
        readonly property var mkColors: ["#3fb950", "#e05252", "#a371f7", "#e3902f", "#e6d24a", "#e8eef7", "#3d8bfd", "#39c5cf"]
        property var added: []
        function mkAddInCue(ci, o) {
            for (const a of added)
                if (a.ci === ci && Math.abs(a.t - o.t) < 0.001)
                    return -1
            added = added.concat([{ ci: ci, t: o.t, name: o.name, col: o.col, dur: o.dur }])
            return added.length - 1
        }
    }
    QtObject {
        id: cuelistFake
        property int curCue: 1
    }
    QtObject {
        id: cueFake
        property var tline: tlineFake
        property var cuelist: cuelistFake
        property var onair: null
    }
    QtObject {
        id: projFake
        property int edits: 0
        function showEdited() { edits++ }
    }
    QtObject {
        id: winFake
        property real projectFps: 25
        property var imports: importLogic
        property var project: projFake
    }
    QtObject {
        id: fileDlgFake
        property int opens: 0
        function open() { opens++ }
    }

    ImportLogic {
        id: importLogic
        win: winFake
        cue: cueFake
        layerCues: cueRows
        tcImportDlg: null
        evImpDlg: evDlg
        evImpRepDlg: repDlg
        evImportDialog: fileDlgFake
    }

    EventImportDlg { id: evDlg }
    EventImportReportDlg { id: repDlg }

    TestCase {
        name: "LauncherEvents"
        when: windowShown

        property string file: ""

        function child(item, name) {
            const found = findChild(item, name)
            verify(found !== null, name)
            return found
        }

        function typeText(text) {
            for (let i = 0; i < text.length; ++i)
                keyClick(text[i])
        }

        function initTestCase() {
            Ui.win = winFake
            Ui.cue = cueFake
            Ui.layerCues = cueRows
            file = FileIO.appConfigDir() + "/launcher_events_" + Date.now() + ".csv"
            verify(FileIO.write(file, "Marker Name,Description,In,Out,Duration,Marker Type\n"
                                + "Hit,Big,01:00:10:00,,00:00:01:00,Comment\n"
                                + "Late,,01:06:00:00,,,Comment\n"
                                + "Broken,,soon,,,\n"))
        }

        function cleanupTestCase() {
            FileIO.remove(file)
            Ui.win = null
            Ui.cue = null
            Ui.layerCues = null
        }

        function init() {
            cueRows.clear()
            cueRows.append({ name: "Open", dur: 0 })
            cueRows.append({ name: "Show", dur: 300 })
            tlineFake.added = []
            projFake.edits = 0
            evDlg.visible = false
            repDlg.visible = false
        }

        function test_loadChooseAndImport() {
            importLogic.evImportOpen()
            compare(fileDlgFake.opens, 1)
            importLogic.evImportLoad(file)
            verify(evDlg.visible)
            waitForRendering(evDlg)
            compare(child(evDlg, "evImpInfo").text, "File: " + importLogic.evImpName
                    + "   ·   format: premiere   ·   markers found: 2   ·   unreadable lines: 1")
            compare(child(evDlg, "evImpCueCombo").currentIndex, 1)
            compare(child(evDlg, "evImpCueCombo").count, 2)
            const offset = child(evDlg, "evImpOffsetField")
            compare(offset.text, "0")
            mouseClick(offset)
            offset.selectAll()
            typeText("-3600")
            keyClick(Qt.Key_Return)
            compare(importLogic.evImpOffset, -3600)
            mouseClick(child(evDlg, "evImpSwatch2"))
            compare(importLogic.evImpCol, 2)
            verify(child(evDlg, "evImpSwatch2").on)
            verify(!child(evDlg, "evImpSwatch0").on)
            mouseClick(child(evDlg, "evImpImport"))
            verify(!evDlg.visible)
            verify(repDlg.visible)
            compare(tlineFake.added.length, 1)
            compare(tlineFake.added[0].t, 10)
            compare(tlineFake.added[0].ci, 1)
            compare(tlineFake.added[0].dur, 1)
            compare(tlineFake.added[0].col, 2)
            const report = child(repDlg, "evImpReportText").text
            verify(report.startsWith("Cue 02 «Show»\nFile format: premiere\nEvents added: 1 of 2   ·   skipped: 1"), report)
            verify(report.indexOf("Lines not recognised: 1") > 0, report)
            compare(projFake.edits, 1)
            mouseClick(child(repDlg, "evImpReportClose"))
            verify(!repDlg.visible)
        }

        function test_aSecondLoadShowsAZeroOffsetAgain() {
            importLogic.evImportLoad(file)
            const offset = child(evDlg, "evImpOffsetField")
            mouseClick(offset)
            offset.selectAll()
            typeText("-3600")
            keyClick(Qt.Key_Return)
            mouseClick(child(evDlg, "evImpCancel"))
            verify(!evDlg.visible)
            compare(tlineFake.added.length, 0)
            importLogic.evImportLoad(file)
            verify(evDlg.visible)
            compare(offset.text, "0")
            compare(importLogic.evImpOffset, 0)
        }

        function test_textThatIsNotANumberIsNoOffset() {
            importLogic.evImportLoad(file)
            const offset = child(evDlg, "evImpOffsetField")
            mouseClick(offset)
            offset.selectAll()
            typeText("soon")
            keyClick(Qt.Key_Return)
            compare(importLogic.evImpOffset, 0)
        }

        function test_aBackdropClickCancels() {
            importLogic.evImportLoad(file)
            verify(evDlg.visible)
            mouseClick(evDlg, 5, 5)
            verify(!evDlg.visible)
            compare(tlineFake.added.length, 0)
        }

        function test_anUnreadableFileGoesStraightToTheReport() {
            importLogic.evImportLoad(file + ".gone")
            verify(!evDlg.visible)
            verify(repDlg.visible)
            compare(child(repDlg, "evImpReportText").text, "Could not read the file:\n" + file + ".gone")
        }
    }
}

import QtQuick
import QtTest
import ZMApp

// The formatting, history and edit-guard objects against owners written as documents: script
// functions, list properties and a ListModel, as the interface hands them over.
Item {
    id: root

    QtObject {
        id: fakeWin
        property real projectFps: 25
        property bool showLocked: false
        property QtObject net: QtObject {
            property bool netEnabled: false
            property int netRole: 0
            property bool netTookOver: false
        }
        property QtObject clipboard: QtObject {
            property string editMsg: ""
        }
        property QtObject fmt: fmtLogic
        property QtObject project: QtObject {
            property var media: []
            function mediaStateJson() {
                return JSON.stringify({ k: "M", media: media, coll: "{}" })
            }
            function restoreMediaState(o) {
                media = o.media
            }
        }
    }

    Item {
        id: fakeCue
        property bool editEnabled: true
        property bool airMuted: false
        property real tlDuration: 30
        property bool tlDurationAuto: true
        property real playhead: 0
        property QtObject onair: QtObject {
            property int progLayerCue: -1
            property int airGen: 0
        }
        property QtObject tline: QtObject {
            property var tlMarkers: []
            property int clipResets: 0
            function clipStructReset() { clipResets++ }
        }
        property QtObject cuelist: QtObject {
            property var cueTabs: [{ tid: "", name: "", tc: false }]
            property var layers: []
            property int curCue: -1
            function cueAddr(i) { return "2-" + fmtLogic.cueNumPad(i) }
            function snapshotLayers() { return JSON.stringify(layers) }
            function applyLayersToModel(a, keepSel) { layers = a }
            function cueRowToSaved(row) { return { name: row.name, tab: row.tab } }
            function cueRowFromSaved(s, i) { return { name: s.name || ("CUE " + (i + 1)), tab: s.tab } }
        }
        property alias history: historyLogic
    }

    ListModel {
        id: cueRows
        ListElement { name: "a"; tab: "t1" }
        ListElement { name: "b"; tab: "t2" }
        ListElement { name: "c"; tab: "t1" }
    }

    FormatLogic {
        id: fmtLogic
        win: fakeWin
        cue: fakeCue
        layerCues: cueRows
    }

    HistoryLogic {
        id: historyLogic
        win: fakeWin
        cue: fakeCue
        layersModel: null
        layerCues: cueRows
    }

    EditMode {
        id: editRules
        appWin: fakeWin
        cueItem: fakeCue
    }

    TestCase {
        name: "EditLogic"

        function init() {
            fakeCue.cuelist.cueTabs = [{ tid: "", name: "", tc: false }]
            fakeWin.projectFps = 25
        }

        function test_formatReadsTheWindowAndTheCueList() {
            compare(fmtLogic.tcHMSF(3661.5), "01:01:01:13")
            fakeWin.projectFps = 30
            compare(fmtLogic.tcHMSF(10.5), "00:00:10:15")
            compare(fmtLogic.cueNumOf(2), 2)
            compare(fmtLogic.cueLabel(2), "02")
            fakeCue.cuelist.cueTabs = [{ tid: "t1" }, { tid: "t2" }]
            compare(fmtLogic.cueLabel(2), "2-02")
            verify(isNaN(fmtLogic.evalTC("-99", 5, false)))
            compare(fmtLogic.evalTC("", 5, false), 5)
            compare(fmtLogic.parseTCInput("1:30"), 90)
        }

        function test_evalNumIsTheThemesEvaluator() {
            var entries = [["", 7], ["1920/2", 0], ["+10", 5], ["*2", 3], ["1,5", 0], ["x", 1]]
            for (var i = 0; i < entries.length; ++i) {
                var got = fmtLogic.evalNum(entries[i][0], entries[i][1])
                var want = Ui.evalNum(entries[i][0], entries[i][1])
                if (isNaN(want))
                    verify(isNaN(got), entries[i][0])
                else
                    compare(got, want, entries[i][0])
            }
        }

        function test_historyRestoresThroughScriptFunctions() {
            fakeCue.cuelist.layers = [{ name: "A" }]
            historyLogic.pushHistory("drag")
            fakeCue.cuelist.layers = [{ name: "B" }]
            compare(historyLogic.undoStack.length, 1)
            verify(historyLogic.canUndoNow)
            historyLogic.doUndo()
            compare(fakeCue.cuelist.layers[0].name, "A")
            compare(fakeCue.tline.clipResets, 1)
            verify(historyLogic.canRedoNow)
            historyLogic.doRedo()
            compare(fakeCue.cuelist.layers[0].name, "B")

            fakeWin.project.media = [{ n: "x.mp4" }]
            historyLogic.pushMediaHistory()
            fakeWin.project.media = []
            historyLogic.doUndo()
            compare(fakeWin.project.media.length, 1)
            compare(fakeWin.project.media[0].n, "x.mp4")

            var state = JSON.parse(historyLogic.cueStateJson())
            compare(state.k, "C")
            compare(state.cues.length, 3)
            compare(state.cues[1].name, "b")
            compare(JSON.parse(state.tabs).length, 1)

            historyLogic.undoStack = []
            historyLogic.redoStack = []
            historyLogic.histSync()
            verify(!historyLogic.canUndoNow)
            verify(!historyLogic.canRedoNow)
        }

        function test_guardShowsItsRefusalOnTheClipboard() {
            compare(editRules.win, fakeWin)
            compare(editRules.cue, fakeCue)
            compare(editRules.whyNot(-1), "")
            fakeCue.onair.progLayerCue = 2
            compare(editRules.whyNot(2),
                    "Cue 02 is on air - change it in PROGRAM, or open another cue in EDIT")
            fakeCue.onair.progLayerCue = -1
            fakeWin.showLocked = true
            var why = editRules.whyNot(0)
            compare(editRules.refuse(why), false)
            compare(fakeWin.clipboard.editMsg, why)
            verify(editRules.msgTimer.active)
            fakeWin.showLocked = false
        }
    }
}

import QtQuick
import QtTest
import ZMApp

// The on-air logic among neighbours written as documents: script functions, signals, list
// properties and the shared row model, as the cue editor and the window hand them over.
Item {
    id: root

    QtObject {
        id: onairWin
        property bool engineThread: false
        property int fpsMs: 20
        property real fpsDt: 0.02
        property bool audioXfMix: true
        property bool showLocked: false
        property var shown: []
        function logShowEvent(what, detail) { shown = shown.concat([what + " " + detail]) }
        property QtObject showctl: QtObject {
            property real showSpeed: 1
            property real videoMaster: 1
            property var flashes: []
            signal transportFlash(string act)
            onTransportFlash: (act) => { flashes = flashes.concat([act]) }
            function stopAllRelease(why) {}
        }
        property QtObject project: QtObject {
            property int docQuiet: 0
            property string askLabel: ""
            property var askRun: null
            function tlAskArm(label, run) { askLabel = label; askRun = run }
        }
        property QtObject fmt: QtObject {
            function cueNumPad(i) { return (i + 1 < 10 ? "0" : "") + (i + 1) }
            function cueLabel(i) { return "1-" + cueNumPad(i) }
        }
    }

    Item {
        id: onairCue
        property bool editMode: false
        property bool airMuted: false
        property bool mirrorHold: false
        property int mirrorDeck: -1
        property real playhead: 0
        property bool playing: false
        property real tlDuration: 30
        property bool tlDurationAuto: true
        property var editStash: null
        property bool unsaved: false
        function editUnsaved() { return unsaved }
        property QtObject cuelist: QtObject {
            property int curCue: -1
            property var cueMultiSel: []
            property var editor: []
            function cueViewTid() { return "t1" }
            function snapshotLayers() { return JSON.stringify(editor) }
            function applyLayersToModel(a, keepSel) { editor = a }
            function newCue() { editor = []; curCue = -1 }
            property var durs: []
            function setCueDur(i, v) { durs = durs.concat([i + ":" + v]) }
        }
        property QtObject tline: QtObject {
            property int layRev: 0
            property int mkRev: 0
            property var tlMarkers: []
            property int selectedLayer: 0
            function mkAirCue() { return air.progLayerCue }
            function mkOfCue(ci) {
                return ci === 0 ? [{ t: 1, name: "a" }, { t: 2, name: "b" }] : []
            }
        }
        property QtObject history: QtObject {
            property var undoStack: ["x"]
            property var redoStack: []
            function histSync() {}
        }
    }

    RowModel {
        id: onairCues
        schema: ({ name: "", tab: "t1", cid: "", en: true, dur: 0, onEnd: 1, nextCue: -1,
                   transition: 0, transDur: 0, wipeSoft: 8, snap: "[]", timecode: 0, markers: "" })
    }
    RowModel {
        id: onairLayers
        schema: ({ src: "", vis: true, op: 100 })
    }

    OnAirLogic {
        id: air
        win: onairWin
        cue: onairCue
        layerCues: onairCues
        layersModel: onairLayers
        editRules: null
        tlineLogic: onairCue.tline
    }

    // What a cue row shows: bindings on the logic's revision counters and on-air cue.
    property int onAirCue: air.progLayerCue
    property int markerCount: air.mkStripModel.length

    TestCase {
        name: "OnAir"
        when: windowShown

        function initTestCase() {
            const layer = (src) => JSON.stringify([{ src: src, vis: true, op: 100 }])
            onairCues.append({ name: "A", snap: layer("/m/a.mp4"), dur: 20 })
            onairCues.append({ name: "B", snap: layer("/m/b.mp4"), transition: 1, transDur: 0.1 })
        }

        function test_1_goFromADocument() {
            air.goManual(0)
            compare(root.onAirCue, 0)
            compare(air.live, 1)
            compare(air.deck1L.length, 1)
            compare(air.deck1L[0].src, "/m/a.mp4")
            compare(onairWin.showctl.flashes, ["go"])
            compare(onairWin.shown, ["GO cue 01  \"A\""])
            compare(onairCue.cuelist.editor.length, 1, "the editor is bound to the air")
            compare(air.progLive, 1)
            compare(root.markerCount, 2, "the marker strip shows the cue on air")
        }

        function test_2_crossfadeOnRealTimers() {
            air.goCueLive(1)
            verify(air.transitioning)
            tryCompare(air, "transitioning", false, 2000)
            compare(air.live, 0)
            compare(air.deck1L.length, 0)
            compare(root.onAirCue, 1)
        }

        function test_3_unsavedEditWorkAsksAndTheAnswerRunsIt() {
            onairCue.editMode = true
            onairCue.unsaved = true
            verify(!air.enterProgram())
            compare(onairWin.project.askLabel, "editleave")
            verify(onairCue.editMode)
            onairWin.project.askRun()
            verify(!onairCue.editMode, "the follow-up entered PROGRAM")
            compare(onairCue.history.undoStack.length, 0)
        }

        function test_4_viewTransport() {
            air.setViewPh(-2)
            compare(air.viewPh(), 0)
            air.setViewLen(0.5)
            compare(onairCue.cuelist.durs, ["1:1"], "the cue on air takes the length, at least 1 s")
            const packed = air.compositeLayers([{ src: "/m/x.mp4", vis: true, op: 50 }], 0)
            compare(packed.p.length, 34)
            compare(packed.p[4], 50)
            compare(packed.s, ["/m/x.mp4"])
        }
    }
}

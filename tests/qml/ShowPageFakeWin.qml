import QtQuick
import ZMApp

// A stand-in main window for the show page: the members the page's docks read, a show control
// and a pre-show check that keep the rules the page relies on and log every call, and the real
// dock logic.
QtObject {
    id: w

    property var calls: []
    function note(s) { calls = calls.concat([s]) }
    function count(s) { return calls.filter(c => c === s).length }

    property int currentTab: 0
    property bool midiMapMode: false
    property bool engineThread: false
    readonly property bool sharedComp: true
    property int compW: 1920
    property int compH: 1080
    property real pumpTick: 0
    property real pumpTickFast: 0
    property real projectFps: 25
    property bool audioMuted: false
    property real audioPreMute: 1.0
    readonly property color cTxt: Ui.cTxt
    readonly property color cMut: Ui.cMut
    readonly property color cDim: Ui.cDim
    readonly property color cLine: Ui.cLine
    readonly property color cBlue: Ui.cBlue
    readonly property color cPanel: Ui.cPanel
    readonly property color cPanel2: Ui.cPanel2

    function toggleAudioMute() { note("toggleAudioMute"); audioMuted = !audioMuted }

    property QtObject lifecycle: QtObject {
        property var marks: []
        function bmark(name) { marks = marks.concat([name]) }
    }

    property QtObject fmt: QtObject {
        function cueLabel(i) { return (i + 1 < 10 ? "0" : "") + (i + 1) }
        function tcHMSF(s) {
            const pad = n => (n < 10 ? "0" : "") + n
            let t = Math.max(0, s)
            let sec = Math.floor(t)
            let f = Math.round((t - sec) * w.projectFps)
            if (f >= w.projectFps) { f = 0; sec += 1 }
            return pad(Math.floor(sec / 3600)) + ":" + pad(Math.floor(sec / 60) % 60) + ":" + pad(sec % 60) + ":" + pad(f)
        }
    }

    property QtObject midi: QtObject {
        property string midiLearnAct: ""
        property var midiLearnArg: 0
        property string midiSelAct: ""
        property var midiSelArg: 0
        property int midiRev: 0
        function midiArgEq(a, b) { return a === b }
        function midiBindingFor(act, arg) { return "" }
        function midiSpotTapped(act, arg) {
            w.note("midi " + act)
            midiLearnAct = midiLearnAct === act ? "" : act
        }
    }

    property QtObject tcs: QtObject {
        property bool chase: false
        property bool tcChase: false
    }

    // The show control: masters within their limits, blackout, speed curve and STOP ALL with its
    // hold, which releases the live inputs only once.
    property QtObject showctl: QtObject {
        id: ctl
        signal transportFlash(string act)
        property real videoMaster: 1.0
        property real vidLimLo: 0
        property real vidLimHi: 1
        property real audLimLo: 0
        property real audLimHi: 1
        property real audioMaster: 1.0
        property real showSpeed: 1.0
        property bool blackout: false
        property real preBlackoutMaster: 1.0
        property bool stopAllHold: false
        property int inputReleases: 0
        property var videoSets: []

        function limClamp(v, lo, hi) {
            const n = Number(v)
            return isNaN(n) ? lo : Math.max(lo, Math.min(hi, n))
        }
        function setVideoMaster(v) {
            videoSets = videoSets.concat([v])
            videoMaster = limClamp(v, vidLimLo, vidLimHi)
        }
        function setAudioMaster(v) { audioMaster = limClamp(v, audLimLo, audLimHi) }
        function setMasterLimits(which, lo, hi) {
            w.note("setMasterLimits " + which + " " + lo.toFixed(3) + " " + hi.toFixed(3))
            if (which === "video") {
                vidLimLo = lo
                vidLimHi = hi
                setVideoMaster(videoMaster)
            }
        }
        function resetMasterLimits(which) { w.note("resetMasterLimits " + which); setMasterLimits(which, 0, 1) }
        function toggleBlackout() {
            w.note("toggleBlackout")
            if (!blackout) {
                preBlackoutMaster = videoMaster
                videoMaster = 0
                blackout = true
            } else {
                videoMaster = limClamp(preBlackoutMaster, vidLimLo, vidLimHi)
                blackout = false
            }
        }
        function speedFromFader(v) {
            const x = isNaN(Number(v)) ? 0 : Math.max(0, Math.min(1, v))
            return x <= 0.5 ? 2 * x : 1 + (x - 0.5) * 6
        }
        function speedFromFaderSnap(v) {
            const s = speedFromFader(v)
            return Math.abs(s - 1) < 0.03 ? 1 : s
        }
        function faderFromSpeed(s) {
            const x = isNaN(Number(s)) ? 0 : Math.max(0, Math.min(4, s))
            return x <= 1 ? x / 2 : 0.5 + (x - 1) / 6
        }
        function stopAllShow() {
            w.note("stopAllShow")
            transportFlash("stop")
            const oa = w.cueRef ? w.cueRef.onair : null
            if (oa) {
                oa.transitioning = false
                oa.deck0Play = false
                oa.deck1Play = false
                oa.progLayerCue = -1
                oa.progRev += 1
            }
            if (!stopAllHold) {
                stopAllHold = true
                inputReleases += 1
            }
        }
    }

    // Set by the test: the cue item the show control stops.
    property var cueRef: null

    property QtObject preflight: QtObject {
        property int lastLevel: -1
        property string lastWhen: ""
        property string lastSummary: ""
        function start() { w.note("preflight.start") }
    }

    property QtObject config: QtObject {
        property bool restoreUiOnStartup: false
        function saveWorkspace() { return true }
    }

    property DockLogic dock: DockLogic { id: dockLogic; win: w }
    readonly property var dockHosts: dockLogic.dockHosts
    property alias dockDragTo: dockLogic.dockDragTo
    function dockRegister(h) { dockLogic.dockRegister(h) }
    function dockHostAt(sp) { return dockLogic.dockHostAt(sp) }
    function dockEmptyHost(sref) { return dockLogic.dockEmptyHost(sref) }
    function dockDrop(src, page, sp) { dockLogic.dockDrop(src, page, sp) }
    function dockHostById(hid) { return dockLogic.dockHostById(hid) }
    function dockStateObj() { return dockLogic.dockStateObj() }
    function applyDockState(m) { dockLogic.applyDockState(m) }
}

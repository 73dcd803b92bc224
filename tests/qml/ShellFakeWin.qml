import QtQuick
import ZMApp

// A stand-in main window for the shell documents: the members they read, and a log of the
// calls they make. Its dock and show-lock functions forward to the real logic objects, as the
// main window does.
QtObject {
    id: w

    property var calls: []
    function note(s) { calls = calls.concat([s]) }
    function called(s) { return calls.indexOf(s) >= 0 }
    function count(s) { return calls.filter(c => c === s).length }

    property int currentTab: 0
    readonly property var tabs: ["SHOW", "CUE EDITOR", "MATRIX", "OUTPUTS", "AI ASSISTANT", "SETUP", "ACTION"]
    readonly property var tabOrder: [0, 1, 2, 3, 4, 6, 5]
    property bool showLocked: false
    readonly property bool unlockArmed: arm.armed
    property bool typingText: false
    property bool midiMapMode: false
    property bool launcherCanReturn: false
    property bool engineThread: true
    property int chromeW: 138
    property string clockText: "12:34:56"
    property int visibility: Window.Windowed
    property string projectName: "Untitled Show"
    property real projectFps: 25
    readonly property real fpsDt: 1 / projectFps
    property string projectDir: ""

    function winMinimize() { note("winMinimize") }
    function winToggleMax() {
        visibility = visibility === Window.Maximized ? Window.Windowed : Window.Maximized
        note("winToggleMax")
    }
    function winClose() { note("winClose") }
    function startSystemMove() { note("startSystemMove") }
    function syncRecvLabel(peers) { return peers.length === 1 ? "BACKUP" : "SYNC" }

    function toggleShowLock() {
        showLocked = !showLocked
        if (showLocked) {
            currentTab = 0
            midiMapMode = false
        }
        arm.clear()
        note("toggleShowLock")
    }
    function requestUnlock() {
        if (arm.press(showLocked) !== UnlockArm.Arm)
            toggleShowLock()
    }
    property UnlockArm arm: UnlockArm {}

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
    function dockShowPage(pid) { return dockLogic.dockShowPage(pid) }
    function dockPageIsCurrent(pid) { return dockLogic.dockPageIsCurrent(pid) }

    property QtObject config: QtObject {
        property bool restoreUiOnStartup: false
        property bool launcherOpen: false
        property string savedDock: ""
        function saveWorkspace() {
            savedDock = JSON.stringify(w.dockStateObj())
            w.note("saveWorkspace")
            return true
        }
    }
    property QtObject project: QtObject {
        property bool docDirty: false
        property color saveColor: "#223344"
        readonly property string saveLabel: docDirty ? "\u25CF SAVE ALL" : "\u2713 SAVED"
        property string saveTip: "Save the show"
        function saveAll() { w.note("saveAll") }
    }
    property QtObject net: QtObject {
        property bool master: false
        property bool syncActive: false
        function syncIsMaster() { return master }
        function netPeers() { return [{ role: 2 }] }
        function syncStateText() { return "IN SYNC" }
        function syncStateColor() { return "#27c264" }
        function syncReport() { return "2 files behind" }
        function syncCancelAll() { w.note("syncCancelAll") }
        function saveAndSync() { w.note("saveAndSync") }
    }
    property QtObject tcs: QtObject {
        property bool chase: false
        property bool tcChase: false
        property int mode: 0
        property bool advancing: true
        property real showClock: 3723.5
        property int tcSource: 1
        function tcMode() { return mode }
        function tcModeColor(m) { return ["#54677e", "#2f8df5", "#27c264", "#e0a030", "#b070f0"][m] }
        function tcModeBg(m) { return "#101820" }
        function tcModeName(m) { return ["OFF", "SHOW", "LTC", "MTC", "LOCAL"][m] }
        function tcAdvancing() { return advancing }
        function tcCycle() { w.note("tcCycle") }
    }
    property QtObject fmt: QtObject {
        function tcHMSF(s) {
            const pad = n => (n < 10 ? "0" : "") + n
            const f = Math.floor((s % 1) * w.projectFps + 1e-6)
            const t = Math.floor(s)
            return pad(Math.floor(t / 3600)) + ":" + pad(Math.floor(t / 60) % 60) + ":" + pad(t % 60) + ":" + pad(f)
        }
    }
    property QtObject midi: QtObject {
        property string midiLearnAct: "go"
        property var midiLearnArg: 0
        property string midiSelAct: ""
        property var midiSelArg: 0
        property int midiRev: 0
        function midiArgEq(a, b) { return String(a) === String(b) }
        function midiBindingFor(act, arg) { return "" }
        function midiSpotTapped(act, arg) { w.note("midiSpotTapped " + act + " " + arg) }
    }
    property QtObject clipboard: QtObject {
        property string kind: ""
        property string selKind: ""
        // Kinds a binding cannot see change, as with a native ctxKind() that reads the tab.
        property var untracked: ({ kind: "" })
        property var uniClip: null
        function ctxKind() { return selKind || kind || untracked.kind }
        function ctxIdx() { return 2 }
        function uniCopy(k, i) { w.note("uniCopy " + k + " " + i) }
        function uniCut(k, i) { w.note("uniCut " + k + " " + i) }
        function uniPasteKey() { w.note("uniPasteKey") }
        function uniDuplicate(k, i) { w.note("uniDuplicate " + k + " " + i) }
        function uniDeleteReq(k, i) { w.note("uniDeleteReq " + k + " " + i) }
        function uniSelectAll() { w.note("uniSelectAll") }
    }
    property QtObject outputs: QtObject {
        property int outRev: 0
        function toggleAllOutputs() { w.note("toggleAllOutputs") }
        function doMapUndo() { w.note("doMapUndo") }
        function doMapRedo() { w.note("doMapRedo") }
        function mapNudge(dx, dy) { w.note("mapNudge " + dx + " " + dy) }
    }
    property QtObject showctl: QtObject {
        function toggleBlackout() { w.note("toggleBlackout") }
    }
    property QtObject bin: QtObject {
        property int diskRev: 0
    }
}

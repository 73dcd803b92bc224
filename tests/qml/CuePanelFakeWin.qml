import QtQuick
import ZMApp

// A stand-in main window for the cue list documents: the members they read and the clipboard
// and prompt calls they make, logged.
QtObject {
    id: w

    required property var cue
    required property var layerCues

    property var calls: []
    function note(what, args) { calls = calls.concat([[what].concat(args || [])]) }
    function called(what) { return calls.filter(c => c[0] === what) }

    property int currentTab: 0
    property bool showLocked: false
    property bool midiMapMode: false
    property bool closeAskOpen: false
    property string cueSearch: ""
    property real projectFps: 25
    property int compW: 1920
    property int compH: 1080
    readonly property color cLine: Ui.cLine
    readonly property color cTxt: Ui.cTxt
    readonly property color cMut: Ui.cMut
    readonly property color cBlue: Ui.cBlue

    property QtObject config: QtObject {
        property bool cueFollowAir: true
        property real cueRowScale: 1.0
        property bool launcherOpen: false
    }

    property QtObject fmt: FormatLogic {
        win: w
        cue: w.cue
        layerCues: w.layerCues
    }

    function cueSnapCount(s) {
        try {
            const a = JSON.parse(s);
            return Array.isArray(a) ? a.filter(l => !l.adj).length : 0;
        } catch (e) {
            return 0;
        }
    }

    property QtObject clipboard: QtObject {
        property var uniClip: null
        readonly property var pasteWheres: ["start", "before", "after", "end"]
        function pasteWhereLabel(x) {
            return x === "start" ? "At start" : x === "before" ? "Before selected" : x === "after" ? "After selected" : "At end";
        }
        function pasteCanWhere(kind, where, ref) { return uniClip !== null && uniClip.kind === kind }
        function uniPasteAt(kind, where, ref) { w.note("uniPasteAt", [kind, where, ref]); return true }
        function uniCopy(kind, i) { w.note("uniCopy", [kind, i]) }
        function uniCut(kind, i) { w.note("uniCut", [kind, i]) }
        function uniDeleteReq(kind, i) { w.note("uniDeleteReq", [kind, i]) }
    }
}

import QtQuick
import ZMApp

// A stand-in main window for the crew action pages: the crew action logic itself, over a cue
// item whose on-air decks, note feed and marker palette the test sets directly.
QtObject {
    id: win

    property int currentTab: 0
    property int actionRows: 5
    property double nowMs: 0
    property string clockText: "20:00:00"
    property string projectName: "Test Show"
    property int actionScope: 1
    property real actionPreroll: 30
    property bool actionKeepPast: false
    readonly property color cTxt: Ui.cTxt
    readonly property color cMut: Ui.cMut
    readonly property color cDim: Ui.cDim
    readonly property color cLine: Ui.cLine
    readonly property color cBlue: Ui.cBlue
    readonly property color cPanel: Ui.cPanel
    readonly property color cPanel2: Ui.cPanel2

    property QtObject fmt: QtObject {
        function cueLabel(i) { return (i < 9 ? "0" : "") + (i + 1) }
        function tcHMSF(t) { return "T" + t }
    }

    property QtObject cue: QtObject {
        property bool airMuted: false
        property QtObject onair: QtObject {
            property int progLayerCue: -1
            property int live: 0
            property real deck0Ph: 0
            property real deck0Len: 60
            property bool deck0Play: false
            property real deck1Ph: 0
            property real deck1Len: 60
            property bool deck1Play: false
            property int progRev: 0
            function cueNextOn(i) { return i + 1 }
        }
        property QtObject cuelist: QtObject {
            property var feed: []
            function noteFeed(maxN, pastN) { return feed.slice(0, maxN) }
        }
        property QtObject tline: QtObject {
            readonly property var mkColors: ["#3fb950", "#e05252", "#a371f7", "#e3902f", "#e6d24a", "#e8eef7", "#3d8bfd", "#39c5cf"]
        }
    }

    property RowModel cues: RowModel {
        schema: ({ name: "", en: true, onEnd: 3, nextCue: -1, dur: 30 })
    }

    property RowModel displays: RowModel {
        schema: ({ name: "", contentSrc: "comp", w: 1920, h: 1080, actionScale: 100, actionRot: 0, open: false })
    }

    property ActionLogic act: ActionLogic {
        win: win
        cue: win.cue
        layerCues: win.cues
        outDisplays: win.displays
    }

    // Cue 0 on deck 0 at ph of ln.
    function air(ph, ln, playing) {
        cue.onair.progLayerCue = 0
        cue.onair.deck0Ph = ph
        cue.onair.deck0Len = ln
        cue.onair.deck0Play = playing
    }

    // One marker of cue 0, ahead of the playhead by delta seconds.
    function ahead(name, delta, note, col) {
        return { ci: 0, name: name, note: note || "", col: col || 0, t: cue.onair.deck0Ph + delta,
                 delta: delta, cur: true, past: delta < -0.25 }
    }
}

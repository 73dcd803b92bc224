import QtQuick
import ZMApp

// A stand-in main window for control tests: the members of the window and of its logic objects
// that the controls read or call, with call logs to check what the controls asked for.
QtObject {
    id: win

    property bool midiMapMode: false
    property bool closeAskOpen: false
    property real projectFps: 25
    readonly property color cMut: "#7f93ab"
    readonly property color cTxt: "#dbe4ee"
    readonly property color cBlue: "#2f8df5"
    readonly property color cLine: "#1e2a3a"
    readonly property color cGreen: "#27c264"

    property QtObject config: QtObject {
        property real cueRowScale: 1.0
        property real binRowScale: 1.0
        property real mxTileScale: 1.0
        property bool launcherOpen: false
    }

    // The program's own formatting object, reading this window's frame rate.
    property QtObject fmt: FormatLogic {
        win: win
        cue: null
        layerCues: null
    }

    // One selected slice, stored the way the outputs logic stores it.
    property QtObject outputs: QtObject {
        property int outSel: 0
        property int outRev: 0
        property var slices: [{}]
        property var writes: []
        function selSlice(field) {
            if (outSel < 0 || outSel >= slices.length) return 0;
            return slices[outSel][field];
        }
        function setSlice(field, v) {
            writes.push([field, v]);
            if (outSel < 0 || outSel >= slices.length) return;
            slices[outSel][field] = field === "inRot" ? Math.round(v) : Math.max(0, Math.round(v));
            outRev++;
        }
        function setSliceF(field, v) {
            writes.push([field, v]);
            if (outSel < 0 || outSel >= slices.length) return;
            slices[outSel][field] = v;
            outRev++;
        }
    }

    property QtObject matrix: QtObject {
        property int liveCcRev: 0
        property var cc: ({})
        function liveCcOf(src, field) {
            const k = src + "/" + field;
            return cc[k] !== undefined ? cc[k] : (field === "gam" ? 1 : 0);
        }
        function setLiveCc(src, field, v) {
            cc[src + "/" + field] = v;
            liveCcRev++;
            return true;
        }
    }

    property QtObject clipboard: QtObject {
        property var uniClip: null
        readonly property var pasteWheres: ["start", "before", "after", "end"]
        property var pasted: []
        function pasteWhereLabel(w) {
            return w === "start" ? "At start" : w === "before" ? "Before selected" : w === "after" ? "After selected" : "At end";
        }
        function pasteCanWhere(kind, where, ref) {
            return uniClip !== null && uniClip.kind === kind && (where === "start" || where === "end" || ref !== undefined);
        }
        function uniPasteAt(kind, where, ref) {
            if (!pasteCanWhere(kind, where, ref)) return false;
            pasted.push([kind, where, ref]);
            return true;
        }
    }

    property QtObject midi: QtObject {
        property int midiRev: 0
        property string midiLearnAct: ""
        property var midiLearnArg: 0
        property string midiSelAct: ""
        property var midiSelArg: 0
        property var bindings: ({})
        property var taps: []
        function midiArgEq(a, b) {
            return String(a === undefined || a === null ? 0 : a) === String(b === undefined || b === null ? 0 : b);
        }
        function midiBindingFor(act, arg) {
            return bindings[act + "#" + arg] || "";
        }
        function midiSpotTapped(act, arg) {
            taps.push([act, arg]);
            const same = midiLearnAct === act && midiArgEq(midiLearnArg, arg);
            midiSelAct = act;
            midiSelArg = arg;
            midiLearnAct = same ? "" : act;
            midiLearnArg = same ? 0 : arg;
        }
    }
}

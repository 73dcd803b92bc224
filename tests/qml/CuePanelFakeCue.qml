import QtQuick
import ZMApp

// A stand-in cue editor for the cue list documents: a cue-list logic and an on-air logic with
// the members the documents read and call. Calls are logged; the few that change the rows do it
// the simple way, enough for the documents to show the result.
QtObject {
    id: fake

    required property var layerCues
    property var calls: []
    function note(what, args) { calls = calls.concat([[what].concat(args || [])]) }
    function called(what) { return calls.filter(c => c[0] === what) }
    function last(what) { const c = called(what); return c.length ? c[c.length - 1] : null }

    property bool editEnabled: true
    property QtObject tline: null
    property QtObject bake: QtObject {
        function bakeOpenFor(i) { fake.note("bakeOpenFor", [i]) }
    }

    property QtObject cuelist: QtObject {
        id: cl
        property var cueTabs: [{ tid: "", name: "", tc: false }]
        property string viewTab: ""
        property int cueRowRev: 0
        property var cueMultiSel: []
        property int selCue: -1
        property int curCue: -1
        readonly property int cueNoteMax: 30
        property int dragCueFrom: -1
        property int dragCueTo: -1
        property real dragGrabH: 60
        property real dragCueSceneX: 0
        property real dragCueSceneY: 0

        function cueViewTid() {
            for (const t of cueTabs)
                if (String(t.tid) === viewTab)
                    return viewTab;
            return String(cueTabs[0].tid);
        }
        function cueTabOf(i) { return i >= 0 && i < fake.layerCues.count ? String(fake.layerCues.get(i).tab) : "" }
        function cueTabIndexOf(tid) {
            const s = tid === undefined || tid === null ? "" : String(tid);
            return cueTabs.findIndex(t => String(t.tid) === s);
        }
        function cueTabIdAt(ti) { return ti >= 0 && ti < cueTabs.length ? String(cueTabs[ti].tid) : null }
        function cueTabName(ti) { return ti >= 0 && ti < cueTabs.length ? String(cueTabs[ti].name) : "" }
        function cueTabTcOn(ti) { return ti >= 0 && ti < cueTabs.length && cueTabs[ti].tc === true }
        function cueTabAdd(name) {
            fake.note("cueTabAdd", [name]);
            cueTabs = cueTabs.concat([{ tid: "T" + cueTabs.length, name: String(name || "").substring(0, 40), tc: false }]);
            return cueTabs.length - 1;
        }
        function cueTabRename(ti, name) {
            fake.note("cueTabRename", [ti, name]);
            if (ti < 0 || ti >= cueTabs.length)
                return false;
            const c = cueTabs.slice();
            c[ti] = { tid: c[ti].tid, name: String(name).substring(0, 40), tc: c[ti].tc };
            cueTabs = c;
            return true;
        }
        function cueTabMove(from, to) {
            fake.note("cueTabMove", [from, to]);
            if (from < 0 || to < 0 || from >= cueTabs.length || to >= cueTabs.length || from === to)
                return false;
            const c = cueTabs.slice();
            const t = c.splice(from, 1)[0];
            c.splice(to, 0, t);
            cueTabs = c;
            return true;
        }
        function cueTabSetTc(ti, on) {
            fake.note("cueTabSetTc", [ti, on]);
            if (ti < 0 || ti >= cueTabs.length)
                return false;
            const c = cueTabs.slice();
            c[ti] = { tid: c[ti].tid, name: c[ti].name, tc: !!on };
            cueTabs = c;
            return true;
        }

        function cueInSel(i) { return cueMultiSel.indexOf(i) >= 0 }
        function cueSelCount() { return cueMultiSel.length }
        function selectCueClick(i, mods) {
            fake.note("selectCueClick", [i, mods]);
            if (mods & Qt.ControlModifier) {
                const k = cueMultiSel.indexOf(i);
                cueMultiSel = k >= 0 ? cueMultiSel.filter(x => x !== i) : cueMultiSel.concat([i]);
            } else {
                cueMultiSel = [i];
            }
            selCue = i;
        }
        function moveSelectedCuesTo(grabbed, target) {
            fake.note("moveSelectedCuesTo", [grabbed, target]);
            const rows = fake.layerCues;
            if (cueMultiSel.length <= 1 || !cueInSel(grabbed)) {
                if (grabbed !== target)
                    rows.move(grabbed, target, 1);
                return;
            }
            if (cueInSel(target))
                return;
            const all = [];
            for (let i = 0; i < rows.count; ++i)
                all.push(Object.assign({}, rows.get(i)));
            const sel = cueMultiSel.slice().sort((a, b) => a - b);
            const block = sel.map(i => all[i]);
            const rest = all.filter((r, i) => sel.indexOf(i) < 0);
            let at = rest.indexOf(all[target]);
            if (target > grabbed)
                at += 1;
            rows.applyRows(rest.slice(0, at).concat(block, rest.slice(at)));
        }
        function newEmptyCue() { fake.note("newEmptyCue", []) }
        function goManualAsk(i) { fake.note("goManualAsk", [i]) }
        function setCueField(i, f, v) {
            fake.note("setCueField", [i, f, v]);
            if (i >= 0 && i < fake.layerCues.count)
                fake.layerCues.setProperty(i, f, v);
            cueRowRev += 1;
        }
        function setCueDur(i, v) {
            fake.note("setCueDur", [i, v]);
            fake.layerCues.setProperty(i, "dur", Math.max(0.1, v));
            cueRowRev += 1;
        }
        function setCueNote(i, s) {
            fake.note("setCueNote", [i, s]);
            fake.layerCues.setProperty(i, "note", String(s));
            cueRowRev += 1;
            return true;
        }
        function captureCueThumb(i) { fake.note("captureCueThumb", [i]) }
        function clearCueThumb(i) { fake.note("clearCueThumb", [i]) }
        function updateLayerCue(i) { fake.note("updateLayerCue", [i]) }
        function expandSelectedCues(i, on) { fake.note("expandSelectedCues", [i, on]) }
        function duplicateSelectedCues(i) { fake.note("duplicateSelectedCues", [i]) }
        function removeSelectedCues() { fake.note("removeSelectedCues", []) }
        function recallLayerCue(i) { fake.note("recallLayerCue", [i]); return true }
        function batchSetCueProp(f, v) { fake.note("batchSetCueProp", [f, v]) }
        function batchShiftTimecode(d) { fake.note("batchShiftTimecode", [d]) }
        function batchMatchToCue(r) { fake.note("batchMatchToCue", [r]) }
    }

    property QtObject onair: QtObject {
        property int progLayerCue: -1
        property int airGen: 0
        function cueNextOn(from) {
            const rows = fake.layerCues;
            const tab = from >= 0 ? fake.cuelist.cueTabOf(from) : fake.cuelist.cueViewTid();
            for (let i = Math.max(0, from + 1); i < rows.count; ++i) {
                const r = rows.get(i);
                if (String(r.tab) === tab && r.en)
                    return i;
            }
            return -1;
        }
        function cueSetSkip(i) { fake.note("cueSetSkip", [i]) }
        function cueSetColour(i, c) { fake.note("cueSetColour", [i, c]) }
        // A GO as the lists see it: another cue on air, a new air generation.
        function goLive(i) {
            progLayerCue = i;
            airGen += 1;
        }
    }
}

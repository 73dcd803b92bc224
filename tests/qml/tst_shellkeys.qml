import QtQuick
import QtTest
import ZMApp

// The main window's keyboard shortcuts against a stand-in window and cue editor: what each key
// calls, and that keys stay off while a field is typed in and under the show lock.
Item {
    id: root
    width: 400
    height: 200

    Component {
        id: winMaker
        ShellFakeWin {}
    }

    Component {
        id: cueMaker
        QtObject {
            id: c
            required property var win
            property real ph: 1
            property real len: 10
            property QtObject history: QtObject {
                function doUndo() { c.win.note("doUndo") }
                function doRedo() { c.win.note("doRedo") }
            }
            property QtObject cuelist: QtObject {
                function goManualAsk(t) { c.win.note("goManualAsk " + t) }
            }
            property QtObject onair: QtObject {
                property int progLayerCue: 4
                function cueGoTarget() { return 7 }
                function cuePrevOn(i) { return i - 1 }
                function goManual(i) { c.win.note("goManual " + i) }
                function toggleDeckPause() { c.win.note("toggleDeckPause") }
                function viewPh() { return c.ph }
                function viewLen() { return c.len }
                function setViewPh(t) { c.ph = t; c.win.note("setViewPh " + t.toFixed(2)) }
            }
            property QtObject tline: QtObject {
                property int selectedLayer: 2
                property var attrClip: null
                property bool snapOn: true
                property bool knifeOn: false
                property real tlOff: 100
                function copyAttrs(l) { c.win.note("copyAttrs " + l) }
                function addAdjustmentLayer() { c.win.note("addAdjustmentLayer") }
                function mkAdd() { c.win.note("mkAdd") }
                function mkGoto(d) { c.win.note("mkGoto " + d) }
                function nudgeSelKey(d) { c.win.note("nudgeSelKey " + d) }
                function gotoEditPoint(d) { c.win.note("gotoEditPoint " + d) }
                function clipSelClear() { c.win.note("clipSelClear") }
                function tlZoomBy(f) { c.win.note("tlZoomBy " + f) }
                function tlZoomReset() { c.win.note("tlZoomReset") }
                function addEdit(all) { c.win.note("addEdit " + all) }
            }
        }
    }

    Component {
        id: dlgMaker
        QtObject {
            required property var win
            function open() { win.note("attrsDlg.open") }
        }
    }

    Component {
        id: keysMaker
        AppShortcuts {}
    }

    TextInput {
        id: field
        width: 100
        height: 20
        readOnly: false
    }

    Item {
        id: sink
        focus: true
    }

    TestCase {
        name: "AppShortcuts"
        when: windowShown

        property var win
        property var cue

        function init() {
            win = createTemporaryObject(winMaker, root)
            cue = createTemporaryObject(cueMaker, root, { win: win })
            const dlg = createTemporaryObject(dlgMaker, root, { win: win })
            verify(createTemporaryObject(keysMaker, root, { win: win, cue: cue, attrsDlg: dlg }))
            win.typingText = Qt.binding(() => field.activeFocus && !field.readOnly)
            field.text = ""
            field.readOnly = false
            sink.forceActiveFocus()
        }

        function test_keyCalls_data() {
            return [
                { tag: "Space GOes the next cue", tab: 0, key: Qt.Key_Space, mod: 0, call: "goManualAsk 7" },
                { tag: "Backspace GOes the previous cue", tab: 0, key: Qt.Key_Backspace, mod: 0, call: "goManual 3" },
                { tag: "P pauses", tab: 0, key: Qt.Key_P, mod: 0, call: "toggleDeckPause" },
                { tag: "B blacks out on any tab", tab: 5, key: Qt.Key_B, mod: 0, call: "toggleBlackout" },
                { tag: "Ctrl+S saves", tab: 2, key: Qt.Key_S, mod: Qt.ControlModifier, call: "saveAll" },
                { tag: "undo on SHOW is the editor's", tab: 0, key: Qt.Key_Z, mod: Qt.ControlModifier, call: "doUndo" },
                { tag: "undo on MATRIX is the map's", tab: 2, key: Qt.Key_Z, mod: Qt.ControlModifier, call: "doMapUndo" },
                { tag: "redo Ctrl+Y", tab: 1, key: Qt.Key_Y, mod: Qt.ControlModifier, call: "doRedo" },
                { tag: "redo Ctrl+Shift+Z", tab: 3, key: Qt.Key_Z, mod: Qt.ControlModifier | Qt.ShiftModifier, call: "doMapRedo" },
                { tag: "Left nudges a keyframe in the editor", tab: 1, key: Qt.Key_Left, mod: 0, call: "nudgeSelKey -1" },
                { tag: "Shift+Right nudges five frames", tab: 1, key: Qt.Key_Right, mod: Qt.ShiftModifier, call: "nudgeSelKey 5" },
                { tag: "Left nudges slices on OUTPUTS", tab: 3, key: Qt.Key_Left, mod: 0, call: "mapNudge -1 0" },
                { tag: "Shift+Up nudges slices ten", tab: 3, key: Qt.Key_Up, mod: Qt.ShiftModifier, call: "mapNudge 0 -10" },
                { tag: "Down goes to the next edit point", tab: 1, key: Qt.Key_Down, mod: 0, call: "gotoEditPoint 1" },
                { tag: "M adds a marker", tab: 1, key: Qt.Key_M, mod: 0, call: "mkAdd" },
                { tag: "Shift+M next marker", tab: 1, key: Qt.Key_M, mod: Qt.ShiftModifier, call: "mkGoto 1" },
                { tag: "Ctrl+Shift+M previous marker", tab: 1, key: Qt.Key_M, mod: Qt.ControlModifier | Qt.ShiftModifier, call: "mkGoto -1" },
                { tag: "= zooms in", tab: 1, key: Qt.Key_Equal, mod: 0, call: "tlZoomBy 1.25" },
                { tag: "- zooms out", tab: 1, key: Qt.Key_Minus, mod: 0, call: "tlZoomBy 0.8" },
                { tag: "Ctrl+K cuts the selection", tab: 1, key: Qt.Key_K, mod: Qt.ControlModifier, call: "addEdit false" },
                { tag: "Ctrl+Shift+K cuts every layer", tab: 1, key: Qt.Key_K, mod: Qt.ControlModifier | Qt.ShiftModifier, call: "addEdit true" },
                { tag: "Ctrl+Alt+C copies attributes", tab: 1, key: Qt.Key_C, mod: Qt.ControlModifier | Qt.AltModifier, call: "copyAttrs 2" },
                { tag: "Escape clears the clip selection", tab: 1, key: Qt.Key_Escape, mod: 0, call: "clipSelClear" },
                { tag: "F12 toggles the outputs", tab: 0, key: Qt.Key_F12, mod: 0, call: "toggleAllOutputs" },
                { tag: "Ctrl+A selects all", tab: 1, key: Qt.Key_A, mod: Qt.ControlModifier, call: "uniSelectAll" },
            ]
        }

        function test_keyCalls(data) {
            win.currentTab = data.tab
            keyClick(data.key, data.mod)
            compare(win.calls, [data.call])
        }

        function test_keysOffOtherTabs_data() {
            return [
                { tag: "arrows on MATRIX", tab: 2, key: Qt.Key_Left, mod: 0 },
                { tag: "arrows on SHOW", tab: 0, key: Qt.Key_Up, mod: 0 },
                { tag: "undo on SETUP", tab: 5, key: Qt.Key_Z, mod: Qt.ControlModifier },
                { tag: "Space on CUE EDITOR", tab: 1, key: Qt.Key_Space, mod: 0 },
                { tag: "M on SHOW", tab: 0, key: Qt.Key_M, mod: 0 },
            ]
        }

        function test_keysOffOtherTabs(data) {
            win.currentTab = data.tab
            keyClick(data.key, data.mod)
            compare(win.calls, [])
        }

        function test_functionKeysPickTabs() {
            const expected = [[Qt.Key_F2, 1], [Qt.Key_F3, 2], [Qt.Key_F4, 3], [Qt.Key_F5, 4],
                              [Qt.Key_F6, 6], [Qt.Key_F7, 5], [Qt.Key_F1, 0]]
            for (const [key, tab] of expected) {
                keyClick(key)
                compare(win.currentTab, tab, "key " + key)
            }
        }

        function test_playheadStepsStopAtTheEnds() {
            win.currentTab = 1
            cue.ph = 0.02
            keyClick(Qt.Key_Comma)
            compare(cue.ph, 0)
            keyClick(Qt.Key_Period)
            compare(cue.ph, 0.04)
            keyClick(Qt.Key_Period, Qt.ShiftModifier)
            fuzzyCompare(cue.ph, 0.24, 1e-9)
            cue.ph = 9.9
            keyClick(Qt.Key_Period, Qt.ShiftModifier)
            compare(cue.ph, 10)
            keyClick(Qt.Key_End)
            compare(cue.ph, 10)
            keyClick(Qt.Key_Home)
            compare(cue.ph, 0)
        }

        function test_toolAndScrollKeys() {
            win.currentTab = 1
            keyClick(Qt.Key_C)
            verify(cue.tline.knifeOn)
            keyClick(Qt.Key_V)
            verify(!cue.tline.knifeOn)
            keyClick(Qt.Key_S)
            verify(!cue.tline.snapOn)
            keyClick(Qt.Key_PageUp)
            compare(cue.tline.tlOff, 0)
            keyClick(Qt.Key_PageDown)
            keyClick(Qt.Key_PageDown)
            compare(cue.tline.tlOff, 800)
        }

        function test_pasteAttributesNeedsACopy() {
            win.currentTab = 1
            keyClick(Qt.Key_V, Qt.ControlModifier | Qt.AltModifier)
            compare(win.calls, [])
            cue.tline.attrClip = { w: 1 }
            keyClick(Qt.Key_V, Qt.ControlModifier | Qt.AltModifier)
            compare(win.calls, ["attrsDlg.open"])
        }

        function test_clipboardKeysNeedASelection() {
            keyClick(Qt.Key_C, Qt.ControlModifier)
            keyClick(Qt.Key_Delete)
            keyClick(Qt.Key_V, Qt.ControlModifier)
            compare(win.calls, [])
            win.clipboard.kind = "cue"
            win.clipboard.uniClip = { kind: "cue" }
            keyClick(Qt.Key_C, Qt.ControlModifier)
            keyClick(Qt.Key_X, Qt.ControlModifier)
            keyClick(Qt.Key_D, Qt.ControlModifier)
            keyClick(Qt.Key_Delete)
            keyClick(Qt.Key_V, Qt.ControlModifier)
            compare(win.calls, ["uniCopy cue 2", "uniCut cue 2", "uniDuplicate cue 2", "uniDeleteReq cue 2", "uniPasteKey"])
        }

        function test_clipboardKeysFollowTheTabAndSelectionKind() {
            win.clipboard.untracked.kind = "layer"
            keyClick(Qt.Key_D, Qt.ControlModifier)
            compare(win.calls, [])
            win.currentTab = 1
            keyClick(Qt.Key_D, Qt.ControlModifier)
            compare(win.calls, ["uniDuplicate layer 2"])
            win.clipboard.untracked.kind = ""
            win.currentTab = 2
            keyClick(Qt.Key_D, Qt.ControlModifier)
            compare(win.calls.length, 1)
            win.clipboard.selKind = "media"
            keyClick(Qt.Key_D, Qt.ControlModifier)
            compare(win.calls, ["uniDuplicate layer 2", "uniDuplicate media 2"])
        }

        function test_engineThreadKey() {
            keyClick(Qt.Key_E, Qt.ControlModifier | Qt.ShiftModifier)
            verify(!win.engineThread)
            keyClick(Qt.Key_E, Qt.ControlModifier | Qt.ShiftModifier)
            verify(win.engineThread)
            win.showLocked = true
            keyClick(Qt.Key_E, Qt.ControlModifier | Qt.ShiftModifier)
            verify(win.engineThread)
        }

        function test_typingKeepsKeysForTheField() {
            win.currentTab = 0
            win.clipboard.kind = "cue"
            field.forceActiveFocus()
            verify(win.typingText)
            keyClick("b")
            keyClick(" ")
            keyClick("p")
            compare(field.text, "b p")
            keyClick(Qt.Key_S, Qt.ControlModifier)
            keyClick(Qt.Key_A, Qt.ControlModifier)
            keyClick(Qt.Key_Space, Qt.ShiftModifier)
            compare(win.calls, [])
            verify(!win.showLocked)
            // Function keys still switch tabs while typing.
            keyClick(Qt.Key_F3)
            compare(win.currentTab, 2)
            keyClick(Qt.Key_F12)
            compare(win.calls, ["toggleAllOutputs"])
            // A read-only field is not typing.
            field.readOnly = true
            verify(!win.typingText)
            win.currentTab = 0
            keyClick(Qt.Key_B)
            compare(win.calls, ["toggleAllOutputs", "toggleBlackout"])
        }

        function test_lockKeepsOnlyTheShowKeys() {
            win.showLocked = true
            win.clipboard.kind = "cue"
            const off = [[Qt.Key_F2, 0], [Qt.Key_F4, 0], [Qt.Key_F7, 0], [Qt.Key_F12, 0],
                         [Qt.Key_A, Qt.ControlModifier], [Qt.Key_C, Qt.ControlModifier], [Qt.Key_Delete, 0]]
            for (const [key, mod] of off)
                keyClick(key, mod)
            compare(win.currentTab, 0)
            compare(win.calls, [])
            const on = [[Qt.Key_Space, 0, "goManualAsk 7"], [Qt.Key_Backspace, 0, "goManual 3"],
                        [Qt.Key_P, 0, "toggleDeckPause"], [Qt.Key_B, 0, "toggleBlackout"],
                        [Qt.Key_S, Qt.ControlModifier, "saveAll"], [Qt.Key_Z, Qt.ControlModifier, "doUndo"],
                        [Qt.Key_Y, Qt.ControlModifier, "doRedo"]]
            for (const [key, mod, call] of on) {
                keyClick(key, mod)
                compare(win.calls[win.calls.length - 1], call)
            }
            keyClick(Qt.Key_F1)
            compare(win.currentTab, 0)
        }

        function test_shiftSpaceLocksAtOnceAndUnlocksOnlyOnASecondPressInTime() {
            win.arm.windowMs = 150
            keyClick(Qt.Key_Space, Qt.ShiftModifier)
            verify(win.showLocked)
            verify(!win.unlockArmed)
            // One press arms; the arm lapses after its window.
            keyClick(Qt.Key_Space, Qt.ShiftModifier)
            verify(win.showLocked)
            verify(win.unlockArmed)
            tryCompare(win, "unlockArmed", false, 2000)
            verify(win.showLocked)
            // A press after the lapse arms again, and a second one in time unlocks.
            keyClick(Qt.Key_Space, Qt.ShiftModifier)
            verify(win.unlockArmed)
            keyClick(Qt.Key_Space, Qt.ShiftModifier)
            verify(!win.showLocked)
            verify(!win.unlockArmed)
            compare(win.count("toggleShowLock"), 2)
        }
    }
}

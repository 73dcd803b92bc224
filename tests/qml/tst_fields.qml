import QtQuick
import QtTest
import ZMApp

// Fields bound to the main window's logic objects: the slice number field, the timecode field,
// the colour-correction row, the size slider and the editable label.
TestCase {
    id: tc
    name: "Fields"
    width: 500
    height: 300
    visible: true
    when: windowShown

    FakeWin { id: fakeWin }
    SharedState { id: shared }

    Component {
        id: numFieldMaker
        NumField { x: 20; y: 20 }
    }

    Component {
        id: tcMaker
        TcEdit {
            property var commits: []
            x: 20
            y: 60
            onCommitted: (s) => commits.push(s)
        }
    }

    Component {
        id: ccMaker
        CcSlider { x: 10; y: 120 }
    }

    Component {
        id: sizeMaker
        SizeSlider { x: 10; y: 200; key: "cueRowScale"; from: 0.7; to: 2.0 }
    }

    Component {
        id: labelMaker
        EditableLabel {
            property int clicks: 0
            property var commits: []
            x: 20
            y: 250
            width: 130
            height: 24
            value: "Screen 1"
            onClicked: clicks++
            onCommitted: (v) => commits.push(v)
        }
    }

    Item {
        id: elsewhere
        x: 450
        y: 250
        width: 20
        height: 20
    }

    function initTestCase() {
        shared.require(tc)
        Ui.win = fakeWin
    }

    function cleanupTestCase() {
        Ui.win = null
    }

    function init() {
        fakeWin.outputs.outSel = 0
        fakeWin.outputs.slices = [{ ox: 0, oy: 0, ow: 1920, oh: 1080, inRot: 0, testSweepSec: 3.0,
                                    gam: 1, gR: 1, beGamR: 2.2 }]
        fakeWin.outputs.writes = []
        fakeWin.outputs.outRev++
        fakeWin.config.cueRowScale = 1.0
        fakeWin.midiMapMode = false
        Ui.midiMapMode = false
        fakeWin.projectFps = 25
    }

    function cleanup() {
        elsewhere.forceActiveFocus()
    }

    function typeText(s) {
        for (let i = 0; i < s.length; ++i)
            keyClick(s[i])
    }

    function tap(item, x, y) {
        const t = touchEvent(item)
        t.press(0, item, x, y).commit()
        t.release(0, item, x, y).commit()
    }

    function stored(field) {
        return fakeWin.outputs.slices[0][field]
    }

    function test_sliceFieldDrag_data() {
        return [
            { tag: "3 px is no drag", field: "ow", dx: 3, writes: [], after: 1920 },
            { tag: "4 px right on a width", field: "ow", dx: 4, writes: [["ow", 1928]], after: 1928 },
            { tag: "10 px left of 0 stays at 0", field: "ox", dx: -10, writes: [["ox", -20]], after: 0 },
        ]
    }

    function test_sliceFieldDrag(data) {
        const nf = createTemporaryObject(numFieldMaker, tc, { field: data.field, allowNeg: true })
        mousePress(nf, 40, 12)
        mouseMove(nf, 40 + data.dx, 12)
        mouseRelease(nf, 40 + data.dx, 12)
        compare(fakeWin.outputs.writes, data.writes)
        compare(stored(data.field), data.after)
        compare(findChild(nf, "numInput").text, "" + data.after)
        if (data.writes.length > 0)
            verify(findChild(nf, "numInput").readOnly, "a drag does not open the field")
    }

    function test_sliceFieldTyped_data() {
        return [
            { tag: "plus", field: "ow", text: "+100", stored: 2020 },
            { tag: "times", field: "ow", text: "*2", stored: 3840 },
            { tag: "divide", field: "ow", text: "/3", stored: 640 },
            { tag: "rounded by the logic", field: "ow", text: "1920.6", stored: 1921 },
            { tag: "negative result refused", field: "ow", start: 30, text: "-50", stored: 30, refused: true },
            { tag: "minus is relative", field: "ox", start: 100, neg: true, text: "-50", stored: 50 },
            { tag: "bracketed negative", field: "inRot", neg: true, text: "(-50)", stored: -50 },
            { tag: "malformed", field: "ow", text: "12px", stored: 1920, refused: true },
            { tag: "empty writes the shown value", field: "ow", text: "", stored: 1920 },
        ]
    }

    function test_sliceFieldTyped(data) {
        if (data.start !== undefined)
            fakeWin.outputs.slices[0][data.field] = data.start
        const nf = createTemporaryObject(numFieldMaker, tc, { field: data.field, allowNeg: !!data.neg })
        const input = findChild(nf, "numInput")
        verify(input.readOnly)
        mouseClick(nf)
        verify(!input.readOnly && input.activeFocus, "a click opens the field for typing")
        if (data.text === "")
            keyClick(Qt.Key_Backspace)
        else
            typeText(data.text)
        keyClick(Qt.Key_Return)
        compare(fakeWin.outputs.writes.length, data.refused ? 0 : 1)
        compare(stored(data.field), data.stored)
        verify(input.readOnly && !input.activeFocus)
        compare(input.text, "" + data.stored)
    }

    function test_sliceFieldKeepsTypingAgainstChanges() {
        const nf = createTemporaryObject(numFieldMaker, tc, { field: "ow" })
        const input = findChild(nf, "numInput")
        mouseClick(nf)
        typeText("12")
        fakeWin.outputs.slices[0].ow = 800
        fakeWin.outputs.outRev++
        compare(input.text, "12", "a change elsewhere does not replace typed text")
        mouseClick(nf, 10, 12)
        verify(!input.readOnly, "a press while typing places the caret, it does not drag")
        elsewhere.forceActiveFocus()
        compare(stored("ow"), 12, "leaving the field applies it")
        verify(input.readOnly)
    }

    function test_sliceFieldFollowsSelection() {
        fakeWin.outputs.slices = [{ ow: 1920 }, { ow: 1280 }]
        fakeWin.outputs.outRev++
        const nf = createTemporaryObject(numFieldMaker, tc, { field: "ow" })
        compare(findChild(nf, "numInput").text, "1920")
        fakeWin.outputs.outSel = 1
        compare(findChild(nf, "numInput").text, "1280")
        fakeWin.outputs.outSel = 5
        compare(findChild(nf, "numInput").text, "0", "no slice selected shows 0")
    }

    function test_timecodeSizes_data() {
        return [
            { tag: "12 with frames", pix: 12, frames: true, w: 112, h: 24 },
            { tag: "12 without", pix: 12, frames: false, w: 98, h: 24 },
            { tag: "15 with frames", pix: 15, frames: true, w: 140, h: 27 },
            { tag: "15 without rounds up", pix: 15, frames: false, w: 123, h: 27 },
            { tag: "10 with frames", pix: 10, frames: true, w: 93, h: 24 },
            { tag: "10 without", pix: 10, frames: false, w: 82, h: 24 },
        ]
    }

    function test_timecodeSizes(data) {
        const f = createTemporaryObject(tcMaker, tc, { pix: data.pix, withFrames: data.frames })
        compare(f.implicitWidth, data.w)
        compare(f.implicitHeight, data.h)
    }

    function test_timecodeTyped_data() {
        return [
            { tag: "minus five frames", text: "-5", s: 9.8 },
            { tag: "refused falls back to the current time", text: "-11:00", s: 10 },
            { tag: "times two", text: "*2", s: 20 },
            { tag: "divide", text: "/3", s: 3.32 },
            { tag: "comma factor", text: "*1,5", s: 15 },
            { tag: "divide by zero", text: "/0", s: 10 },
            { tag: "absolute", text: "1:02:03:04", s: 3723.16 },
            { tag: "no digits", text: "abc", s: 0 },
            { tag: "empty", text: "", s: 10 },
            { tag: "the same time", text: "00:00:10:00", s: 10 },
        ]
    }

    function test_timecodeTyped(data) {
        const f = createTemporaryObject(tcMaker, tc, { seconds: 10 })
        const input = findChild(f, "tcInput")
        compare(input.text, "00:00:10:00")
        mouseClick(input)
        verify(input.activeFocus)
        if (data.text === "")
            keyClick(Qt.Key_Backspace)
        else
            typeText(data.text)
        keyClick(Qt.Key_Return)
        compare(f.commits.length, 1, "one edit commits once")
        fuzzyCompare(f.commits[0], data.s, 1e-9)
        verify(!input.activeFocus)
        compare(input.text, fakeWin.fmt.tcHMSF(f.commits[0]))
    }

    function test_timecodeEnterWithoutTyping() {
        const f = createTemporaryObject(tcMaker, tc, { seconds: 12.5 })
        const input = findChild(f, "tcInput")
        mouseClick(input)
        keyClick(Qt.Key_Return)
        compare(f.commits, [])
        verify(!input.activeFocus)
        compare(input.text, "00:00:12:13")
    }

    function test_timecodeRunningTimeDoesNotOverwriteTyping() {
        const f = createTemporaryObject(tcMaker, tc, { seconds: 1 })
        const input = findChild(f, "tcInput")
        mouseClick(input)
        typeText("5")
        f.seconds = 2
        compare(input.text, "5")
        keyClick(Qt.Key_Return)
        compare(f.commits, [0.2])
        compare(input.text, "00:00:00:05", "shows the committed time even if the owner keeps another")
        f.seconds = 3
        compare(input.text, "00:00:03:00")
    }

    function test_timecodeSteps_data() {
        return [
            { tag: "down stops at 0", seconds: 0.02, frames: true, up: 0.06, down: 0 },
            { tag: "one frame", seconds: 10, frames: true, up: 10.04, down: 9.96 },
            { tag: "seconds without frames", seconds: 10, frames: false, up: 11, down: 9 },
        ]
    }

    function test_timecodeSteps(data) {
        const f = createTemporaryObject(tcMaker, tc, { seconds: data.seconds, withFrames: data.frames })
        mouseClick(findChild(f, "tcUp"))
        mouseClick(findChild(f, "tcDown"))
        compare(f.commits.length, 2)
        fuzzyCompare(f.commits[0], data.up, 1e-9)
        fuzzyCompare(f.commits[1], data.down, 1e-9)
        verify(!findChild(f, "tcInput").activeFocus, "step buttons take no focus")
    }

    function test_ccRowWritesTheSelectedSlice() {
        const row = createTemporaryObject(ccMaker, tc, { field: "gam", label: "Gamma", lo: 0.2, hi: 3.0, def: 1.0 })
        const spin = findChild(row, "ccSpin")
        mouseClick(findChild(spin, "spinFrame"))
        typeText("5")
        keyClick(Qt.Key_Return)
        compare(stored("gam"), 3.0, "typed beyond the row's range stores its high end")
        compare(findChild(spin, "spinInput").text, "3.00")
        const slider = findChild(row, "ccSlider")
        tap(slider, 75, 14)
        tap(slider, 75, 14)
        compare(stored("gam"), 1.0, "a double tap stores the default")
    }

    function test_ccRowFollowsSelection() {
        fakeWin.outputs.slices = [{ beGamR: 2.2 }, { beGamR: 3.0 }]
        fakeWin.outputs.outRev++
        const row = createTemporaryObject(ccMaker, tc, { field: "beGamR", lo: 1.0, hi: 3.2, def: 2.2 })
        compare(row.curVal, 2.2)
        fakeWin.outputs.outSel = 1
        compare(row.curVal, 3.0)
        compare(findChild(findChild(row, "ccSpin"), "spinInput").text, "3.00")
        compare(fakeWin.outputs.writes, [], "selecting writes nothing")
    }

    function test_ccRowMidiSpot() {
        const row = createTemporaryObject(ccMaker, tc, { field: "gam", lo: 0.2, hi: 3.0, def: 1.0 })
        const spot = findChild(row, "midiSpot")
        compare(spot.argValue, "0|gam|0.2|3")
        verify(!spot.visible)
        fakeWin.midiMapMode = true
        verify(spot.visible)
        Ui.midiMapMode = true
        fakeWin.midi.taps = []
        mouseClick(findChild(row, "ccSlider"), 75, 14)
        compare(fakeWin.midi.taps, [["slice.cc", "0|gam|0.2|3"]])
        compare(fakeWin.outputs.writes, [], "in map mode a tap only selects")
        const input = createTemporaryObject(ccMaker, tc, { y: 160, field: "gam", lo: 0.2, hi: 3.0, def: 1.0, inputId: "cam1" })
        verify(!findChild(input, "midiSpot").visible, "an input row shows no spot")
        mouseClick(findChild(input, "ccSlider"), 75, 14)
        compare(fakeWin.midi.taps.length, 1)
        mouseClick(findChild(findChild(input, "ccSpin"), "spinUp"))
        compare(fakeWin.matrix.liveCcOf("cam1", "gam"), 1.01, "its number field still works")
    }

    function test_ccRowOnLiveInput() {
        const row = createTemporaryObject(ccMaker, tc, { field: "sat", lo: 0, hi: 2, def: 1, inputId: "cam1" })
        mouseWheel(findChild(row, "ccSlider"), 75, 14, 0, 120)
        compare(fakeWin.matrix.liveCcOf("cam1", "sat"), 0.02)
        compare(row.curVal, 0.02)
        compare(fakeWin.outputs.writes, [])
    }

    function test_sizeSliderWritesTheStore() {
        const s = createTemporaryObject(sizeMaker, tc)
        const slider = findChild(s, "sizeSlider_cueRowScale")
        verify(slider)
        slider.forceActiveFocus()
        keyClick(Qt.Key_Right)
        compare(fakeWin.config.cueRowScale, 1.05)
        fakeWin.config.cueRowScale = 1.2345
        compare(findChild(s, "sizePercent").text, "123%")
        mouseDrag(slider, 45, 10, 20, 0)
        const v = fakeWin.config.cueRowScale
        compare(Math.round(v * 100) / 100, v, "stored with two decimals")
        verify(v > 1.0)
        const percent = findChild(s, "sizePercent")
        tap(percent, 10, 5)
        verify(fakeWin.config.cueRowScale !== 1, "a single tap does nothing")
        tap(percent, 10, 5)
        compare(fakeWin.config.cueRowScale, 1)
        compare(percent.text, "100%")
    }

    function test_sizeSliderWithoutStore() {
        Ui.win = null
        const s = createTemporaryObject(sizeMaker, tc)
        compare(findChild(s, "sizePercent").text, "100%")
        const slider = findChild(s, "sizeSlider_cueRowScale")
        slider.forceActiveFocus()
        keyClick(Qt.Key_Right)
        Ui.win = fakeWin
        compare(fakeWin.config.cueRowScale, 1.0)
    }

    function test_labelRename() {
        const l = createTemporaryObject(labelMaker, tc)
        mouseClick(l)
        compare(l.clicks, 1)
        verify(!l.editing)
        mouseDoubleClickSequence(l)
        compare(l.clicks, 2, "the first click of a double click is a click")
        verify(l.editing)
        const input = findChild(l, "labelInput")
        verify(input.activeFocus)
        typeText("Left")
        keyClick(Qt.Key_Escape)
        verify(l.editing, "Escape neither cancels nor commits")
        keyClick(Qt.Key_Return)
        compare(l.commits, ["Left"])
        verify(!l.editing)
        compare(l.clicks, 2)
    }

    function test_labelCommitsOnFocusLossAndEmpty() {
        const l = createTemporaryObject(labelMaker, tc)
        mouseDoubleClickSequence(l)
        keyClick(Qt.Key_Backspace)
        elsewhere.forceActiveFocus()
        compare(l.commits, [""])
        verify(!l.editing)
        mouseDoubleClickSequence(l)
        compare(findChild(l, "labelInput").text, "Screen 1", "the editor opens with the stored name")
    }
}

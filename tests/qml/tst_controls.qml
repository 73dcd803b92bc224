import QtQuick
import QtTest
import QtQuick.Controls.Basic
import ZMApp

// The value controls of the kit driven by real keys, clicks, drags and wheel turns: they report
// what the operator asks for under the right gesture code and never store it themselves.
TestCase {
    id: tc
    name: "Controls"
    width: 400
    height: 300
    visible: true
    when: windowShown

    FakeWin { id: fakeWin }
    SharedState { id: shared }

    Component {
        id: spinMaker
        NumSpin {
            property var emits: []
            x: 20
            y: 20
            onEdited: (v) => emits.push([v, Ui.gesture])
        }
    }

    Component {
        id: sliderMaker
        PSlider {
            property var emits: []
            property int rights: 0
            x: 0
            y: 100
            width: 200
            onMoved: (v) => emits.push([v, Ui.gesture])
            onRightClicked: rights++
        }
    }

    Component {
        id: ownedSpinMaker
        // An owner that stores what the field hands over.
        NumSpin {
            x: 20
            y: 20
            onEdited: (v) => value = v
        }
    }

    Item {
        id: elsewhere
        x: 300
        y: 250
        width: 20
        height: 20
        activeFocusOnTab: true
    }

    function initTestCase() {
        shared.require(tc)
        Ui.win = fakeWin
    }

    function cleanupTestCase() {
        Ui.win = null
    }

    function cleanup() {
        Ui.midiMapMode = false
        elsewhere.forceActiveFocus()
    }

    // Quick Test spaces its mouse clicks beyond the double-click interval, so a run of taps is
    // made with touches, which carry the real time.
    function tap(item, x, y) {
        const t = touchEvent(item)
        t.press(0, item, x, y).commit()
        t.release(0, item, x, y).commit()
    }

    function doubleTap(item, x, y) {
        tap(item, x, y)
        tap(item, x, y)
    }

    function typeText(s) {
        for (let i = 0; i < s.length; ++i)
            keyClick(s[i])
    }

    function typeInto(spin, text) {
        mouseClick(findChild(spin, "spinFrame"))
        const input = findChild(spin, "spinInput")
        verify(input.activeFocus)
        if (text === "")
            keyClick(Qt.Key_Backspace)
        else
            typeText(text)
        keyClick(Qt.Key_Return)
    }

    function test_spinTypedEntry_data() {
        return [
            { tag: "relative plus", value: 10, text: "+5", emits: [[15, 2]] },
            { tag: "relative times", value: 10, text: "*2", emits: [[20, 2]] },
            { tag: "plain number", value: 10, text: "7", emits: [[7, 1]] },
            { tag: "bracketed negative", value: 10, text: "(-5)", emits: [[-5, 1]] },
            { tag: "leading minus subtracts", value: 10, text: "-5", emits: [[5, 2]] },
            { tag: "comma is a point", value: 10, text: "2,5", emits: [[2.5, 1]] },
            { tag: "empty keeps the value", value: 10, text: "", emits: [[10, 1]] },
            { tag: "letters", value: 10, text: "abc", emits: [] },
            { tag: "dangling operator", value: 10, text: "2+", emits: [] },
            { tag: "unclosed", value: 10, text: "(3", emits: [] },
            { tag: "division by zero", value: 10, text: "5/0", emits: [] },
            { tag: "literal negative", value: 10, text: "-5", neg: true, emits: [[-5, 1]] },
            { tag: "literal negative with spaces", value: 10, text: "- 5", neg: true, emits: [[-5, 1]] },
            { tag: "negative expression stays relative", value: 10, text: "-5+1", neg: true, emits: [[6, 2]] },
            { tag: "literal form takes no comma", value: 10, text: "-2,5", neg: true, emits: [[7.5, 2]] },
        ]
    }

    function test_spinTypedEntry(data) {
        const spin = createTemporaryObject(spinMaker, tc, { value: data.value, minusIsNegative: !!data.neg })
        typeInto(spin, data.text)
        compare(spin.emits, data.emits)
        compare(Ui.gesture, 0)
        const input = findChild(spin, "spinInput")
        verify(!input.activeFocus, "Enter drops the focus")
        compare(input.text, "10", "the stored value shows again")
        verify(!spin._capped)
    }

    function test_spinFocusWithoutTypingEmitsNothing() {
        const spin = createTemporaryObject(spinMaker, tc, { value: 3.14159, decimals: 2 })
        mouseClick(findChild(spin, "spinFrame"))
        verify(findChild(spin, "spinInput").activeFocus)
        mouseClick(elsewhere)
        elsewhere.forceActiveFocus()
        keyClick(Qt.Key_Return)
        compare(spin.emits, [])
        compare(findChild(spin, "spinInput").text, "3.14")
    }

    function test_spinLeavingAppliesTypedText() {
        const spin = createTemporaryObject(ownedSpinMaker, tc, { value: 4 })
        mouseClick(findChild(spin, "spinFrame"))
        typeText("*3")
        elsewhere.forceActiveFocus()
        compare(spin.value, 12)
        compare(findChild(spin, "spinInput").text, "12")
    }

    function test_spinHardLimits_data() {
        return [
            { tag: "above", value: 10, hardMin: -1000, hardMax: 100, why: "", text: "250",
              emits: [[100, 1]], notice: "The most this can be is 100" },
            { tag: "relative above", value: 90, hardMin: -1000, hardMax: 100, why: "", text: "+500",
              emits: [[100, 2]], notice: "The most this can be is 100" },
            { tag: "below with reason", value: 1, hardMin: 0, hardMax: 100, why: "Speed has no reverse", text: "-3",
              emits: [[0, 2]], notice: "The least this can be is 0 - Speed has no reverse" },
            { tag: "wide hard limits take it", value: 1, hardMin: -1000000, hardMax: 1000000, why: "", text: "5000",
              emits: [[5000, 1]], notice: "" },
        ]
    }

    function test_spinHardLimits(data) {
        const spin = createTemporaryObject(spinMaker, tc, { value: data.value, min: -10, max: 10,
                                                            hardMin: data.hardMin, hardMax: data.hardMax,
                                                            capWhy: data.why })
        typeInto(spin, data.text)
        compare(spin.emits, data.emits)
        compare(spin._capped, data.notice !== "")
        const frame = findChild(spin, "spinFrame")
        if (data.notice !== "") {
            compare(frame.ToolTip.text, data.notice)
            tryVerify(() => frame.ToolTip.visible, 1000, "the notice shows at once")
            verify(Qt.colorEqual(frame.border.color, Ui.err))
        }
    }

    function test_spinSilentClamps() {
        const spin = createTemporaryObject(spinMaker, tc, { value: 100, max: 100 })
        mouseClick(findChild(spin, "spinFrame"))
        keyClick(Qt.Key_Up)
        mouseWheel(findChild(spin, "spinFrame"), 5, 5, 0, 120)
        mouseClick(findChild(spin, "spinUp"))
        compare(spin.emits, [[100, 2], [100, 2], [100, 2]])
        verify(!spin._capped, "keys, wheel and step buttons raise no notice")
    }

    function test_spinSteps() {
        const spin = createTemporaryObject(spinMaker, tc, { value: 5, step: 0.5 })
        const frame = findChild(spin, "spinFrame")
        mouseWheel(frame, 5, 5, 0, 120)
        mouseWheel(frame, 5, 5, 0, -120)
        mouseWheel(frame, 5, 5, 120, 0)
        mouseClick(findChild(spin, "spinUp"))
        mouseClick(findChild(spin, "spinDown"))
        mouseClick(frame)
        keyClick(Qt.Key_Up)
        keyClick(Qt.Key_Down)
        compare(spin.emits, [[5.5, 2], [4.5, 2], [4.5, 2], [5.5, 2], [4.5, 2], [5.5, 2], [4.5, 2]])
    }

    function test_spinInvertedLimitsGiveHardMin() {
        const spin = createTemporaryObject(spinMaker, tc, { value: 5, hardMin: 8, hardMax: 2 })
        mouseClick(findChild(spin, "spinUp"))
        compare(spin.emits, [[8, 2]])
    }

    function test_spinDrag() {
        const spin = createTemporaryObject(spinMaker, tc, { value: 1.0, step: 0.1 })
        const frame = findChild(spin, "spinFrame")
        mousePress(frame, 10, 9)
        mouseMove(frame, 13, 9)
        compare(spin.emits, [], "3 px is no drag yet")
        mouseMove(frame, 14, 9)
        mouseMove(frame, 20, 12)
        mouseMove(frame, 10, 9)
        mouseRelease(frame, 10, 9)
        compare(spin.emits.length, 3)
        fuzzyCompare(spin.emits[0][0], 1.4, 1e-9)
        fuzzyCompare(spin.emits[1][0], 2.0, 1e-9)
        compare(spin.emits[2][0], 1.0)
        spin.emits.forEach(e => compare(e[1], 2))
        verify(!findChild(spin, "spinInput").activeFocus, "a drag does not open the field for typing")
    }

    function test_sliderTapPositions_data() {
        return [
            { tag: "left end", x: 15, v: 0 },
            { tag: "inside the left half cap", x: 5, v: 0 },
            { tag: "middle", x: 100, v: 50 },
            { tag: "right end", x: 185, v: 100 },
            { tag: "beyond the right half cap", x: 198, v: 100 },
        ]
    }

    function test_sliderTapPositions(data) {
        const sl = createTemporaryObject(sliderMaker, tc, { from: 0, to: 100, value: 20 })
        mouseClick(sl, data.x, 14)
        compare(sl.emits, [[data.v, 2]])
    }

    function test_sliderDoubleTapResets() {
        const sl = createTemporaryObject(sliderMaker, tc, { from: 0, to: 100, value: 20, defVal: 75 })
        doubleTap(sl, 100, 14)
        compare(sl.emits, [[50, 2], [75, 1]])
        tap(sl, 100, 14)
        compare(sl.emits, [[50, 2], [75, 1]], "a third tap of a run does nothing")
    }

    function test_sliderDragFollowsPointer() {
        const sl = createTemporaryObject(sliderMaker, tc, { from: 0, to: 100, value: 0 })
        mousePress(sl, 15, 14)
        mouseMove(sl, 15, 24)
        compare(sl.emits, [], "vertical movement does not drag")
        mouseMove(sl, 60, 14)
        mouseMove(sl, 185, 14)
        mouseRelease(sl, 185, 14)
        verify(sl.emits.length >= 2)
        compare(sl.emits[sl.emits.length - 1], [100, 2])
        verify(sl.emits.every(e => e[1] === 2))
    }

    function test_sliderWheelSteps_data() {
        return [
            { tag: "0..100", from: 0, to: 100, value: 50, up: 51, down: 49 },
            { tag: "0..20", from: 0, to: 20, value: 10, up: 11, down: 9 },
            { tag: "0..19.9", from: 0, to: 19.9, value: 10, up: 10.199, down: 9.801 },
            { tag: "0..1", from: 0, to: 1, value: 0.5, up: 0.51, down: 0.49 },
            { tag: "at the top", from: -400, to: 400, value: 400, up: 400, down: 399 },
            { tag: "outside steps freely", from: -400, to: 400, value: 450, up: 451, down: 449 },
            { tag: "zero span", from: 3, to: 3, value: 3, up: 3, down: 3 },
        ]
    }

    function test_sliderWheelSteps(data) {
        const sl = createTemporaryObject(sliderMaker, tc, { from: data.from, to: data.to, value: data.value })
        mouseWheel(sl, 100, 14, 0, 120)
        mouseWheel(sl, 100, 14, 0, -120)
        compare(sl.emits.length, 2)
        fuzzyCompare(sl.emits[0][0], data.up, 1e-9)
        fuzzyCompare(sl.emits[1][0], data.down, 1e-9)
        compare(sl.emits[0][1], 2)
    }

    function test_sliderRightTap() {
        const sl = createTemporaryObject(sliderMaker, tc, { value: 30 })
        mouseClick(sl, 100, 14, Qt.RightButton)
        compare(sl.rights, 1)
        compare(sl.emits, [])
    }

    function test_sliderIgnoresPointerInMidiMapMode() {
        const sl = createTemporaryObject(sliderMaker, tc, { from: 0, to: 100, value: 30 })
        Ui.midiMapMode = true
        mouseClick(sl, 100, 14)
        mouseClick(sl, 100, 14, Qt.RightButton)
        mouseWheel(sl, 100, 14, 0, 120)
        mouseDrag(sl, 20, 14, 80, 0)
        compare(sl.emits, [])
        compare(sl.rights, 0)
        sl.value = 100
        compare(findChild(sl, "cap").x, 170, "the cap still follows the value")
    }
}

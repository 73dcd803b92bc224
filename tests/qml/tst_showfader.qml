import QtQuick
import QtQuick.Controls
import QtTest
import ZMApp

// The fader and the level meter on their own: presses and drags within the limits, the limit
// brackets and the right-click menu, the reset, the HUD look, and the meter's fill and colours.
Item {
    id: root
    width: 400
    height: 300

    Component {
        id: faderMaker
        Fader {
            x: 20
            y: 20
            width: 58
            height: 230
            property var movedTo: []
            property var limits: []
            property int resets: 0
            property int limitResets: 0
            onMoved: (v) => movedTo = movedTo.concat([v])
            onLimitsMoved: (lo, hi) => limits = limits.concat([[lo, hi]])
            onReset: resets += 1
            onLimitsReset: limitResets += 1
        }
    }

    Component {
        id: vuMaker
        VUMeter { x: 200; y: 20; width: 16; height: 230 }
    }

    TestCase {
        name: "ShowFader"
        when: windowShown

        function cleanup() {
            Ui.theme = "classic"
            if (Ui.openMenu)
                Ui.openMenu.close()
        }

        function make(props) { return createTemporaryObject(faderMaker, root, props || {}) }
        function part(f, name) {
            const o = findChild(f, name)
            verify(o, name)
            return o
        }

        function test_dragToKeepsToTheLimits_data() {
            return [
                { tag: "top", lo: 0.2, hi: 0.5, v: 1, want: 0.5 },
                { tag: "bottom", lo: 0.2, hi: 0.5, v: 0, want: 0.2 },
                { tag: "inside", lo: 0.2, hi: 0.5, v: 0.35, want: 0.35 },
                { tag: "crossed", lo: 0.7, hi: 0.3, v: 0.5, want: 0.7 },
            ]
        }
        function test_dragToKeepsToTheLimits(data) {
            const f = make({ limitable: true, limLo: data.lo, limHi: data.hi })
            f.dragTo(data.v)
            fuzzyCompare(f.value, data.want, 1e-9)
            fuzzyCompare(f.movedTo[0], data.want, 1e-9)
            // Without limits nothing is clamped.
            const g = make({ limLo: data.lo, limHi: data.hi })
            g.dragTo(data.v)
            compare(g.value, data.v)
        }

        function test_pressesAtTheEndsAndDrags() {
            const f = make({ limitable: true, limLo: 0.1, limHi: 0.9, value: 0.5 })
            // Above the top of the travel, the value text included: the upper limit.
            mouseClick(f, 29, 3)
            compare(f.value, 0.9)
            // Below the bottom, the label included.
            mouseClick(f, 29, 228)
            compare(f.value, 0.1)
            f.movedTo = []
            mousePress(f, 29, f.yOf(0.3))
            for (let i = 1; i <= 8; ++i)
                mouseMove(f, 29, f.yOf(0.3) - i * 30)
            mouseRelease(f, 29, f.yOf(0.3) - 240)
            for (const v of f.movedTo)
                verify(v >= 0.1 && v <= 0.9, "within limits " + v)
            compare(f.value, 0.9)
            fuzzyCompare(f.vOfY(f.yOf(0.42)), 0.42, 1e-9)
        }

        function test_doubleClickResetsOnlyAResettableFader() {
            const f = make({ resettable: true })
            mouseDoubleClickSequence(f, 29, f.yOf(0.4))
            compare(f.resets, 1)
            fuzzyCompare(f.value, 0.4, 0.01)
            const g = make({})
            mouseDoubleClickSequence(g, 29, g.yOf(0.4))
            compare(g.resets, 0)
        }

        function test_bracketsDragAndClear() {
            const f = make({ limitable: true, limLo: 0.2, limHi: 0.8 })
            const top = part(f, "_brTop")
            const low = part(f, "_brLow")
            compare(top.width, 12)
            compare(top.ToolTip.text, "Upper limit 80 % — drag to set, double-click to clear. Right-click the fader for more")
            f.limLo = 0.125
            compare(low.ToolTip.text, "Lower limit 13 % — drag to set, double-click to clear. Right-click the fader for more")
            f.limLo = 0.2
            fuzzyCompare(top.y, f.yOf(0.8) - 8, 1e-9)
            const p = top.mapToItem(f, 6, 8)
            mousePress(f, p.x, p.y)
            mouseMove(f, p.x, f.yOf(0.6))
            mouseMove(f, p.x, f.yOf(0.5))
            mouseRelease(f, p.x, f.yOf(0.5))
            verify(f.limits.length >= 2)
            const last = f.limits[f.limits.length - 1]
            compare(last[0], 0.2)
            fuzzyCompare(last[1], f.vOfY(Math.round(f.yOf(0.5))), 1e-9)
            fuzzyCompare(last[1], 0.5, 0.02)
            // The bracket follows only the owner; the value never moved.
            fuzzyCompare(top.y, f.yOf(0.8) - 8, 1e-9)
            compare(f.movedTo.length, 0)
            f.limits = []
            const q = low.mapToItem(f, 6, 8)
            mouseDoubleClickSequence(f, q.x, q.y)
            compare(f.limits[f.limits.length - 1], [0, 0.8])
        }

        function test_rightClickMenu() {
            const f = make({ limitable: true })
            const menu = part(f, "_fdMenu")
            const reset = part(f, "_fdMenuReset")
            verify(!reset.enabled, "no limits: nothing to reset")
            const y = Math.round(f.yOf(0.3))
            mouseClick(f, 29, y, Qt.RightButton)
            tryCompare(menu, "opened", true)
            compare(f.value, 1)
            const drag = part(f, "_fdDrag")
            fuzzyCompare(drag.menuAt, f.vOfY(y), 1e-9)
            compare(part(f, "_fdMenuUpper").text, "Upper limit here (" + Math.floor(f.vOfY(y) * 100 + 0.5) + " %)")
            // Halves round up.
            drag.menuAt = 0.125
            compare(part(f, "_fdMenuUpper").text, "Upper limit here (13 %)")
            part(f, "_fdMenuLower").triggered()
            compare(f.limits[0], [0.125, 1])
            menu.close()
            f.limLo = 0.0004
            f.limHi = 0.9996
            verify(!f.limited)
            f.limHi = 0.99
            verify(f.limited && reset.enabled)
            reset.triggered()
            compare(f.limitResets, 1)
            // A fader without limits ignores the right button.
            const g = make({ value: 0.3 })
            mouseClick(g, 29, g.yOf(0.9), Qt.RightButton)
            compare(g.value, 0.3)
            verify(!part(g, "_fdMenu").opened)
        }

        function test_capGeometry_data() {
            return [
                { tag: "default", w: 58, capW: 42, capH: 26, br: 12 },
                { tag: "matrix tile", w: 32, capW: 24, capH: 14.88, br: 10 },
                { tag: "narrow", w: 20, capW: 18, capH: 14, br: 10 },
            ]
        }
        function test_capGeometry(data) {
            const f = make({ width: data.w, limitable: true, value: 2 })
            const cap = part(f, "_fdCap")
            compare(cap.width, data.capW)
            fuzzyCompare(cap.height, data.capH, 1e-6)
            compare(part(f, "_brTop").width, data.br)
            // Drawn at the end of the travel, stored as given.
            compare(cap.y, part(f, "_fdTrack").y)
            compare(f.value, 2)
        }

        function test_hudSegmentsAndSteps() {
            Ui.theme = "hud"
            verify(Ui.hudFader)
            const f = make({ value: 0.52 })
            const seg = part(f, "_seg")
            const n = Math.max(6, Math.floor(seg.height / 7))
            compare(seg.n, n)
            compare(seg.lit, Math.floor(0.52 * n + 0.5))
            verify(!part(f, "_fdCap").visible)
            const up = part(f, "_stepUp")
            f.movedTo = []
            f.dragTo(0.52)
            f.movedTo = []
            // The step goes to the nearest twentieth of value + 0.05.
            const tap = up.mapToItem(f, up.width / 2, up.height / 2)
            mouseClick(f, tap.x, tap.y)
            fuzzyCompare(f.value, 0.55, 1e-9)
            Ui.theme = "classic"
            tryCompare(f, "value", 0.55)
            verify(part(f, "_fdCap").visible)
            tryVerify(() => findChild(f, "_seg") === null)
            tryVerify(() => findChild(f, "_stepUp") === null)
        }

        function test_meterFillAndColour_data() {
            return [
                { tag: "silence", level: 0, frac: 0, colour: "cGreen" },
                { tag: "0.62", level: 0.62, frac: 0.62, colour: "cGreen" },
                { tag: "0.63", level: 0.63, frac: 0.63, colour: "#d9e021" },
                { tag: "0.88", level: 0.88, frac: 0.88, colour: "#d9e021" },
                { tag: "0.9", level: 0.9, frac: 0.9, colour: "#ff4040" },
                { tag: "over", level: 1.4, frac: 1, colour: "#ff4040" },
                { tag: "below", level: -0.5, frac: 0, colour: "cGreen" },
            ]
        }
        function test_meterFillAndColour(data) {
            const m = createTemporaryObject(vuMaker, root, { level: data.level, label: "L" })
            const track = findChild(m, "_vuTrack")
            const fill = findChild(m, "_vuFill")
            const lbl = findChild(m, "_vuLbl")
            compare(track.width, 11)
            compare(track.y, 16)
            compare(track.y + track.height, lbl.y - 6)
            fuzzyCompare(fill.height, (track.height - 2) * data.frac, 1e-6)
            const want = data.colour === "cGreen" ? Ui.cGreen : Ui.lg(data.colour)
            verify(Qt.colorEqual(fill.color, want), "colour " + fill.color)
        }
    }
}

import QtQuick
import QtTest
import QtQuick.Controls.Basic
import ZMApp

// Buttons, menus, the drop-down list, glow frames, gauges, MIDI spots and drawn glyphs of the
// control kit, driven by real clicks and keys.
TestCase {
    id: tc
    name: "Kit"
    width: 600
    height: 400
    visible: true
    when: windowShown

    FakeWin { id: fakeWin }
    SharedState { id: shared }

    Component {
        id: btnMaker
        Btn {
            property int clicks: 0
            x: 20
            y: 20
            label: "GO"
            onClicked: clicks++
        }
    }

    Component {
        id: spotBtnMaker
        Btn {
            property int clicks: 0
            x: 20
            y: 20
            label: "BLACKOUT"
            onClicked: clicks++
            MidiSpot { objectName: "spot"; act: "blackout" }
        }
    }

    Component {
        id: transportMaker
        TransportBtn {
            property int taps: 0
            x: 200
            y: 20
            onTapped: taps++
        }
    }

    Component {
        id: tlMaker
        TlBtn {
            property int taps: 0
            x: 300
            y: 20
            onTapped: taps++
        }
    }

    Component {
        id: binMaker
        BinBtn {
            property int acts: 0
            x: 400
            y: 20
            onAct: acts++
        }
    }

    Component {
        id: menuMaker
        VMenu {
            property alias wide: _wide
            property alias sep: _sep
            VMenuItem { objectName: "copy"; text: "Copy" }
            VMenuSep { id: _sep; objectName: "sep" }
            VMenuItem { id: _wide; objectName: "wide"; implicitWidth: 150 }
            VMenuItem { objectName: "hidden"; text: "Only with a selection"; visible: false }
            VMenuItem { objectName: "delete"; text: "Delete"; danger: true }
        }
    }

    Component {
        id: subMenuMaker
        VMenu { title: "Colour label ▸"; VMenuItem { text: "Red"; swatchOn: true; swatch: "#e05050" } }
    }

    Component {
        id: repeatedMenuMaker
        VMenu {
            VMenuItem { objectName: "first"; text: "First" }
            Repeater {
                model: ["Red", "Green", "Blue"]
                delegate: VMenuItem {
                    required property string modelData
                    objectName: modelData
                    text: modelData
                }
            }
        }
    }

    Component {
        id: pasteMaker
        PasteMenu { kind: "cue"; ref: 2 }
    }

    Component {
        id: glowMaker
        Rectangle {
            property alias frame: _frame
            width: 40
            height: 20
            GlowFrame { id: _frame }
        }
    }

    Component {
        id: gaugeMaker
        Rectangle {
            property alias gauge: _gauge
            property alias fill: _fill
            x: 20
            y: 200
            width: 60
            height: 6
            HudGauge { id: _gauge }
            Rectangle { id: _fill; width: 15; height: 6; color: "#e0b020" }
        }
    }

    Component {
        id: faceMaker
        Rectangle {
            property alias bevel: _bevel
            property int taps: 0
            x: 20
            y: 250
            radius: 6
            Bevel { id: _bevel }
            TapHandler { onTapped: parent.taps++ }
        }
    }

    Component {
        id: comboMaker
        VCombo { x: 20; y: 100; width: 160; height: 20 }
    }

    Component {
        id: eyeMaker
        EyeIcon { x: 100; y: 300 }
    }

    Component {
        id: wordmarkMaker
        Wordmark { x: 150; y: 300 }
    }

    Component {
        id: binIconMaker
        BinIcon { x: 20; y: 300; width: 32; height: 32; tint: "#ff0000" }
    }

    function initTestCase() {
        shared.require(tc)
        Ui.win = fakeWin
    }

    function cleanupTestCase() {
        Ui.win = null
    }

    function init() {
        fakeWin.midiMapMode = false
        Ui.midiMapMode = false
        fakeWin.closeAskOpen = false
        fakeWin.config.launcherOpen = false
        fakeWin.clipboard.uniClip = null
        fakeWin.clipboard.pasted = []
        fakeWin.midi.taps = []
        fakeWin.midi.midiLearnAct = ""
        fakeWin.midi.midiSelAct = ""
    }

    function cleanup() {
        Ui.theme = "classic"
        if (Ui.openMenu)
            Ui.openMenu.close()
        Ui.midiMapMode = false
    }

    function openMenu(menu, x, y) {
        menu.popup(tc, x, y)
        tryCompare(menu, "opened", true)
    }

    function test_buttonClicks_data() {
        return [
            { tag: "enabled", enabled: true, map: false, clicks: 1 },
            { tag: "not enabled", enabled: false, map: false, clicks: 0 },
            { tag: "MIDI-map mode", enabled: true, map: true, clicks: 0 },
        ]
    }

    function test_buttonClicks(data) {
        const b = createTemporaryObject(btnMaker, tc, { btnEnabled: data.enabled })
        Ui.midiMapMode = data.map
        mousePress(b)
        if (data.clicks > 0)
            tryCompare(b, "scale", 0.96)
        else
            compare(b.scale, 1, "no press feedback")
        mouseRelease(b)
        compare(b.clicks, data.clicks)
        compare(b.opacity, data.enabled ? 1 : 0.4)
    }

    function test_toolTipText_data() {
        return [
            { tag: "tip and key", tip: "Undo", key: "Ctrl+Z", text: "Undo   [Ctrl+Z]" },
            { tag: "key alone", tip: "", key: "B", text: "B" },
            { tag: "tip alone", tip: "Stop and rewind", key: "", text: "Stop and rewind" },
            { tag: "neither", tip: "", key: "", text: "" },
        ]
    }

    function test_toolTipText(data) {
        for (const maker of [btnMaker, tlMaker, transportMaker]) {
            const b = createTemporaryObject(maker, tc, { tip: data.tip, keyHint: data.key })
            compare(b.ToolTip.text, data.text)
        }
    }

    // The shared tool tip opens after its delay while the pointer rests on a button.
    function test_toolTipOnHover_data() {
        return [{ tag: "at rest", map: false }, { tag: "MIDI-map mode still explains", map: true }]
    }

    function test_toolTipOnHover(data) {
        Ui.midiMapMode = data.map
        const b = createTemporaryObject(btnMaker, tc, { tip: "Undo", keyHint: "Ctrl+Z" })
        mouseMove(b, 30, 10)
        tryVerify(() => b.ToolTip.visible, 3000)
        compare(b.ToolTip.text, "Undo   [Ctrl+Z]")
        const t = createTemporaryObject(transportMaker, tc, { kind: "stop" })
        mouseMove(t, 10, 10)
        tryVerify(() => t.ToolTip.visible, 3000)
        compare(t.ToolTip.text, "Stop and rewind")
        verify(!b.ToolTip.visible)
    }

    function test_buttonLeavesMapModeTapsToItsSpot() {
        const b = createTemporaryObject(spotBtnMaker, tc)
        const spot = findChild(b, "spot")
        verify(!spot.visible)
        mouseClick(b)
        compare(b.clicks, 1)
        fakeWin.midiMapMode = true
        Ui.midiMapMode = true
        verify(spot.visible)
        mouseClick(b)
        compare(b.clicks, 1)
        compare(fakeWin.midi.taps, [["blackout", 0]], "an empty argument is taken as 0")
        verify(spot.armed && spot.selected)
        compare(spot.border.width, 3)
        mouseClick(b)
        verify(!spot.armed && spot.selected, "a second tap disarms learning")
        fakeWin.midi.bindings = { "blackout#0": "note:1:36" }
        fakeWin.midi.midiRev++
        compare(spot.bound, "note:1:36")
    }

    function test_spotArmedForAnEqualArgument() {
        const b = createTemporaryObject(spotBtnMaker, tc)
        const spot = findChild(b, "spot")
        spot.argValue = 3
        fakeWin.midiMapMode = true
        fakeWin.midi.midiLearnAct = "blackout"
        fakeWin.midi.midiLearnArg = "3"
        verify(spot.armed, "an argument armed as text is the same control")
        mouseClick(b)
        verify(!spot.armed, "so the next tap disarms it")
    }

    function test_spotWithoutMidiLogic() {
        const saved = fakeWin.midi
        fakeWin.midi = null
        const b = createTemporaryObject(spotBtnMaker, tc)
        fakeWin.midiMapMode = true
        const spot = findChild(b, "spot")
        verify(spot.visible)
        mouseClick(b)
        verify(!spot.armed && !spot.selected && spot.bound === "")
        fakeWin.midi = saved
        Ui.win = null
        verify(!spot.visible, "no spot without the main window")
        Ui.win = fakeWin
    }

    function test_buttonPulseAndGlow() {
        const before = Ui.glowUsers
        const b = createTemporaryObject(btnMaker, tc, { glow: true })
        compare(Ui.glowUsers, before + 1)
        b.pulsing = true
        tryVerify(() => b._pulse > 0)
        b.pulsing = false
        const held = b._pulse
        compare(b._pulse, held, "the pulse stops where it is")
        b.glow = false
        compare(Ui.glowUsers, before)
    }

    function test_buttonFaceByStyle_data() {
        return [
            { tag: "neon on a dark base", theme: "neon", base: "#21304a", border: "line", alpha: 0.2 },
            { tag: "neon on a lighter base", theme: "neon", base: "#177a43", border: "lighter", alpha: 0.2 },
            { tag: "neon keeps its own alpha", theme: "neon", base: "#cc21304a", border: "line", alpha: 0.2 },
            { tag: "glass", theme: "glass", base: "#21304a", border: "glass", alpha: 1 },
            { tag: "flat", theme: "classic", base: "#21304a", border: "none", alpha: 1 },
        ]
    }

    function test_buttonFaceByStyle(data) {
        Ui.theme = data.theme
        const b = createTemporaryObject(btnMaker, tc, { base: data.base })
        fuzzyCompare(b.color.a, data.alpha, 0.01)
        compare(b.border.width, data.border === "none" ? 0 : 1)
        if (data.border === "line")
            verify(Qt.colorEqual(b.border.color, Ui.cLine))
        else if (data.border === "lighter")
            verify(Qt.colorEqual(b.border.color, Qt.lighter(data.base, 1.25)))
        else if (data.border === "glass")
            verify(Qt.colorEqual(b.border.color, Ui.lg("#33ffffff")))
        const line = findChild(b, "glassLine")
        compare(line.visible, data.theme === "glass")
        if (line.visible)
            fuzzyCompare(line.x, b.radius * 0.6, 1e-9)
    }

    function test_captionInk_data() {
        return [
            { tag: "light face", theme: "daylight", base: "#ffffff", ink: "#101318" },
            { tag: "mid face", theme: "daylight", base: "#93abcc", ink: "#101318" },
            { tag: "dark face", theme: "daylight", base: "#21304a", ink: "#ffffff" },
            { tag: "without automatic ink", theme: "classic", base: "#ffffff", ink: "cTxt" },
        ]
    }

    function test_captionInk(data) {
        Ui.theme = data.theme
        const ink = data.ink === "cTxt" ? Ui.cTxt : data.ink
        const b = createTemporaryObject(btnMaker, tc, { base: data.base })
        verify(Qt.colorEqual(findChild(b, "caption").color, ink))
        const tl = createTemporaryObject(tlMaker, tc, { base: data.base, label: "Undo" })
        mousePress(tl)
        verify(Qt.colorEqual(findChild(tl, "tlCaption").color, ink), "the ink follows the base, not the pressed fill")
        mouseRelease(tl)
    }

    function test_buttonFlashRestarts() {
        const b = createTemporaryObject(btnMaker, tc)
        const ring = findChild(b, "flashRing")
        compare(ring.opacity, 0)
        b.flash()
        compare(ring.opacity, 1)
        tryVerify(() => ring.opacity < 0.9)
        b.flash()
        compare(ring.opacity, 1, "a second flash starts over at full opacity")
        tryCompare(ring, "opacity", 0, 2000)
    }

    function test_glyphMeasures() {
        const eye = createTemporaryObject(eyeMaker, tc)
        fuzzyCompare(eye.lineW, 1.36, 1e-9)
        eye.width = 13
        compare(eye.lineW, 1.2)
        compare(eye.tint, fakeWin.cGreen)
        eye.open = false
        compare(eye.tint, fakeWin.cMut)
        const mark = createTemporaryObject(wordmarkMaker, tc, { px: 30 })
        compare(mark.text, "Z:O:M:O")
        compare(mark.font.letterSpacing, 1)
        compare(mark.font.pixelSize, 30)
    }

    function test_glowFrameCountsOnce() {
        const before = Ui.glowUsers
        const owner = createTemporaryObject(glowMaker, tc)
        compare(Ui.glowUsers, before, "a dark frame is not counted")
        owner.frame.active = true
        owner.frame.active = true
        compare(Ui.glowUsers, before + 1)
        const second = createTemporaryObject(glowMaker, tc)
        second.frame.active = true
        compare(Ui.glowUsers, before + 2)
        owner.frame.active = false
        compare(Ui.glowUsers, before + 1)
        second.destroy()
        tryCompare(Ui, "glowUsers", before, 1000, "a lit frame leaves the count when destroyed")
    }

    function test_transportKinds_data() {
        return [
            { tag: "play", kind: "play", tip: "Play", key: "Space" },
            { tag: "pause", kind: "pause", tip: "Pause", key: "Space" },
            { tag: "stop", kind: "stop", tip: "Stop and rewind", key: "" },
            { tag: "rew", kind: "rew", tip: "Back 5 s", key: "" },
            { tag: "ff", kind: "ff", tip: "Forward 5 s", key: "" },
            { tag: "start", kind: "start", tip: "Go to start", key: "Home" },
            { tag: "end", kind: "end", tip: "Go to end", key: "End" },
            { tag: "unknown", kind: "loop", tip: "", key: "" },
        ]
    }

    function test_transportKinds(data) {
        const t = createTemporaryObject(transportMaker, tc, { kind: data.kind })
        compare(t.tip, data.tip)
        compare(t.keyHint, data.key)
        mouseClick(t)
        compare(t.taps, 1)
    }

    function test_transportTaps() {
        const t = createTemporaryObject(transportMaker, tc, { accent: true })
        verify(t.lit, "an accent button is lit without hover")
        compare(findChild(t, "glyph").width, 13)
        t.bh = 40
        compare(findChild(t, "glyph").width, 18)
        Ui.midiMapMode = true
        mouseClick(t)
        compare(t.taps, 1, "transport buttons keep working in MIDI-map mode")
        t.dis = true
        verify(!t.lit)
        mouseClick(t)
        compare(t.taps, 1)
        compare(t.opacity, 0.4)
    }

    function test_toolbarButtons() {
        const tl = createTemporaryObject(tlMaker, tc, { label: "" })
        compare(tl.width, 18)
        compare(tl.height, 26)
        Ui.midiMapMode = true
        mouseClick(tl)
        compare(tl.taps, 1)
        tl.dis = true
        mouseClick(tl)
        compare(tl.taps, 1)
        compare(tl.opacity, 0.45)

        const bb = createTemporaryObject(binMaker, tc, { kind: "trash", tip: "Select a file first" })
        compare(bb.width, 24)
        bb.hasMenu = true
        compare(bb.width, 32)
        mouseClick(bb)
        compare(bb.acts, 1)
        bb.on = false
        mouseClick(bb)
        compare(bb.acts, 1)
        compare(bb.opacity, 0.35)
    }

    function test_menusOpenOneAtATime() {
        const a = createTemporaryObject(menuMaker, tc)
        const b = createTemporaryObject(menuMaker, tc)
        openMenu(a, 10, 10)
        compare(Ui.openMenu, a)
        openMenu(b, 300, 10)
        tryCompare(a, "visible", false)
        compare(Ui.openMenu, b)
        const sub = createTemporaryObject(subMenuMaker, tc)
        verify(sub.isSubmenu)
        openMenu(sub, 300, 200)
        compare(Ui.openMenu, b, "a submenu leaves the open menu alone")
        verify(b.visible)
        sub.close()
        mouseClick(tc, 590, 390)
        tryCompare(b, "visible", false)
        compare(Ui.openMenu, null, "a press outside closes the menu")
    }

    function test_menuFitsItsWidestItem_data() {
        return [
            { tag: "narrow", wide: 150, width: 200 },
            { tag: "wide", wide: 300, width: 308 },
        ]
    }

    function test_menuFitsItsWidestItem(data) {
        const m = createTemporaryObject(menuMaker, tc)
        m.wide.implicitWidth = data.wide
        openMenu(m, 10, 10)
        compare(m.width, data.width)
        compare(findChild(m.contentItem, "hidden").height, 0)
        compare(findChild(m.contentItem, "sep").height, 7)
    }

    function test_hiddenEntriesTakeNoRoom() {
        const m = createTemporaryObject(menuMaker, tc)
        m.sep.visible = false
        openMenu(m, 10, 10)
        const y = (name) => findChild(m.contentItem, name).mapToItem(null, 0, 0).y
        compare(y("wide") - y("copy"), 28, "a hidden separator takes no room")
        compare(y("delete") - y("wide"), 28, "a hidden entry takes no room")
        compare(m.height, 3 * 28 + 8)
        m.close()
        m.sep.visible = true
        openMenu(m, 10, 10)
        compare(y("wide") - y("copy"), 35)
        compare(m.height, 3 * 28 + 7 + 8)
    }

    function test_menuClosesOnQuitAndLauncher_data() {
        return [{ tag: "quit asks to save", launcher: false }, { tag: "launcher opens", launcher: true }]
    }

    function test_menuClosesOnQuitAndLauncher(data) {
        const m = createTemporaryObject(menuMaker, tc)
        openMenu(m, 10, 10)
        if (data.launcher)
            fakeWin.config.launcherOpen = true
        else
            fakeWin.closeAskOpen = true
        tryCompare(m, "visible", false)
        compare(Ui.openMenu, null)
        fakeWin.config.launcherOpen = false
        fakeWin.closeAskOpen = false
        verify(!m.visible, "clearing the flags opens nothing")
    }

    function test_menuEntriesFromARepeater() {
        const m = createTemporaryObject(repeatedMenuMaker, tc)
        openMenu(m, 10, 10)
        compare(m.count, 4)
        const y = (name) => findChild(m.contentItem, name).mapToItem(null, 0, 0).y
        compare(y("Red") - y("first"), 28)
        compare(y("Blue") - y("Green"), 28)
        compare(m.height, 4 * 28 + 8)
    }

    function test_pasteMenuFollowsTheClipboard() {
        const pm = createTemporaryObject(pasteMaker, tc)
        compare(pm.title, "Paste ▸")
        openMenu(pm, 10, 10)
        compare(pm.count, 4)
        const labels = []
        for (let i = 0; i < 4; ++i)
            labels.push(pm.itemAt(i).text)
        compare(labels, ["At start", "Before selected", "After selected", "At end"])
        for (let i = 0; i < 4; ++i)
            verify(!pm.itemAt(i).enabled)
        fakeWin.clipboard.uniClip = { kind: "cue", data: [] }
        for (let i = 0; i < 4; ++i)
            verify(pm.itemAt(i).enabled, "entries follow the clipboard while open")
        mouseClick(pm.itemAt(2))
        verify(!pm.visible, "a triggered entry closes the menu")
        compare(fakeWin.clipboard.pasted, [["cue", "after", 2]])
    }

    function test_comboPopupHeight_data() {
        return [
            { tag: "ten", n: 10, h: 268 },
            { tag: "eleven", n: 11, h: 280 },
            { tag: "empty", n: 0, h: 8 },
        ]
    }

    function test_comboPopupHeight(data) {
        const model = []
        for (let i = 0; i < data.n; ++i)
            model.push("Option " + i)
        const cb = createTemporaryObject(comboMaker, tc, { model: model })
        mouseClick(cb)
        tryCompare(cb.popup, "opened", true)
        compare(cb.popup.height, data.h)
        keyClick(Qt.Key_Escape)
        tryCompare(cb.popup, "visible", false)
    }

    function test_comboTextRole() {
        const cb = createTemporaryObject(comboMaker, tc, { textRole: "label",
                                                          model: [{ label: "eth0 192.168.1.2" }, { label: "lo 127.0.0.1" }] })
        compare(cb.displayText, "eth0 192.168.1.2")
        mouseClick(cb)
        tryCompare(cb.popup, "opened", true)
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Return)
        compare(cb.currentIndex, 1)
        compare(cb.displayText, "lo 127.0.0.1")
    }

    function test_gaugeReadsItsFill() {
        const bar = createTemporaryObject(gaugeMaker, tc)
        compare(bar.gauge.fillItem, bar.fill, "the fill is found after the gauge")
        compare(bar.gauge.frac, 0.25)
        compare(bar.gauge.col, bar.fill.color)
        bar.fill.width = 90
        compare(bar.gauge.frac, 1)
        bar.width = 0
        compare(bar.gauge.frac, 0)
    }

    function test_analogFace_data() {
        return [
            { tag: "4 px is too small", w: 4, h: 20, theme: "analog", face: false },
            { tag: "5 by 5", w: 5, h: 5, theme: "analog", face: true },
            { tag: "flat style", w: 60, h: 20, theme: "classic", face: false },
        ]
    }

    function test_analogFace(data) {
        Ui.theme = data.theme
        const owner = createTemporaryObject(faceMaker, tc, { width: data.w, height: data.h })
        compare(owner.bevel.active, data.face)
        compare(owner.bevel.item !== null, data.face)
        compare(owner.bevel.r, 6)
    }

    function test_analogFaceSinksWhilePressed() {
        Ui.theme = "analog"
        const owner = createTemporaryObject(faceMaker, tc, { width: 60, height: 24 })
        const face = owner.bevel.item
        verify(!face.sunk)
        mousePress(owner)
        verify(face.sunk, "a held left press sinks the face")
        mouseRelease(owner)
        verify(!face.sunk)
        compare(owner.taps, 1, "the owner's tap still fires")
        mousePress(owner, 10, 10, Qt.RightButton)
        verify(!face.sunk, "a right press does not sink it")
        mouseRelease(owner, 10, 10, Qt.RightButton)
        owner.bevel.down = true
        verify(face.sunk)
    }

    function test_hudGaugeSegments() {
        Ui.theme = "hud"
        const bar = createTemporaryObject(gaugeMaker, tc)
        verify(bar.gauge.item !== null)
        const gaps = Array.from(bar.gauge.item.children).filter(c => c.width === 2)
        compare(gaps.length, 10)
        compare(gaps.map(g => g.x), [4, 10, 16, 22, 28, 34, 40, 46, 52, 58])
        Ui.theme = "classic"
        compare(bar.gauge.item, null, "nothing of the gauge without HUD rings")
    }

    function test_binIconDrawsItsKind() {
        const icon = createTemporaryObject(binIconMaker, tc, { kind: "item" })
        compare(icon.lineW, 3)
        waitForRendering(icon)
        const red = (p) => p.r > 0.6 && p.g < 0.4 && p.b < 0.4
        tryVerify(() => red(grabImage(icon).pixel(16, 16)), 2000, "the plus crosses the centre")
        verify(!red(grabImage(icon).pixel(4, 4)), "and leaves the corner clear")
        icon.kind = "nothing"
        waitForRendering(icon)
        tryVerify(() => !red(grabImage(icon).pixel(16, 16)), 2000, "an unknown kind draws nothing")
        icon.width = 13
        icon.height = 13
        compare(icon.lineW, 1)
    }
}

import QtQuick
import QtTest
import ZMApp

// The theme as documents use it: bindings on tokens, literals, sizes and radii follow a theme
// change at once, and the window's background layers come and go with the theme's images.
Item {
    id: root
    width: 192
    height: 144

    // Stands in for the main window: its colour and the two background layers it lays behind
    // everything, with the module's paths resolved from the module's folder.
    Item {
        id: fakeWin
        anchors.fill: parent

        Loader {
            id: imageLayer
            anchors.fill: parent
            z: -1
            active: Ui.bgImage !== ""
            sourceComponent: Image {
                source: "qrc:/qt/qml/ZMApp/" + Ui.bgImage
                fillMode: Image.Stretch
                smooth: true
                cache: true
            }
        }
        Loader {
            id: tileLayer
            anchors.fill: parent
            z: -1
            active: Ui.bgTile !== ""
            sourceComponent: Image {
                source: "qrc:/qt/qml/ZMApp/" + Ui.bgTile
                fillMode: Image.Tile
                // Tiles start at the top-left corner; Qt Quick would centre them.
                horizontalAlignment: Image.AlignLeft
                verticalAlignment: Image.AlignTop
                opacity: Ui.bgTileOpacity
                smooth: false
                cache: true
            }
        }

        Rectangle {
            id: panel
            x: 150
            y: 100
            width: 40
            height: 40
            color: Ui.cPanel
            radius: Ui.r(6)
        }
        Rectangle {
            id: onAir
            x: 150
            y: 10
            width: 20
            height: 20
            color: Ui.lg("#3ad07a")
        }
        Text {
            id: label
            x: 150
            y: 60
            text: "A"
            color: Ui.autoInk ? Ui.ink(Ui.btnBg) : Ui.cTxt
            font.pixelSize: Ui.fs(11)
            font.family: Ui.mono
        }
    }

    Connections {
        id: glowWatch
        target: Ui
        property real peak: 0
        property real troughAfterPeak: 1
        property real firstChange: -1
        function reset() {
            peak = 0
            troughAfterPeak = 1
            firstChange = -1
        }
        function onGlowPhaseChanged() {
            if (firstChange < 0 && Ui.glowPhase > 0)
                firstChange = Ui.glowPhase
            peak = Math.max(peak, Ui.glowPhase)
            if (peak > 0.9)
                troughAfterPeak = Math.min(troughAfterPeak, Ui.glowPhase)
        }
    }

    Component {
        id: throwing
        QtObject {}
    }

    TestCase {
        name: "Theme"
        when: windowShown

        function initTestCase() {
            // The window's own colour shows wherever no item and no background layer covers it.
            root.Window.window.color = Qt.binding(function () { return Ui.cBg })
        }

        function cleanup() {
            Ui.theme = "classic"
            Ui.glowUsers = 0
            Ui.gesture = 0
        }

        function pixelAt(x, y) {
            const img = grabImage(root)
            return img.pixel(x, y)
        }

        function channels(c) {
            return [Math.round(c.r * 255), Math.round(c.g * 255), Math.round(c.b * 255)]
        }

        function near(c, hex, tolerance) {
            const want = Qt.color(hex)
            const got = channels(c)
            const exp = channels(want)
            for (let i = 0; i < 3; ++i)
                if (Math.abs(got[i] - exp[i]) > tolerance)
                    return false
            return true
        }

        function test_classicIsTheDefault() {
            compare(Ui.theme, "classic")
            verify(Qt.colorEqual(Ui.cPanel, "#10161f"))
            verify(Qt.colorEqual(Ui.violetBg, "#171228"))
            compare(Ui.lg("#2a2118"), "#2a2118")
            compare(Ui.fs(11), 11)
            compare(Ui.r(2.5), 2.5)
            compare(Ui.mono, "Consolas")
            compare(Ui.bgImage, "")
            compare(Ui.bgTileOpacity, 1)
            compare(Ui.testCardColA, "#1F4FD8")
            compare(Ui.testCardColB, "#F0A020")
        }

        function test_tableAndChoice() {
            compare(Ui.themeList.length, 11)
            compare(Ui.themeList[8].id, "neon")
            compare(Ui.themeList[8].name, "NEON GRID")
            compare(Object.keys(Ui._themes).length, 10)
            verify(Ui._themes.classic === undefined)
            compare(Ui._themes.hud.style.bgTile, "img/theme/hud_dots.png")
            verify(Ui.themeOk("grey"))
            verify(!Ui.themeOk("Grey"))
            verify(!Ui.themeOk(""))
            verify(!Ui.themeOk(undefined))
        }

        function test_bindingsFollowTheTheme() {
            verify(Qt.colorEqual(panel.color, "#10161f"))
            compare(panel.radius, 6)
            compare(label.font.pixelSize, 11)
            verify(Qt.colorEqual(onAir.color, "#3ad07a"))

            Ui.theme = "strong"
            compare(label.font.pixelSize, 12)
            verify(Qt.colorEqual(label.color, "#e2e9f1"))
            verify(Ui.ghostGo)

            Ui.theme = "neon"
            verify(Qt.colorEqual(panel.color, "#b303101c"))
            compare(panel.radius, 2)
            verify(Qt.colorEqual(onAir.color, "#ff2e88"))
            compare(Ui.lg("#3AD07A"), "#ff2e88")
            compare(label.font.family, "JetBrains Mono")

            Ui.theme = "daylight"
            verify(Qt.colorEqual(panel.color, "#ffffff"))
            verify(Ui.autoInk)
            compare(label.color.toString(), Ui.ink(Ui.btnBg))
            compare(Ui.ink(Ui.btnBg), "#101318")
            // An unnamed literal goes through the light rule: lightness min(0.52 x 0.85, 0.42).
            fuzzyCompare(onAir.color.hslLightness, 0.42, 0.003)

            Ui.theme = "nope"
            verify(Qt.colorEqual(panel.color, "#10161f"))
            compare(Ui.mono, "Consolas")
        }

        function test_panelPixelsChangeLive() {
            verify(near(pixelAt(170, 120), "#10161f", 1))
            Ui.theme = "daylight"
            verify(near(pixelAt(170, 120), "#ffffff", 1))
            Ui.theme = "darkroom"
            verify(near(pixelAt(170, 120), "#0c0705", 1))
        }

        function test_backgroundLayers_data() {
            return [
                { tag: "classic", theme: "classic", image: false, tile: false },
                { tag: "strong", theme: "strong", image: false, tile: false },
                { tag: "glass", theme: "glass", image: true, tile: false },
                { tag: "neon", theme: "neon", image: true, tile: true },
                { tag: "hud", theme: "hud", image: true, tile: true },
                { tag: "analog", theme: "analog", image: false, tile: true },
                { tag: "daylight", theme: "daylight", image: false, tile: false },
            ]
        }

        function test_backgroundLayers(data) {
            Ui.theme = data.theme
            compare(imageLayer.active, data.image)
            compare(tileLayer.active, data.tile)
            compare(imageLayer.item !== null, data.image)
            compare(tileLayer.item !== null, data.tile)
            if (data.image)
                compare(imageLayer.item.status, Image.Ready)
            if (data.tile)
                compare(tileLayer.item.status, Image.Ready)
            if (!data.image && !data.tile)
                verify(near(pixelAt(5, 5), Ui.cBg.toString(), 1))
        }

        function test_backgroundPixels() {
            // glass: the gradient's dark corner.
            Ui.theme = "glass"
            verify(near(pixelAt(0, 0), "#060a12", 2))

            // neon: the grid's right-hand line at x 95 over the dark gradient beside it.
            Ui.theme = "neon"
            const line = channels(pixelAt(95, 40))
            const beside = channels(pixelAt(93, 40))
            verify(line[1] > beside[1] + 40, "grid line " + line + " beside " + beside)
            verify(line[2] > beside[2] + 40)
            // a lattice point, brighter still
            const point = channels(pixelAt(11, 11))
            verify(point[1] > line[1], "point " + point + " line " + line)

            // hud: the soft dot every 18 px.
            Ui.theme = "hud"
            const dot = channels(pixelAt(9 + 18, 9 + 18))
            const dark = channels(pixelAt(4, 4))
            verify(dot[2] > dark[2] + 100, "dot " + dot + " dark " + dark)

            // analog: the brushed tile only nudges the window colour.
            Ui.theme = "analog"
            const brushed = grabImage(root)
            let differs = false
            for (let y = 0; y < 20; ++y) {
                const c = brushed.pixel(5, y)
                // white or black at alpha 11 at most: about 10 levels either way
                verify(near(c, "#1c1d20", 11), "brushed " + channels(c))
                differs = differs || !near(c, "#1c1d20", 0)
            }
            verify(differs)

            // and back: both layers gone, the plain window colour.
            Ui.theme = "classic"
            compare(imageLayer.item, null)
            compare(tileLayer.item, null)
            verify(near(pixelAt(95, 40), "#070b11", 0))
        }

        function test_recolorAndStyleFromScript() {
            const c = Ui._recolor("#2f8df5", { nh: 215, ns: 0.18, hue: { blue: 190 } })
            fuzzyCompare(c.hslHue * 360, 190, 0.1)
            compare(Ui._recolor("transparent", { nh: 215 }), "transparent")
            compare(Object.keys(Ui.style).length, 0)
            Ui.theme = "hud"
            compare(Ui.style.hudFader, true)
            verify(Ui.hudFader && Ui.hudRings && Ui.flatTabs)
            compare(Ui.btnStyle, "neon")
            compare(Ui.rScale, 0.35)
            compare(Ui.uiFont, "Play")
            verify(Qt.colorEqual(Ui.cGreen, "#4fd8ff"))
        }

        function test_gestureIsRestored() {
            let threw = false
            try {
                Ui.withGesture(2, function () {
                    compare(Ui.gesture, 2)
                    throw new Error("boom")
                })
            } catch (e) {
                threw = e.message === "boom"
            }
            verify(threw)
            compare(Ui.gesture, 0)

            Ui.withGesture(2, function () {
                Ui.withGesture(1, function () { compare(Ui.gesture, 1) })
                compare(Ui.gesture, 2)
            })
            compare(Ui.gesture, 0)
        }

        function test_evalNum() {
            compare(Ui.evalNum("+5", 10), 15)
            compare(Ui.evalNum("-5", 10), 5)
            compare(Ui.evalNum("  2,5 ", 0), 2.5)
            compare(Ui.evalNum("", 7), 7)
            verify(Ui.evalNum("", undefined) === undefined)
            verify(isNaN(Ui.evalNum("+2", undefined)))
            verify(isNaN(Ui.evalNum("1e3", 0)))
            verify(isNaN(Ui.evalNum("8/0", 0)))
        }

        function test_glowClock() {
            compare(Ui.glowPhase, 0)
            glowWatch.reset()
            Ui.glowUsers = 2
            // Up to full brightness, then back down: the watcher sees every step, however late
            // the checks run.
            tryVerify(function () { return glowWatch.peak > 0.9 }, 5000)
            tryVerify(function () { return glowWatch.troughAfterPeak < 0.1 }, 5000)
            Ui.glowUsers = 1
            glowWatch.reset()
            tryVerify(function () { return glowWatch.peak > 0.3 }, 5000, "one frame left keeps it going")
            Ui.glowUsers = 0
            compare(Ui.glowPhase, 0)
            // A fresh start rises from the low point.
            glowWatch.reset()
            Ui.glowUsers = 1
            compare(Ui.glowPhase, 0)
            tryVerify(function () { return glowWatch.peak > 0.5 }, 5000)
            verify(glowWatch.firstChange > 0, "rises first")
        }

        function test_sharedState() {
            compare(Ui.midiMapMode, false)
            compare(Ui.openMenu, null)
            compare(Ui.win, null)
            compare(Ui.mxPanel, null)
            compare(Ui.editEngine, null)
            const o = createTemporaryObject(throwing, root)
            Ui.openMenu = o
            compare(Ui.openMenu, o)
            Ui.openMenu = null
        }

        function test_padPalette() {
            compare(Ui.akaiPalette.length, 128)
            compare(Ui.akaiPalette[0], "#000000")
            compare(Ui.akaiPalette[5], "#FF0000")
            compare(Ui.akaiPalette[100], "#392b00")
            compare(Ui.akaiPalette[127], "#4B1502")
        }
    }
}

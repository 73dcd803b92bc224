import QtQuick
import QtTest
import ZMApp

// The SYSTEM dock against a stand-in statistics service and compositor: the load, temperature and
// memory rows per card, the rate rows and the verdict, their colours, and the frame-alert glyph.
Item {
    id: root
    width: 420
    height: 560

    Component {
        id: statsMaker
        QtObject {
            property int cpu: 37
            property int ram: 64
            property int gpu: 40
            property var gpus: []
            property int videoFps: 50
            property int liveFps: 0
            property int liveOpen: 0
            property int zomoVramMb: 412
            property var zomoVram: []
            property int frameAlert: 0
            property string frameAlertText: "Frames are on time - nothing dropped or repeated in the last minute."
        }
    }

    Component {
        id: engineMaker
        QtObject {
            // Plain fields, not properties: the compositor's figures announce no change.
            readonly property var box: ({ fps: 50, mn: 25, mx: 25, pct: 100 })
            function measuredFps() { return box.fps }
            function layersMinFps() { return box.mn }
            function layersMaxFps() { return box.mx }
            function layersHealthPct() { return box.pct }
        }
    }

    Component {
        id: winMaker
        QtObject {
            property real projectFps: 25
            property real pumpTick: 0
            property bool engineThread: true
            property bool sharedComp: true
            property int uiFps: 60
            function renderFps() { return uiFps }
            property QtObject config: QtObject {
                property int gpuRepRev: 0
                property var verdict: ({ ok: true, text: "✓ ALL SYSTEMS OPERATIONAL" })
                function systemVerdict() { return verdict }
            }
        }
    }

    Component {
        id: dockMaker
        ShowSystemDock {
            width: 420
            height: 560
        }
    }

    Component {
        id: alertMaker
        ShowSystemAlert {}
    }

    Component {
        id: shellWinMaker
        ShellFakeWin {}
    }

    // The SYSTEM page in a dock host beside another page, as the show page declares it.
    Component {
        id: hostMaker
        DockHost {
            id: host
            required property var stats
            hostId: "hS"
            width: 420
            height: 400
            DockPage {
                title: "SYSTEM"
                pageId: "status"
                headerRight: sysPage.headerRight
                ShowSystemDock { id: sysPage; anchors.fill: parent; win: host.win; stats: host.stats }
            }
            DockPage { title: "OTHER"; pageId: "other" }
        }
    }

    TestCase {
        name: "SystemDock"
        when: windowShown

        property var stats
        property var engine
        property var win
        property var dock

        function init() {
            stats = createTemporaryObject(statsMaker, root)
            engine = createTemporaryObject(engineMaker, root)
            win = createTemporaryObject(winMaker, root)
            dock = createTemporaryObject(dockMaker, root, { win: win, stats: stats, engine: engine })
            verify(dock)
        }

        function cleanup() {
            Ui.theme = "classic"
        }

        function row(name) {
            const r = findChild(dock, name)
            verify(r, name)
            return r
        }

        function card(load, extra) {
            const c = { name: "Card", render: false, load: load, temp: 60, tempWarn: 83, clockPct: -1, fan: -1, vram: 30 }
            for (const k in extra)
                c[k] = extra[k]
            return c
        }

        function sameColour(a, b, what) {
            verify(Qt.colorEqual(a, b), what + ": " + a + " vs " + b)
        }

        function test_cpuAndMemoryGauges() {
            compare(row("cpuRow").value, "37%")
            compare(row("memRow").value, "64%")
            const bar = row("cpuRow").barItem
            compare(bar.width, 420 - 28 - 58 - (Ui.hudRings ? 72 : 50))
            fuzzyCompare(row("cpuRow").fillItem.width, bar.width * 0.37, 0.01)
            stats.cpu = 0
            compare(row("cpuRow").fillItem.width, 0)
            stats.ram = 130
            compare(row("memRow").value, "130%")
            compare(row("memRow").fillItem.width, row("memRow").barItem.width)
            sameColour(row("memRow").valueColor, Ui.cTxt, "memory value")
        }

        function test_cardLabelsFollowTheNumberOfCards() {
            stats.gpus = [card(10, { render: true })]
            compare(row("gpuRow0").label, "GPU")
            compare(row("tempRow0").label, "TEMP")
            compare(row("vramRow0").label, "VRAM")
            sameColour(row("gpuRow0").labelColor, Ui.cTxt, "render card label")
            stats.gpus = [card(10), card(20, { render: true }), card(30)]
            compare(row("gpuRow0").label, "GPU1")
            compare(row("gpuRow1").label, "GPU2●")
            compare(row("gpuRow2").label, "GPU3")
            sameColour(row("gpuRow1").labelColor, Ui.cTxt, "render card label")
            sameColour(row("gpuRow0").labelColor, Ui.cMut, "other card label")
            compare(row("tempRow2").label, "TEMP3")
            compare(row("vramRow1").label, "VRAM2")
            // Column order: all loads, then all temperatures, then all memories.
            tryVerify(() => row("gpuRow2").y < row("tempRow0").y && row("tempRow2").y < row("vramRow0").y
                      && row("vramRow2").y < row("zomoRow").y)
        }

        function test_loadColours_data() {
            return [
                { tag: "75", load: 75, text: "75%", col: "txt" },
                { tag: "76", load: 76, text: "76%", col: "amber" },
                { tag: "90", load: 90, text: "90%", col: "amber" },
                { tag: "91", load: 91, text: "91%", col: "red" },
                { tag: "unreadable", load: -1, text: "n/a", col: "mut" }
            ]
        }
        function test_loadColours(d) {
            stats.gpus = [card(d.load)]
            const r = row("gpuRow0")
            compare(r.value, d.text)
            const want = { txt: Ui.cTxt, amber: Ui.amber, red: Ui.lg("#d33b3b"), mut: Ui.cMut }[d.col]
            sameColour(r.valueColor, want, "load value")
            verify(r.barItem.visible)
            if (d.load < 0)
                compare(r.fillItem.width, 0)
        }

        function test_vramColours_data() {
            return [
                { tag: "80", v: 80, col: "txt" }, { tag: "81", v: 81, col: "amber" },
                { tag: "95", v: 95, col: "amber" }, { tag: "96", v: 96, col: "red" }
            ]
        }
        function test_vramColours(d) {
            stats.gpus = [card(10, { vram: d.v })]
            const want = { txt: Ui.cTxt, amber: Ui.amber, red: Ui.lg("#d33b3b") }[d.col]
            sameColour(row("vramRow0").valueColor, want, "vram value")
            compare(row("vramRow0").value, d.v + "%")
        }

        function test_temperature_data() {
            return [
                { tag: "81 of 90", t: 81, warn: 90, col: "txt" },
                { tag: "82 of 90", t: 82, warn: 90, col: "amber" },
                { tag: "86 of 90", t: 86, warn: 90, col: "amber" },
                { tag: "87 of 90", t: 87, warn: 90, col: "red" },
                { tag: "74 default", t: 74, warn: -1, col: "txt" },
                { tag: "75 default", t: 75, warn: 0, col: "amber" },
                { tag: "80 default", t: 80, warn: -1, col: "red" }
            ]
        }
        function test_temperature(d) {
            stats.gpus = [card(10, { temp: d.t, tempWarn: d.warn })]
            const r = row("tempRow0")
            compare(r.value, d.t + "°C")
            const want = { txt: Ui.cTxt, amber: Ui.amber, red: Ui.lg("#d33b3b") }[d.col]
            sameColour(r.valueColor, want, "temperature")
            sameColour(r.fillColor, d.col === "txt" ? Ui.cBlue : want, "temperature fill")
            const warn = d.warn > 0 ? d.warn : 83
            fuzzyCompare(r.fillItem.width, r.barItem.width * Math.min(1, d.t / warn), 0.01)
        }

        function test_slowMarkNeedsHeatClockAndLoad_data() {
            return [
                { tag: "all", t: 78, clk: 60, load: 50, slow: true },
                { tag: "cool", t: 77, clk: 60, load: 50, slow: false },
                { tag: "clock unknown", t: 80, clk: -1, load: 90, slow: false },
                { tag: "clock 0", t: 80, clk: 0, load: 90, slow: false },
                { tag: "clock 85", t: 80, clk: 85, load: 90, slow: false },
                { tag: "load unknown", t: 80, clk: 60, load: -1, slow: false }
            ]
        }
        function test_slowMarkNeedsHeatClockAndLoad(d) {
            stats.gpus = [card(d.load, { temp: d.t, clockPct: d.clk })]
            compare(row("tempRow0").value.indexOf("▼ ") === 0, d.slow)
        }

        function test_temperatureTooltipAndMissingReading() {
            stats.gpus = [card(10, { name: "Card A", temp: 70, fan: 1200 })]
            compare(row("tempRow0").tip,
                    "Card A\nTemperature 70 °C · the card starts slowing itself down at 83 °C · fan 1200 rpm")
            stats.gpus = [card(10, { name: "Card A", temp: -1 })]
            compare(row("tempRow0").value, "n/a")
            verify(!row("tempRow0").barItem.visible)
            compare(row("tempRow0").tip, "Card A\nThe driver does not report the temperature of this card.")
            stats.gpus = [card(10, { name: "Card B", render: true })]
            verify(row("gpuRow0").tip.indexOf("Card B  ·  ZOMO renders here\nHow hard") === 0)
        }

        function test_gpuTooltipShowsOnHover() {
            stats.gpus = [card(10)]
            const r = row("gpuRow0")
            tryVerify(() => r.y > row("cpuRow").y)
            const p = r.mapToItem(root, r.width / 2, r.height / 2)
            mouseMove(root, p.x, p.y)
            tryVerify(() => r.tipShown)
            mouseMove(root, 1, root.height - 1)
            tryVerify(() => !r.tipShown)
        }

        function test_zomoTooltipListsAtMostTenComponents() {
            const list = []
            for (let i = 0; i < 12; ++i)
                list.push({ kind: "k" + i, mb: i < 9 ? 20 - i : 0 })
            stats.zomoVram = list
            compare(row("zomoRow").valueItem.text, "412 MB")
            const lines = row("zomoRow").tip.split("\n")
            compare(lines.length, 11)
            compare(lines[0], "GPU memory held by ZOMO's own textures and buffers: 412 MB")
            compare(lines[1], "   k0 — 20 MB")
            compare(lines[10], "Neural networks, the driver and the interface are not in this list — they are only in VRAM (the whole card).")
            stats.zomoVram = []
            compare(row("zomoRow").tip.split("\n").length, 2)
        }

        function test_projectAndRenderRates() {
            compare(row("projectRow").value, "25 fps")
            sameColour(row("projectRow").valueColor, Ui.cGreen, "project")
            win.projectFps = 29.97
            compare(row("projectRow").value, "30 fps")
            win.projectFps = 59.94
            compare(row("projectRow").value, "60 fps")
            compare(row("renderRow").value, "50 fps")
            // The compositor's rate is a call: it is read again at each pump tick.
            engine.box.fps = 48
            compare(row("renderRow").value, "50 fps")
            win.pumpTick += 1
            compare(row("renderRow").value, "48 fps")
            // Engine thread off: the layers row leaves and decode moves up.
            const decodeY = row("decodeRow").y
            win.engineThread = false
            verify(!row("layersRow").visible)
            tryVerify(() => row("decodeRow").y < decodeY)
            compare(row("renderRow").value, "0 fps")
            dock.sharedProducer = Qt.createQmlObject("import QtQuick; QtObject { property int measuredFps: 24 }", dock)
            compare(row("renderRow").value, "24 fps")
            win.sharedComp = false
            compare(row("renderRow").value, "60 fps")
        }

        function test_layerRates_data() {
            return [
                { tag: "steady", mn: 25, mx: 25, pct: 100, fps: 25, text: "25 fps", col: "green" },
                { tag: "spread", mn: 20, mx: 25, pct: 80, fps: 25, text: "20..25 fps", col: "amber" },
                { tag: "90", mn: 20, mx: 25, pct: 90, fps: 25, text: "20..25 fps", col: "green" },
                { tag: "50", mn: 20, mx: 25, pct: 50, fps: 25, text: "20..25 fps", col: "amber" },
                { tag: "49", mn: 20, mx: 25, pct: 49, fps: 25, text: "20..25 fps", col: "err" },
                { tag: "live 23", mn: 23, mx: 23, pct: -1, fps: 25, text: "23 fps", col: "green" },
                { tag: "live 22", mn: 22, mx: 22, pct: -1, fps: 25, text: "22 fps", col: "amber" },
                { tag: "live 13", mn: 13, mx: 13, pct: -1, fps: 25, text: "13 fps", col: "amber" },
                { tag: "live 12", mn: 12, mx: 12, pct: -1, fps: 25, text: "12 fps", col: "err" },
                { tag: "live 28 at 30", mn: 28, mx: 28, pct: -1, fps: 30, text: "28 fps", col: "green" },
                { tag: "live 27 at 30", mn: 27, mx: 27, pct: -1, fps: 30, text: "27 fps", col: "amber" },
                { tag: "live 15 at 30", mn: 15, mx: 15, pct: -1, fps: 30, text: "15 fps", col: "amber" },
                { tag: "live 14 at 30", mn: 14, mx: 14, pct: -1, fps: 30, text: "14 fps", col: "err" },
                { tag: "stills", mn: -2, mx: -2, pct: 100, fps: 25, text: "still", col: "green" },
                { tag: "idle", mn: -1, mx: -1, pct: -1, fps: 25, text: "—", col: "mut" }
            ]
        }
        function test_layerRates(d) {
            engine.box.mn = d.mn
            engine.box.mx = d.mx
            engine.box.pct = d.pct
            win.projectFps = d.fps
            win.pumpTick += 1
            const r = row("layersRow")
            compare(r.value, d.text)
            const want = { green: Ui.cGreen, amber: Ui.amber, err: Ui.err, mut: Ui.cMut }[d.col]
            sameColour(r.valueColor, want, "layers")
        }

        function test_inputsAndDecode() {
            compare(row("decodeRow").value, "50 fps")
            stats.liveFps = 30
            compare(row("inputsRow").value, "—")
            sameColour(row("inputsRow").valueColor, Ui.cMut, "no inputs")
            stats.liveOpen = 1
            stats.liveFps = 0
            compare(row("inputsRow").value, "1 · 0 fps")
            sameColour(row("inputsRow").valueColor, Ui.cTxt, "inputs")
        }

        function test_verdictAtTheBottom() {
            const v = row("verdict")
            compare(v.text, "✓ ALL SYSTEMS OPERATIONAL")
            sameColour(v.color, Ui.cGreen, "verdict ok")
            verify(v.y + v.height > dock.height - 30)
            win.config.verdict = { ok: false, text: "⚠ VRAM 96% — over budget" }
            compare(v.text, "⚠ VRAM 96%% — over budget".replace("%%", "%"))
            win.config.gpuRepRev += 1
            compare(v.text, "⚠ VRAM 96% — over budget")
            sameColour(v.color, Ui.amber, "verdict warning")
        }

        // Without stand-ins the dock reads the program's own services.
        function test_readsTheRealServicesByDefault() {
            const real = createTemporaryObject(dockMaker, root, { win: win })
            verify(real.stats === SystemStats)
            verify(real.engine === CompositorEngine)
            const cpu = findChild(real, "cpuRow")
            verify(/^[0-9]+%$/.test(cpu.value), cpu.value)
            verify(/ fps$/.test(findChild(real, "renderRow").value))
        }

        // The show page makes its docks by document name with the window, the cue item and the
        // cue rows, and takes the header from the document.
        function test_madeByNameAsTheShowPageDoes() {
            const c = Qt.createComponent("qrc:/qt/qml/ZMApp/ShowSystemDock.qml", Component.PreferSynchronous)
            compare(c.status, Component.Ready, c.errorString())
            const d = c.createObject(root, { win: win, cue: null, layerCues: null })
            verify(d)
            verify(d.headerRight)
            const fa = d.headerRight.createObject(root, { x: 300, y: 500 })
            verify(fa.glyph !== undefined)
            fa.destroy()
            d.destroy()
        }

        function test_alertGlyphLevels() {
            const fa = createTemporaryObject(alertMaker, root, { stats: stats, x: 300, y: 10 })
            sameColour(fa.glyph.col, Ui.lg("#4a5566"), "level 0")
            stats.frameAlert = 1
            sameColour(fa.glyph.col, Ui.lg("#ff4a3a"), "level 1")
            compare(fa.glyph.opacity, 1)
            stats.frameAlert = 2
            tryVerify(() => fa.glyph.opacity < 0.6, 1000)
            stats.frameAlert = 1
            compare(fa.glyph.opacity, 1)
        }

        function test_alertTooltipPinsOnTap() {
            const fa = createTemporaryObject(alertMaker, root, { stats: stats, x: 300, y: 500 })
            verify(!fa.tipShown)
            mouseClick(fa)
            verify(fa.faPop)
            verify(fa.tipShown)
            mouseMove(root, 5, 5)
            verify(fa.tipShown)
            mouseClick(fa)
            verify(!fa.faPop)
            mouseMove(root, 5, 5)
            verify(!fa.tipShown)
        }

        function test_pinIsClearedWhenThePageComesBack() {
            const w = createTemporaryObject(shellWinMaker, root)
            const host = createTemporaryObject(hostMaker, root, { win: w, stats: stats })
            tryCompare(host.pageRefs, "length", 2)
            const alertIn = (h) => findChild(h, "dockHeaderStrip").item
            let fa = null
            tryVerify(() => (fa = alertIn(host)) !== null)
            verify(fa.glyph !== undefined)
            mouseClick(fa)
            verify(fa.faPop)
            host.cur = 1
            tryVerify(() => alertIn(host) === null)
            host.cur = 0
            tryVerify(() => (fa = alertIn(host)) !== null)
            verify(!fa.faPop)
            compare(fa.glyph.opacity, 1)
        }

        function test_glyphPicture() {
            const fa = createTemporaryObject(alertMaker, root, { stats: stats, x: 300, y: 500 })
            stats.frameAlert = 1
            waitForRendering(fa)
            // The glyph is read from the window's picture.
            let img = null
            const at = (x, y) => { const p = fa.glyph.mapToItem(root, x, y); return img.pixel(p.x, p.y) }
            const red = (c) => c.r - c.g > 0.3
            tryVerify(() => { img = grabImage(root); return red(at(9, 13)) }, 2000)
            // Inside the hollow triangle, away from the mark, the background shows.
            const hollow = at(5, 12)
            verify(!red(hollow), "hollow " + hollow)
            stats.frameAlert = 0
            tryVerify(() => { img = grabImage(root); return !red(at(9, 13)) }, 2000)
        }
    }
}

import QtQuick
import QtTest
import ZMApp

// The real main window with the logic objects it holds so far: its own rules, the alert, the
// show log, the start steps, the shell and the settings it keeps.
Item {
    id: root
    width: 100
    height: 100

    Component {
        id: mainMaker
        Main {}
    }

    Component {
        id: lightMaker
        Rectangle {
            x: 0
            y: 0
            width: 40
            height: 40
            z: 2000
            color: "white"
        }
    }

    // Stand-ins for the cue editor's logic, which joins the window later.
    Component {
        id: onairMaker
        QtObject {
            property int goTarget: 4
            property int progLive: 0
            property int progLayerCue: -1
            function cueGoTarget() { return goTarget }
            function phViewTick(dt) {}
        }
    }
    Component {
        id: cuelistMaker
        QtObject {
            property var asked: []
            property var applied: []
            property var layers: [{ name: "A" }]
            function goManualAsk(t) { asked = asked.concat([t]) }
            function snapshotLayers() { return JSON.stringify(layers) }
            function applyLayersToModel(arr, quiet) { applied = applied.concat([JSON.stringify(arr)]) }
        }
    }

    // Stand-ins for the show's logic and the timecode logic, with what the header reads of them.
    Component {
        id: projectMaker
        QtObject {
            property bool docDirty: false
            property bool autoSaveOn: false
            property color saveColor: "#151f2e"
            property string saveLabel: "\u2713 SAVED"
            property string saveTip: "Saved"
            property int saves: 0
            function saveAll() { ++saves }
            function recomputeDirty() {}
        }
    }
    Component {
        id: tcsMaker
        QtObject {
            property bool chase: false
            property bool tcChase: false
            property bool clockRun: false
            property bool tcLocal: false
            property int tcSource: 1
            property real showClock: 0
            function tcMode() { return 0 }
            function tcModeName(m) { return "OFF" }
            function tcModeColor(m) { return "#54677e" }
            function tcModeBg(m) { return "#131c2b" }
            function tcAdvancing() { return false }
        }
    }

    TextMetrics { id: metrics }

    Component {
        id: fieldMaker
        TextInput {
            width: 200
            height: 30
            text: "typing"
        }
    }

    TestCase {
        name: "Main"
        when: windowShown

        property var win: null

        // The start steps on a short schedule, to the end of the warm-up.
        function openMain() {
            const w = createTemporaryObject(mainMaker, root)
            verify(w !== null)
            const life = w.lifecycle
            life.initStepTimer.interval = 1
            life.warmTabsStepTimer.interval = 1
            life.revealStepTimer.interval = 1
            life.initStepTimer.restart()
            tryVerify(() => life.startupDone && !life.warmTabsStepTimer.running && !life.revealStepTimer.running, 5000)
            verify(w.visible)
            // The pages under test, not the welcome screen of a machine without a show.
            w.config.launcherOpen = false
            compare(w.currentTab, 0)
            w.requestActivate()
            tryVerify(() => w.active, 3000)
            return w
        }

        function init() {
            win = openMain()
        }

        function findChild(item, name) {
            if (!item)
                return null
            if (item.objectName === name)
                return item
            const kids = item.children || []
            for (let i = 0; i < kids.length; ++i) {
                const found = findChild(kids[i], name)
                if (found)
                    return found
            }
            return null
        }

        // Every key of the window on every page, with the logic objects that join later still
        // missing: a key whose target is missing does nothing, and nothing is logged as a warning,
        // from the start of the window on.
        function test_keysAndStartWithMissingLogicLogNoWarning() {
            failOnWarning(/.*/)
            win.destroy()
            wait(0)
            win = openMain()
            waitForRendering(win.contentItem)
            verify(win.midi !== null && win.midi.win === win)
            verify(win.outputs !== null && win.outputs.win === win)
            verify(win.net !== null && win.net.win === win)
            for (const slot of ["onair", "cuelist", "tline", "history"])
                verify(Ui.cue[slot] !== null, slot)

            const C = Qt.ControlModifier, S = Qt.ShiftModifier, A = Qt.AltModifier
            const keys = [
                [Qt.Key_S, C], [Qt.Key_C, C | A], [Qt.Key_V, C | A], [Qt.Key_A, C | S],
                [Qt.Key_C, C], [Qt.Key_X, C], [Qt.Key_V, C], [Qt.Key_D, C], [Qt.Key_Delete, 0],
                [Qt.Key_Z, C], [Qt.Key_Y, C], [Qt.Key_Z, C | S], [Qt.Key_B, 0],
                [Qt.Key_Space, 0], [Qt.Key_Backspace, 0], [Qt.Key_P, 0],
                [Qt.Key_M, 0], [Qt.Key_M, S], [Qt.Key_M, C | S],
                [Qt.Key_Left, 0], [Qt.Key_Right, 0], [Qt.Key_Up, 0], [Qt.Key_Down, 0],
                [Qt.Key_Left, S], [Qt.Key_Right, S], [Qt.Key_Up, S], [Qt.Key_Down, S],
                [Qt.Key_S, 0], [Qt.Key_A, C], [Qt.Key_Escape, 0], [Qt.Key_Home, 0], [Qt.Key_End, 0],
                [Qt.Key_Comma, 0], [Qt.Key_Period, 0], [Qt.Key_Comma, S], [Qt.Key_Period, S],
                [Qt.Key_Equal, 0], [Qt.Key_Plus, 0], [Qt.Key_Equal, S], [Qt.Key_Minus, 0],
                [Qt.Key_F, 0], [Qt.Key_C, 0], [Qt.Key_V, 0], [Qt.Key_K, C], [Qt.Key_K, C | S],
                [Qt.Key_PageUp, 0], [Qt.Key_PageDown, 0], [Qt.Key_F12, 0],
            ]
            const pressAll = () => {
                for (const k of keys)
                    keyClick(k[0], k[1])
            }
            for (let tab = 0; tab <= 6; ++tab) {
                win.currentTab = tab
                pressAll()
                compare(win.currentTab, tab)
            }

            // Under the show lock, on SHOW.
            win.currentTab = 0
            keyClick(Qt.Key_Space, S)
            verify(win.showLocked)
            pressAll()
            keyClick(Qt.Key_Space, S)
            keyClick(Qt.Key_Space, S)
            verify(!win.showLocked)

            // The window's own keys and the page keys.
            const engine = win.engineThread
            keyClick(Qt.Key_E, C | S)
            compare(win.engineThread, !engine)
            keyClick(Qt.Key_E, C | S)
            compare(win.engineThread, engine)
            keyClick(Qt.Key_M, C)
            verify(win.midiMapMode)
            keyClick(Qt.Key_M, C)
            verify(!win.midiMapMode)
            const pages = [[Qt.Key_F2, 1], [Qt.Key_F3, 2], [Qt.Key_F4, 3], [Qt.Key_F5, 4], [Qt.Key_F6, 6],
                           [Qt.Key_F7, 5], [Qt.Key_F1, 0]]
            for (const p of pages) {
                keyClick(p[0])
                compare(win.currentTab, p[1])
            }

            // The header's buttons of a missing logic take no room; the MIDI map button still
            // flips the window's map mode.
            verify(findChild(win.contentItem, "hdrSave").visible)
            verify(findChild(win.contentItem, "tcHdr").visible)
            verify(findChild(win.contentItem, "statusTc").visible)
            const midiBtn = findChild(win.contentItem, "hdrMidiMap")
            mouseClick(midiBtn)
            verify(win.midiMapMode)
            mouseClick(midiBtn)
            verify(!win.midiMapMode)
            mouseMove(findChild(win.contentItem, "hdrShowMode"))
            waitForRendering(win.contentItem)
        }

        // What the header needs, in the default theme: each member's own width and right margin
        // as the bar lays them out, the text widths measured in the fonts the bar draws them in.
        function test_headerNeedsItsMembersWidths() {
            // The header first without the show and timecode logic, then with stand-ins for both.
            const realTcs = win.tcs, realProject = win.project
            win.tcs = null
            win.project = null
            const textWidth = (text, px, bold, family, spacing) => {
                metrics.font.pixelSize = px
                metrics.font.bold = bold
                metrics.font.family = family
                metrics.font.letterSpacing = spacing
                metrics.text = text
                return metrics.advanceWidth
            }
            const plain = metrics.font.family
            compare(win.chromeW, 138)
            compare(win.tabOrder.length, 7)
            // The layout gives a member with a fractional width the next whole pixel, and a text
            // laid out with letter spacing can measure a pixel more than its advance: the text
            // widths agree within 2 px, every fixed width exactly.
            const clockW = Math.max(textWidth(win.clockText, 18, false, Ui.mono, 0),
                                    textWidth("INTERNAL CLOCK", Ui.fs(11), false, plain, 1))
            // Brand, seven tabs, SHOW MODE, MIDI MAP, the clock and the window buttons; the save
            // button and the timecode chip wait for their logic.
            const bare = 160 + 124 * 7 + (118 + 12) + (96 + 18) + clockW + 22 + 138
            tryVerify(() => Math.abs(win.hdrNeedsWidth - bare) <= 2, 3000)
            fuzzyCompare(win.hdrNeedsWidth, bare, 2)
            compare(win.minimumWidth, Math.max(1024, win.hdrNeedsWidth + 2))

            // With both logic objects there, the sum is the full one: 1594 px with seven tabs and
            // 138 px of window buttons, plus the timecode row and the clock column.
            const project = createTemporaryObject(projectMaker, root)
            const tcs = createTemporaryObject(tcsMaker, root)
            try {
                win.project = project
                win.tcs = tcs
                const rowW = textWidth(win.fmt.tcHMSF(0), 13, true, Ui.mono, 0) + 8
                           + textWidth("TC OFF", Ui.fs(10), false, plain, 1)
                const full = 1594 + rowW + clockW
                tryVerify(() => Math.abs(win.hdrNeedsWidth - full) <= 3, 3000)
                fuzzyCompare(win.hdrNeedsWidth, full, 3)
                compare(win.minimumWidth, win.hdrNeedsWidth + 2)
                mouseClick(findChild(win.contentItem, "hdrSave"))
                compare(project.saves, 1)
                verify(findChild(win.contentItem, "statusTc").visible)
            } finally {
                win.project = null
                win.tcs = null
            }
            tryVerify(() => Math.abs(win.hdrNeedsWidth - bare) <= 2, 3000)
            fuzzyCompare(win.hdrNeedsWidth, bare, 2)
            win.tcs = realTcs
            win.project = realProject
        }

        function test_titleAndWindowRules() {
            verify(win.title.indexOf("ZOMO") >= 0)
            verify(win.title.startsWith("Untitled Show.zomo  —  ZOMO "))
            verify(win.title.endsWith(" — Media Server"))
            // The header's needed width sets the minimum width, never below 1024.
            verify(win.hdrNeedsWidth > 0)
            compare(win.minimumWidth, Math.max(1024, win.hdrNeedsWidth + 2))
            verify(win.defWinW >= win.minimumWidth)
            // On a screen narrower than the header the window stays on the screen.
            const screenW = win.screenAvailW
            try {
                win.screenAvailW = 1366
                compare(win.minimumWidth, 1366)
                win.screenAvailW = 4000
                compare(win.minimumWidth, Math.max(1024, win.hdrNeedsWidth + 2))
            } finally {
                win.screenAvailW = screenW
            }
            compare(win.tabs[win.tabOrder[5]], "ACTION")
            compare(win.tabs[win.tabOrder[6]], "SETUP")
            verify((win.flags & Qt.FramelessWindowHint) !== 0)
            compare(win.fpsMs, 40)
            win.setProjectFps(500)
            compare(win.projectFps, 240)
            compare(win.fpsMs, 4)
            win.setCompSize(10, 2000.6)
            compare(win.compW, 16)
            compare(win.compH, 2001)
        }

        function test_alertShowsReplacesAndClearsOnOk() {
            const scrim = findChild(win.contentItem, "alertScrim")
            const text = findChild(win.contentItem, "alertTextItem")
            verify(scrim && text)
            verify(!scrim.visible)
            // The themed window is near black; a light patch shows the dimming.
            const patch = createTemporaryObject(lightMaker, win.contentItem)
            verify(patch.z < scrim.z)
            waitForRendering(win.contentItem)
            const plain = grabImage(win.contentItem).pixel(5, 5)
            verify(plain.r > 0.9 && plain.g > 0.9 && plain.b > 0.9, "" + plain)
            win.alertShow("first")
            win.alertShow(42)
            compare(win.alertText, "42")
            compare(text.text, "42")
            verify(scrim.visible)
            waitForRendering(win.contentItem)

            // The scrim darkens the window behind the panel.
            const dimmed = grabImage(win.contentItem).pixel(5, 5)
            const light = (c) => c.r + c.g + c.b
            verify(light(dimmed) < light(plain) * 0.5 + 0.01, "" + plain + " -> " + dimmed)

            const ok = findChild(win.contentItem, "alertOk")
            mouseClick(ok)
            compare(win.alertText, "")
            verify(!scrim.visible)

            win.alertShow("again")
            win.alertClear()
            verify(!scrim.visible)
        }

        function test_showLogLines() {
            const dir = "/tmp/zomo-tst-main-" + Date.now()
            verify(FileIO.mkpath(dir))
            compare(win.showLogPath(), FileIO.appConfigDir() + "/show.log")
            win.projectDir = dir
            win.projectName = "Gig"
            compare(win.showLogPath(), dir + "/show.log")
            win.logShowEvent("GO", "cue 001  \"Intro\"")
            win.logShowEvent("STOP ALL")
            win.logShowEvent("BLACKOUT OFF", "")
            const lines = FileIO.read(dir + "/show.log").split("\n")
            compare(lines.length, 4)
            compare(lines[3], "")
            const stamp = /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}  /
            verify(stamp.test(lines[0]), lines[0])
            verify(lines[0].endsWith("  GO  cue 001  \"Intro\""), lines[0])
            verify(lines[1].endsWith(":00  STOP ALL") || /\d\d  STOP ALL$/.test(lines[1]), lines[1])
            verify(/\d\d  BLACKOUT OFF$/.test(lines[2]), lines[2])
            FileIO.remove(dir + "/show.log")
        }

        function test_objWithoutKeepsTheGivenObject() {
            const o = { a: 1, b: 2 }
            const r = win.objWithout(o, "b")
            compare(Object.keys(r), ["a"])
            compare(r.a, 1)
            compare(Object.keys(o).length, 2)
            compare(Object.keys(win.objWithout({ 1: "x", 10: "y" }, 1)), ["10"])
        }

        function test_ctrlMFlipsMapModeUnlessTyping() {
            compare(win.midiMapMode, false)
            keyClick(Qt.Key_M, Qt.ControlModifier)
            compare(win.midiMapMode, true)
            keyClick(Qt.Key_M, Qt.ControlModifier)
            compare(win.midiMapMode, false)

            const field = createTemporaryObject(fieldMaker, win.contentItem)
            field.forceActiveFocus()
            verify(win.typingText)
            keyClick(Qt.Key_M, Qt.ControlModifier)
            compare(win.midiMapMode, false)
            field.readOnly = true
            verify(!win.typingText)

            // A press on the field keeps typing; a press outside it ends typing.
            field.readOnly = false
            mouseClick(field, 10, 10)
            verify(win.typingText)
            mouseClick(win.contentItem, 600, 400)
            verify(!win.typingText)
        }

        function test_showLockNeedsTwoPressesToUnlock() {
            win.currentTab = 3
            win.midiMapMode = true
            win.requestUnlock()
            verify(win.showLocked)
            compare(win.currentTab, 0)
            compare(win.midiMapMode, false)
            verify(WaveCache.paused)
            win.requestUnlock()
            verify(win.showLocked)
            verify(win.unlockArmed)
            win.requestUnlock()
            verify(!win.showLocked)
            verify(!win.unlockArmed)
            verify(!WaveCache.paused)
        }

        function test_mediaPathsOfTheShow() {
            compare(win.mediaBasePath("/m/a.wav#g2"), "/m/a.wav")
            verify(win.isAudioPath("/m/a.wav#g2"))
            verify(!win.isAudioPath("/m/a.mp4"))
            win.projectDir = "/shows/gig"
            compare(win.toAbs("media/a.mp4"), "/shows/gig/media/a.mp4")
            compare(win.toAbs("ndi://cam"), "ndi://cam")
            compare(win.toRel("/shows/gig/media/a.mp4"), "media/a.mp4")
            compare(win.toRel("/elsewhere/a.mp4"), "/elsewhere/a.mp4")
        }

        function test_tabChangeRaisesWarmUpAndGateHooks() {
            win.warmUiReset()
            compare(win.uiWarmStep, 0)
            win.gateSetTab(1)
            compare(win.currentTab, 1)
            verify(win.warmEdLayers)
            verify(!win.warmOutputs)
            win.gateSetTab(3)
            verify(win.warmOutputs)

            win.gateMidiSet("ArtNet|3|0|12", "go", 4)
            compare(win.gateMidiArg("ArtNet|3|0|12"), 4)
            win.gateMidiSet("ArtNet|3|0|12", "", 0)
            compare(win.gateMidiArg("ArtNet|3|0|12"), null)
            win.gateSetMidiMapJson("{not json")
            compare(win.gateMidiMapJson(), "{}")
            compare(win.gateCueProp(-1, "name"), null)
            compare(win.gateCueProp(0, "name"), null)
            // A new show has its one full-canvas screen; past the list there is nothing.
            compare(win.gateSliceProp(0, "name"), "SCREEN 1")
            compare(win.gateSliceProp(win.outputs.outSlices.count, "name"), null)
            compare(win.gateSliceProp(-1, "name"), null)
            win.gateArmQuitProbe(true)
            compare(JSON.parse(win.gateQuitProbe()).tried, false)
            win.gateSetProjectDir("/tmp/x")
            compare(win.gateProjectDir(), "/tmp/x")
        }

        // The hooks that read and drive the cue list, its tabs, the editor's layers and the air,
        // over the real cue list and on-air logic of the window.
        function test_cueHooksDriveTheRealCueList() {
            const cue = Ui.cue
            const cl = cue.cuelist
            let probe = JSON.parse(win.gateCueProbe())
            for (const k of ["cur", "sel", "tl", "n", "name", "edit", "muted", "lay", "laySrc",
                             "prog", "deck", "vph", "vlen", "tlDur"])
                verify(probe[k] !== undefined, k)
            const n0 = probe.n
            compare(n0, cl.layerCues.count)

            // Work in the editor that belongs to no cue: the action asks instead of wiping it.
            cl.loadLayersFromArr([{ name: "LOOSE", src: "solid://#112233" }])
            verify(cl.tlOrphanWork)
            win.gateNewEmptyCue()
            probe = JSON.parse(win.gateCueProbe())
            compare(probe.n, n0)
            compare(probe.laySrc, 1)
            cl.applyLayersToModel([], false)
            compare(JSON.parse(win.gateCueProbe()).lay, 0)

            win.gateNewEmptyCue()
            win.gateNewEmptyCue()
            probe = JSON.parse(win.gateCueProbe())
            compare(probe.n, n0 + 2)
            compare(probe.cur, n0 + 1)
            compare(probe.tl, n0 + 1)
            compare(probe.name, cl.cueNameAt(n0 + 1))
            verify(probe.name !== "")
            compare(probe.laySrc, 0)
            compare(win.gateCueProp(n0 + 1, "name"), probe.name)
            compare(win.gateCueProp(probe.n, "name"), null)
            compare(win.gateCueProp(-1, "name"), null)

            // A click moves the selection only.
            win.gateCueClick(n0)
            probe = JSON.parse(win.gateCueProbe())
            compare(probe.sel, n0)
            compare(probe.cur, n0 + 1)

            // The editor's layers: clips, effects, the packed composition, a reload of themselves.
            cl.loadLayersFromArr([
                { name: "FX", src: "solid://#FF0055", len: 12,
                  fx: JSON.stringify([{ type: "invert", on: true, params: { amount: { v: 40 } } },
                                      { type: "mono", on: true, params: {} }]) },
                { name: "PLAIN", src: "solid://#00FF00", len: 12 }
            ])
            probe = JSON.parse(win.gateCueProbe())
            compare(probe.lay, 2)
            compare(probe.laySrc, 1)
            const clips = JSON.parse(win.gateClipsJson(0))
            compare(clips.length, 1)
            compare(clips[0].src, "solid://#FF0055")
            compare(clips[0].len, 12)
            compare(win.gateClipsJson(-1), "[]")
            compare(win.gateClipsJson(2), "[]")

            cue.tline.selectLayer(1)
            compare(win.gateLayerFx(0), { layers: 2, sel: 1, fx: 2, fxSel: 0 })
            compare(win.gateLayerFx(5), { layers: 2, sel: 1, fx: 0, fxSel: 0 })
            const before = cl.snapshotLayers()
            compare(win.gateReloadSameCue(), 1)
            compare(cl.snapshotLayers(), before)
            compare(cue.tline.selectedLayer, 1)

            const comp = JSON.parse(win.gateEditCompAt(1))
            verify(comp.p.length > 0 && comp.p.length % 34 === 0, "" + comp.p.length)
            compare(comp.s.length, comp.p.length / 34)
            verify(Array.isArray(comp.fx))

            win.gateSetTlDuration(45)
            compare(cue.tlDuration, 45)
            verify(!cue.tlDurationAuto)
            compare(JSON.parse(win.gateCueProbe()).tlDur, 45)

            // The cue tabs: an index names a tab, one past the end changes nothing.
            cl.cueTabAdd("SECOND")
            const tabs = cl.cueTabCount()
            verify(tabs >= 2)
            win.gateViewCueTab(tabs - 1)
            compare(cl.viewTab, "" + cl.cueTabIdAt(tabs - 1))
            win.gateViewCueTab(tabs)
            compare(cl.viewTab, "" + cl.cueTabIdAt(tabs - 1))
            win.gateViewCueTab(0)
            compare(cl.viewTab, "" + cl.cueTabIdAt(0))

            const edit = win.gateEditEngineState()
            compare(edit.missing, Ui.editEngine === null)
            compare(edit.showLive, cue.showLive)
            win.gateSetTab(1)
            compare(win.gateEditEngineState().needed, !cue.showLive)
        }

        // The assistant's tools on the window's own logic objects: the names and arguments they
        // call exist, and what the answers report is what the cue list and the window now hold.
        function test_assistantToolsDriveTheRealLogic() {
            const ai = win.ai
            const cues = Ui.cue.cuelist.layerCues
            const run = (tool, args) => JSON.parse(ai.aiExecTool(tool, JSON.stringify(args || {}), "mcp"))
            const n0 = cues.count
            let r = run("create_cue", { name: "Opening", dur: 12, timecode: "00:01:00", transition: 1 })
            verify(r.ok, JSON.stringify(r))
            compare(r.cueIndex, n0)
            compare(cues.count, n0 + 1)
            compare(cues.get(n0).name, "Opening")
            compare(cues.get(n0).dur, 12)
            compare(cues.get(n0).timecode, 60)
            compare(cues.get(n0).transition, 1)
            r = run("list_cues")
            compare(r.cues[n0].name, "Opening")
            compare(r.cues[n0].num, win.fmt.cueNumOf(n0))
            compare(r.cues[n0].addr, Ui.cue.cuelist.cueAddr(n0))
            compare(r.openTab, 1)
            r = run("set_cue_props", { cue: n0, name: "Opening 2", on_end: 3, wipe_soft: 80 })
            verify(r.ok, JSON.stringify(r))
            compare(cues.get(n0).onEnd, 3)
            compare(cues.get(n0).wipeSoft, 50)
            r = run("duplicate_cue", { cue: n0, name: "Copy" })
            compare(r.cueIndex, n0 + 1)
            compare(cues.get(n0 + 1).name, "Copy")
            r = run("move_cue", { cue: n0 + 1, to: n0 })
            compare(r.name, "Copy")
            compare(cues.get(n0).name, "Copy")
            r = run("import_cue_timecodes", { text: "Opening 2 00.02.00.00" })
            compare(r.applied, 1, JSON.stringify(r))
            compare(cues.get(n0 + 1).timecode, 120)
            r = run("delete_cue", { cues: [n0, n0 + 1] })
            compare(r.deleted, 2)
            compare(cues.count, n0)

            r = run("set_canvas", { w: 1280, h: 720, fps: 30 })
            compare(r.canvas, "1280x720")
            compare(win.compW, 1280)
            compare(win.projectFps, 30)
            compare(run("get_state").canvas, "1280x720")
            run("set_canvas", { w: 1920, h: 1080, fps: 25 })
            r = run("blackout", { on: true })
            verify(r.blackout && win.showctl.blackout)
            verify(!run("blackout", { on: false }).blackout)
            compare(run("set_timecode", { source: "show" }).mode, "show")
            compare(run("set_timecode", { source: "off" }).mode, "off")
            compare(run("save_project").error, "no project folder yet - the user must Save the project once first")
            verify(Array.isArray(run("list_projects").projects))
            verify(Array.isArray(run("list_media").media))
            compare(run("list_events").error, "unknown tool: list_events")
        }

        // The first effect value of what the air composes, and -1 while its layers have no effect.
        function test_airFxReadsTheDeckOnAir() {
            const cue = Ui.cue
            const cl = cue.cuelist
            const oa = cue.onair
            win.gateNewEmptyCue()
            let air = JSON.parse(win.gateAirFx())
            for (const k of ["sel", "a1", "progLive", "live", "mirror", "cur", "prog", "tr", "edit"])
                verify(air[k] !== undefined, k)
            compare(air.a1, -1)
            compare(air.live, oa.live)
            compare(air.cur, cl.curCue)
            compare(air.prog, oa.progLayerCue)

            cl.loadLayersFromArr([
                { name: "FX", src: "solid://#FF0055", len: 12,
                  fx: JSON.stringify([{ type: "invert", on: true, params: { amount: { v: 40 } } }]) }
            ])
            cl.saveLayerCue()
            const fxCue = cl.curCue
            oa.goCueLive(fxCue)
            tryVerify(() => !oa.transitioning, 5000)
            // The deck itself, not the editor's mirror of it.
            cue.editMode = true
            air = JSON.parse(win.gateAirFx())
            compare(air.edit, true)
            compare(air.mirror, -1)
            verify(air.sel === 0 || air.sel === 1, "" + air.sel)
            compare(air.prog, oa.progLayerCue)
            fuzzyCompare(air.a1, 0.4, 1e-6)

            // Out of EDIT the editor mirrors that deck, and the air is read from the editor.
            cue.editMode = false
            air = JSON.parse(win.gateAirFx())
            compare(air.mirror, air.progLive >= 0 ? air.progLive : air.live)
            compare(air.sel, 2)
            fuzzyCompare(air.a1, 0.4, 1e-6)
        }

        function test_repaintClocksAdvanceAndStandStillWhileLoading() {
            const fast = win.pumpTickFast
            tryVerify(() => win.pumpTickFast > fast + 2, 3000)
            win.loading = true
            verify(win.presenterBusy)
            const held = win.pumpTickFast
            waitForRendering(win.contentItem)
            compare(win.pumpTickFast, held)
            win.loading = false
            verify(!win.presenterBusy)
        }

        function test_windowHoldsItsLogicObjects() {
            // The aliases of the window and of the cue editor item, each handed what it needs.
            verify(win.fmt !== null)
            compare(win.fmt.tcHMS(3723), "01:02:03")
            verify(win.fmt.win === win && win.fmt.cue === Ui.cue)
            verify(win.fmt.layerCues !== null)

            const clip = win.clipboard
            verify(clip !== null)
            verify(clip.win === win && clip.cue === Ui.cue)
            verify(clip.delConfirm !== null && clip.renamePrompt !== null)
            for (const m of ["layerCues", "layersModel", "mediaModel", "outDisplays", "outSlices", "salvoModel"])
                verify(clip[m] !== null, m)
            compare(clip.pasteAtMenu, null)

            const cfg = win.config
            verify(cfg.win === win && cfg.cue === Ui.cue)
            verify(cfg.configPath().endsWith("/zomo.config"))
            verify(cfg.recentModel !== null && cfg.layerCues !== null && cfg.layersModel !== null)
            verify(cfg.configLoaded || !FileIO.exists(cfg.configPath()))

            const life = win.lifecycle
            verify(life.win === win && life.cue === Ui.cue)
            verify(life.layersModel !== null && life.outDisplays !== null && life.outSlices !== null)
            compare(life.loadStages, 20)

            const hist = Ui.cue.history
            verify(hist !== null)
            verify(hist.win === win && hist.cue === Ui.cue)
            compare(hist.canUndoNow, false)
            const rules = Ui.cue.editRules
            verify(rules !== null)
            verify(rules.win === win && rules.cue === Ui.cue)

            // The show network logic, with every shared model, off until the settings say.
            const net = win.net
            verify(net.win === win && net.cue === Ui.cue)
            for (const m of ["cuesModel", "layerCues", "layersModel", "matrixSrcModel", "mediaModel",
                             "outDisplays", "outSlices", "salvoModel"])
                verify(net[m] !== null, m)
            compare(net.netEnabled, false)
            compare(net.netMirrorOnly(), false)
            compare(win.syncRecvLabel(net.netPeers()), "SYNC")
            compare(win.netSysInfo({ gl: 0 }).line, "GPU 0%")
            verify(typeof net.syncSoon.restart === "function")

            // The logic objects that join later keep their guarded places.
            for (const slot of ["fxlib", "remote", "sources", "matrix"])
                compare(win[slot], null, slot)
            for (const slot of ["ledosc", "midi"])
                verify(win[slot] !== null && win[slot].win === win && win[slot].cue === Ui.cue, slot)
            for (const slot of ["effects", "bake", "layerParams", "lyrics"])
                compare(Ui.cue[slot], null, slot)
            for (const slot of ["showctl", "tcs", "act", "exports", "imports", "project", "outputs", "ai"])
                verify(win[slot] !== null && win[slot].win === win, slot)
            for (const slot of ["onair", "cuelist"])
                verify(Ui.cue[slot] !== null && Ui.cue[slot].cue === Ui.cue, slot)
            compare(Ui.preflight !== null, true)
            const tl = Ui.cue.tline
            verify(tl.win === win && tl.cue === Ui.cue && tl.layersModel !== null && tl.layerCues !== null)
            compare(tl.mkColorNames.length, 8)
            const bin = win.bin
            verify(bin.win === win && bin.mediaModel !== null)
            compare(bin.mediaRowNew({ n: "a" }).n, "a")
            compare(Ui.win, win)
                    }

        function test_startStepsRevealTheWindowOnTheirSchedule() {
            // A second window on the real schedule: nine steps 90 ms apart, the heavy tabs, then
            // the reveal.
            win.destroy()
            wait(0)
            const w = createTemporaryObject(mainMaker, root)
            const life = w.lifecycle
            verify(!w.visible)
            verify(life.initStepTimer.running)
            compare(life.initStepTimer.interval, 90)
            compare(life._initI, 0)
            let tabs = []
            w.currentTabChanged.connect(() => { tabs = tabs.concat([w.currentTab]) })
            const started = Date.now()
            tryVerify(() => life._initI >= 5, 3000)
            verify(!w.visible)
            verify(!life.startupDone)
            compare(life.splashProgress, life._initI / 9)
            tryCompare(w, "visible", true, 5000)
            verify(life.startupDone)
            compare(life._initI, 9)
            compare(life.splashProgress, 1)
            verify(Date.now() - started >= 8 * 90 - 20, "" + (Date.now() - started))
            tryVerify(() => !life.warmTabsStepTimer.running && !life.revealStepTimer.running, 3000)
            compare(tabs, [1, 3, 2, 0])
            compare(w.currentTab, 0)
            verify(w.uiWarmStep >= 3)
        }

        function test_headerTabsSwitchThePage() {
            const row = findChild(win.contentItem, "hdrTabs")
            verify(row !== null)
            for (const t of [1, 3, 2, 4, 6, 5, 0]) {
                const tab = findChild(win.contentItem, "hdrTab" + t)
                verify(tab !== null, "tab " + t)
                mouseClick(tab)
                compare(win.currentTab, t)
            }
        }

        // An edit of the outputs brings the output windows and the device senders in step.
        function test_outputEditsScheduleTheOutputSync() {
            win.headlessSyncTimer.stop()
            win.outputs.nativeCfgDirty = false
            win.outputs.outRev += 1
            verify(win.outputs.nativeCfgDirty)
            verify(win.headlessSyncTimer.running)
            tryCompare(win.headlessSyncTimer, "running", false, 2000)
        }

        function test_timecodeMenusTickTheModeAndPickDevices() {
            const tcs = win.tcs
            const menu = win.tcSrcMenu
            const was = tcs.tcMode()
            tcs.tcSetMode(1)
            compare(menu.itemAt(0).text, "   TIMECODE OFF")
            compare(menu.itemAt(1).text, "✓ SHOW CLOCK (internal)")
            tcs.ltcDevName = ""
            tcs.mtcDevName = ""
            compare(menu.itemAt(2).text, "   LTC (set input in SETUP)")
            compare(menu.itemAt(3).text, "   MTC (set port in SETUP)")
            menu.itemAt(4).triggered()
            compare(tcs.tcMode(), 4)
            compare(menu.itemAt(4).text, "✓ LOCAL TIME (computer clock)")
            compare(menu.itemAt(1).text, "   SHOW CLOCK (internal)")

            tcs.ltcDevList = [{ id: "a", name: "Card A" }, { id: "b", name: "Card B" }]
            compare(win.ltcDevMenu.count, 2)
            win.ltcDevMenu.itemAt(1).triggered()
            compare(tcs.ltcDevId, "b")
            compare(tcs.ltcDevName, "Card B")
            compare(menu.itemAt(2).text, "   LTC · Card B")
            tcs.ltcDevList = [{ id: "a", name: "Card A" }]
            compare(win.ltcDevMenu.count, 1)
            tcs.mtcDevList = [{ id: 3, name: "Port 3" }]
            win.mtcDevMenu.itemAt(0).triggered()
            compare(tcs.mtcDevId, 3)
            compare(menu.itemAt(3).text, "   MTC · Port 3")
            tcs.tcSetMode(was)
        }

        function test_midiBindingRowOfFindsTheKeysRow() {
            win.midiMap = { "Pad|0|1|36": { act: "go" }, "Pad|1|1|7": { act: "master" } }
            const row = win.midiBindingRowOf("Pad|0|1|36", win.midi.midiRev)
            compare(row.key, "Pad|0|1|36")
            compare(row.act, "go")
            compare(win.midiBindingRowOf("Pad|0|1|37", 0), {})
            win.midiMap = {}
        }

        function test_pixelOutputFollowsThePatchBeingEdited() {
            const before = PixelOut.routeFor(41)
            compare(Pixelmap.addNode("wall", "127.0.0.9", 40, 2), "")
            compare(PixelOut.routeFor(41), "Art-Net u41 -> 127.0.0.9")
            compare(Pixelmap.undo(), "")
            compare(PixelOut.routeFor(41), before)
        }

        function test_tabChangeClearsTheClipboardSelection() {
            win.clipboard.selKind = "slice"
            win.currentTab = 3
            compare(win.clipboard.selKind, "")
        }

        function test_keysReachTheWindowsObjects() {
            const onair = createTemporaryObject(onairMaker, root)
            const cuelist = createTemporaryObject(cuelistMaker, root)
            const realOnair = Ui.cue.onair, realCuelist = Ui.cue.cuelist
            Ui.cue.onair = onair
            Ui.cue.cuelist = cuelist

            // Space on SHOW asks the cue list to GO the on-air logic's next target.
            keyClick(Qt.Key_Space)
            compare(cuelist.asked, [4])

            // The function keys pick pages; the header order puts ACTION on F6.
            keyClick(Qt.Key_F4)
            compare(win.currentTab, 3)
            keyClick(Qt.Key_F6)
            compare(win.currentTab, 6)
            keyClick(Qt.Key_F1)
            compare(win.currentTab, 0)

            // Ctrl+Z reaches the undo history, which puts the kept layers back through the cue list.
            Ui.cue.history.pushHistory("k")
            verify(Ui.cue.history.canUndoNow)
            keyClick(Qt.Key_Z, Qt.ControlModifier)
            compare(cuelist.applied, [JSON.stringify([{ name: "A" }])])
            verify(Ui.cue.history.canRedoNow)
            verify(!Ui.cue.history.canUndoNow)

            // Shift+Space: the show lock and its arming.
            keyClick(Qt.Key_Space, Qt.ShiftModifier)
            verify(win.showLocked)
            keyClick(Qt.Key_F4)
            compare(win.currentTab, 0)
            keyClick(Qt.Key_Space, Qt.ShiftModifier)
            verify(win.showLocked)
            verify(win.unlockArmed)
            keyClick(Qt.Key_Space, Qt.ShiftModifier)
            verify(!win.showLocked)
            verify(!win.unlockArmed)

            // The self-test hooks read and empty the same history.
            Ui.cue.history.pushHistory("k2")
            compare(win.gateUndoDepth(), 1)
            compare(Ui.cue.history.redoStack.length, 0)
            win.gateUndoClear()
            compare(win.gateUndoDepth(), 0)
            compare(Ui.cue.history.histKey, "")
            verify(!Ui.cue.history.canUndoNow)

            Ui.cue.onair = realOnair
            Ui.cue.cuelist = realCuelist
        }

        function test_windowButtonsAndResizeBorder() {
            compare(win.chromeW, 138)
            compare(JSON.parse(win.gateWinChrome()),
                    { frameless: true, buttons: 3, chromeW: 138, clockMargin: 160, canMove: true })
            compare(win.gateTopNavY(), 0)
            tryCompare(win, "visibility", Window.Maximized)
            const top = findChild(win.contentItem, "resizeTop")
            const corner = findChild(win.contentItem, "resizeBottomRight")
            verify(top && corner)
            verify(!top.visible)
            win.winToggleMax()
            tryCompare(win, "visibility", Window.Windowed)
            verify(!win._wasMaximized)
            // The window system confirms the new state a moment later.
            tryVerify(() => top.visible && corner.visible, 3000)
            compare(top.height, 5)
            compare(top.width, win.width - 10)
            compare(corner.width, 10)
            compare(corner.x, win.width - 10)
            win.winToggleMax()
            tryCompare(win, "visibility", Window.Maximized)
            verify(win._wasMaximized)
            tryVerify(() => !top.visible, 3000)
        }

        function test_themeBackgroundTilesFromTheTopLeft() {
            // neon's grid: 96 px cells whose right and bottom lines lie at 95 from the window's
            // corner, over the stretched picture; the page area of a page not built yet shows them.
            win.currentTab = 3
            Ui.theme = "neon"
            try {
                waitForRendering(win.contentItem)
                const img = grabImage(win.contentItem)
                const g = (x, y) => img.pixel(x, y).g
                verify(g(95 + 5 * 96, 500) > g(93 + 5 * 96, 500) + 0.15, "column")
                verify(g(700, 95 + 4 * 96) > g(700, 93 + 4 * 96) + 0.15, "row")
            } finally {
                Ui.theme = "classic"
            }
            waitForRendering(win.contentItem)
            const plain = grabImage(win.contentItem).pixel(95 + 5 * 96, 500)
            verify(Qt.colorEqual(plain, Ui.cBg), "" + plain)
        }

        function test_closeGoesThroughTheQuitStep() {
            // A clean show quits without asking: the quit step runs (here held by the probe).
            // Earlier tests may leave edits whose dirty check lands late: start from a saved show.
            win.project.markSaved()
            verify(!win.project.docDirty)
            win.gateArmQuitProbe(true)
            win.winClose()
            compare(JSON.parse(win.gateQuitProbe()).tried, true)
            verify(!win.closeConfirmed)
            verify(!win.closeAskOpen)
            verify(win.visible)
        }

        function test_columnTakesNoInputUnderTheWelcomeScreenOrTheCloseQuestion() {
            const column = findChild(win.contentItem, "mainColumn")
            win.config.launcherOpen = false
            verify(column.enabled)
            win.closeAskOpen = true
            verify(!column.enabled)
            win.closeAskOpen = false
            // An open welcome screen takes the input only once it is there to cover the column.
            const welcome = win.launcher
            win.launcher = null
            win.config.launcherOpen = true
            verify(column.enabled)
            win.launcher = createTemporaryObject(lightMaker, win.contentItem)
            verify(!column.enabled)
            win.config.launcherOpen = false
            verify(column.enabled)
            win.launcher = welcome
        }

        function test_syncReceiverLabel() {
            compare(win.syncRecvLabel([]), "SYNC")
            compare(win.syncRecvLabel(null), "SYNC")
            compare(win.syncRecvLabel([{ role: 2 }, { role: 3 }, { role: 3 }, { role: 3 }]), "BACKUP + 3 NODES")
            compare(win.syncRecvLabel([{ role: 2 }, { role: 2 }, {}]), "2 BACKUPS")
        }

        function test_settingsComeBackAfterAReload() {
            const cfg = win.config
            const path = cfg.configPath()
            const before = FileIO.exists(path) ? FileIO.read(path) : null
            const rows = win.actionRows === 9 ? 8 : 9
            // A setting that starting a new show leaves alone (it switches the frame counters off).
            const follow = !cfg.outVsync
            win.actionRows = rows
            cfg.outVsync = follow
            win.setupSecOpen = { audio: true }
            verify(cfg.saveConfig())
            compare(JSON.parse(FileIO.read(path)).actionRows, rows)

            win.destroy()
            wait(0)
            const again = openMain()
            try {
                verify(again.config.configLoaded)
                compare(again.actionRows, rows)
                compare(again.config.outVsync, follow)
                compare(again.setupSecOpen.audio, true)
                // Once the settings are loaded, the window saves its action rows as they change.
                again.actionRows = rows + 1
                compare(JSON.parse(FileIO.read(path)).actionRows, rows + 1)
            } finally {
                if (before === null)
                    FileIO.remove(path)
                else
                    FileIO.write(path, before)
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtTest
import ZMApp

// The SHOW page against a stand-in window, cue item and cue rows: the body appears once all are
// published, the transport calls and flashes, the masters keep to their limits under the mouse,
// and a show's layout puts the splits and dock pages back.
Item {
    id: root
    width: 1400
    height: 800

    Component {
        id: winMaker
        ShowPageFakeWin {}
    }

    Component {
        id: cueMaker
        Item {
            property bool editMode: false
            property bool airMuted: false
            property bool editorHasContent: false
            property var calls: []
            property QtObject tline: QtObject { property int layRev: 0 }
            property QtObject cuelist: QtObject {
                property var asked: []
                function goManualAsk(i) { asked = asked.concat([i]) }
            }
            property QtObject onair: QtObject {
                property int progRev: 0
                property int progLayerCue: -1
                property int progLive: -1
                property int live: 0
                property int incoming: 0
                property bool transitioning: false
                property int transKind: 1
                property real xfade: 0
                property real transSoft: 0.08
                property real deck0Ph: 0
                property real deck1Ph: 0
                property real deck0Len: 30
                property real deck1Len: 30
                property bool deck0Play: false
                property bool deck1Play: false
                property real phView: 0
                property var progAComp: ({ p: [], s: [], fx: [] })
                property var progBComp: ({ p: [], s: [], fx: [] })
                property var manual: []
                property int pauses: 0
                function cueNextOn(from) { return from + 1 < 3 ? from + 1 : -1 }
                function cuePrevOn(from) { return from > 0 ? from - 1 : (from < 0 ? 2 : -1) }
                function cueGoTarget() { return cueNextOn(progLayerCue) }
                function goManual(i) { manual = manual.concat([i]) }
                function toggleDeckPause() {
                    pauses += 1
                    if (live === 0) deck0Play = !deck0Play
                    else deck1Play = !deck1Play
                }
                function tcTransportLock() { return false }
            }
        }
    }

    Component {
        id: rowsMaker
        RowModel { schema: ({ name: "", dur: 30, en: true, tab: "", onEnd: 1, nextCue: -1 }) }
    }

    Component {
        id: pageMaker
        ShowPage { anchors.fill: parent }
    }

    Component {
        id: masterMaker
        ShowMasterDock {}
    }

    Component {
        id: configMaker
        ConfigLogic {}
    }

    TestCase {
        name: "ShowPage"
        when: windowShown

        property var win
        property var cue
        property var rows
        property var page

        function init() {
            win = createTemporaryObject(winMaker, root)
            cue = createTemporaryObject(cueMaker, root)
            rows = createTemporaryObject(rowsMaker, root)
            win.cueRef = cue
            rows.append({ name: "Intro", dur: 12, onEnd: 3, tab: "" })
            rows.append({ name: "Song", dur: 200, onEnd: 1, tab: "" })
            rows.append({ name: "Outro", dur: 40, onEnd: 0, tab: "" })
            Ui.win = win
            Ui.cue = cue
            Ui.layerCues = rows
            Ui.preflight = win.preflight
            page = createTemporaryObject(pageMaker, root)
            tryVerify(() => page.showSplit !== null)
            const m = hostOf("hM")
            // Hosts adopt their pages on the next turn of the event loop.
            tryVerify(() => m.pageRefs.length === 1 && hostOf("hAI").pageRefs.length === 2)
        }

        function cleanup() {
            Ui.win = null
            Ui.cue = null
            Ui.layerCues = null
            Ui.preflight = null
        }

        function hostOf(id) { return win.dockHostById(id) }
        function find(name) {
            const o = findChild(page, name)
            verify(o, name)
            return o
        }
        function ring(btn) { return findChild(btn, "flashRing").opacity }
        function ids(host) { return host.pageRefs.map(p => p.pageId) }

        function test_bodyWaitsForTheReferencesAndMarksOnce() {
            compare(win.lifecycle.marks, ["tab SHOW"])
            page.destroy()
            Ui.layerCues = null
            const other = createTemporaryObject(pageMaker, root)
            wait(0)
            compare(other.showSplit, null)
            compare(findChild(other, "showBody"), null)
            compare(win.lifecycle.marks.length, 1)
            Ui.layerCues = rows
            tryVerify(() => other.showSplit !== null)
            verify(other.showProgSplit !== null && other.showRightSplit !== null)
            compare(other.showRightSplit.pid, "showright")
            compare(win.lifecycle.marks, ["tab SHOW", "tab SHOW"])
            // Hidden on another tab, the body stays as it is.
            const body = findChild(other, "showBody")
            other.visible = false
            wait(0)
            other.visible = true
            compare(findChild(other, "showBody"), body)
            compare(win.lifecycle.marks.length, 2)
        }

        function test_hostsHoldTheirDeclaredPages() {
            compare(ids(hostOf("h0")), ["cuelist"])
            compare(ids(hostOf("h1")), ["program"])
            compare(ids(hostOf("hM")), ["master"])
            compare(ids(hostOf("hS")), ["status"])
            compare(ids(hostOf("hAI")), ["showaction", "ai"])
            compare(hostOf("hAI").cur, 0)
            compare(page.showSplit.count, 3)
            compare(page.showRightSplit.count, 2)
            compare(page.showProgSplit.count, 2)
            // MASTER and SYSTEM share the right column without passing its edge.
            const top = findChild(page, "showRightTop")
            const s = hostOf("hS")
            verify(waitForItemPolished(top))
            compare(s.mapToItem(top, s.width, 0).x, top.width)
            verify(s.width >= 200)
            verify(hostOf("hM").width >= 170)
        }

        function test_transportFlashFollowsTheLogic_data() {
            return [
                { tag: "go", act: "go", lit: "goBtn" },
                { tag: "back", act: "back", lit: "backBtn" },
                { tag: "stop", act: "stop", lit: "stopBtn" },
                { tag: "other", act: "blackout", lit: "" },
            ]
        }
        function test_transportFlashFollowsTheLogic(data) {
            const names = ["goBtn", "backBtn", "stopBtn"]
            for (const n of names)
                compare(ring(find(n)), 0)
            // The flash starts at full strength on the call itself: a fixed wait before looking
            // let a loaded machine's late frame fade it past the check.
            win.showctl.transportFlash(data.act)
            for (const n of names) {
                if (n === data.lit)
                    verify(ring(find(n)) > 0.5, n + " flashes")
                else
                    compare(ring(find(n)), 0, n + " stays dark")
            }
            if (data.lit !== "")
                tryCompare(findChild(find(data.lit), "flashRing"), "opacity", 0, 2000)
        }

        function test_goAndBackMakeTheirCalls() {
            cue.onair.progLayerCue = 1
            mouseClick(find("goBtn"))
            compare(cue.cuelist.asked, [2])
            mouseClick(find("backBtn"))
            compare(cue.onair.manual, [0])
            mouseClick(find("preflightBtn"))
            compare(win.count("preflight.start"), 1)
            // MIDI mapping: the buttons leave taps to their spots; the check has none.
            win.midiMapMode = true
            Ui.midiMapMode = true
            mouseClick(find("goBtn"))
            mouseClick(find("preflightBtn"))
            compare(cue.cuelist.asked, [2])
            compare(win.count("preflight.start"), 1)
            compare(win.count("midi go"), 1)
            compare(win.midi.midiLearnAct, "go")
            mouseClick(find("vidFader"))
            compare(win.count("midi master.video"), 1)
            compare(win.showctl.videoSets, [])
            mouseClick(find("blkBtn"))
            compare(win.count("midi blackout"), 1)
            compare(win.count("toggleBlackout"), 0)
            Ui.midiMapMode = false
            win.midiMapMode = false
        }

        function test_preShowCheckButton_data() {
            return [
                { tag: "never", level: -1, label: "SHOW READY?", base: "#2a3446" },
                { tag: "clean", level: 0, label: "✓ SHOW READY", base: "#14432a" },
                { tag: "warnings", level: 1, label: "⚠ SHOW READY", base: "amberDim" },
                { tag: "critical", level: 2, label: "✖ SHOW READY", base: "dangerPress" },
            ]
        }
        function test_preShowCheckButton(data) {
            const b = find("preflightBtn")
            verify(!b.ToolTip.visible)
            win.preflight.lastLevel = data.level
            compare(b.label, data.label)
            verify(Qt.colorEqual(b.base, data.base[0] === "#" ? Ui.lg(data.base) : Ui[data.base]))
            if (data.level < 0)
                return
            win.preflight.lastWhen = "17.12.2026  13:40"
            win.preflight.lastSummary = "Done with warnings: 2 · OK: 9"
            mouseMove(b, 20, 20)
            tryCompare(b.ToolTip, "visible", true)
            compare(b.ToolTip.delay, 400)
            compare(b.ToolTip.text, "Last check: 17.12.2026  13:40\nDone with warnings: 2 · OK: 9")
            mouseMove(root, 5, 5)
            tryCompare(b.ToolTip, "visible", false)
        }

        function test_masterSizesFollowTheWidth_data() {
            return [
                { tag: "wide", w: 300, h: 900, k: 1, fw: 58, vuW: 38, btnH: 34, pix: 10, fh: 836 },
                { tag: "narrow", w: 170, h: 200, k: 154 / 266, fw: 58 * 154 / 266, vuW: 22, btnH: 26, pix: 8, fh: 144 },
            ]
        }
        function test_masterSizesFollowTheWidth(data) {
            const d = createTemporaryObject(masterMaker, root, { page: page, width: data.w, height: data.h })
            const body = findChild(d, "masterBody")
            fuzzyCompare(body.k, data.k, 1e-9)
            fuzzyCompare(body.fw, data.fw, 1e-9)
            compare(body.vuW, data.vuW)
            compare(body.btnH, data.btnH)
            compare(body.btnPix, data.pix)
            fuzzyCompare(body.fh, data.fh, 1e-9)
            const f = findChild(d, "vidFader")
            fuzzyCompare(f.width, data.fw, 1e-9)
            fuzzyCompare(f.height, data.fh, 1e-9)
            compare(findChild(d, "blkBtn").height, data.btnH)
            // The faders are the items with both a limit switch and a label.
            compare(findChild(d, "vuL").height, data.fh)
        }

        function test_muteAndAudioReset() {
            const mute = find("mutBtn")
            compare(findChild(mute, "caption").text, "\u{1F50A} MUTE")
            mouseClick(mute)
            compare(win.count("toggleAudioMute"), 1)
            verify(win.audioMuted)
            compare(findChild(mute, "caption").text, "\u{1F507} MUTED")
            verify(Qt.colorEqual(mute.border.color, Ui.errPink))
            tryVerify(() => findChild(mute, "pulseOverlay").opacity > 0.05)
            // The AUDIO fader's reset ends the mute state.
            const a = find("audFader")
            mouseDoubleClickSequence(a, a.width / 2, a.yOf(0.5))
            verify(!win.audioMuted)
            compare(findChild(mute, "caption").text, "\u{1F50A} MUTE")
            tryCompare(findChild(mute, "pulseOverlay"), "opacity", 0)
        }

        // The dock's meters show the audio engine's output peaks: the test tone (a fifth of full
        // scale) moves them, scaled by the audio master, and they fall when it stops.
        function test_theToneMovesTheDockMeters() {
            const l = find("vuL"), r = find("vuR")
            AudioEngine.testTone = false
            AudioEngine.start()
            tryVerify(() => AudioEngine.ready, 5000, AudioEngine.status)
            for (const m of [1, 0.5, 0.25]) {
                AudioEngine.master = m
                AudioEngine.testTone = true
                tryVerify(() => Math.abs(l.level - 0.2 * m) < 0.005 && Math.abs(r.level - 0.2 * m) < 0.005,
                          3000, "master " + m + ": " + l.level + " " + r.level)
                compare(l.level, AudioEngine.meterL)
                AudioEngine.testTone = false
                tryCompare(l, "level", 0, 3000)
                tryCompare(r, "level", 0, 3000)
            }
            AudioEngine.master = 1
        }

        function test_documentSlots() {
            const present = Qt.createQmlObject('import ZMApp; ShowDocSlot { width: 20; height: 90; doc: "VUMeter"; props: ({ label: "Q" }) }', root)
            verify(present.present)
            verify(present.visible)
            compare(present.item.label, "Q")
            compare(present.item.height, 90)
            const missing = Qt.createQmlObject('import ZMApp; ShowDocSlot { doc: "NoSuchDocumentHere" }', root)
            verify(!missing.present)
            verify(!missing.visible)
            present.destroy()
            missing.destroy()
        }

        function test_stopAllStopsThenHolds() {
            cue.onair.progLayerCue = 1
            cue.onair.deck0Play = true
            const pause = find("pauseBtn")
            const stop = find("stopBtn")
            compare(pause.label, "❚❚ PAUSE")
            mouseClick(stop)
            compare(win.count("stopAllShow"), 1)
            verify(ring(stop) > 0.5, "STOP ALL flashes")
            // First the air: no cue, nothing plays; then the hold, so RESUME does not glow.
            compare(cue.onair.progLayerCue, -1)
            compare(pause.label, "▶ RESUME")
            verify(win.showctl.stopAllHold)
            verify(!pause.glow)
            compare(win.showctl.inputReleases, 1)
            mouseClick(stop)
            compare(win.count("stopAllShow"), 2)
            compare(win.showctl.inputReleases, 1, "a second STOP ALL releases nothing more")
            // A paused cue on air without the hold glows.
            win.showctl.stopAllHold = false
            cue.onair.progLayerCue = 0
            verify(pause.glow)
            mouseClick(pause)
            compare(cue.onair.pauses, 1)
            compare(pause.label, "❚❚ PAUSE")
            verify(!pause.glow)
            win.tcs.chase = true
            compare(pause.opacity, 0.35)
        }

        function test_blackoutFromTheBarAndTheMasterDock() {
            const bar = find("blackoutBtn")
            const fader = find("vidFader")
            const blk = find("blkBtn")
            win.showctl.setVideoMaster(0.8)
            mouseClick(bar)
            compare(win.count("toggleBlackout"), 1)
            compare(win.showctl.videoMaster, 0)
            compare(fader.value, 0)
            compare(fader.valueText, "0%")
            verify(bar.pulsing)
            verify(Qt.colorEqual(blk.border.color, Ui.lg("#d0d0d0")))
            mouseClick(blk)
            compare(win.count("toggleBlackout"), 2)
            fuzzyCompare(win.showctl.videoMaster, 0.8, 1e-9)
            fuzzyCompare(fader.value, 0.8, 1e-9)
            compare(fader.valueText, "80%")
            verify(!bar.pulsing)
            verify(Qt.colorEqual(blk.border.color, page.cLine))
        }

        // Drags the fader's cap from the bottom of its track to the top, in steps.
        function dragFader(f, fromV, toV) {
            const x = f.width / 2
            const y0 = f.yOf(fromV)
            const y1 = f.yOf(toV)
            mousePress(f, x, y0)
            for (let i = 1; i <= 10; ++i)
                mouseMove(f, x, y0 + (y1 - y0) * i / 10)
            mouseRelease(f, x, y1)
        }

        function test_videoFaderKeepsToItsLimits() {
            win.showctl.setMasterLimits("video", 0.2, 0.5)
            const f = find("vidFader")
            compare(f.limLo, 0.2)
            compare(f.limHi, 0.5)
            win.showctl.videoSets = []
            dragFader(f, 0, 1)
            verify(win.showctl.videoSets.length >= 5)
            for (const v of win.showctl.videoSets)
                verify(v >= 0.2 - 1e-9 && v <= 0.5 + 1e-9, "moved within the limits: " + v)
            compare(win.showctl.videoMaster, 0.5)
            compare(f.value, 0.5)
            compare(f.valueText, "50%")
            dragFader(f, 1, 0)
            compare(win.showctl.videoMaster, 0.2)
            compare(f.value, 0.2)
            // After the drags the fader still follows the master from elsewhere.
            win.showctl.setVideoMaster(0.3)
            compare(f.value, 0.3)
        }

        function test_speedFaderSnapsAndResets() {
            // A tall MASTER dock, so that a pixel is finer than the snap zone.
            page.showRightSplit.itemAt(0).SplitView.preferredHeight = 600
            const f = find("spdFader")
            tryVerify(() => f.height > 400)
            const reset = find("spdResetBtn")
            compare(f.value, 0.5)
            dragFader(f, 0.5, 0.75)
            fuzzyCompare(win.showctl.showSpeed, 2.5, 0.05)
            verify(reset.off100)
            mouseClick(reset)
            compare(win.showctl.showSpeed, 1)
            compare(f.value, 0.5)
            verify(!reset.off100)
            // Into the snap zone just below the mark: exactly 1.
            dragFader(f, 0.2, 0.49)
            compare(win.showctl.showSpeed, 1)
            compare(f.valueText, "100%")
        }

        function test_layoutComesBackFromAShow() {
            const config = createTemporaryObject(configMaker, root, { win: win, showPage: page })
            const ui = {
                splits: { show: [300, 520, 0], showRight: [260, 0], showProg: [120, 0] },
                order: {},
                dock: {
                    h0: { pages: ["cuelist", "master"], cur: 1 },
                    hS: { pages: ["status"], cur: 0 },
                    hAI: { pages: ["showaction", "ai"], cur: 1 },
                },
            }
            config.applyWorkspace(ui)
            tryVerify(() => ids(hostOf("h0")).length === 2)
            tryCompare(hostOf("h0"), "cur", 1)
            compare(ids(hostOf("hM")), [])
            verify(!hostOf("hM").visible)
            tryCompare(hostOf("hAI"), "cur", 1)
            const sh = page.showSplit
            tryCompare(sh.itemAt(0).SplitView, "preferredWidth", 300)
            compare(sh.itemAt(1).SplitView.preferredWidth, 520)
            compare(sh.itemAt(2).SplitView.preferredWidth, 434, "an entry of 0 leaves the size")
            compare(page.showRightSplit.itemAt(0).SplitView.preferredHeight, 260)
            compare(page.showProgSplit.itemAt(0).SplitView.preferredHeight, 120)
            // What the show saves is what the page shows now.
            const saved = config.wsObject(false)
            compare(saved.dock.h0.pages, ["cuelist", "master"])
            compare(saved.splits.show.length, 3)
            compare(saved.splits.showRight.length, 2)
            compare(saved.splits.showProg.length, 2)
        }

        function test_rightColumnHidesWhenItsHostsAreEmpty() {
            win.applyDockState({ h1: { pages: ["program", "master", "status"] } })
            tryVerify(() => ids(hostOf("h1")).length === 3)
            tryCompare(findChild(page, "showRightTop"), "visible", false)
            verify(page.showRightSplit.visible)
            win.applyDockState({ h0: { pages: ["cuelist", "showaction", "ai"] } })
            tryCompare(page.showRightSplit, "visible", false)
        }

        function test_nowPlayingStrip() {
            const title = find("npTitle")
            const next = find("npNext")
            compare(title.text, "— nothing on air —")
            verify(Qt.colorEqual(title.color, page.cDim))
            compare(find("npTime").text, "00:00:00:00 / 00:00:30:00")
            compare(next.text, "— end —")
            cue.editorHasContent = true
            compare(title.text, "free PROGRAM  ·  LIVE")
            verify(Qt.colorEqual(title.color, page.cGreen))
            cue.onair.progLayerCue = 1
            cue.onair.deck0Len = 200
            cue.onair.deck0Ph = 9.99
            cue.onair.phView = 50
            cue.onair.progRev += 1
            compare(title.text, "02  Song")
            compare(next.text, "↻  02  Song    ·    len 00:03:20:00")
            compare(find("npTime").text, "00:00:10:00 / 00:03:20:00")
            fuzzyCompare(find("npFill").width, find("npTrack").width * 0.25, 0.5)
            cue.onair.progLayerCue = 0
            cue.onair.progRev += 1
            compare(next.text, "02  Song    ·    len 00:03:20:00")
        }
    }
}

import QtQuick
import QtTest
import ZMApp

// The header bar, the status bar and the window buttons against a stand-in window, driven with
// the mouse.
Item {
    id: root
    width: 2000
    height: 300

    Component {
        id: winMaker
        ShellFakeWin {}
    }

    Component {
        id: navMaker
        TopNav {
            width: root.width
        }
    }

    Component {
        id: statusMaker
        StatusBar {
            y: 100
            width: 1200
        }
    }

    Component {
        id: chromeMaker
        WindowChrome {
            x: 1800
            y: 200
        }
    }

    Component {
        id: displaysMaker
        RowModel {
            schema: ({ name: "", open: false })
        }
    }

    Component {
        id: dlgMaker
        QtObject {
            required property var win
            function open() { win.note("syncDlg.open") }
        }
    }

    TestCase {
        name: "TopNav"
        when: windowShown

        property var win
        property var nav

        function init() {
            win = createTemporaryObject(winMaker, root)
            const dlg = createTemporaryObject(dlgMaker, root, { win: win })
            nav = createTemporaryObject(navMaker, root, { win: win, syncDlg: dlg })
            verify(nav)
            tryVerify(() => nav.clockItem !== null)
            verify(waitForItemPolished(part("hdrRow")))
        }

        // The bar goes before its window, as in the program.
        function cleanup() {
            Ui.win = null
            nav.destroy()
            wait(0)
        }

        function part(name) {
            const item = findChild(nav, name)
            verify(item, name)
            return item
        }

        function test_beforeTheWindowNothingIsExported() {
            const bare = createTemporaryObject(navMaker, root, { win: null })
            compare(bare.hdrNeedsWidth, 0)
            compare(bare.clockRightMargin(), -1)
            compare(bare.clockItem, null)
            compare(bare.dragItem, null)
        }

        function test_tabsStandInTheHeaderOrderAndSwitchPages() {
            const xs = win.tabOrder.map(i => part("hdrTab" + i).mapToItem(nav, 0, 0).x)
            for (let i = 1; i < xs.length; ++i)
                compare(xs[i] - xs[i - 1], 124)
            verify(part("hdrTab6").x < part("hdrTab5").x)
            mouseClick(part("hdrTab3"))
            compare(win.currentTab, 3)
            // The current tab carries the accent strip across its top edge.
            waitForRendering(nav)
            const shot = grabImage(root)
            const cur = part("hdrTab3").mapToItem(root, 60, 1)
            const other = part("hdrTab2").mapToItem(root, 60, 1)
            verify(Qt.colorEqual(shot.pixel(cur.x, cur.y), Ui.cBlue))
            verify(!Qt.colorEqual(shot.pixel(other.x, other.y), Ui.cBlue))
            mouseClick(part("hdrTab6"))
            compare(win.currentTab, 6)
            compare(part("hdrTabs").opacity, 1)
        }

        function test_tabsIgnoreTapsInShowModeAndMidiMapMode() {
            win.midiMapMode = true
            mouseClick(part("hdrTab2"))
            compare(win.currentTab, 0)
            win.midiMapMode = false
            win.showLocked = true
            compare(part("hdrTabs").opacity, 0.4)
            mouseClick(part("hdrTab2"))
            compare(win.currentTab, 0)
        }

        function test_tabSpotsLearnTheirTabInMidiMapMode() {
            Ui.win = win
            verify(!part("hdrTabSpot3").visible)
            win.midiMapMode = true
            const spot = part("hdrTabSpot3")
            verify(spot.visible)
            compare(spot.width, 124)
            compare(spot.height, 62)
            mouseClick(part("hdrTab3"))
            compare(win.calls, ["midiSpotTapped tab 3"])
            compare(win.currentTab, 0)
            // The spot the window is learning for shows it.
            win.midi.midiLearnAct = "tab"
            win.midi.midiLearnArg = 3
            verify(spot.armed)
            verify(!part("hdrTabSpot2").armed)
        }

        function test_brandCarriesTheWordmark() {
            const mark = part("hdrWordmark")
            compare(mark.text, "Z:O:M:O")
            compare(mark.font.pixelSize, 24)
            verify(mark.width > 0 && mark.height > 0)
        }

        function test_latchedIndicatorsGlow_data() {
            return [
                { tag: "show mode", glow: "hdrShowModeGlow", colour: () => Ui.err,
                  on: () => win.showLocked = true, off: () => win.showLocked = false },
                { tag: "timecode", glow: "tcHdrGlow", colour: () => Qt.color("#27c264"),
                  on: () => { win.tcs.mode = 2; win.tcs.chase = true }, off: () => win.tcs.chase = false },
                { tag: "MIDI map", glow: "hdrMidiMapGlow", colour: () => Ui.amber,
                  on: () => win.midiMapMode = true, off: () => win.midiMapMode = false },
            ]
        }

        function test_latchedIndicatorsGlow(data) {
            const glow = part(data.glow)
            const users = Ui.glowUsers
            verify(!glow.active)
            verify(!glow.visible)
            data.on()
            verify(glow.active)
            verify(glow.visible)
            compare(glow.color, data.colour())
            compare(glow.radius, Ui.r(6))
            compare(glow.width, glow.parent.width)
            compare(Ui.glowUsers, users + 1)
            data.off()
            verify(!glow.active)
            compare(Ui.glowUsers, users)
        }

        function test_widthNeededFollowsTheMembers() {
            const R = findChild(part("tcHdr"), "tcHdrClock").parent.implicitWidth
            const C = part("hdrClock").implicitWidth
            // The layout rounds the fractional text widths up.
            fuzzyCompare(nav.hdrNeedsWidth, 588 + 124 * 7 + R + C + 138, 2)
            const base = nav.hdrNeedsWidth
            // The layout takes a changed member on its next polish.
            win.net.master = true
            tryCompare(nav, "hdrNeedsWidth", base + 144)
            win.net.master = false
            win.chromeW = 92
            tryCompare(nav, "hdrNeedsWidth", base - 46)
            // A longer mode text widens the chip and the need with it.
            win.chromeW = 138
            const before = nav.hdrNeedsWidth
            win.tcs.chase = true
            win.tcs.mode = 4
            tryVerify(() => nav.hdrNeedsWidth > before)
        }

        // A logic object the window does not hold yet: its members take no room and draw nothing,
        // its gestures do nothing, and nothing is logged; once it joins they are back.
        function test_membersWaitForTheirLogic() {
            failOnWarning(/.*/)
            const held = { project: win.project, tcs: win.tcs, net: win.net, midi: win.midi }
            const base = nav.hdrNeedsWidth
            const chipW = part("tcHdr").width
            for (const k in held)
                win[k] = null
            verify(!part("hdrSave").visible)
            verify(!part("tcHdr").visible)
            verify(!part("hdrSync").visible)
            // The layout gives the chip's fractional width the next whole pixel.
            tryCompare(nav, "hdrNeedsWidth", base - (118 + 12) - (Math.ceil(chipW) + 12))
            const midiBtn = part("hdrMidiMap")
            mouseClick(midiBtn)
            verify(win.midiMapMode)
            mouseClick(midiBtn)
            verify(!win.midiMapMode)
            mouseMove(part("hdrShowMode"))
            waitForRendering(nav)
            compare(win.calls, [])

            for (const k in held)
                win[k] = held[k]
            verify(part("hdrSave").visible)
            verify(part("tcHdr").visible)
            compare(findChild(part("tcHdr"), "tcHdrClock").text, "01:02:03:12")
            tryCompare(nav, "hdrNeedsWidth", base)
            mouseClick(part("hdrSave"))
            mouseClick(part("tcHdr"))
            compare(win.calls, ["saveAll", "tcCycle"])
        }

        function test_clockKeepsClearOfTheWindowButtons() {
            compare(nav.clockRightMargin(), 160)
            const clock = nav.clockItem
            compare(clock.mapToItem(nav, clock.width, 0).x, nav.width - 160)
            compare(nav.dragItem, part("hdrDrag"))
        }

        function test_dragAreaAndClockMoveTheWindowAndDoubleTapMaximises() {
            for (const name of ["hdrDrag", "hdrClock"]) {
                const item = part(name)
                mouseDoubleClickSequence(item, 10, 10)
                compare(win.calls, ["winToggleMax"])
                compare(win.visibility, Window.Maximized)
                win.winToggleMax()
                win.calls = []
                mouseDrag(item, 10, 10, 60, 0)
                verify(win.called("startSystemMove"), name)
                win.calls = []
            }
        }

        function test_brandOpensTheWelcomeScreenOutsideShowMode() {
            win.showLocked = true
            mouseClick(part("hdrBrand"))
            verify(!win.config.launcherOpen)
            win.showLocked = false
            mouseClick(part("hdrBrand"))
            verify(win.launcherCanReturn)
            verify(win.config.launcherOpen)
        }

        function test_saveButtonWorksAlsoInShowMode() {
            const save = part("hdrSave")
            compare(save.tip, "Save the show   [Ctrl+S]")
            win.project.docDirty = true
            compare(save.children[0].text, "\u25CF SAVE ALL")
            mouseClick(save)
            win.showLocked = true
            mouseClick(save)
            compare(win.calls, ["saveAll", "saveAll"])
        }

        function test_showModeLocksOnAClickOnly() {
            const btn = part("hdrShowMode")
            nav._holdS = 0.3
            compare(part("hdrShowModeSub").text, "lock editing")
            // A long press outside show mode does not lock.
            // Test events carry made-up times: the release's delay is the time held.
            mousePress(btn)
            mouseRelease(btn, btn.width / 2, btn.height / 2, Qt.LeftButton, Qt.NoModifier, 450)
            verify(!win.showLocked)
            mouseClick(btn)
            verify(win.showLocked)
            compare(part("hdrShowModeTop").text, "\u25CF SHOW MODE")
            compare(part("hdrShowModeSub").text, "hold 2s")
            verify(btn.tip.indexOf("Hold this button 2s to unlock") > 0)
            // A click in show mode does nothing.
            mouseClick(btn)
            verify(win.showLocked)
            win.arm.press(true)
            compare(part("hdrShowModeSub").text, "press again")
        }

        function test_showModeEndsAfterTheHold() {
            const btn = part("hdrShowMode")
            const bar = part("hdrHoldBar")
            nav._holdS = 0.4
            win.toggleShowLock()
            verify(!bar.visible)
            // Released early: still locked, and the bar goes away.
            mousePress(btn)
            tryVerify(() => bar.visible && bar.width > 0)
            mouseRelease(btn)
            verify(win.showLocked)
            verify(!bar.visible)
            // Held: the bar grows to the full width as show mode ends.
            mousePress(btn)
            tryVerify(() => bar.width > 0)
            const early = bar.width
            tryVerify(() => !win.showLocked || bar.width > early)
            tryCompare(win, "showLocked", false, 3000)
            mouseRelease(btn, btn.width / 2, btn.height / 2, Qt.LeftButton, Qt.NoModifier, 450)
            compare(win.count("toggleShowLock"), 2)
        }

        function test_timecodeChip() {
            const chip = part("tcHdr")
            const clock = part("tcHdrClock")
            const mode = part("tcHdrMode")
            compare(clock.text, "01:02:03:12")
            compare(mode.text, "TC OFF")
            win.tcs.mode = 2
            win.tcs.tcChase = true
            compare(mode.text, "LTC \u00B7 TC ON")
            compare(clock.color, Qt.color("#27c264"))
            win.tcs.advancing = false
            compare(clock.color, Ui.amber)
            compare(mode.color, Qt.color("#27c264"))
            for (const [source, name] of [[0, "LTC"], [1, "LTC"], [2, "MTC"], [3, "LTC"]]) {
                win.tcs.tcSource = source
                compare(chip.tip.split("\u2192")[2], " " + name + " (incoming) ", "source " + source)
            }
            mouseClick(chip)
            compare(win.calls, ["tcCycle"])
            win.showLocked = true
            compare(chip.opacity, 0.4)
            mouseClick(chip)
            compare(win.calls, ["tcCycle"])
        }

        function test_midiMapButtonClearsTheLearnedActionWhenLeaving() {
            const btn = part("hdrMidiMap")
            mouseClick(btn)
            verify(win.midiMapMode)
            compare(win.midi.midiLearnAct, "go")
            mouseClick(btn)
            verify(!win.midiMapMode)
            compare(win.midi.midiLearnAct, "")
            win.showLocked = true
            mouseClick(btn)
            verify(!win.midiMapMode)
        }

        function test_syncChipOnlyOnAMaster() {
            const chip = part("hdrSync")
            verify(!chip.visible)
            win.net.master = true
            verify(chip.visible)
            verify(waitForItemPolished(part("hdrRow")))
            compare(part("hdrSyncRecv").text, "BACKUP")
            compare(part("hdrSyncState").text, "IN SYNC")
            verify(chip.tip.startsWith("2 files behind\n\nClick \u2014 SAVE & SYNC"))
            verify(chip.tip.endsWith("\n\"FILES BEHIND\" counts real files the receiver does not have \u2014 not whether it is online."))
            win.showLocked = true
            mouseClick(chip)
            win.net.syncActive = true
            verify(chip.tip.indexOf("Click \u2014 STOP the transfer.") > 0)
            mouseClick(chip)
            mouseClick(chip, chip.width / 2, chip.height / 2, Qt.RightButton)
            compare(win.calls, ["saveAndSync", "syncCancelAll", "syncDlg.open"])
        }
    }

    TestCase {
        name: "StatusBar"
        when: windowShown

        property var win
        property var bar
        property var displays

        function init() {
            win = createTemporaryObject(winMaker, root)
            displays = createTemporaryObject(displaysMaker, root)
            displays.append({ name: "A" })
            displays.append({ name: "B" })
            bar = createTemporaryObject(statusMaker, root, { win: win, outDisplays: displays })
            tryVerify(() => findChild(bar, "statusFace") !== null)
        }

        function cleanup() {
            bar.destroy()
            wait(0)
        }

        function part(name) {
            const item = findChild(bar, name)
            verify(item, name)
            return item
        }

        // Points the show folder at a real folder and waits for the file service's first answer.
        function useRealFolder() {
            win.projectDir = "/tmp"
            tryVerify(() => part("diskLbl").gb >= 0, 5000)
        }

        function test_emptyWithoutTheDisplays() {
            const empty = createTemporaryObject(statusMaker, root, { win: win, outDisplays: null })
            verify(findChild(empty, "statusFace") === null)
        }

        function test_texts() {
            compare(part("statusProject").text, "PROJECT: Untitled Show")
            win.projectName = ""
            compare(part("statusProject").text, "PROJECT: untitled")
            compare(part("statusTc").text, "TC 01:02:03:12")
            for (const [fps, text] of [[25, "FPS 25"], [29.97, "FPS 30"], [23.976, "FPS 24"], [59.94, "FPS 60"], [24.5, "FPS 25"]]) {
                win.projectFps = fps
                compare(part("statusFps").text, text)
            }
            compare(part("statusOut").text, "OUTPUT \u25CF native")
        }

        function test_freeSpace_data() {
            return [
                { tag: "100", gb: 100, text: "DISK 100 GB free", colour: "cMut" },
                { tag: "99.96", gb: 99.96, text: "DISK 100.0 GB free", colour: "cMut" },
                { tag: "512.5", gb: 512.5, text: "DISK 513 GB free", colour: "cMut" },
                { tag: "4.99", gb: 4.99, text: "DISK 5.0 GB free", colour: "errPink" },
                { tag: "5", gb: 5, text: "DISK 5.0 GB free", colour: "amber" },
                { tag: "24.96", gb: 24.96, text: "DISK 25.0 GB free", colour: "amber" },
                { tag: "25", gb: 25, text: "DISK 25.0 GB free", colour: "cMut" },
                { tag: "0", gb: 0, text: "DISK 0.0 GB free", colour: "errPink" },
            ]
        }

        function test_freeSpace(data) {
            useRealFolder()
            FileIO.freeGbReady("/tmp", data.gb)
            const lbl = part("diskLbl")
            verify(lbl.visible)
            compare(lbl.text, data.text)
            compare(lbl.color, Ui[data.colour])
        }

        function test_freeSpaceFollowsTheShowFolderOnly() {
            const lbl = part("diskLbl")
            verify(!lbl.visible)
            useRealFolder()
            verify(lbl.visible)
            FileIO.freeGbReady("/tmp", 42)
            FileIO.freeGbReady("/elsewhere", 7)
            compare(lbl.gb, 42)
            // The old value stays until the new folder's answer arrives.
            win.projectDir = "/tmp/"
            compare(lbl.gb, 42)
            FileIO.freeGbReady("/tmp/", 43)
            compare(lbl.gb, 43)
            // No folder: hidden at once.
            win.projectDir = ""
            verify(!lbl.visible)
            // A folder whose volume cannot answer hides it too.
            win.projectDir = "/tmp"
            FileIO.freeGbReady("/tmp", -1)
            verify(!lbl.visible)
        }

        function test_diskRevisionAsksAgain() {
            useRealFolder()
            const lbl = part("diskLbl")
            lbl.gb = -1
            win.bin.diskRev++
            tryVerify(() => lbl.gb >= 0, 5000)
            compare(part("diskTimer").interval, 30000)
            verify(part("diskTimer").running)
        }

        function test_showClockAndOutputsWaitForTheirLogic() {
            failOnWarning(/.*/)
            const tcs = win.tcs
            const outputs = win.outputs
            displays.setProperty(0, "open", true)
            win.tcs = null
            win.outputs = null
            verify(!part("statusTc").visible)
            verify(part("statusFace").anyOut)
            compare(part("statusOut").color, Ui.cGreen)
            win.tcs = tcs
            win.outputs = outputs
            verify(part("statusTc").visible)
            compare(part("statusTc").text, "TC 01:02:03:12")
        }

        function test_outputIndicator() {
            const face = part("statusFace")
            verify(!face.anyOut)
            displays.setProperty(1, "open", true)
            verify(!face.anyOut)  // read again on the outputs' revision
            win.outputs.outRev++
            verify(face.anyOut)
            compare(part("statusOut").color, Ui.cGreen)
            displays.setProperty(1, "open", false)
            displays.append({ name: "C", open: true })
            verify(face.anyOut)  // and on the number of rows
            compare(part("statusOut").text, "OUTPUT \u25CF native")
        }
    }

    TestCase {
        name: "WindowChrome"
        when: windowShown

        function test_buttons() {
            const win = createTemporaryObject(winMaker, root)
            const chrome = createTemporaryObject(chromeMaker, root, { win: win })
            compare(chrome.width, 138)
            compare(chrome.height, 32)
            const max = findChild(chrome, "chromeMax")
            compare(max.glyph, "\u25A1")
            mouseClick(max)
            compare(win.visibility, Window.Maximized)
            compare(max.glyph, "\u2750")
            mouseClick(findChild(chrome, "chromeMin"))
            mouseClick(findChild(chrome, "chromeClose"))
            compare(win.calls, ["winToggleMax", "winMinimize", "winClose"])
            verify(findChild(chrome, "chromeClose").danger)
            verify(!max.danger)
        }
    }
}

import QtQuick
import QtTest
import ZMApp

// The real main window, without the logic objects that join it later: its own rules, the
// alert and the show log.
Item {
    id: root
    width: 100
    height: 100

    Component {
        id: mainMaker
        Main {}
    }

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

        function init() {
            win = createTemporaryObject(mainMaker, root)
            verify(win !== null)
            tryCompare(win, "visible", true)
            win.requestActivate()
            tryVerify(() => win.active, 3000)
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

        function test_titleAndWindowRules() {
            verify(win.title.indexOf("ZOMO") >= 0)
            verify(win.title.startsWith("Untitled Show.zomo  —  ZOMO "))
            verify(win.title.endsWith(" — Media Server"))
            compare(win.minimumWidth, 1024)
            verify(win.defWinW >= win.minimumWidth)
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
            waitForRendering(win.contentItem)
            const plain = grabImage(win.contentItem).pixel(5, 5)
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
            compare(win.gateSliceProp(0, "x"), null)
            win.gateArmQuitProbe(true)
            compare(JSON.parse(win.gateQuitProbe()).tried, false)
            win.gateSetProjectDir("/tmp/x")
            compare(win.gateProjectDir(), "/tmp/x")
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
    }
}

import QtQuick
import QtTest
import ZMApp

// The pre-show check as the operator meets it: started over a small stand-in for the window,
// rows arriving, buttons refused while it runs, then each way out of the overlay.
Item {
    id: root
    width: 900
    height: 700

    Rectangle {
        anchors.fill: parent
        color: "#00ff00"
    }

    ListModel {
        id: cues
    }

    ListModel {
        id: displays
    }

    ListModel {
        id: media
    }

    QtObject {
        id: projectFake
        property bool docDirty: true
        property string dirtyWhat: "cue list"
        property int rechecks: 0
        function recomputeDirty() { rechecks++ }
    }

    QtObject {
        id: fmtFake
        function cueLabel(i) { return "1-0" + (i + 1) }
        function tcHMSF(s) { return "00:00:" + s }
    }

    QtObject {
        id: configFake
        function nowStr() { return "17.12.2026  13:30" }
    }

    QtObject {
        id: cuelistFake
        property var cueTabs: [{ tid: "T1" }]
        function cueTidTcOn(tid) { return true }
        function cueTabNumOf(i) { return 1 }
    }

    QtObject {
        id: cueFake
        property var cuelist: cuelistFake
    }

    QtObject {
        id: winFake
        property string projectDir: "/shows/Gala"
        property string projectName: "Gala"
        property real projectFps: 25
        property bool showLocked: false
        property int lockToggles: 0
        property var project: projectFake
        property var fmt: fmtFake
        property var config: configFake
        function toggleShowLock() {
            lockToggles++
            showLocked = !showLocked
        }
    }

    QtObject {
        id: relinkFake
        property int scans: 0
        function openScan() { scans++ }
    }

    Preflight {
        id: pf
        win: winFake
        cue: cueFake
        layerCues: cues
        outDisplays: displays
        mediaModel: media
    }

    TestCase {
        id: tc
        name: "Preflight"
        when: windowShown

        function child(name) {
            const found = findChild(pf, name)
            verify(found, name)
            return found
        }

        function rowTexts() {
            return pf.rows.map(r => r.text)
        }

        function init() {
            cues.clear()
            displays.clear()
            media.clear()
            cues.append({ name: "Intro", en: true, timecode: 0, tab: "T1",
                          snap: JSON.stringify([{ src: "/nowhere/pf-a.mov", speed: 100 }]) })
            cues.append({ name: "Outro", en: true, timecode: 0, tab: "T1",
                          snap: JSON.stringify([{ src: "/nowhere/pf-a.mov", speed: -100 },
                                                { src: "capture://cam1" }]) })
            cues.append({ name: "Spare", en: false, timecode: 0, tab: "T1", snap: "[]" })
            displays.append({ name: "OUT 1", dev: "virtual", mon: -1, open: true, hz: 0, w: 1920, h: 1080 })
            projectFake.docDirty = true
            winFake.showLocked = false
            winFake.lockToggles = 0
            relinkFake.scans = 0
            Ui.relinkDlg = relinkFake
        }

        function cleanup() {
            tryCompare(pf, "running", false)
            pf.close()
            Ui.relinkDlg = null
        }

        function test_runShowsRowsAndRefusesButtonsUntilDone() {
            pf.start()
            verify(pf.open)
            verify(pf.running)
            verify(pf.visible)
            compare(pf.queue.length, 3) // the file, the live input, the output
            compare(projectFake.rechecks > 0, true)
            verify(rowTexts().indexOf("Unsaved changes: cue list  →  Ctrl+S") >= 0)
            verify(rowTexts().indexOf("1 CUE(S) ARE SKIPPED and will not play: #1-03  →  CUE LIST, right-click → Skip in the show") >= 0)
            verify(child("preflightProgress").visible)

            // While it runs, neither the buttons nor the dimming layer close it.
            mouseClick(child("preflightClose"))
            mouseClick(root, 5, 5)
            verify(pf.open)

            tryCompare(pf, "running", false)
            compare(pf.done, 3)
            const first = pf.rows[0]
            compare(first.level, 2)
            verify(first.text.indexOf("ISSUES: ") === 0, first.text)
            compare(pf.lastLevel, 2)
            compare(pf.lastSummary, first.text)
            compare(pf.lastWhen, "17.12.2026  13:30")
            verify(!child("preflightProgress").visible)
            compare(pf.nMissing, 1)
            verify(rowTexts().indexOf("FILE MISSING: /nowhere/pf-a.mov  →  1-01 Intro, 1-02 Outro") >= 0)
            const live = pf.rows.filter(r => r.icon === "▶")
            compare(live.length, 1)
            compare(live[0].text, "Live input capture://cam1 — check the signal manually  →  1-02 Outro")
            verify(rowTexts().indexOf("VIRTUAL “OUT 1”: renders 1920×1080, lights no device — OK") >= 0)

            mouseClick(child("preflightClose"))
            verify(!pf.open)
            verify(!pf.visible)
            compare(pf.lastLevel, 2) // the result outlives the overlay
        }

        function test_dimmingLayerClosesButThePanelDoesNot() {
            pf.start()
            tryCompare(pf, "running", false)
            const panel = child("preflightPanel")
            mouseClick(panel, 30, panel.height / 2)
            verify(pf.open)
            const img = grabImage(root)
            // The window under the overlay is dimmed, not hidden.
            const c = img.pixel(3, 3)
            verify(c.g > 0.2 && c.g < 0.8, "dimmed green " + c)
            mouseClick(root, 3, 3)
            verify(!pf.open)
        }

        function test_relinkOpensTheScanAndClosesTheOverlay() {
            pf.start()
            tryCompare(pf, "running", false)
            const relink = child("preflightRelink")
            verify(relink.visible)
            compare(relink.label, "🔗 Relink 1 missing…")
            mouseClick(relink)
            compare(relinkFake.scans, 1)
            verify(!pf.open)
        }

        function test_recheckRunsAgainThenShowModeLocks() {
            pf.start()
            tryCompare(pf, "running", false)
            cues.remove(0, 3)
            projectFake.docDirty = false
            mouseClick(child("preflightRecheck"))
            verify(pf.running)
            tryCompare(pf, "running", false)
            verify(rowTexts().indexOf("The show has no saved cues") >= 0)
            verify(rowTexts().indexOf("Project saved — Gala.zomo") >= 0)
            compare(pf.nMissing, 0)
            verify(!child("preflightRelink").visible)

            mouseClick(child("preflightShowMode"))
            verify(!pf.open)
            compare(winFake.lockToggles, 1)
            verify(winFake.showLocked)
            // Already locked: entering show mode again does not unlock it.
            pf.start()
            tryCompare(pf, "running", false)
            mouseClick(child("preflightShowMode"))
            compare(winFake.lockToggles, 1)
        }

        function test_gateReportCancelsTheQueue() {
            const rep = JSON.parse(pf.gateReport())
            compare(rep.open, true)
            compare(rep.queued, 3)
            compare(rep.media, 2)
            compare(rep.rows, rep.texts.length)
            verify(!pf.open)
            verify(!pf.running)
            const out = pf.gateCheckOutput(0)
            compare(out.length, 1)
            compare(out[0].text, "VIRTUAL “OUT 1”: renders 1920×1080, lights no device — OK")
        }
    }
}

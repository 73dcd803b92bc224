import QtQuick
import QtTest
import ZMApp

// The main road of a show on the real window: a new show in a folder of its own, clips made with
// the ffmpeg program go into the bin, one cue is made from each, GO puts the first on air, a
// second GO cross-fades to the other, the program that outputs read shows each step, and the
// show saved with Ctrl+S opens again with the same cue rows.
Item {
    id: root
    width: 100
    height: 100

    Component {
        id: mainMaker
        Main {}
    }

    TestCase {
        name: "ShowFlow"
        when: windowShown

        property var win: null

        function openMain() {
            const w = createTemporaryObject(mainMaker, root)
            verify(w !== null)
            const life = w.lifecycle
            life.initStepTimer.interval = 1
            life.warmTabsStepTimer.interval = 1
            life.revealStepTimer.interval = 1
            life.initStepTimer.restart()
            tryVerify(() => life.startupDone && !life.warmTabsStepTimer.running && !life.revealStepTimer.running, 5000)
            w.config.launcherOpen = false
            w.requestActivate()
            tryVerify(() => w.active, 3000)
            return w
        }

        // The clips are 320 x 180 and sit at the canvas's top-left corner; read inside them.
        function prog() {
            const p = testProducer.readProg(40, 30, 280, 150)
            if (!p.ok)
                return null
            lastProg = p
            return p
        }
        property var lastProg: null
        function isColour(p, r, g, b) {
            return !!p && Math.abs(p.r - r) < 24 && Math.abs(p.g - g) < 24 && Math.abs(p.b - b) < 24
        }

        function addToBin(path, name) {
            const media = Ui.mediaModel
            media.append(win.bin.mediaRowNew({ n: name, path: path, info: MediaProbe.probeInfo(path),
                                                dur: MediaProbe.probeDuration(path) }))
            return media.count - 1
        }

        function savedRows() {
            const rows = []
            for (let i = 0; i < Ui.layerCues.count; ++i)
                rows.push(Ui.cue.cuelist.cueRowToSaved(Ui.layerCues.get(i)))
            return JSON.stringify(rows)
        }

        function test_cuesFromTheBinGoOnAirAndCrossFade() {
            win = openMain()
            const parent = testProducer.newTempDir()
            verify(win.project.newProjectAt(parent, "Flow", 25, 1920, 1080))
            compare(win.projectDir, parent + "/Flow")
            const showFile = win.projectDir + "/Flow.zomo"
            verify(FileIO.exists(showFile))
            const red = testProducer.makeClip("red.mp4", "red", 4)
            const blue = testProducer.makeClip("blue.mp4", "blue", 4)
            verify(red !== "" && blue !== "", "the ffmpeg program made the clips")
            addToBin(red, "red.mp4")
            addToBin(blue, "blue.mp4")
            const cuelist = Ui.cue.cuelist
            const onair = Ui.cue.onair
            cuelist.cueFromFile(red, "red.mp4")
            cuelist.cueFromFile(blue, "blue.mp4")
            compare(Ui.layerCues.count, 2)
            verify(Ui.layerCues.get(0).snap.indexOf("red.mp4") >= 0)
            verify(Ui.layerCues.get(1).snap.indexOf("blue.mp4") >= 0)

            // GO from the cue list, as Space does.
            cuelist.goManualAsk(0)
            tryCompare(onair, "progLayerCue", 0, 3000)
            tryVerify(() => isColour(prog(), 254, 0, 0), 8000, "prog shows the red cue: " + JSON.stringify(lastProg))

            // A one-second cross-fade to the blue cue, held half-way: prog then shows the mix of the
            // two by the fade's value, within 0.06 of full scale for each colour.
            cuelist.setCueField(1, "transition", 1)
            cuelist.setCueField(1, "transDur", 1.0)
            cuelist.goManualAsk(1)
            tryVerify(() => onair.transitioning, 3000, "the cross-fade runs")
            // Held at half-way: the fade's own step stops, and the mix stays at 0.5.
            onair.xfadeTimer.stop()
            onair.xfade = 0.5
            const held = onair.xfade
            compare(held, 0.5)
            tryVerify(() => {
                const p = prog()
                return !!p && Math.abs(p.b / 255 - held) <= 0.06 && Math.abs(1 - p.r / 255 - held) <= 0.06
            }, 5000, "prog is the mix at " + held + ": " + JSON.stringify(lastProg))
            compare(onair.xfade, held)
            onair.xfadeTimer.start()
            tryCompare(onair, "progLayerCue", 1, 3000)
            tryVerify(() => isColour(prog(), 0, 0, 254), 5000, "prog shows the blue cue: " + JSON.stringify(lastProg))

            // Ctrl+S saves the show; opening it again gives the same cue rows, snapshots included.
            const before = savedRows()
            tryVerify(() => win.project.docDirty, 3000, "the new cues make the show dirty")
            keyClick(Qt.Key_S, Qt.ControlModifier)
            tryVerify(() => !win.project.docDirty, 3000, "Ctrl+S saved the show")
            const text = FileIO.read(showFile)
            verify(text.indexOf("red.mp4") >= 0 && text.indexOf("blue.mp4") >= 0)
            verify(win.project.openProjectFile(showFile, "test"))
            tryVerify(() => !win.loading && Ui.layerCues.count === 2, 5000)
            compare(savedRows(), before)
        }
    }
}

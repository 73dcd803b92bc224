import QtQuick
import QtTest
import ZMApp

// The output map on the real window: a new show starts with one open virtual output and one
// screen over the whole canvas; displays, slices and screen groups saved with the show come
// back field for field, in their saved order, when it opens again.
Item {
    id: root
    width: 100
    height: 100

    Component {
        id: mainMaker
        Main {}
    }

    TestCase {
        name: "OutputsMap"
        when: windowShown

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
            return w
        }

        function savedMap(win) {
            const out = win.outputs
            const d = [], s = []
            for (let i = 0; i < out.outDisplays.count; ++i)
                d.push(out.dispToSaved(out.outDisplays.get(i)))
            for (let i = 0; i < out.outSlices.count; ++i)
                s.push(out.sliceToSaved(out.outSlices.get(i)))
            return JSON.stringify({ d: d, s: s, g: out.screenGroups })
        }

        function test_newShowMapAndItsRoundTrip() {
            const win = openMain()
            const out = win.outputs
            verify(out !== null && out.win === win)
            const dir = testProducer.newTempDir()
            verify(win.project.newProjectAt(dir, "Map", 25, 1280, 720))
            compare(out.outDisplays.count, 1)
            compare(out.outSlices.count, 1)
            wait(50)
            verify(!win.project.docDirty, "a new show's own map is not an edit")
            const d0 = out.outDisplays.get(0)
            compare(d0.name, "OUT 1")
            compare(d0.dev, "virtual")
            compare(d0.open, true)
            compare(d0.w, 1280)
            const s0 = out.outSlices.get(0)
            compare(s0.name, "SCREEN 1")
            compare([s0.sw, s0.sh, s0.ow, s0.oh], [1280, 720, 1280, 720])
            verify(s0.sid.length >= 10 && s0.sid[0] === "S", s0.sid)

            // Scripts compare saved forms as text: the keys come in the schema's order.
            const text = JSON.stringify(out.dispToSaved(d0))
            verify(text.indexOf('{"name":"OUT 1","mon":-1,"w":1280,"h":720,"fitMode":0,') === 0, text)
            verify(text.indexOf('"open"') < 0, text)
            verify(JSON.stringify(out.sliceToSaved(s0)).indexOf('{"name":"SCREEN 1","disp":0,"sid":"S') === 0)

            // A script list gets its repeated ids repaired in place.
            const rows = [{ sid: "A" }, { sid: "A" }, { sid: "" }]
            const back = out.sliceIdsUnique(rows)
            compare(rows[0].sid, "A")
            verify(rows[1].sid !== "A" && rows[1].sid !== "" && rows[2].sid !== rows[1].sid)
            compare(back[1].sid, rows[1].sid)

            out.addActionDisplay()
            out.outDisplays.setProperty(1, "actionRot", 90)
            out.outSlices.setProperty(0, "gam", 1.5)
            out.outSlices.setProperty(0, "meshOn", true)
            out.outSlices.append(out.sliceNew({ name: "SCREEN 2", disp: 1, sx: 640, col: "#27c264" }))
            const sid1 = out.outSlices.get(1).sid
            verify(sid1 !== s0.sid)
            out.screenGroups = [{ gid: "G1", name: "Wall", members: [s0.sid, sid1] }]
            out.outMapName = "Stage"

            verify(win.project.saveProjectToDir(true))
            const before = savedMap(win)
            verify(before.indexOf('"gam":1.5') > 0 && before.indexOf('"actionRot":90') > 0)

            // The saved file opens again with the same map, and nothing is left open for now.
            verify(win.project.openProjectFile(win.projectDir + "/Map.zomo", "test"))
            tryVerify(() => !win.loading, 5000)
            compare(out.outDisplays.count, 2)
            compare(savedMap(win), before)
            compare(out.outMapName, "Stage")
            compare(out.screenGroupMissing(), [])
            wait(50)
            verify(!win.project.docDirty, "opening the show is not an edit")
            out.outSlices.setProperty(1, "gam", 2)
            tryVerify(() => win.project.docDirty, 3000, "a saved slice field is an edit")
            compare(out.outDupNames(), [])
        }
    }
}

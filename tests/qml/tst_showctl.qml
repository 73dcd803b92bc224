import QtQuick
import QtTest
import ZMApp

// The show-control and timecode logic inside the engine, with documents as their neighbours:
// script functions handed across (the quiet section, the unsaved-work follow-up), change
// signals followed, and the show's "io" object as scripts see it.
Item {
    id: root

    ListModel {
        id: displays
    }

    ListModel {
        id: slices
    }

    QtObject {
        id: projectFake
        property bool quiet: false
        property var quietLog: []
        property var armed: null
        property string armedWhy: ""
        property int dirtyChecks: 0
        function docQuietly(fn) {
            quiet = true
            try {
                return fn()
            } finally {
                quiet = false
            }
        }
        function tlAskArm(why, run) {
            armedWhy = why
            armed = run
        }
        function recomputeDirty() { dirtyChecks++ }
        function commitEditorToCue() { return false }
    }

    QtObject {
        id: cuelistFake
        property int curCue: -1
        property bool tlOrphanWork: true
        property int scratches: 0
        function toScratch() { scratches++ }
    }

    QtObject {
        id: onairFake
        property int progLayerCue: 3
        property int progLive: -1
        property int airGen: 0
        property int progRev: 0
        property bool transitioning: false
        property real xfade: 0
        property real deck0Ph: 4
        property real deck1Ph: 0
        property var stopped: []
        function stopDeck(d) { stopped = stopped.concat([d]) }
        function bumpDeckEpoch(d) {}
    }

    QtObject {
        id: cueFake
        property var cuelist: cuelistFake
        property var onair: onairFake
        property bool editMode: false
        property bool airMuted: false
        property bool mirrorHold: false
        property bool hasLiveAir: false
    }

    QtObject {
        id: matrixFake
        property var mxFadeState: ({})
        property bool stopAllInputsBack: false
        function pushPinnedInputs() {}
        function midiRouteEndAll() {}
    }

    QtObject {
        id: outputsFake
        property int outRev: 0
    }

    QtObject {
        id: winFake
        property var project: projectFake
        property var matrix: matrixFake
        property var outputs: outputsFake
        property var tcs: tcsLogic
        property bool showLocked: false
        property var shown: []
        function logShowEvent(what, detail) {
            shown = shown.concat([what + (projectFake.quiet ? " (quiet)" : "")])
        }
    }

    TimecodeLogic {
        id: tcsLogic
        win: winFake
        cue: cueFake
    }

    ShowControlLogic {
        id: sc
        win: winFake
        cue: cueFake
        outDisplays: displays
        outSlices: slices
        tcsLogic: tcsLogic
    }

    SignalSpy {
        id: flashes
        target: sc
        signalName: "transportFlash"
    }

    TestCase {
        name: "ShowControl"

        function test_ioObjectKeepsItsKeyOrder() {
            const io = sc.ioStateObject()
            compare(Object.keys(io), ["tc", "artnet", "sacn", "oscIn", "oscOut", "mtcOut", "msc"])
            compare(JSON.stringify(io),
                    '{"tc":0,"artnet":false,"sacn":false,"oscIn":false,"oscOut":false,"mtcOut":false,"msc":false}')
            tcsLogic.tcSetMode(1)
            compare(sc.ioStateObject().tc, 1)
            tcsLogic.tcSetMode(0)
        }

        function test_stopAllRunsInTheQuietSectionAndArmsTheQuestion() {
            tcsLogic.tcSetMode(1)
            tcsLogic.clockRun = true
            tcsLogic.showClock = 12
            winFake.shown = []
            sc.stopAllShow()
            compare(winFake.shown, ["STOP ALL (quiet)"])
            compare(flashes.count, 1)
            compare(flashes.signalArguments[0][0], "stop")
            compare(onairFake.stopped, [0, 1])
            compare(onairFake.progLayerCue, -1)
            compare(onairFake.deck0Ph, 0)
            verify(cueFake.airMuted)
            verify(sc.stopAllHold)
            compare(outputsFake.outRev, 1)
            compare(tcsLogic.tcMode(), 0)
            compare(tcsLogic.showClock, 0)
            verify(!tcsLogic.clockRun)
            // Orphan work: the question is armed with the switch to the scratch as follow-up.
            compare(projectFake.armedWhy, "stopall")
            verify(typeof projectFake.armed === "function")
            projectFake.armed()
            compare(cuelistFake.scratches, 1)
            sc.stopAllRelease("GO")
            verify(!sc.stopAllHold)
            compare(outputsFake.outRev, 2)
        }

        function test_engineStaysAwakeForAirAndMatrixRoutes() {
            verify(!sc.engineAwake)
            cueFake.hasLiveAir = true
            verify(sc.engineAwake)
            cueFake.hasLiveAir = false
            verify(!sc.engineAwake)
            displays.append({ name: "OUT 1", routedSrc: "black" })
            verify(!sc.mxLiveRoutes)
            displays.setProperty(0, "routedSrc", "capture://cam1")
            verify(sc.mxLiveRoutes)
            verify(sc.engineAwake)
            displays.clear()
            verify(!sc.mxLiveRoutes)
            slices.append({ en: false, routedSrc: "/m/a.mov" })
            verify(!sc.mxLiveRoutes)
            slices.setProperty(0, "en", true)
            verify(sc.mxLiveRoutes)
            slices.clear()
            matrixFake.mxFadeState = { "s1": 0.5 }
            verify(sc.mxLiveRoutes)
            matrixFake.mxFadeState = {}
            verify(!sc.mxLiveRoutes)
        }

        function test_ioChangesAskForOneDirtyCheck() {
            const before = projectFake.dirtyChecks
            sc.mscOn = !sc.mscOn
            tcsLogic.tcSetMode(4)
            tcsLogic.tcSetMode(0)
            compare(projectFake.dirtyChecks, before)
            tryCompare(projectFake, "dirtyChecks", before + 1)
            wait(0) // one more turn of the event loop: no second check follows
            compare(projectFake.dirtyChecks, before + 1)
            sc.mscOn = !sc.mscOn
            tryCompare(projectFake, "dirtyChecks", before + 2)
        }
    }
}

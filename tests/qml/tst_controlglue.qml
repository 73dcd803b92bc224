import QtQuick
import QtTest
import ZMApp

// The control inputs reach the show on the real window: an OSC message sent with liblo's
// oscsend to the window's OSC server, a note played into a loopback MIDI port and a DMX value
// from our Art-Net sender each fire a GO of the next cue.
Item {
    id: root
    width: 100
    height: 100

    Component {
        id: mainMaker
        Main {}
    }

    TestCase {
        name: "ControlGlue"
        when: windowShown

        property var win: null
        readonly property string pad: "Glue Test Pad"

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

        function initTestCase() {
            // Plugged before the window starts its MIDI ports, as a desk that is already there.
            testProducer.plugMidiInput(pad)
        }

        // A new show of five cues on a fresh window.
        function showOfFiveCues(name) {
            win = openMain()
            verify(win.midi !== null && win.ledosc !== null)
            const parent = testProducer.newTempDir()
            verify(win.project.newProjectAt(parent, name, 25, 1920, 1080))
            const clip = testProducer.makeClip("grey.mp4", "gray", 30)
            verify(clip !== "", "the ffmpeg program made the clip")
            for (let i = 0; i < 5; ++i)
                Ui.cue.cuelist.cueFromFile(clip, "grey.mp4")
            compare(Ui.layerCues.count, 5)
            compare(Ui.cue.onair.progLayerCue, -1)
            tryVerify(() => testProducer.playMidi(pad, [0xFE]), 3000, "the router opened the pad")
        }

        function test_oscMidiAndDmxEachFireAGo() {
            showOfFiveCues("Glue")
            const onair = Ui.cue.onair

            // OSC: "/zomo/go" from oscsend puts the first cue on air; "/ZOMO/GO" (any case) the next.
            const port = testProducer.freeUdpPort()
            verify(port > 0)
            OscServer.start(port)
            tryVerify(() => OscServer.listening, 3000)
            verify(testProducer.oscSend(port, "/zomo/go"))
            tryCompare(onair, "progLayerCue", 0, 5000)
            verify(testProducer.oscSend(port, "/ZOMO/GO"))
            tryCompare(onair, "progLayerCue", 1, 5000)
            // An address outside the show's space fires nothing.
            verify(testProducer.oscSend(port, "/zomo/goo"))
            verify(testProducer.oscSend(port, "/zomo/back"))
            tryCompare(onair, "progLayerCue", 0, 5000)

            // MIDI: a note learned for GO, then pressed, GOes once per press (the release does not).
            const midi = win.midi
            midi.midiLearnArm("go")
            verify(testProducer.playMidi(pad, [0x90, 60, 100]))
            tryCompare(midi, "midiLearnAct", "", 3000)
            const noteKey = midi.midiBindingFor("go", 0)
            verify(noteKey.indexOf("|0|0|60") > 0, noteKey)
            compare(onair.progLayerCue, 0, "learning fires nothing")
            verify(testProducer.playMidi(pad, [0x80, 60, 0]))
            verify(testProducer.playMidi(pad, [0x90, 60, 110]))
            tryCompare(onair, "progLayerCue", 1, 5000)
            verify(testProducer.playMidi(pad, [0x80, 60, 0]))
            wait(50)
            compare(onair.progLayerCue, 1)

            // DMX: Art-Net channel 7 of universe 0 learned for GO fires on crossing half-way up.
            DmxRouter.artnetOn = true
            tryVerify(() => DmxRouter.artnetOn, 3000)
            midi.midiLearnArm("go")
            tryVerify(() => {
                testProducer.sendArtNet(0, 7, 200)
                return midi.midiLearnAct === ""
            }, 5000, "the learn took the DMX channel")
            const dmxKey = "ArtNet|3|0|7"
            compare(win.midiMap[dmxKey].act, "go")
            compare(onair.progLayerCue, 1)
            verify(testProducer.sendArtNet(0, 7, 0))
            verify(testProducer.sendArtNet(0, 7, 255))
            tryCompare(onair, "progLayerCue", 2, 5000)
            DmxRouter.artnetOn = false
            OscServer.stop()
        }

        // MIDI Show Control from the pad: GO of the next cue and of a numbered one, STOP pauses,
        // RESUME plays on, ALL_OFF clears the air; messages for another device, other SysEx and
        // commands we do not answer change nothing.
        function test_mscMovesTheCueListAndAllOffClearsTheAir() {
            showOfFiveCues("Msc")
            const onair = Ui.cue.onair
            const showctl = win.showctl
            showctl.mscId = 1
            showctl.mscOn = true
            showctl.applyMsc()
            const msc = (dev, cmd, digits) => [0xF0, 0x7F, dev, 0x02, 0x01, cmd].concat(digits).concat([0xF7])
            verify(testProducer.playMidi(pad, msc(1, 0x01, [])))
            tryCompare(onair, "progLayerCue", 0, 5000)
            verify(testProducer.playMidi(pad, msc(0x7F, 0x01, [0x34])))
            tryCompare(onair, "progLayerCue", 3, 5000)
            tryVerify(() => onair.airDeckPlaying(), 3000)
            verify(testProducer.playMidi(pad, msc(1, 0x02, [])))
            tryVerify(() => !onair.airDeckPlaying(), 3000, "STOP pauses the cue on air")
            verify(testProducer.playMidi(pad, msc(1, 0x03, [])))
            tryVerify(() => onair.airDeckPlaying(), 3000, "RESUME plays it on")

            // Foreign messages: another device's GO, a FIRE, a GO without its closing byte, a
            // fractional cue and another maker's SysEx.
            const foreign = [msc(5, 0x01, []), msc(1, 0x07, [0x31]), [0xF0, 0x7F, 1, 0x02, 0x01, 0x01, 0x32],
                             msc(1, 0x01, [0x31, 0x2E, 0x35]), [0xF0, 0x43, 0x10, 0x4C, 0x00, 0xF7]]
            let moves = []
            const follow = () => { moves = moves.concat([onair.progLayerCue]) }
            onair.progLayerCueChanged.connect(follow)
            for (const m of foreign)
                verify(testProducer.playMidi(pad, m))
            // A GO of cue 1 behind them: the pad's messages are handled in order, so the air
            // moves once, straight to that cue.
            verify(testProducer.playMidi(pad, msc(1, 0x01, [0x31])))
            tryCompare(onair, "progLayerCue", 0, 5000)
            onair.progLayerCueChanged.disconnect(follow)
            compare(moves, [0])

            verify(testProducer.playMidi(pad, msc(1, 0x08, [])))
            tryCompare(onair, "progLayerCue", -1, 5000)
            showctl.mscOn = false
            showctl.applyMsc()
        }
    }
}

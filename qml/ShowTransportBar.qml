import QtQuick
import QtQuick.Controls.Basic
import ZMApp

// The show page's transport: pre-show check, BLACKOUT, PAUSE / RESUME, GO, BACK and STOP ALL.
// It keeps no state: the looks follow the show, every tap makes one call, and GO, BACK and
// STOP ALL flash whenever the logic reports that action, whatever started it.
Rectangle {
    id: bar

    // The show page root: its references and colour aliases.
    required property var page

    readonly property var win: page ? page.win : null
    readonly property var cue: page ? page.cue : null
    readonly property var preflight: page ? page.preflight : null
    readonly property var _ctl: win ? win.showctl : null
    readonly property var _oa: cue ? cue.onair : null
    readonly property var _tcs: win ? win.tcs : null
    readonly property int _pfLevel: preflight ? preflight.lastLevel : -1
    readonly property string _pfWhen: preflight && preflight.lastWhen ? "" + preflight.lastWhen : ""
    readonly property bool _playing: !!_oa && (_oa.deck0Play === true || _oa.deck1Play === true)
    readonly property bool _tcLock: !!_oa && typeof _oa.tcTransportLock === "function" && _oa.tcTransportLock() === true

    // A call into a logic object that may not have joined the window yet.
    function _call(obj, fn, args) {
        if (obj && typeof obj[fn] === "function")
            return obj[fn].apply(obj, args || [])
        return undefined
    }

    function goNext() {
        if (!cue || !cue.cuelist || !_oa)
            return
        _call(cue.cuelist, "goManualAsk", [_call(_oa, "cueGoTarget")])
    }
    function goBack() {
        if (!_oa)
            return
        _call(_oa, "goManual", [_call(_oa, "cuePrevOn", [_oa.progLayerCue])])
    }

    height: 60
    color: page ? page.cPanel : Ui.cPanel
    radius: Ui.r(8)
    border.width: 1
    border.color: page ? page.cLine : Ui.cLine

    Connections {
        target: bar._ctl
        ignoreUnknownSignals: true
        function onTransportFlash(act) {
            if (act === "go")
                goBtn.flash()
            else if (act === "back")
                backBtn.flash()
            else if (act === "stop")
                stopBtn.flash()
        }
    }

    Row {
        objectName: "transportRow"
        anchors.centerIn: parent
        height: 44
        spacing: 12

        Btn {
            id: pfBtn
            objectName: "preflightBtn"
            width: 150
            height: 44
            pix: 13
            boldText: true
            label: bar._pfLevel < 0 ? "SHOW READY?" : bar._pfLevel === 0 ? "✓ SHOW READY"
                 : bar._pfLevel === 1 ? "⚠ SHOW READY" : "✖ SHOW READY"
            base: bar._pfLevel < 0 ? Ui.lg("#2a3446") : bar._pfLevel === 0 ? Ui.lg("#14432a")
                : bar._pfLevel === 1 ? Ui.amberDim : Ui.dangerPress
            onClicked: bar._call(bar.preflight, "start")

            HoverHandler { id: pfBtnHov }
            ToolTip.visible: pfBtnHov.hovered && bar._pfWhen !== ""
            ToolTip.delay: 400
            ToolTip.text: "Last check: " + bar._pfWhen + "\n" + (bar.preflight ? bar.preflight.lastSummary : "")
        }

        Btn {
            id: blackoutBtn
            objectName: "blackoutBtn"
            width: 150
            height: 44
            pix: 14
            boldText: true
            label: "BLACKOUT"
            base: Ui.cBlack
            labelColor: Ui.cWhite
            tip: "Cut all output to black (master to 0; press again to restore)"
            keyHint: "B"
            pulsing: !!bar._ctl && bar._ctl.blackout === true
            onClicked: bar._call(bar._ctl, "toggleBlackout")
            MidiSpot { act: "blackout" }
        }

        Btn {
            id: pauseBtn
            objectName: "pauseBtn"
            width: 130
            height: 44
            pix: 14
            boldText: true
            label: bar._playing ? "❚❚ PAUSE" : "▶ RESUME"
            base: Ui.btnSecond
            tip: "Pause / resume the live deck"
            keyHint: "P"
            glow: !bar._playing && !!bar._oa && bar._oa.progLayerCue >= 0 && !(bar._ctl && bar._ctl.stopAllHold === true)
            glowColor: Ui.lg("#f0a030")
            opacity: bar._tcs && (bar._tcs.chase === true || bar._tcs.tcChase === true) ? 0.35 : 1
            onClicked: bar._call(bar._oa, "toggleDeckPause")
            MidiSpot { act: "pause" }
        }

        Btn {
            id: goBtn
            objectName: "goBtn"
            width: 230
            height: 44
            pix: 16
            boldText: true
            label: "GO  ▶"
            base: Ui.goBg
            tip: "Take the next cue to PROGRAM"
            keyHint: "Space"
            opacity: bar._tcLock ? 0.35 : 1
            onClicked: bar.goNext()
            MidiSpot { act: "go" }
        }

        Btn {
            id: backBtn
            objectName: "backBtn"
            width: 130
            height: 44
            pix: 14
            boldText: true
            label: "◀◀  BACK"
            base: Ui.lg("#5a4410")
            tip: "Take the previous cue to PROGRAM"
            keyHint: "Backspace"
            opacity: bar._tcLock ? 0.35 : 1
            onClicked: bar.goBack()
            MidiSpot { act: "back" }
        }

        Btn {
            id: stopBtn
            objectName: "stopBtn"
            width: 150
            height: 44
            pix: 14
            boldText: true
            label: "■  STOP ALL"
            base: Ui.dangerBg
            tip: "Stop both decks and clear the air"
            onClicked: bar._call(bar._ctl, "stopAllShow")
            MidiSpot { act: "stopall" }
        }
    }
}

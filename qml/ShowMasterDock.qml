import QtQuick
import ZMApp

// The MASTER dock's content: the VIDEO, AUDIO and SPEED faders with BLACKOUT, MUTE and "100%"
// under them, and the two output meters. The masters live in the show control, the audio engine
// and the main window; the faders report gestures there and are set again from every change,
// because a drag ends a fader's binding.
Column {
    id: dock

    // The show page root: its references and colour aliases.
    required property var page

    readonly property var win: page ? page.win : null
    readonly property var _ctl: win ? win.showctl : null
    // The audio engine joins later; until then the audio master reads its default and the meters
    // read nothing.
    readonly property var _ae: typeof AudioEngine !== "undefined" ? AudioEngine : null
    readonly property real _audioMaster: _ae ? Number(_ae.master) : 1
    readonly property bool _mapMode: !!win && win.midiMapMode === true

    function _round(x) { return Math.floor(x + 0.5) }
    function _call(obj, fn, args) {
        if (obj && typeof obj[fn] === "function")
            return obj[fn].apply(obj, args || [])
        return undefined
    }
    function _speedTravel() {
        if (!_ctl)
            return 0.5
        const t = _call(_ctl, "faderFromSpeed", [_ctl.showSpeed])
        return t === undefined ? 0.5 : t
    }
    function _setSpeed(s) {
        if (_ctl)
            _ctl.showSpeed = s
    }

    Item {
        id: masterBody
        objectName: "masterBody"
        width: dock.width
        height: dock.height

        readonly property real natW: 266
        readonly property real k: Math.min(1, Math.max(100, width - 16) / natW)
        readonly property real sp: Math.max(6, 18 * k)
        readonly property real fw: Math.max(30, 58 * k)
        readonly property real vuW: Math.max(22, 38 * k)
        readonly property real btnH: Math.max(26, Math.min(34, 34 * k))
        readonly property real colSp: 6
        readonly property real fh: Math.max(60, height - 24 - btnH - colSp)
        readonly property int btnPix: Math.floor(Math.max(8, Math.min(10, 10 * k)))

        Row {
            anchors.centerIn: parent
            spacing: masterBody.sp

            Column {
                spacing: masterBody.colSp

                Fader {
                    id: vidFader
                    objectName: "vidFader"
                    width: masterBody.fw
                    height: masterBody.fh
                    label: "VIDEO"
                    accent: dock.page.cBlue
                    value: dock._ctl ? dock._ctl.videoMaster : 1
                    valueText: dock._round((dock._ctl ? dock._ctl.videoMaster : 1) * 100) + "%"
                    resettable: true
                    limitable: true
                    limLo: dock._ctl ? dock._ctl.vidLimLo : 0
                    limHi: dock._ctl ? dock._ctl.vidLimHi : 1
                    onMoved: (v) => dock._call(dock._ctl, "setVideoMaster", [v])
                    onReset: {
                        if (dock._ctl)
                            dock._call(dock._ctl, "setVideoMaster", [dock._ctl.vidLimHi])
                    }
                    onLimitsMoved: (lo, hi) => dock._call(dock._ctl, "setMasterLimits", ["video", lo, hi])
                    onLimitsReset: dock._call(dock._ctl, "resetMasterLimits", ["video"])
                    MidiSpot { act: "master.video" }

                    Connections {
                        target: dock._ctl
                        ignoreUnknownSignals: true
                        function onVideoMasterChanged() { vidFader.value = dock._ctl.videoMaster }
                    }
                }

                MasterButton {
                    id: blkBtn
                    width: masterBody.fw
                    height: masterBody.btnH
                    pix: masterBody.btnPix
                    mapMode: dock._mapMode
                    objectName: "blkBtn"
                    on: !!dock._ctl && dock._ctl.blackout === true
                    fill: Ui.cBlack
                    edge: on ? Ui.lg("#d0d0d0") : dock.page.cLine
                    pulseColor: Ui.lg("#c9c9c9")
                    pulses: true
                    text: "BLACKOUT"
                    textColor: Ui.cWhite
                    midiAct: "blackout"
                    onTapped: dock._call(dock._ctl, "toggleBlackout")
                }
            }

            Column {
                spacing: masterBody.colSp

                Fader {
                    id: audFader
                    objectName: "audFader"
                    width: masterBody.fw
                    height: masterBody.fh
                    label: "AUDIO"
                    accent: dock.page.cGreen
                    value: dock._audioMaster
                    valueText: dock._round(dock._audioMaster * 100) + "%"
                    resettable: true
                    limitable: true
                    limLo: dock._ctl ? dock._ctl.audLimLo : 0
                    limHi: dock._ctl ? dock._ctl.audLimHi : 1
                    onMoved: (v) => dock._call(dock._ctl, "setAudioMaster", [v])
                    onReset: {
                        if (dock._ctl)
                            dock._call(dock._ctl, "setAudioMaster", [dock._ctl.audLimHi])
                        if (dock.win)
                            dock.win.audioMuted = false
                    }
                    onLimitsMoved: (lo, hi) => dock._call(dock._ctl, "setMasterLimits", ["audio", lo, hi])
                    onLimitsReset: dock._call(dock._ctl, "resetMasterLimits", ["audio"])
                    MidiSpot { act: "master.audio" }

                    Connections {
                        target: dock._ae
                        ignoreUnknownSignals: true
                        function onMasterChanged() { audFader.value = Number(dock._ae.master) }
                    }
                }

                MasterButton {
                    id: mutBtn
                    width: masterBody.fw
                    height: masterBody.btnH
                    pix: masterBody.btnPix
                    mapMode: dock._mapMode
                    objectName: "mutBtn"
                    on: !!dock.win && dock.win.audioMuted === true
                    fill: on ? Ui.lg("#2a0d0d") : (pressed ? Ui.hoverPress : Ui.trackBg)
                    edge: on ? Ui.errPink : dock.page.cLine
                    pulseColor: Ui.lg("#e02020")
                    pulses: true
                    text: on ? "\u{1F507} MUTED" : "\u{1F50A} MUTE"
                    textColor: on ? Ui.cWhite : dock.page.cMut
                    midiAct: "master.mute"
                    onTapped: dock._call(dock.win, "toggleAudioMute")
                }
            }

            Column {
                spacing: masterBody.colSp

                Fader {
                    id: spdFader
                    objectName: "spdFader"
                    width: masterBody.fw
                    height: masterBody.fh
                    label: "SPEED"
                    accent: Ui.orange
                    value: dock._speedTravel()
                    valueText: dock._round((dock._ctl ? dock._ctl.showSpeed : 1) * 100) + "%"
                    resettable: true
                    markAt: 0.5
                    onMoved: (v) => {
                        const s = dock._call(dock._ctl, "speedFromFaderSnap", [v])
                        if (s !== undefined)
                            dock._setSpeed(s)
                    }
                    onReset: dock._setSpeed(1)
                    MidiSpot { act: "master.speed" }

                    Connections {
                        target: dock._ctl
                        ignoreUnknownSignals: true
                        function onShowSpeedChanged() { spdFader.value = dock._speedTravel() }
                    }
                }

                MasterButton {
                    id: spdResetBtn
                    width: masterBody.fw
                    height: masterBody.btnH
                    pix: masterBody.btnPix
                    mapMode: dock._mapMode
                    objectName: "spdResetBtn"
                    readonly property bool off100: !!dock._ctl && Math.abs(dock._ctl.showSpeed - 1) > 0.0005
                    fill: off100 ? Ui.lg("#3a2a0c") : (pressed ? Ui.hoverPress : Ui.trackBg)
                    edge: off100 ? Ui.orange : dock.page.cLine
                    text: "100%"
                    textColor: off100 ? Ui.cWhite : dock.page.cMut
                    onTapped: dock._setSpeed(1)
                }
            }

            Item {
                objectName: "meterColumn"
                width: masterBody.vuW
                height: masterBody.fh

                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.top: parent.top
                    text: "VU"
                    color: dock.page.cMut
                    font.pixelSize: Ui.fs(11)
                }

                Row {
                    id: meterRow
                    anchors.fill: parent
                    spacing: Math.max(2, 4 * masterBody.k)

                    VUMeter {
                        objectName: "vuL"
                        width: (meterRow.width - meterRow.spacing) / 2
                        height: masterBody.fh
                        label: "L"
                        level: dock._ae ? Number(dock._ae.meterL) || 0 : 0
                    }
                    VUMeter {
                        objectName: "vuR"
                        width: (meterRow.width - meterRow.spacing) / 2
                        height: masterBody.fh
                        label: "R"
                        level: dock._ae ? Number(dock._ae.meterR) || 0 : 0
                    }
                }
            }
        }
    }

    // One master button: a framed face with a bold centred text, an optional pulsing overlay while
    // its state is on, and the MIDI spot of its action.
    component MasterButton: Rectangle {
        id: mb

        property bool on: false
        property color fill: Ui.trackBg
        property color edge: Ui.cLine
        property bool pulses: false
        property color pulseColor: "transparent"
        property string text: ""
        property color textColor: Ui.cMut
        property string midiAct: ""
        property real pulse: 0
        property int pix: 10
        property bool mapMode: false
        readonly property bool pressed: _tap.pressed
        signal tapped()

        radius: Ui.r(6)
        color: fill
        border.width: 1
        border.color: edge

        SequentialAnimation {
            running: mb.pulses && mb.on
            loops: Animation.Infinite
            NumberAnimation { target: mb; property: "pulse"; to: 1; duration: 950; easing.type: Easing.InOutSine }
            NumberAnimation { target: mb; property: "pulse"; to: 0; duration: 950; easing.type: Easing.InOutSine }
        }

        Rectangle {
            objectName: "pulseOverlay"
            visible: mb.pulses
            anchors.fill: parent
            anchors.margins: 1
            radius: Ui.r(5)
            color: mb.pulseColor
            opacity: mb.on ? mb.pulse * 0.62 : 0
        }

        Text {
            objectName: "caption"
            z: 2
            anchors.centerIn: parent
            text: mb.text
            color: mb.textColor
            font.pixelSize: mb.pix
            font.bold: true
        }

        TapHandler {
            id: _tap
            enabled: !mb.mapMode
            onTapped: mb.tapped()
        }

        Loader {
            anchors.fill: parent
            z: 999
            active: mb.midiAct !== ""
            sourceComponent: MidiSpot { act: mb.midiAct }
        }
    }
}

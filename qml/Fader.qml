import QtQuick
import QtQuick.Controls.Basic
import ZMApp

// The vertical fader: a cap on a narrow track, optional limit brackets with a right-click menu,
// and a HUD look of lit segments. It reports gestures and never keeps the owner's value: the
// first move replaces the owner's binding on `value`, so an owner assigns `value` again on every
// change of its own value.
Item {
    id: fader

    readonly property var win: Ui.win
    property real value: 1.0
    property string label: ""
    property string valueText: ""
    property color accent: Ui.cGreen
    property bool resettable: false
    property real markAt: -1
    property bool limitable: false
    property real limLo: 0
    property real limHi: 1
    readonly property bool limited: limLo > 0.0005 || limHi < 0.9995

    readonly property bool _mapMode: !!win && win.midiMapMode === true
    readonly property color _txt: win ? win.cTxt : Ui.cTxt
    readonly property color _mut: win ? win.cMut : Ui.cMut
    readonly property real _shown: Math.max(0, Math.min(1, value))

    signal moved(real v)
    signal reset()
    signal limitsMoved(real lo, real hi)
    signal limitsReset()

    function _round(x) { return Math.floor(x + 0.5) }
    function _clamp(x, a, b) { return Math.max(a, Math.min(b, x)) }

    function yOf(v) {
        return _fdTrack.y + _fdCap.height / 2 + (_fdTrack.height - _fdCap.height) * (1 - v)
    }
    function vOfY(my) {
        const span = _fdTrack.height - _fdCap.height
        if (span <= 0)
            return 0
        return 1 - _clamp((my - _fdTrack.y - _fdCap.height / 2) / span, 0, 1)
    }
    function dragTo(v) {
        if (limitable)
            v = Math.max(limLo, Math.min(limHi, v))
        value = v
        moved(v)
    }

    implicitWidth: 58
    implicitHeight: 230

    Text {
        id: _fdVal
        objectName: "_fdVal"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        // An empty text keeps the height of one line, so the track never depends on the text.
        text: fader.valueText
        color: fader._txt
        font.pixelSize: 12
        font.family: Ui.mono
    }

    Rectangle {
        id: _fdTrack
        objectName: "_fdTrack"
        anchors.horizontalCenter: parent.horizontalCenter
        y: _fdVal.y + _fdVal.height + 6
        width: 8
        height: Math.max(0, _fdLbl.y - 8 - y)
        color: Ui.hudFader ? "transparent" : Ui.cBg
        border.width: Ui.hudFader ? 0 : 1
        border.color: Ui.cLine
        radius: Ui.r(4)

        Rectangle {
            objectName: "_fdFill"
            anchors.bottom: parent.bottom
            width: parent.width
            height: parent.height * fader._shown
            color: fader.accent
            opacity: Ui.hudFader ? 0 : 0.45
            radius: Ui.r(4)
        }
    }

    Rectangle {
        objectName: "_fdMark"
        visible: fader.markAt >= 0
        anchors.horizontalCenter: parent.horizontalCenter
        width: 18
        height: 2
        y: fader.yOf(fader.markAt) - 1
        color: fader._mut
    }

    Rectangle {
        id: _fdCap
        objectName: "_fdCap"
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.max(18, Math.min(42, fader.width - 8))
        height: Math.max(14, Math.min(26, width * 0.62))
        y: _fdTrack.y + (_fdTrack.height - height) * (1 - fader._shown)
        visible: !Ui.hudFader
        radius: Ui.r(5)
        antialiasing: true
        border.width: 1
        border.color: Ui.wellDeep
        gradient: Gradient {
            GradientStop { position: 0.0; color: _fdDrag.pressed ? Ui.lg("#46566c") : Ui.lg("#3a4658") }
            GradientStop { position: 0.5; color: Ui.lg("#222c3a") }
            GradientStop { position: 1.0; color: Ui.lg("#0d131c") }
        }

        Rectangle {
            anchors.centerIn: parent
            width: parent.width - 10
            height: 2
            radius: 1
            color: fader.accent
        }
    }

    MouseArea {
        id: _fdDrag
        objectName: "_fdDrag"
        property real menuAt: 1

        function setFromY(my) {
            const span = _fdTrack.height - _fdCap.height
            if (span <= 0)
                return
            fader.dragTo(1 - fader._clamp((my - _fdTrack.y - _fdCap.height / 2) / span, 0, 1))
        }

        anchors.fill: parent
        enabled: !fader._mapMode
        preventStealing: true
        acceptedButtons: fader.limitable ? (Qt.LeftButton | Qt.RightButton) : Qt.LeftButton
        onPressed: (mouse) => {
            if (mouse.button === Qt.RightButton) {
                menuAt = fader.vOfY(mouse.y)
                _fdMenu.popup()
                return
            }
            setFromY(mouse.y)
        }
        onPositionChanged: (mouse) => {
            if (pressed && !(mouse.buttons & Qt.RightButton))
                setFromY(mouse.y)
        }
        onDoubleClicked: (mouse) => {
            if (fader.resettable && mouse.button === Qt.LeftButton)
                fader.reset()
        }
    }

    Text {
        id: _fdLbl
        objectName: "_fdLbl"
        anchors.horizontalCenter: parent.horizontalCenter
        y: fader.height - height
        text: fader.label
        color: fader._mut
        font.pixelSize: Ui.fs(11)
        font.bold: true
        font.letterSpacing: 1
    }

    Loader {
        objectName: "_segLoader"
        z: 3
        enabled: false
        active: Ui.hudFader
        x: _fdTrack.x - 6
        y: _fdTrack.y + 16
        width: _fdTrack.width + 12
        height: Math.max(0, _fdTrack.height - 32)
        sourceComponent: Item {
            id: _seg
            objectName: "_seg"
            readonly property int n: Math.max(6, Math.floor(height / 7))
            readonly property int lit: fader._round(fader._shown * n)
            width: parent ? parent.width : 0
            height: parent ? parent.height : 0

            Repeater {
                model: _seg.n
                Rectangle {
                    required property int index
                    x: 0
                    width: _seg.width
                    height: Math.max(2, _seg.height / _seg.n - 2)
                    y: _seg.height - (index + 1) * _seg.height / _seg.n
                    color: index < _seg.lit ? fader.accent : Ui.trackBg
                }
            }
        }
    }

    Repeater {
        model: fader.limitable ? 2 : 0
        Item {
            id: _br
            required property int index
            readonly property bool isTop: index === 1
            readonly property real limit: isTop ? fader.limHi : fader.limLo
            readonly property bool isSet: isTop ? fader.limHi < 0.9995 : fader.limLo > 0.0005
            readonly property color setColor: isSet ? Ui.lg("#9aa3af") : Ui.lg("#3b4554")

            objectName: isTop ? "_brTop" : "_brLow"
            z: 5
            x: 0
            width: Math.max(10, (fader.width - _fdCap.width) / 2 + 4)
            height: 16
            y: fader.yOf(limit) - 8

            Rectangle {
                x: 2
                y: 7
                width: _br.width - 2
                height: 3
                radius: Ui.r(1)
                color: _brMa.containsMouse || _brMa.pressed ? Ui.lg("#c8cfd9") : _br.setColor
            }
            Rectangle {
                x: 2
                y: _br.isTop ? 7 : 0
                width: 3
                height: 9
                radius: Ui.r(1)
                color: _br.setColor
            }

            MouseArea {
                id: _brMa
                objectName: "_brMa"
                anchors.fill: parent
                anchors.margins: -3
                hoverEnabled: true
                cursorShape: Qt.SizeVerCursor
                preventStealing: true
                acceptedButtons: Qt.LeftButton
                enabled: !fader._mapMode
                onPositionChanged: (mouse) => {
                    if (!pressed)
                        return
                    const nv = fader.vOfY(mapToItem(fader, mouse.x, mouse.y).y)
                    if (_br.isTop)
                        fader.limitsMoved(fader.limLo, nv)
                    else
                        fader.limitsMoved(nv, fader.limHi)
                }
                onDoubleClicked: {
                    if (_br.isTop)
                        fader.limitsMoved(fader.limLo, 1)
                    else
                        fader.limitsMoved(0, fader.limHi)
                }
            }

            ToolTip.visible: _brMa.containsMouse && !_brMa.pressed
            ToolTip.delay: 500
            ToolTip.text: (isTop ? "Upper limit " : "Lower limit ") + fader._round(limit * 100)
                          + " % — drag to set, double-click to clear. Right-click the fader for more"
        }
    }

    Repeater {
        model: Ui.hudFader ? 2 : 0
        Rectangle {
            id: _step
            required property int index
            readonly property bool up: index === 0

            objectName: up ? "_stepUp" : "_stepDown"
            z: 6
            anchors.horizontalCenter: _fdTrack.horizontalCenter
            width: _fdTrack.width + 14
            height: 13
            y: up ? _fdTrack.y : _fdTrack.y + _fdTrack.height - height
            radius: Ui.r(3)
            color: "transparent"
            border.width: 1
            border.color: Ui.cBlue

            Text {
                anchors.centerIn: parent
                text: _step.up ? "+" : "\u2212"
                color: Ui.cTxt
                font.pixelSize: 12
                font.bold: true
            }

            TapHandler {
                enabled: !fader._mapMode
                onTapped: {
                    const s = _step.up ? 0.05 : -0.05
                    fader.dragTo(fader._clamp(fader._round((fader.value + s) * 20) / 20, 0, 1))
                }
            }
        }
    }

    VMenu {
        id: _fdMenu
        objectName: "_fdMenu"
        readonly property int pct: fader._round(_fdDrag.menuAt * 100)

        VMenuItem {
            objectName: "_fdMenuUpper"
            text: "Upper limit here (" + _fdMenu.pct + " %)"
            onTriggered: fader.limitsMoved(fader.limLo, _fdDrag.menuAt)
        }
        VMenuItem {
            objectName: "_fdMenuLower"
            text: "Lower limit here (" + _fdMenu.pct + " %)"
            onTriggered: fader.limitsMoved(_fdDrag.menuAt, fader.limHi)
        }
        VMenuSep {}
        VMenuItem {
            objectName: "_fdMenuReset"
            text: "Reset limits (0–100 %)"
            enabled: fader.limited
            onTriggered: fader.limitsReset()
        }
    }
}

import QtQuick
import QtQuick.Controls.Basic

// The text button of the timeline toolbar. It keeps working in MIDI-map mode.
Rectangle {
    id: tl

    property string label: ""
    property bool dis: false
    property color base: Ui.btnBg
    property string tip: ""
    property string keyHint: ""
    readonly property bool _pressed: _tap.pressed && !dis

    signal tapped()

    implicitWidth: _label.implicitWidth + 18
    implicitHeight: 26
    radius: Ui.r(5)
    color: dis ? Ui.lg("#162234") : (_pressed ? Qt.lighter(base, 1.65) : (_hover.hovered ? Qt.lighter(base, 1.22) : base))
    opacity: dis ? 0.45 : 1
    scale: _pressed ? 0.94 : 1.0

    ToolTip.visible: _hover.hovered && (tip !== "" || keyHint !== "")
    ToolTip.delay: 500
    ToolTip.text: keyHint === "" ? tip : (tip === "" ? keyHint : tip + "   [" + keyHint + "]")

    Behavior on color { ColorAnimation { duration: 80 } }
    Behavior on scale { NumberAnimation { duration: 60; easing.type: Easing.OutQuad } }

    Bevel {}

    Rectangle {
        anchors.fill: parent
        radius: tl.radius
        color: Ui.cWhite
        opacity: tl._pressed ? 0.16 : 0
        Behavior on opacity { NumberAnimation { duration: 60 } }
    }

    Text {
        id: _label
        objectName: "tlCaption"
        anchors.centerIn: parent
        text: tl.label
        font.pixelSize: Ui.fs(11)
        color: Ui.autoInk ? Ui.ink(tl.base) : Ui.cTxt
    }

    HoverHandler {
        id: _hover
        enabled: !tl.dis
        cursorShape: Qt.PointingHandCursor
    }

    TapHandler {
        id: _tap
        enabled: !tl.dis
        onTapped: tl.tapped()
    }
}

import QtQuick
import QtQuick.Controls.Basic

// The themed push button. It reports taps and never acts by itself; in MIDI-map mode it leaves
// taps to the MIDI spot laid over it.
Rectangle {
    id: btn

    property string label: ""
    property color base: Ui.btnBg
    property real pix: 12
    property bool boldText: false
    property bool btnEnabled: true
    property string tip: ""
    property string keyHint: ""
    property bool pulsing: false
    property color pulseColor: Ui.lg("#c9c9c9")
    property real _pulse: 0
    property bool glow: false
    property color glowColor: Ui.cBlue
    property color labelColor: Ui.autoInk ? Ui.ink(base) : Ui.cTxt
    readonly property bool _neon: Ui.btnStyle === "neon"
    readonly property bool _glass: Ui.btnStyle === "glass"
    readonly property real _lum: 0.2126 * base.r + 0.7152 * base.g + 0.0722 * base.b
    readonly property bool _pressed: _tap.pressed && btnEnabled
    readonly property bool _hovered: _hover.hovered && _hover.enabled

    signal clicked()

    function flash() {
        _flash.restart();
    }

    implicitWidth: 120
    implicitHeight: 32
    radius: Ui.r(6)
    antialiasing: true
    opacity: btnEnabled ? 1.0 : 0.4
    scale: _pressed ? 0.96 : 1.0
    color: _neon ? Qt.rgba(base.r, base.g, base.b, _hovered ? 0.34 : 0.2)
                 : (_hovered ? Qt.lighter(base, 1.3) : base)
    border.width: _neon || _glass ? 1 : 0
    border.color: _neon ? (_lum < 0.2 ? Ui.cLine : Qt.lighter(base, 1.25))
                        : (_glass ? Ui.lg("#33ffffff") : "transparent")

    ToolTip.visible: _hovered && (tip !== "" || keyHint !== "")
    ToolTip.delay: 500
    ToolTip.text: keyHint === "" ? tip : (tip === "" ? keyHint : tip + "   [" + keyHint + "]")

    Behavior on color { ColorAnimation { duration: 90 } }
    Behavior on scale { NumberAnimation { duration: 70; easing.type: Easing.OutQuad } }

    SequentialAnimation {
        running: btn.pulsing
        loops: Animation.Infinite
        NumberAnimation { target: btn; property: "_pulse"; to: 1; duration: 950; easing.type: Easing.InOutSine }
        NumberAnimation { target: btn; property: "_pulse"; to: 0; duration: 950; easing.type: Easing.InOutSine }
    }

    Rectangle {
        anchors.fill: parent
        radius: btn.radius
        color: Ui.cWhite
        opacity: btn._pressed ? 0.13 : 0
        Behavior on opacity { NumberAnimation { duration: 70 } }
    }

    Rectangle {
        anchors.fill: parent
        anchors.margins: 1
        radius: btn.radius
        color: btn.pulseColor
        opacity: btn.pulsing ? btn._pulse * 0.62 : 0
    }

    Bevel {
        down: btn.pulsing || btn.glow
    }

    Rectangle {
        objectName: "glassLine"
        visible: btn._glass
        x: btn.radius * 0.6
        width: btn.width - 2 * x
        y: 1
        height: 1
        color: Ui.lg("#2effffff")
    }

    GlowFrame {
        active: btn.glow
        color: btn.glowColor
        radius: btn.radius
    }

    Rectangle {
        id: _ring
        objectName: "flashRing"
        anchors.fill: parent
        anchors.margins: -3
        radius: btn.radius + 3
        color: "transparent"
        border.width: 2
        border.color: Ui.cWhite
        opacity: 0
        z: 60
    }

    NumberAnimation {
        id: _flash
        target: _ring
        property: "opacity"
        from: 1
        to: 0
        duration: 450
        easing.type: Easing.OutQuad
    }

    Text {
        objectName: "caption"
        anchors.centerIn: parent
        text: btn.label
        color: btn.labelColor
        font.pixelSize: Math.trunc(btn.pix)
        font.bold: btn.boldText
    }

    HoverHandler {
        id: _hover
        enabled: btn.btnEnabled
        cursorShape: Qt.PointingHandCursor
    }

    TapHandler {
        id: _tap
        enabled: btn.btnEnabled && !Ui.midiMapMode
        onTapped: btn.clicked()
    }
}

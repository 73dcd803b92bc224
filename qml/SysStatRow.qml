import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// One readout row of the SYSTEM dock: a bold label, a monospaced value at the right and,
// optionally, a gauge bar between them whose fill shows a fraction.
Item {
    id: row

    property string label: ""
    property color labelColor: Ui.cMut
    property string value: ""
    property color valueColor: Ui.cTxt
    property bool gauge: false
    property real frac: 0
    property color fillColor: Ui.cBlue
    property string tip: ""

    readonly property alias labelItem: lbl
    readonly property alias valueItem: val
    readonly property alias barItem: bar
    readonly property alias fillItem: fill
    readonly property bool tipShown: tip !== "" && hov.hovered

    Layout.fillWidth: true
    Layout.preferredHeight: 18
    implicitHeight: 18

    Text {
        id: lbl
        anchors { left: parent.left; verticalCenter: parent.verticalCenter }
        width: 52
        text: row.label
        font.pixelSize: Ui.fs(11)
        font.bold: true
        color: row.labelColor
    }

    Text {
        id: val
        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
        text: row.value
        font.pixelSize: 13
        font.family: Ui.mono
        color: row.valueColor
    }

    Rectangle {
        id: bar
        visible: row.gauge
        x: 58
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(0, row.width - 58 - (Ui.hudRings ? 72 : 50))
        height: 6
        radius: 3
        color: Ui.fieldBg

        HudGauge {}

        Rectangle {
            id: fill
            x: 0
            height: bar.height
            radius: Ui.r(3)
            width: bar.width * Math.max(0, Math.min(1, row.frac))
            color: row.fillColor
        }
    }

    HoverHandler {
        id: hov
        enabled: row.tip !== ""
    }

    ToolTip.visible: tipShown
    ToolTip.delay: 400
    ToolTip.text: tip
}

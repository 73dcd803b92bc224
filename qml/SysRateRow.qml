import QtQuick
import QtQuick.Layouts

// A frame-rate row of the SYSTEM dock: a bold word at the left and a monospaced value at the right.
Item {
    property string label: ""
    property color labelColor: Ui.cMut
    property string value: ""
    property color valueColor: Ui.cTxt
    readonly property alias valueItem: rv

    Layout.fillWidth: true
    Layout.preferredHeight: 16
    implicitHeight: 16

    Text {
        anchors { left: parent.left; verticalCenter: parent.verticalCenter }
        text: parent.label
        font.pixelSize: Ui.fs(11)
        font.bold: true
        color: parent.labelColor
    }

    Text {
        id: rv
        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
        text: parent.value
        font.pixelSize: 13
        font.family: Ui.mono
        color: parent.valueColor
    }
}

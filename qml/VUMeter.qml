import QtQuick
import ZMApp

// A level bar that draws the number it is given: no smoothing, no peak hold, no decay. Every
// movement comes from its source.
Item {
    id: _vu

    property real level: 0
    property string label: ""
    readonly property var win: Ui.win

    implicitWidth: 16
    implicitHeight: 230

    Rectangle {
        id: _vuTrack
        objectName: "_vuTrack"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 16
        width: 11
        height: _vuLbl.y - 6 - y
        radius: Ui.r(2)
        color: Ui.cBg
        border.width: 1
        border.color: Ui.cLine

        Rectangle {
            objectName: "_vuFill"
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 1 }
            height: Math.max(0, (_vuTrack.height - 2) * Math.max(0, Math.min(1, _vu.level)))
            radius: Ui.r(1)
            color: _vu.level > 0.88 ? Ui.lg("#ff4040") : _vu.level > 0.62 ? Ui.lg("#d9e021") : Ui.cGreen
        }
    }

    Text {
        id: _vuLbl
        objectName: "_vuLbl"
        anchors.horizontalCenter: parent.horizontalCenter
        y: _vu.height - height
        text: _vu.label
        color: _vu.win ? _vu.win.cMut : Ui.cMut
        font.pixelSize: Ui.fs(11)
    }
}

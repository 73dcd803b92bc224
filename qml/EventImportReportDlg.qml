import QtQuick
import QtQuick.Controls.Basic
import ZMApp

// What the last event import did, or why it could not start.
Item {
    id: dlg

    readonly property var _imp: Ui.win ? Ui.win.imports : null

    anchors.fill: parent
    visible: false
    z: 1500

    Rectangle {
        anchors.fill: parent
        color: Ui.cBlack
        opacity: 0.55
        MouseArea {
            anchors.fill: parent
            onClicked: dlg.visible = false
        }
    }

    Rectangle {
        width: Math.min(dlg.width - 80, 720)
        height: Math.min(dlg.height - 120, 520)
        anchors.centerIn: parent
        radius: Ui.r(10)
        color: Ui.cPanel
        border.width: 1
        border.color: Ui.cLine
        MouseArea { anchors.fill: parent }

        Text {
            id: title
            x: 22
            y: 18
            text: "Import events"
            color: Ui.cTxt
            font.pixelSize: 14
            font.bold: true
        }

        Flickable {
            id: flick
            anchors.top: title.bottom
            anchors.topMargin: 12
            anchors.left: parent.left
            anchors.leftMargin: 22
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.bottom: closeBtn.top
            anchors.bottomMargin: 12
            clip: true
            contentWidth: width
            contentHeight: report.height
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: VScroll {}
            Text {
                id: report
                objectName: "evImpReportText"
                width: flick.width - 18
                wrapMode: Text.Wrap
                font.family: Ui.mono
                font.pixelSize: 12
                color: Ui.cTxt
                text: dlg._imp ? dlg._imp.evImpReport : ""
            }
        }

        Btn {
            id: closeBtn
            objectName: "evImpReportClose"
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 16
            width: 100
            height: 30
            pix: 12
            label: "Close"
            base: Ui.btnSecond
            onClicked: dlg.visible = false
        }
    }
}

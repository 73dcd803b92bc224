import QtQuick
import QtQuick.Controls

// What a timecode list import did, shown over the whole window until the operator closes it.
Item {
    id: dlg
    anchors.fill: parent
    z: 1500
    visible: false

    required property var win
    readonly property var imports: win ? win.imports : null

    function open() { visible = true }
    function close() { visible = false }

    Rectangle {
        anchors.fill: parent
        color: Ui.cBlack
        opacity: 0.55
        MouseArea {
            anchors.fill: parent
            onClicked: dlg.close()
        }
    }
    Rectangle {
        objectName: "tcReportPanel"
        anchors.centerIn: parent
        width: Math.min(dlg.width - 80, 720)
        height: Math.min(dlg.height - 120, 520)
        radius: Ui.r(10)
        color: Ui.cPanel
        border.width: 1
        border.color: Ui.cLine
        MouseArea { anchors.fill: parent }
        Text {
            id: title
            x: 20
            y: 16
            text: "Import timecode list"
            color: Ui.cTxt
            font.pixelSize: 15
            font.bold: true
        }
        ScrollView {
            x: 20
            anchors.top: title.bottom
            anchors.topMargin: 12
            anchors.bottom: closeBtn.top
            anchors.bottomMargin: 12
            width: parent.width - 40
            clip: true
            Text {
                objectName: "tcReportText"
                width: parent ? parent.width : 0
                wrapMode: Text.Wrap
                text: dlg.imports && dlg.imports.tcImportReport ? dlg.imports.tcImportReport : ""
                color: Ui.cTxt
                font.family: "monospace"
                font.pixelSize: 12
            }
        }
        Btn {
            id: closeBtn
            objectName: "tcReportClose"
            label: "Close"
            width: 100
            height: 32
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 16
            onClicked: dlg.close()
        }
    }
}

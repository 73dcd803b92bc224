import QtQuick

// The one question asked before something is deleted. An overlay over the whole window, not a
// window of its own; what is to go and the sentence come from the clipboard logic, which alone
// opens it. It takes no keyboard focus and has no keys, so the window's shortcuts stay live.
Item {
    id: dlg
    anchors.fill: parent
    z: 1500
    visible: false

    required property var win
    readonly property var clip: win ? win.clipboard : null
    readonly property color cLine: Ui.cLine
    readonly property color cPanel: Ui.cPanel
    readonly property color cTxt: Ui.cTxt

    function open() {
        visible = true
    }

    function close() {
        visible = false
    }

    Rectangle {
        objectName: "delBackdrop"
        anchors.fill: parent
        color: Ui.cBlack
        opacity: 0.55
        TapHandler {
            gesturePolicy: TapHandler.WithinBounds
            grabPermissions: PointerHandler.TakeOverForbidden
        }
        MouseArea {
            anchors.fill: parent
            onClicked: dlg.close()
        }
    }

    Rectangle {
        objectName: "delPanel"
        anchors.centerIn: parent
        width: 380
        height: 160
        radius: Ui.r(10)
        color: dlg.cPanel
        border.width: 1
        border.color: dlg.cLine
        MouseArea {
            anchors.fill: parent
        }

        Column {
            anchors.centerIn: parent
            width: parent.width - 44
            spacing: 18

            Text {
                objectName: "delQuestion"
                width: parent.width
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                text: dlg.clip ? dlg.clip.delConfirmText(dlg.clip.delKind, dlg.clip.delIdx) : ""
                color: dlg.cTxt
                font.pixelSize: 15
                font.bold: true
            }

            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 12
                Rectangle {
                    id: deleteButton
                    objectName: "delDelete"
                    width: 130
                    height: 36
                    radius: Ui.r(6)
                    color: deleteArea.pressed ? Ui.lg("#8a3030") : Ui.dangerPress
                    // The press area above takes the press, so the face follows it rather than watching.
                    Bevel { down: deleteArea.pressed }
                    Text {
                        anchors.centerIn: parent
                        text: "Delete"
                        color: Ui.cWhite
                        font.pixelSize: 12
                        font.bold: true
                    }
                    MouseArea {
                        id: deleteArea
                        anchors.fill: parent
                        onClicked: {
                            if (dlg.clip)
                                dlg.clip.uniDelete(dlg.clip.delKind, dlg.clip.delIdx)
                            dlg.close()
                        }
                    }
                }
                Rectangle {
                    id: cancelButton
                    objectName: "delCancel"
                    width: 130
                    height: 36
                    radius: Ui.r(6)
                    color: cancelArea.pressed ? Ui.thumbBg : Ui.btnBg
                    Bevel { down: cancelArea.pressed }
                    Text {
                        anchors.centerIn: parent
                        text: "Cancel"
                        color: dlg.cTxt
                        font.pixelSize: 12
                    }
                    MouseArea {
                        id: cancelArea
                        anchors.fill: parent
                        onClicked: dlg.close()
                    }
                }
            }
        }
    }
}

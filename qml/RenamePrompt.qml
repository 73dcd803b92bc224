import QtQuick

// The one small text prompt: a title, one line of text with an optional length counter, OK and
// Cancel. An overlay over the whole window, not a window of its own. The caller's callback gets
// the text untrimmed; what an empty answer means is the caller's business.
Item {
    id: prompt
    anchors.fill: parent
    z: 1500
    visible: false

    property var applyFn: null
    property string promptTitle: "Rename"
    property int promptMax: 0

    readonly property color cBlue: Ui.cBlue
    readonly property color cDim: Ui.cDim
    readonly property color cLine: Ui.cLine
    readonly property color cPanel: Ui.cPanel
    readonly property color cTxt: Ui.cTxt

    function open(cur, fn, title, maxLen) {
        applyFn = fn === undefined ? null : fn
        promptTitle = (title === undefined || title === null || title === "") ? "Rename" : title
        promptMax = (maxLen === undefined || maxLen === null) ? 0 : maxLen
        field.maximumLength = promptMax > 0 ? promptMax : 32767
        var text = (cur === undefined || cur === null) ? "" : String(cur)
        if (text.length > field.maximumLength)
            text = text.substring(0, field.maximumLength)
        field.text = text
        visible = true
        field.forceActiveFocus()
        field.selectAll()
    }

    function commit() {
        if (applyFn)
            applyFn(field.text)
        visible = false
        applyFn = null
    }

    // Cancel keeps the callback until the next open replaces it; it is never called.
    function cancel() {
        visible = false
    }

    Component.onCompleted: Ui.renamePrompt = prompt

    Rectangle {
        objectName: "renameBackdrop"
        anchors.fill: parent
        color: Ui.cBlack
        opacity: 0.55
        TapHandler {
            gesturePolicy: TapHandler.WithinBounds
            grabPermissions: PointerHandler.TakeOverForbidden
        }
        MouseArea {
            anchors.fill: parent
            onClicked: prompt.cancel()
        }
    }

    Rectangle {
        objectName: "renamePanel"
        anchors.centerIn: parent
        width: 400
        height: 140
        radius: Ui.r(10)
        color: prompt.cPanel
        border.width: 1
        border.color: prompt.cLine
        MouseArea {
            anchors.fill: parent
        }

        Column {
            anchors.centerIn: parent
            width: parent.width - 44
            spacing: 14

            Row {
                width: parent.width
                height: titleText.height
                Text {
                    id: titleText
                    objectName: "renameTitle"
                    text: prompt.promptTitle
                    color: prompt.cTxt
                    font.pixelSize: 14
                    font.bold: true
                }
                Item {
                    width: parent.width - 200
                    height: 1
                }
                Text {
                    objectName: "renameCounter"
                    visible: prompt.promptMax > 0
                    anchors.verticalCenter: parent.verticalCenter
                    text: field.length + " / " + prompt.promptMax
                    color: prompt.cDim
                    font.pixelSize: Ui.fs(11)
                }
            }

            Rectangle {
                width: parent.width
                height: 32
                radius: Ui.r(5)
                color: Ui.fieldBg
                border.width: 1
                border.color: field.activeFocus ? prompt.cBlue : prompt.cLine
                TextInput {
                    id: field
                    objectName: "renameField"
                    anchors.fill: parent
                    anchors.leftMargin: 8
                    anchors.rightMargin: 8
                    verticalAlignment: TextInput.AlignVCenter
                    color: prompt.cTxt
                    font.pixelSize: 13
                    selectByMouse: true
                    clip: true
                    onAccepted: prompt.commit()
                }
            }

            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 10
                Rectangle {
                    id: okButton
                    objectName: "renameOk"
                    width: 120
                    height: 34
                    radius: Ui.r(6)
                    color: okArea.pressed ? Ui.goBg : Ui.lg("#1d6f44")
                    // The press area above takes the press, so the face follows it rather than watching.
                    Bevel { down: okArea.pressed }
                    Text {
                        anchors.centerIn: parent
                        text: "OK"
                        color: Ui.cWhite
                        font.pixelSize: 12
                        font.bold: true
                    }
                    MouseArea {
                        id: okArea
                        anchors.fill: parent
                        onClicked: prompt.commit()
                    }
                }
                Rectangle {
                    id: cancelButton
                    objectName: "renameCancel"
                    width: 120
                    height: 34
                    radius: Ui.r(6)
                    color: cancelArea.pressed ? Ui.thumbBg : Ui.btnBg
                    Bevel { down: cancelArea.pressed }
                    Text {
                        anchors.centerIn: parent
                        text: "Cancel"
                        color: prompt.cTxt
                        font.pixelSize: 12
                    }
                    MouseArea {
                        id: cancelArea
                        anchors.fill: parent
                        onClicked: prompt.cancel()
                    }
                }
            }
        }
    }
}

import QtQuick
import QtQuick.Controls.Basic

// The ACTION dock's header: the MSG button with its form that puts a one-off message on every
// crew screen, and the choice of how many rows the feed shows.
Row {
    id: hdr

    required property var win
    // The window's members, read safely while the window itself goes away at shutdown.
    readonly property color cTxt: win ? (win.cTxt ?? Ui.cTxt) : Ui.cTxt
    readonly property color cMut: win ? (win.cMut ?? Ui.cMut) : Ui.cMut
    readonly property color cDim: win ? (win.cDim ?? Ui.cDim) : Ui.cDim
    readonly property color cLine: win ? (win.cLine ?? Ui.cLine) : Ui.cLine
    readonly property color cBlue: win ? (win.cBlue ?? Ui.cBlue) : Ui.cBlue
    readonly property color cPanel2: win ? (win.cPanel2 ?? Ui.cPanel2) : Ui.cPanel2
    readonly property var act: win ? win.act : null
    readonly property int actionRows: win ? (win.actionRows ?? 5) : 5
    readonly property double nowMs: win ? (win.nowMs ?? 0) : 0
    readonly property alias msgBtn: msgBtn
    readonly property alias msgPop: msgPop
    readonly property alias msgIn: msgIn
    readonly property alias msgMin: msgMin
    readonly property alias rowsBox: rowsBox
    readonly property alias showBtn: showBtn
    readonly property alias clearBtn: clearBtn

    spacing: 6

    Rectangle {
        id: msgBtn

        readonly property var act: hdr.act
        readonly property bool on: !!act && act.actionMsg !== ""
        // Counted down with the main window's clock, once a second.
        readonly property string msgLeft: {
            void hdr.nowMs
            void (act ? act.actionMsgAt : 0)
            return on ? act.actionMsgLeft() : ""
        }
        readonly property string label: on ? "MSG " + (msgLeft !== "" ? msgLeft : "●") : "MSG"
        readonly property bool tipShown: btnHov.hovered && !msgPop.opened

        anchors.verticalCenter: parent.verticalCenter
        width: 64
        height: 18
        radius: Ui.r(4)
        color: on ? Ui.lg("#3a2c10") : (btnHov.hovered ? Ui.selBg : Ui.fieldBg)
        border.width: 1
        border.color: on ? Ui.lg("#e3902f") : hdr.cLine

        Text {
            anchors.centerIn: parent
            text: msgBtn.label
            font.pixelSize: Ui.fs(10)
            font.bold: true
            color: msgBtn.on ? Ui.lg("#e3902f") : hdr.cTxt
        }

        HoverHandler {
            id: btnHov
            cursorShape: Qt.PointingHandCursor
        }
        TapHandler { onTapped: msgPop.open() }

        ToolTip.visible: tipShown
        ToolTip.delay: 500
        ToolTip.text: on ? "A message is on the crew screens — click to change or clear it"
                         : "Send a one-off message to the crew screens"

        Popup {
            id: msgPop
            x: -206
            y: 22
            width: 270
            padding: 9
            onOpened: msgIn.forceActiveFocus()

            background: Rectangle {
                color: hdr.cPanel2
                border.width: 1
                border.color: hdr.cLine
                radius: Ui.r(6)
            }

            contentItem: Column {
                width: msgPop.availableWidth
                spacing: 7

                Text {
                    text: "MESSAGE TO CREW SCREENS"
                    color: hdr.cMut
                    font.pixelSize: Ui.fs(10)
                    font.bold: true
                    font.letterSpacing: 1
                }

                Rectangle {
                    width: parent.width
                    height: 26
                    radius: Ui.r(5)
                    color: Ui.fieldBg
                    border.width: 1
                    border.color: msgIn.activeFocus ? hdr.cBlue : hdr.cLine

                    TextInput {
                        id: msgIn
                        anchors { fill: parent; leftMargin: 7; rightMargin: 7 }
                        verticalAlignment: TextInput.AlignVCenter
                        clip: true
                        color: hdr.cTxt
                        font.pixelSize: 12
                        selectByMouse: true
                        text: msgBtn.act ? msgBtn.act.actionMsg : ""
                        onActiveFocusChanged: if (activeFocus) selectAll()
                        Keys.onReturnPressed: hdr.send()
                        Keys.onEnterPressed: hdr.send()
                        Keys.onEscapePressed: msgPop.close()
                    }

                    Text {
                        x: 7
                        anchors.verticalCenter: parent.verticalCenter
                        visible: msgIn.text === ""
                        text: "e.g. holding 5 min — waiting for the house"
                        color: hdr.cDim
                        font.pixelSize: Ui.fs(11)
                    }
                }

                Flow {
                    width: parent.width
                    spacing: 4

                    Repeater {
                        model: [
                            { label: "HOLD", text: "HOLD — stand by for the operator" },
                            { label: "STANDBY", text: "STANDBY — show starts shortly" },
                            { label: "5 MIN", text: "HOLDING 5 MIN" }
                        ]
                        delegate: Rectangle {
                            required property var modelData
                            objectName: "chip" + modelData.label
                            width: chipLbl.implicitWidth + 14
                            height: 20
                            radius: Ui.r(4)
                            color: chipHov.hovered ? Ui.btnHover : Ui.cPanel2
                            border.width: 1
                            border.color: hdr.cLine

                            Text {
                                id: chipLbl
                                anchors.centerIn: parent
                                text: modelData.label
                                color: hdr.cTxt
                                font.pixelSize: Ui.fs(10)
                            }
                            HoverHandler {
                                id: chipHov
                                cursorShape: Qt.PointingHandCursor
                            }
                            TapHandler { onTapped: msgIn.text = modelData.text }
                        }
                    }
                }

                Row {
                    spacing: 6

                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "clear after"
                        color: hdr.cDim
                        font.pixelSize: Ui.fs(10)
                    }

                    VCombo {
                        id: msgMin
                        readonly property var mins: [0, 1, 2, 5, 10]
                        readonly property int value: mins[Math.max(0, currentIndex)]
                        width: 96
                        model: ["manually", "1 min", "2 min", "5 min", "10 min"]
                    }
                }

                Row {
                    spacing: 6

                    Btn {
                        id: showBtn
                        width: 92
                        height: 26
                        pix: 11
                        label: "SHOW"
                        base: Ui.lg("#2a6f3a")
                        btnEnabled: msgIn.text.trim() !== ""
                        onClicked: {
                            if (msgBtn.act)
                                msgBtn.act.actionMsgShow(msgIn.text, msgMin.value)
                            msgPop.close()
                        }
                    }

                    Btn {
                        id: clearBtn
                        width: 92
                        height: 26
                        pix: 11
                        label: "CLEAR"
                        base: Ui.lg("#3a2230")
                        btnEnabled: msgBtn.on
                        onClicked: {
                            if (msgBtn.act)
                                msgBtn.act.actionMsgClear()
                            msgIn.text = ""
                            msgPop.close()
                        }
                    }
                }

                Text {
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: "Shows on every ACTION screen, above everything else. Not saved with the project."
                    color: hdr.cDim
                    font.pixelSize: Ui.fs(10)
                }
            }
        }
    }

    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: "rows"
        color: hdr.cDim
        font.pixelSize: Ui.fs(10)
    }

    VCombo {
        id: rowsBox
        readonly property var choices: [1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 15]
        anchors.verticalCenter: parent.verticalCenter
        width: 52
        model: choices
        currentIndex: Math.max(0, choices.indexOf(hdr.actionRows))
        onActivated: (i) => {
            if (hdr.win)
                hdr.win.actionRows = choices[i]
            currentIndex = Qt.binding(() => Math.max(0, choices.indexOf(hdr.actionRows)))
        }
    }

    function send() {
        if (msgBtn.act)
            msgBtn.act.actionMsgShow(msgIn.text, msgMin.value)
        msgPop.close()
    }
}

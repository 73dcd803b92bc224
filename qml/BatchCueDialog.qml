import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import ZMApp

// Changes several cues at once. The dialog only collects values; the cue-list logic's batch
// operations apply them to the selection, one undo step each.
Popup {
    id: dlg
    objectName: "batchCueDlg"

    required property var win
    required property var cue

    property real transDurVal: 1.0
    property real wipeSoftVal: 8
    property real lenVal: 30
    property real tcOffVal: 0

    readonly property var cuelist: cue && cue.cuelist ? cue.cuelist : null
    readonly property int selN: {
        if (!cuelist)
            return 0;
        cuelist.cueMultiSel;
        return cuelist.cueSelCount();
    }

    function openDlg() {
        transDurVal = 1.0;
        wipeSoftVal = 8;
        lenVal = 30;
        tcOffVal = 0;
        open();
    }

    function setProp(field, v) {
        if (cuelist)
            cuelist.batchSetCueProp(field, v);
    }

    // A label, a number field that keeps the last number typed into it, a suffix and the button
    // that applies it. The button takes what is typed even before the field was left.
    component NumRow: Row {
        id: nr
        property string label: ""
        property real value: 0
        property string suffix: ""
        property string buttonText: "Apply"
        signal typed(real v)
        signal apply()

        function commit() {
            const r = CuePanelKit.leadingNumber(input.text);
            if (r.ok)
                nr.typed(r.value);
            input.text = Qt.binding(() => Number(nr.value).toFixed(2));
        }

        spacing: 8
        height: 28

        Text {
            width: 92
            anchors.verticalCenter: parent.verticalCenter
            text: nr.label
            color: Ui.cMut
            font.pixelSize: 12
        }
        Rectangle {
            width: 84
            height: 28
            color: Ui.fieldBg
            border.width: 1
            border.color: input.activeFocus ? Ui.cBlue : Ui.cLine
            radius: Ui.r(4)
            TextInput {
                id: input
                objectName: "batchField"
                anchors.fill: parent
                anchors.margins: 3
                horizontalAlignment: TextInput.AlignHCenter
                verticalAlignment: TextInput.AlignVCenter
                font.family: Ui.mono
                font.pixelSize: 12
                color: Ui.cTxt
                selectByMouse: true
                clip: true
                text: Number(nr.value).toFixed(2)
                onAccepted: focus = false
                onEditingFinished: nr.commit()
            }
        }
        Text {
            width: 16
            visible: nr.suffix !== ""
            anchors.verticalCenter: parent.verticalCenter
            text: nr.suffix
            color: Ui.cMut
            font.pixelSize: 12
        }
        Btn {
            objectName: "batchApply"
            width: 84
            height: 28
            label: nr.buttonText
            pix: 12
            onClicked: {
                nr.commit();
                nr.apply();
            }
        }
    }

    anchors.centerIn: T.Overlay.overlay
    width: 460
    padding: 16
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    background: Rectangle {
        color: Ui.cPanel
        border.width: 1
        border.color: Ui.cLine
        radius: Ui.r(8)
    }

    contentItem: Column {
        spacing: 11

        Text {
            objectName: "batchTitle"
            text: "BATCH EDIT — " + dlg.selN + " cues"
            color: Ui.cTxt
            font.pixelSize: 15
            font.bold: true
            font.letterSpacing: 1
        }
        Text {
            width: parent.width
            wrapMode: Text.Wrap
            text: "Selectors apply instantly to every selected cue. Numeric fields apply on their button. One Undo step per action."
            color: Ui.cMut
            font.pixelSize: 11
        }

        Row {
            spacing: 8
            Text {
                width: 92
                anchors.verticalCenter: parent.verticalCenter
                text: "Transition"
                color: Ui.cMut
                font.pixelSize: 12
            }
            Repeater {
                model: ["Cut", "Crossfade", "Wipe"]
                delegate: Btn {
                    required property int index
                    required property string modelData
                    objectName: "batchTrans" + index
                    width: 96
                    height: 28
                    label: modelData
                    pix: 12
                    onClicked: dlg.setProp("transition", index)
                }
            }
        }

        NumRow {
            objectName: "batchTransDur"
            label: "Trans dur"
            suffix: "s"
            value: dlg.transDurVal
            onTyped: (v) => dlg.transDurVal = v
            onApply: dlg.setProp("transDur", Math.max(0, Math.min(60, dlg.transDurVal)))
        }
        NumRow {
            objectName: "batchWipeSoft"
            label: "Wipe soft"
            suffix: "%"
            value: dlg.wipeSoftVal
            onTyped: (v) => dlg.wipeSoftVal = v
            onApply: dlg.setProp("wipeSoft", Math.max(0, Math.min(50, dlg.wipeSoftVal)))
        }
        NumRow {
            objectName: "batchLen"
            label: "Length"
            suffix: "s"
            value: dlg.lenVal
            onTyped: (v) => dlg.lenVal = v
            onApply: dlg.setProp("dur", Math.max(0.1, dlg.lenVal))
        }

        Row {
            spacing: 8
            Text {
                width: 92
                anchors.verticalCenter: parent.verticalCenter
                text: "On end"
                color: Ui.cMut
                font.pixelSize: 12
            }
            Repeater {
                model: ["Still", "Loop", "Black", "Next", "→ Cue"]
                delegate: Btn {
                    required property int index
                    required property string modelData
                    objectName: "batchEnd" + index
                    width: 60
                    height: 28
                    label: modelData
                    pix: 12
                    onClicked: dlg.setProp("onEnd", index)
                }
            }
        }

        Rectangle {
            width: parent.width
            height: 1
            color: Ui.cLine
        }

        Column {
            spacing: 4
            NumRow {
                objectName: "batchTcShift"
                label: "Timecode ±"
                suffix: "s"
                buttonText: "Shift"
                value: dlg.tcOffVal
                onTyped: (v) => dlg.tcOffVal = v
                onApply: {
                    if (dlg.cuelist)
                        dlg.cuelist.batchShiftTimecode(dlg.tcOffVal);
                }
            }
            Text {
                text: "Shifts only cues that already have a timecode; cues without a mark stay untouched."
                color: Ui.cDim
                font.pixelSize: 10
            }
        }

        Rectangle {
            width: parent.width
            height: 1
            color: Ui.cLine
        }

        Item {
            width: parent.width
            height: 32
            Row {
                anchors.right: parent.right
                spacing: 10
                Btn {
                    objectName: "batchMatch"
                    width: 200
                    height: 32
                    label: "⇄ Match all to current cue"
                    pix: 12
                    tip: "Copy transition, duration and end behaviour of the current cue to every selected cue"
                    btnEnabled: !!dlg.cuelist && dlg.cuelist.selCue >= 0
                    onClicked: {
                        if (dlg.cuelist)
                            dlg.cuelist.batchMatchToCue(dlg.cuelist.selCue);
                    }
                }
                Btn {
                    objectName: "batchClose"
                    width: 90
                    height: 32
                    label: "Close"
                    pix: 12
                    onClicked: dlg.close()
                }
            }
        }
    }
}

import QtQuick
import ZMApp

// Where an editor's markers go: the target cue, a time offset and a marker colour, then the
// import logic adds them as events of that cue.
Item {
    id: dlg

    readonly property var _win: Ui.win
    readonly property var _imp: _win ? _win.imports : null
    readonly property var _rows: Ui.layerCues
    readonly property var _data: _imp ? _imp.evImpData : null
    readonly property var _colors: Ui.cue && Ui.cue.tline && Ui.cue.tline.mkColors ? Ui.cue.tline.mkColors : []
    // Rebuilt whenever the dialog opens, so the list shows the cues as they are now.
    property var _cueNames: []

    function _refreshCues() {
        const out = []
        const n = _rows ? _rows.count : 0
        for (let i = 0; i < n; ++i) {
            const pad = _win && _win.fmt ? _win.fmt.cueNumPad(i) : String(i + 1).padStart(2, "0")
            out.push(pad + "  " + _rows.get(i).name)
        }
        _cueNames = out
    }

    function _applyOffset() {
        if (!_imp)
            return
        const v = Number(offsetField.text)
        _imp.evImpOffset = isFinite(v) ? v : 0
    }

    anchors.fill: parent
    visible: false
    z: 1500

    onVisibleChanged: {
        if (!visible)
            return
        _refreshCues()
        offsetField.text = _imp ? String(_imp.evImpOffset) : "0"
    }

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
        id: panel
        width: Math.min(dlg.width - 80, 560)
        height: 356
        anchors.centerIn: parent
        radius: Ui.r(10)
        color: Ui.cPanel
        border.width: 1
        border.color: Ui.cLine
        MouseArea { anchors.fill: parent }

        Column {
            anchors.fill: parent
            anchors.margins: 22
            spacing: 13

            Text {
                text: "Import events"
                color: Ui.cTxt
                font.pixelSize: 14
                font.bold: true
            }

            Text {
                objectName: "evImpInfo"
                width: parent.width
                wrapMode: Text.WordWrap
                color: Ui.cMut
                font.pixelSize: Ui.fs(11)
                text: {
                    const d = dlg._data
                    if (!d || !dlg._imp)
                        return ""
                    const skipped = d.skipped ? d.skipped.length : 0
                    return "File: " + dlg._imp.evImpName + "   ·   format: " + d.format
                        + "   ·   markers found: " + (d.events ? d.events.length : 0)
                        + (skipped > 0 ? "   ·   unreadable lines: " + skipped : "")
                }
            }

            Column {
                width: parent.width
                spacing: 4
                Text {
                    text: "INTO CUE"
                    color: Ui.cMut
                    font.pixelSize: Ui.fs(10)
                    font.bold: true
                    font.letterSpacing: 1
                }
                VCombo {
                    objectName: "evImpCueCombo"
                    width: parent.width
                    height: 26
                    model: dlg._cueNames
                    currentIndex: dlg._imp ? dlg._imp.evImpCue : -1
                    onActivated: (i) => { if (dlg._imp) dlg._imp.evImpCue = i }
                }
            }

            Row {
                spacing: 16
                Column {
                    spacing: 4
                    Text {
                        text: "TIME OFFSET (s)"
                        color: Ui.cMut
                        font.pixelSize: Ui.fs(10)
                        font.bold: true
                        font.letterSpacing: 1
                    }
                    Rectangle {
                        width: 150
                        height: 26
                        radius: Ui.r(5)
                        color: Ui.fieldBg
                        border.width: 1
                        border.color: offsetField.activeFocus ? Ui.cBlue : Ui.cLine
                        TextInput {
                            id: offsetField
                            objectName: "evImpOffsetField"
                            anchors.fill: parent
                            anchors.margins: 5
                            verticalAlignment: TextInput.AlignVCenter
                            font.family: Ui.mono
                            font.pixelSize: 12
                            color: Ui.cTxt
                            clip: true
                            selectByMouse: true
                            text: "0"
                            onEditingFinished: dlg._applyOffset()
                        }
                    }
                }
                Column {
                    spacing: 4
                    Text {
                        text: "COLOUR"
                        color: Ui.cMut
                        font.pixelSize: Ui.fs(10)
                        font.bold: true
                        font.letterSpacing: 1
                    }
                    Row {
                        spacing: 6
                        height: 26
                        Repeater {
                            model: dlg._colors
                            Rectangle {
                                required property int index
                                required property var modelData
                                readonly property bool on: !!dlg._imp && dlg._imp.evImpCol === index
                                objectName: "evImpSwatch" + index
                                anchors.verticalCenter: parent.verticalCenter
                                width: 20
                                height: 20
                                radius: Ui.r(4)
                                color: modelData
                                border.width: on ? 2 : 1
                                border.color: on ? Ui.cWhite : Ui.cLine
                                MouseArea {
                                    anchors.fill: parent
                                    onClicked: if (dlg._imp) dlg._imp.evImpCol = parent.index
                                }
                            }
                        }
                    }
                }
            }

            Text {
                width: parent.width
                wrapMode: Text.WordWrap
                color: Ui.cMut
                font.pixelSize: Ui.fs(10)
                text: "Offset shifts every imported time — use it when the export starts at the sequence's own start timecode (01:00:00:00). Frames are converted with the project fps ("
                      + (dlg._win ? dlg._win.projectFps : 25) + "); an export from a sequence at another fps will drift."
            }
        }

        Row {
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 22
            spacing: 10
            layoutDirection: Qt.RightToLeft
            Btn {
                objectName: "evImpImport"
                width: 120
                height: 30
                pix: 12
                label: "Import"
                base: Ui.goBg
                onClicked: {
                    dlg._applyOffset()
                    if (dlg._imp)
                        dlg._imp.evImportApply()
                }
            }
            Btn {
                objectName: "evImpCancel"
                width: 100
                height: 30
                pix: 12
                label: "Cancel"
                base: Ui.lg("#2a3446")
                onClicked: dlg.visible = false
            }
        }
    }
}

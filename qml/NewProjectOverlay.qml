import QtQuick
import ZMApp

// The new-show dialog: name, parent folder, frame rate and canvas size, then the show folder is
// created by the project logic. Its fields live in the project logic so that the main window's
// folder and file dialogs can fill them.
Item {
    id: dlg

    required property var win
    required property var newLocDialog
    required property var canvasFromFileDialog
    required property var aiFileDlg

    readonly property var proj: win ? win.project : null
    readonly property string _name: proj ? String(proj.newDlgName) : ""
    readonly property string _loc: proj && proj.newDlgLoc ? String(proj.newDlgLoc) : ""
    readonly property int _fps: proj ? proj.newDlgFps : 25
    readonly property int _w: proj ? proj.newDlgW : 1920
    readonly property int _h: proj ? proj.newDlgH : 1080
    readonly property bool _canCreate: _loc !== "" && _name.trim() !== ""
    readonly property string _hint: _loc === "" ? "Choose a folder for the project first"
                                               : (_name.trim() === "" ? "Give the show a name first" : "")

    function create() {
        if (!proj || !_canCreate)
            return
        const t0 = Date.now()
        const ok = proj.newProjectAt(proj.newDlgLoc, proj.newDlgName, proj.newDlgFps, proj.newDlgW, proj.newDlgH)
        const t1 = Date.now()
        if (!ok)
            return
        proj.newDlgOpen = false
        if (proj.newDlgToAi) {
            proj.newDlgToAi = false
            win.currentTab = 4
            if (aiFileDlg)
                aiFileDlg.open()
        }
        const t2 = Date.now()
        console.log("[newproj] CLICK total=" + (t2 - t0) + "ms  (win.newProjectAt=" + (t1 - t0)
                    + "ms  closeDialog+rest=" + (t2 - t1) + "ms)")
    }

    function cancel() {
        if (!proj)
            return
        proj.newDlgOpen = false
        proj.newDlgToAi = false
    }

    // Arithmetic entry for a canvas side: at least 16 pixels, rounded; anything else is refused.
    function _applySize(field, key) {
        if (!proj)
            return
        const cur = proj[key]
        const v = win && win.fmt ? win.fmt.evalNum(field.text, cur) : Number(field.text)
        if (typeof v === "number" && isFinite(v) && v >= 16)
            proj[key] = Math.round(v)
        field.text = String(proj[key])
    }

    anchors.fill: parent
    visible: !!proj && proj.newDlgOpen
    z: 1000

    onVisibleChanged: {
        if (visible) {
            nameField.text = _name
            wField.text = String(_w)
            hField.text = String(_h)
        }
    }

    Connections {
        target: dlg.proj
        ignoreUnknownSignals: true
        function onNewDlgNameChanged() {
            if (!nameField.activeFocus)
                nameField.text = dlg._name
        }
        function onNewDlgWChanged() {
            if (!wField.activeFocus)
                wField.text = String(dlg._w)
        }
        function onNewDlgHChanged() {
            if (!hField.activeFocus)
                hField.text = String(dlg._h)
        }
    }

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: Ui.lg("#0b1018") }
            GradientStop { position: 1; color: Ui.cBg }
        }
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            onWheel: (wheel) => wheel.accepted = true
        }
    }

    Rectangle {
        id: panel
        objectName: "newProjectPanel"
        width: 560
        height: content.height + 40
        anchors.centerIn: parent
        color: Ui.cPanel
        radius: Ui.r(12)
        border.width: 1
        border.color: Ui.cLine

        Column {
            id: content
            x: 24
            y: 20
            width: parent.width - 48
            spacing: 15

            Text {
                text: "NEW PROJECT"
                color: Ui.cTxt
                font.pixelSize: 16
                font.bold: true
                font.letterSpacing: 1
            }

            Column {
                width: parent.width
                spacing: 6
                Text { text: "Project name"; color: Ui.cMut; font.pixelSize: Ui.fs(11) }
                Rectangle {
                    width: parent.width
                    height: 32
                    radius: Ui.r(5)
                    color: Ui.fieldBg
                    border.width: 1
                    border.color: nameField.activeFocus ? Ui.cBlue : Ui.cLine
                    TextInput {
                        id: nameField
                        objectName: "newDlgNameField"
                        anchors.fill: parent
                        anchors.margins: 7
                        verticalAlignment: TextInput.AlignVCenter
                        color: Ui.cTxt
                        font.pixelSize: 13
                        clip: true
                        selectByMouse: true
                        onTextEdited: if (dlg.proj) dlg.proj.newDlgName = text
                    }
                }
            }

            Column {
                width: parent.width
                spacing: 6
                Text { text: "Location"; color: Ui.cMut; font.pixelSize: Ui.fs(11) }
                Row {
                    width: parent.width
                    spacing: 8
                    Rectangle {
                        width: parent.width - 88 - parent.spacing
                        height: 32
                        radius: Ui.r(5)
                        color: Ui.fieldBg
                        border.width: 1
                        border.color: Ui.cLine
                        Text {
                            objectName: "newDlgLocText"
                            anchors.fill: parent
                            anchors.margins: 7
                            verticalAlignment: Text.AlignVCenter
                            elide: Text.ElideMiddle
                            font.family: Ui.mono
                            font.pixelSize: 12
                            text: dlg._loc !== "" ? dlg._loc + "/" + dlg._name : "— choose a folder —"
                            color: dlg._loc !== "" ? Ui.cTxt : Ui.cDim
                        }
                    }
                    Btn {
                        objectName: "newDlgBrowse"
                        width: 88
                        height: 32
                        label: "Browse…"
                        tip: "Where the project FOLDER will be created — media collected later lands next to it, so pick a drive with room"
                        onClicked: if (dlg.newLocDialog) dlg.newLocDialog.open()
                    }
                }
            }

            Column {
                width: parent.width
                spacing: 6
                Text { text: "Project FPS"; color: Ui.cMut; font.pixelSize: Ui.fs(11) }
                Row {
                    spacing: 6
                    Repeater {
                        model: [24, 25, 30, 50, 60]
                        Rectangle {
                            required property int modelData
                            objectName: "fpsChip" + modelData
                            readonly property bool on: dlg._fps === modelData
                            width: 48
                            height: 28
                            radius: Ui.r(5)
                            color: on ? Ui.btnHover : Ui.btnBg
                            border.width: 1
                            border.color: on ? Ui.cBlue : Ui.cLine
                            Text {
                                anchors.centerIn: parent
                                text: String(parent.modelData)
                                color: Ui.cTxt
                                font.pixelSize: 12
                                font.bold: parent.on
                            }
                            MouseArea {
                                anchors.fill: parent
                                cursorShape: Qt.PointingHandCursor
                                onClicked: if (dlg.proj) dlg.proj.newDlgFps = parent.modelData
                            }
                        }
                    }
                }
            }

            Column {
                width: parent.width
                spacing: 6
                Text { text: "Canvas"; color: Ui.cMut; font.pixelSize: Ui.fs(11) }
                Row {
                    spacing: 8
                    Rectangle {
                        width: 80
                        height: 28
                        radius: Ui.r(5)
                        color: Ui.fieldBg
                        border.width: 1
                        border.color: wField.activeFocus ? Ui.cBlue : Ui.cLine
                        TextInput {
                            id: wField
                            objectName: "newDlgWField"
                            anchors.fill: parent
                            anchors.margins: 4
                            horizontalAlignment: TextInput.AlignHCenter
                            verticalAlignment: TextInput.AlignVCenter
                            font.family: Ui.mono
                            font.pixelSize: 12
                            color: Ui.cTxt
                            clip: true
                            selectByMouse: true
                            onActiveFocusChanged: if (activeFocus) Qt.callLater(selectAll)
                            onEditingFinished: dlg._applySize(wField, "newDlgW")
                        }
                    }
                    Text {
                        text: "×"
                        color: Ui.cMut
                        font.pixelSize: 14
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Rectangle {
                        width: 80
                        height: 28
                        radius: Ui.r(5)
                        color: Ui.fieldBg
                        border.width: 1
                        border.color: hField.activeFocus ? Ui.cBlue : Ui.cLine
                        TextInput {
                            id: hField
                            objectName: "newDlgHField"
                            anchors.fill: parent
                            anchors.margins: 4
                            horizontalAlignment: TextInput.AlignHCenter
                            verticalAlignment: TextInput.AlignVCenter
                            font.family: Ui.mono
                            font.pixelSize: 12
                            color: Ui.cTxt
                            clip: true
                            selectByMouse: true
                            onActiveFocusChanged: if (activeFocus) Qt.callLater(selectAll)
                            onEditingFinished: dlg._applySize(hField, "newDlgH")
                        }
                    }
                    Btn {
                        objectName: "newDlgFromFile"
                        width: 110
                        height: 28
                        label: "From file…"
                        tip: "Take the canvas size from a video or image — the safest way to match a fixed deliverable"
                        onClicked: if (dlg.canvasFromFileDialog) dlg.canvasFromFileDialog.open()
                    }
                }
                Row {
                    spacing: 6
                    Repeater {
                        model: [[1920, 1080], [3840, 2160], [1280, 720], [3840, 1080]]
                        Rectangle {
                            required property var modelData
                            readonly property bool on: dlg._w === modelData[0] && dlg._h === modelData[1]
                            objectName: "sizeChip" + modelData[0] + "x" + modelData[1]
                            width: 84
                            height: 24
                            radius: Ui.r(5)
                            color: on ? Ui.btnHover : Ui.btnBg
                            border.width: 1
                            border.color: on ? Ui.cBlue : Ui.cLine
                            Text {
                                anchors.centerIn: parent
                                text: parent.modelData[0] + "×" + parent.modelData[1]
                                color: Ui.cTxt
                                font.family: Ui.mono
                                font.pixelSize: 11
                            }
                            MouseArea {
                                anchors.fill: parent
                                cursorShape: Qt.PointingHandCursor
                                onClicked: {
                                    if (!dlg.proj)
                                        return
                                    dlg.proj.newDlgW = parent.modelData[0]
                                    dlg.proj.newDlgH = parent.modelData[1]
                                }
                            }
                        }
                    }
                }
            }

            Item {
                width: parent.width
                height: 34
                Row {
                    anchors.right: parent.right
                    spacing: 10
                    Text {
                        objectName: "newDlgHint"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: text !== ""
                        text: dlg._hint
                        color: Ui.amber
                        font.pixelSize: 12
                    }
                    Btn {
                        objectName: "newDlgCreate"
                        width: 120
                        height: 34
                        label: "Create ›"
                        base: Ui.goBg
                        boldText: true
                        btnEnabled: dlg._canCreate
                        tip: "Creates the project folder and closes the current show — save it first if it has unsaved changes"
                        onClicked: dlg.create()
                    }
                    Btn {
                        objectName: "newDlgCancel"
                        width: 100
                        height: 34
                        label: "Cancel"
                        onClicked: dlg.cancel()
                    }
                }
            }
        }
    }
}

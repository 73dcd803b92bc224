import QtQuick
import QtQuick.Controls.Basic
import ZMApp

// One cue of the cue list: number and name, the inline editors of its timing and transition,
// its GO button, thumbnail, length and crew note, and the marks of the air, the selection, a
// skip, a colour label and a drag. Every change goes through the cue-list or on-air logic; the
// row keeps nothing but what its fields say.
Item {
    id: row

    required property int index
    required property string cid
    required property string name
    required property real dur
    required property string snap
    required property real timecode
    required property int transition
    required property real transDur
    required property real wipeSoft
    required property int onEnd
    required property int nextCue
    required property bool collapsed
    required property string thumb
    required property int col
    required property bool en
    required property string note
    required property string tab
    // The cue list panel that draws this row: its window, cue editor, rows, menus and colours.
    required property var panel

    readonly property int dndIndex: index
    readonly property int thumbColW: 124
    readonly property int noteColW: CuePanelKit.noteColW(width)

    readonly property var win: panel.win
    readonly property var cue: panel.cue
    readonly property var layerCues: panel.layerCues
    readonly property var cuelist: cue && cue.cuelist ? cue.cuelist : null
    readonly property var onair: cue && cue.onair ? cue.onair : null
    readonly property bool locked: !!win && win.showLocked === true
    readonly property real s: win && win.config && win.config.cueRowScale > 0 ? win.config.cueRowScale : 1
    readonly property int rowRev: cuelist && cuelist.cueRowRev !== undefined ? cuelist.cueRowRev : 0

    readonly property string numPad: {
        rowRev;
        tab;
        layerCues ? layerCues.count : 0;
        return win && win.fmt ? win.fmt.cueNumPad(index) : "";
    }
    readonly property bool cueShown: {
        if (!cuelist)
            return false;
        cuelist.viewTab;
        cuelist.cueTabs;
        const view = cuelist.cueViewTid();
        return CuePanelKit.cueShown(tab, view === undefined || view === null ? "" : String(view),
                                    win && win.cueSearch ? String(win.cueSearch) : "", name, numPad);
    }
    readonly property bool onAir: !!onair && onair.progLayerCue === index
    readonly property bool selected: {
        if (!cuelist)
            return false;
        cuelist.cueMultiSel;
        return cuelist.cueInSel(index) === true;
    }
    readonly property bool canCapture: !!win && win.currentTab === 1 && !!cuelist && cuelist.curCue === index

    readonly property int dragFrom: cuelist && cuelist.dragCueFrom !== undefined ? cuelist.dragCueFrom : -1
    readonly property int dragTo: cuelist && cuelist.dragCueTo !== undefined ? cuelist.dragCueTo : -1
    readonly property bool grabbed: {
        if (dragFrom < 0)
            return false;
        if (index === dragFrom)
            return true;
        cuelist.cueMultiSel;
        return cuelist.cueSelCount() > 1 && cuelist.cueInSel(dragFrom) === true && cuelist.cueInSel(index) === true;
    }
    readonly property int dropSlot: CuePanelKit.dropSlot(dragFrom, dragTo)
    readonly property bool dropTarget: dropSlot >= 0 && index === dragTo
    readonly property real gapShift: dropSlot >= 0 && index >= dropSlot && cuelist ? cuelist.dragGrabH : 0

    readonly property bool ghost: {
        if (!Ui.ghostGo || onAir || !onair)
            return false;
        rowRev;
        return index !== onair.cueNextOn(onair.progLayerCue);
    }
    readonly property var markColours: cue && cue.tline && cue.tline.mkColors && cue.tline.mkColors.length > 0
                                   ? cue.tline.mkColors
                                   : ["#3fb950", "#e05252", "#a371f7", "#e3902f", "#e6d24a", "#e8eef7", "#3d8bfd", "#39c5cf"]

    readonly property var endLabels: ["Still", "Loop", "Black", "Next", "→ Cue"]
    readonly property var transLabels: ["Cut", "Crossfade", "Wipe"]

    function renameThisCue() {
        const prompt = panel.renamePrompt;
        const logic = cuelist;
        const i = index;
        if (!prompt || !logic)
            return;
        prompt.open(name, function (t) {
            if (t !== undefined && t !== null && String(t) !== "")
                logic.setCueField(i, "name", String(t));
        }, "Rename", 0);
    }

    function editThisNote() {
        const prompt = panel.renamePrompt;
        const logic = cuelist;
        const i = index;
        if (!prompt || !logic)
            return;
        prompt.open(note, function (t) {
            logic.setCueNote(i, t);
        }, "Cue note", logic.cueNoteMax);
    }

    // The collapse toggle, the cycling buttons, the next-cue chooser and the GO button act on a
    // click and pass it on to the row, which selects.
    function selectFromTap(handler) {
        if (cuelist)
            cuelist.selectCueClick(index, handler.point.modifiers);
    }

    function setField(field, v) {
        if (cuelist)
            cuelist.setCueField(index, field, v);
    }

    width: ListView.view ? ListView.view.width - 16 : implicitWidth
    height: cueShown ? Math.max(cueCol.implicitHeight, thumbCol.height + 2) + 14 : 0
    visible: cueShown
    clip: !cueShown
    opacity: (grabbed ? 0.3 : 1) * (en ? 1 : 0.42)

    Behavior on opacity { NumberAnimation { duration: 100 } }

    transform: Translate {
        y: row.gapShift
        Behavior on y { NumberAnimation { duration: 140; easing.type: Easing.OutCubic } }
    }

    Rectangle {
        objectName: "cueRowBg"
        anchors.fill: parent
        color: row.onAir ? Ui.lg("#163322") : row.selected ? Ui.selBg : "transparent"
    }

    // Clicks that reach the row itself select; the right button opens the context menu.
    MouseArea {
        objectName: "cueRowArea"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: (mouse) => {
            if (mouse.button === Qt.RightButton) {
                if (!row.locked && row.panel.cueCtxMenu)
                    row.panel.cueCtxMenu.openFor(row.index);
                return;
            }
            if (row.cuelist)
                row.cuelist.selectCueClick(row.index, mouse.modifiers);
        }
    }

    Rectangle {
        objectName: "cueColLabel"
        visible: row.col >= 1 && row.col <= 8
        x: 0
        width: 8
        height: parent.height
        radius: Ui.r(3)
        color: visible ? row.markColours[(row.col - 1) % row.markColours.length] : "transparent"
    }

    Rectangle {
        objectName: "cueAirStrip"
        visible: row.onAir
        x: 0
        z: 1
        width: 4
        height: parent.height
        color: Ui.lg("#3ad07a")
    }

    GlowFrame {
        active: row.onAir
        inset: true
        radius: 0
        color: Ui.lg("#3ad07a")
    }

    Column {
        id: cueCol
        objectName: "cueCol"
        x: 12
        y: 5
        width: Math.max(90, row.width - 24 - row.thumbColW - row.noteColW)
        spacing: 5

        Row {
            id: firstLine
            spacing: 6

            Item {
                objectName: "cueCollapse"
                width: 26
                height: 26
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    anchors.centerIn: parent
                    text: row.collapsed ? "▶" : "▼"
                    color: row.panel.cMut
                    font.pixelSize: 13
                }
                TapHandler {
                    id: collapseTap
                    onTapped: {
                        row.layerCues.setProperty(row.index, "collapsed", !row.collapsed);
                        row.selectFromTap(collapseTap);
                    }
                }
            }

            Text {
                objectName: "cueGrip"
                anchors.verticalCenter: parent.verticalCenter
                text: "⠿"
                font.pixelSize: 14
                color: row.dragFrom === row.index ? row.panel.cBlue : row.panel.cMut
            }

            Text {
                id: numTxt
                objectName: "cueNumTxt"
                anchors.verticalCenter: parent.verticalCenter
                text: row.numPad
                font.pixelSize: 15
                font.bold: true
                font.family: Ui.mono
                color: row.onAir ? Ui.lg("#9df0bf") : row.panel.cTxt
                MouseArea {
                    anchors.fill: parent
                    enabled: !row.locked
                    onDoubleClicked: row.renameThisCue()
                }
            }

            Text {
                id: nameTxt
                objectName: "cueNameTxt"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(40, cueCol.width - 48 - numTxt.width - 6)
                text: row.name
                font.pixelSize: 12
                font.bold: true
                font.strikeout: !row.en
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
                color: row.onAir ? Ui.lg("#9df0bf") : row.panel.cTxt
                MouseArea {
                    anchors.fill: parent
                    enabled: !row.locked
                    onDoubleClicked: row.renameThisCue()
                }
            }
        }

        Loader {
            id: details
            objectName: "cueDetails"
            active: !row.collapsed
            visible: active
            enabled: !row.locked
            width: cueCol.width
            sourceComponent: detailsComp
        }

        Row {
            spacing: 6

            Rectangle {
                id: goBtn
                objectName: "cueGoBtn"
                readonly property bool ghostLook: row.ghost
                width: Math.round(88 * row.s)
                height: Math.round(52 * row.s)
                radius: Ui.r(6)
                color: ghostLook ? "transparent" : row.onAir ? Ui.goBg : Ui.lg("#15a34a")
                border.width: ghostLook ? 2 : 0
                border.color: Ui.lg("#15a34a")

                Bevel {}

                Text {
                    objectName: "cueGoLabel"
                    anchors.centerIn: parent
                    text: "GO"
                    font.bold: true
                    font.pixelSize: Math.max(14, Math.round(20 * row.s))
                    color: goBtn.ghostLook ? Ui.lg("#3ad07a") : Ui.lg("#eafff1")
                }

                TapHandler {
                    id: goTap
                    enabled: !(row.win && row.win.midiMapMode === true)
                    onTapped: {
                        if (row.cuelist)
                            row.cuelist.goManualAsk(row.index);
                        row.selectFromTap(goTap);
                    }
                }

                MidiSpot {
                    act: "cue"
                    argValue: row.cid
                }
            }
        }
    }

    Column {
        id: thumbCol
        objectName: "thumbCol"
        x: cueCol.x + cueCol.width + 6
        y: 6
        z: 2
        width: Math.round(116 * row.s)
        spacing: 3

        Rectangle {
            id: thumbBox
            objectName: "cueThumbBox"
            width: parent.width
            height: CuePanelKit.thumbBoxH(row.s, row.win ? row.win.compW : 0, row.win ? row.win.compH : 0)
            radius: Ui.r(4)
            color: Ui.fieldBg
            border.width: 1
            border.color: thumbArea.containsMouse && row.canCapture ? row.panel.cBlue : row.panel.cLine
            clip: true

            Image {
                objectName: "cueThumbImg"
                anchors.fill: parent
                anchors.margins: 2
                source: row.thumb
                visible: row.thumb !== ""
                fillMode: Image.PreserveAspectFit
                asynchronous: true
                cache: false
            }

            Column {
                visible: row.thumb === ""
                anchors.centerIn: parent
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "▷"
                    color: row.panel.cMut
                    font.pixelSize: 16
                }
                Text {
                    objectName: "cueThumbHint"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: row.canCapture ? "tap to set" : "no thumb"
                    color: row.panel.cDim
                    font.pixelSize: Ui.fs(8)
                }
            }

            Rectangle {
                anchors.fill: parent
                visible: thumbArea.containsMouse && row.canCapture && row.thumb !== ""
                color: Ui.cBlack
                opacity: 0.45
            }
            Text {
                anchors.centerIn: parent
                visible: thumbArea.containsMouse && row.canCapture && row.thumb !== ""
                text: "📷"
                color: Ui.cWhite
                font.pixelSize: 18
            }

            MouseArea {
                id: thumbArea
                anchors.fill: parent
                enabled: row.canCapture
                hoverEnabled: true
                onClicked: {
                    if (row.cuelist)
                        row.cuelist.captureCueThumb(row.index);
                }
            }
        }

        Text {
            objectName: "cueLenTxt"
            width: parent.width
            horizontalAlignment: Text.AlignRight
            color: row.panel.cMut
            font.pixelSize: Ui.fs(11)
            font.family: Ui.mono
            text: (row.win && row.win.fmt ? row.win.fmt.tcHMSF(row.dur) : "") + "  ·  "
                  + (row.win ? row.win.cueSnapCount(row.snap) : 0) + " L"
        }
    }

    Rectangle {
        id: noteSep
        objectName: "cueNoteSep"
        x: thumbCol.x + thumbCol.width + 8
        y: 4
        width: 1
        height: Math.max(0, row.height - 9)
        color: row.panel.cLine
    }

    Item {
        id: noteCol
        objectName: "noteCol"
        x: noteSep.x + 7
        y: 5
        width: Math.max(40, row.width - x - 8)
        height: Math.max(0, row.height - 12)

        Text {
            objectName: "cueNoteTxt"
            width: parent.width
            text: row.note !== "" ? row.note : "+ note"
            color: row.note !== "" ? Ui.cWhite : row.panel.cDim
            font.italic: row.note === ""
            font.pixelSize: Ui.fs(11)
            wrapMode: Text.WordWrap
            maximumLineCount: 3
            elide: Text.ElideRight
        }

        MouseArea {
            anchors.fill: parent
            enabled: !row.locked
            onClicked: row.editThisNote()
        }
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: row.panel.cLine
    }

    Rectangle {
        objectName: "cueDropLine"
        visible: row.dropTarget
        z: 100
        width: parent.width
        height: 2
        y: row.dragTo > row.dragFrom ? parent.height - 2 : 0
        color: row.panel.cBlue
    }

    Component {
        id: detailsComp

        Column {
            spacing: 4

            Row {
                spacing: 8
                Text {
                    width: 78
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Timecode"
                    color: row.panel.cMut
                    font.pixelSize: Ui.fs(11)
                }
                TcEdit {
                    objectName: "cueTcEdit"
                    width: 100
                    seconds: row.timecode
                    onCommitted: (s) => row.setField("timecode", s)
                }
            }

            Row {
                spacing: 8
                Text {
                    width: 78
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Transition"
                    color: row.panel.cMut
                    font.pixelSize: Ui.fs(11)
                }
                Rectangle {
                    objectName: "cueTransBtn"
                    width: 92
                    height: 22
                    radius: Ui.r(4)
                    color: Ui.btnBg
                    Bevel {}
                    Text {
                        anchors.centerIn: parent
                        text: row.transLabels[row.transition] || ""
                        color: row.panel.cTxt
                        font.pixelSize: Ui.fs(11)
                    }
                    TapHandler {
                        id: transTap
                        onTapped: {
                            row.setField("transition", (row.transition + 1) % 3);
                            row.selectFromTap(transTap);
                        }
                    }
                }
            }

            Row {
                spacing: 8
                visible: row.transition !== 0
                Text {
                    width: 78
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Trans dur"
                    color: row.panel.cMut
                    font.pixelSize: Ui.fs(11)
                }
                Rectangle {
                    id: tdField
                    objectName: "cueTransDur"
                    property bool editing: false
                    property real pressValue: 0
                    property real pressX: 0
                    property bool begun: false
                    readonly property string restText: Number(row.transDur).toFixed(2) + "s"

                    function finish() {
                        if (!editing)
                            return;
                        editing = false;
                        const v = CuePanelKit.transDurTyped(tdInput.text, row.transDur);
                        row.setField("transDur", v);
                        tdInput.text = Qt.binding(() => tdField.restText);
                    }

                    width: 60
                    height: 22
                    radius: Ui.r(4)
                    color: tdArea.pressed ? Ui.selBg : Ui.fieldBg
                    border.width: 1
                    border.color: tdInput.activeFocus ? row.panel.cBlue : row.panel.cLine

                    TextInput {
                        id: tdInput
                        objectName: "cueTransDurInput"
                        anchors.fill: parent
                        anchors.margins: 2
                        horizontalAlignment: TextInput.AlignHCenter
                        verticalAlignment: TextInput.AlignVCenter
                        font.family: Ui.mono
                        font.pixelSize: Ui.fs(11)
                        color: row.panel.cTxt
                        selectByMouse: true
                        clip: true
                        readOnly: !tdField.editing
                        text: tdField.restText
                        onActiveFocusChanged: {
                            if (activeFocus && tdField.editing) {
                                text = Number(row.transDur).toFixed(2);
                                selectAll();
                            }
                        }
                        onAccepted: focus = false
                        onEditingFinished: tdField.finish()
                    }

                    MouseArea {
                        id: tdArea
                        anchors.fill: parent
                        enabled: !tdField.editing
                        preventStealing: true
                        cursorShape: Qt.SizeHorCursor
                        onPressed: (mouse) => {
                            tdField.pressValue = row.transDur;
                            tdField.pressX = mouse.x;
                            tdField.begun = false;
                        }
                        onPositionChanged: (mouse) => {
                            const r = CuePanelKit.transDurDragged(tdField.pressValue, mouse.x - tdField.pressX, tdField.begun);
                            if (!r.moved)
                                return;
                            tdField.begun = true;
                            row.setField("transDur", r.value);
                        }
                        onReleased: {
                            if (tdField.begun)
                                return;
                            tdField.editing = true;
                            tdInput.forceActiveFocus();
                        }
                    }
                }
            }

            Row {
                spacing: 8
                visible: row.transition === 2
                Text {
                    width: 78
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Wipe soft"
                    color: row.panel.cMut
                    font.pixelSize: Ui.fs(11)
                }
                NumSpin {
                    objectName: "cueWipeSoft"
                    anchors.verticalCenter: parent.verticalCenter
                    fieldW: 50
                    step: 1
                    min: 0
                    max: 50
                    value: row.wipeSoft
                    onEdited: (v) => row.setField("wipeSoft", v)
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "% of canvas height · 0 = hard edge"
                    color: row.panel.cDim
                    font.pixelSize: Ui.fs(11)
                }
            }

            Row {
                spacing: 8
                Text {
                    width: 78
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Length"
                    color: row.panel.cMut
                    font.pixelSize: Ui.fs(11)
                }
                TcEdit {
                    objectName: "cueLenEdit"
                    width: 100
                    seconds: row.dur
                    onCommitted: (s) => {
                        if (row.cuelist)
                            row.cuelist.setCueDur(row.index, s);
                    }
                }
            }

            Row {
                spacing: 8
                Text {
                    width: 78
                    anchors.verticalCenter: parent.verticalCenter
                    text: "On end"
                    color: row.panel.cMut
                    font.pixelSize: Ui.fs(11)
                }
                Rectangle {
                    objectName: "cueEndBtn"
                    width: 92
                    height: 22
                    radius: Ui.r(4)
                    color: Ui.btnBg
                    Bevel {}
                    Text {
                        anchors.centerIn: parent
                        text: row.endLabels[row.onEnd] || ""
                        color: row.panel.cTxt
                        font.pixelSize: Ui.fs(11)
                    }
                    TapHandler {
                        id: endTap
                        onTapped: {
                            row.setField("onEnd", (row.onEnd + 1) % 5);
                            row.selectFromTap(endTap);
                        }
                    }
                }
                Rectangle {
                    id: chooser
                    objectName: "cueNextChooser"
                    visible: row.onEnd === 4
                    width: 120
                    height: 22
                    radius: Ui.r(4)
                    color: chooserTap.pressed ? Ui.selBg : Ui.fieldBg
                    border.width: 1
                    border.color: row.panel.cLine
                    Bevel {}
                    Text {
                        objectName: "cueNextText"
                        x: 6
                        width: parent.width - 6 - 18
                        anchors.verticalCenter: parent.verticalCenter
                        elide: Text.ElideRight
                        font.pixelSize: Ui.fs(11)
                        color: row.nextCue >= 0 ? row.panel.cTxt : row.panel.cDim
                        text: {
                            row.rowRev;
                            const n = row.nextCue;
                            if (n < 0 || !row.layerCues || n >= row.layerCues.count || !row.win || !row.win.fmt)
                                return "— choose a cue —";
                            return row.win.fmt.cueNumPad(n) + "  " + row.layerCues.get(n).name;
                        }
                    }
                    Text {
                        anchors.right: parent.right
                        anchors.rightMargin: 6
                        anchors.verticalCenter: parent.verticalCenter
                        text: "▾"
                        color: row.panel.cMut
                        font.pixelSize: Ui.fs(11)
                    }
                    TapHandler {
                        id: chooserTap
                        onTapped: {
                            if (row.panel.nextCueMenu)
                                row.panel.nextCueMenu.openFor(row.index);
                            row.selectFromTap(chooserTap);
                        }
                    }
                }
            }
        }
    }
}

import QtQuick
import ZMApp
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The ACTION tab: at the left, live, what the crew screens show and the import of event lists;
// at the right, every action of the show (every named marker of every cue), where an action can
// be retimed, opened in the cue editor or given the marker's menu. Holds no show data.
Item {
    id: np

    property var win: Ui.win
    readonly property var cue: Ui.cue
    readonly property color cTxt: Ui.cTxt
    readonly property color cDim: Ui.cDim
    readonly property color cMut: Ui.cMut
    readonly property color cLine: Ui.cLine
    readonly property color cBlue: Ui.cBlue
    property int previewRev: 0
    property string lastSig: ""

    readonly property var allEvents: {
        const tl = cue ? cue.tline : null
        void (tl ? tl.mkRev : 0)
        void (cue && cue.onair ? cue.onair.progRev : 0)
        void (cue && cue.cuelist ? cue.cuelist.cueRowRev : 0)
        const lc = Ui.layerCues
        if (!lc || !tl)
            return []
        const out = []
        const n = lc.count
        for (let ci = 0; ci < n; ++ci) {
            const mks = tl.mkOfCue(ci) || []
            const row = lc.get(ci)
            for (let mi = 0; mi < mks.length; ++mi) {
                const m = mks[mi]
                const name = m && m.name !== undefined && m.name !== null ? "" + m.name : ""
                if (name === "")
                    continue
                out.push({
                    ci: ci,
                    mi: mi,
                    cueName: row && row.name !== undefined ? "" + row.name : "",
                    t: Number(m.t) || 0,
                    name: name,
                    note: m.note ? "" + m.note : "",
                    col: m.col ? Math.floor(Number(m.col)) || 0 : 0
                })
            }
        }
        return out
    }

    readonly property alias pvBox: pvBox
    readonly property alias list: evList
    readonly property alias previewTimer: pvTimer

    function markerColour(c) {
        const pal = cue && cue.tline && cue.tline.mkColors ? cue.tline.mkColors : []
        if (pal.length === 0)
            return "#8a99ad"
        return pal[((c % pal.length) + pal.length) % pal.length]
    }

    function refreshPreview() {
        const act = win ? win.act : null
        if (!act)
            return
        const m = act.actionPreviewPayload()
        const sig = JSON.stringify(m)
        if (sig === lastSig)
            return
        lastSig = sig
        ActionPreview.setData(m)
        previewRev += 1
        const src = "image://actionpage/" + previewRev
        if (pvBox.front === 0)
            pvB.source = src
        else
            pvA.source = src
    }

    Timer {
        id: pvTimer
        interval: 400
        repeat: true
        running: np.visible
        onTriggered: np.refreshPreview()
    }

    RowLayout {
        anchors.fill: parent
        anchors.margins: 14
        spacing: 14

        ColumnLayout {
            Layout.preferredWidth: 460
            Layout.fillHeight: true
            spacing: 12

            Item {
                Layout.fillWidth: true
                implicitHeight: 24

                Text {
                    anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                    text: "WHAT THE CREW SEES"
                    color: np.cMut
                    font.pixelSize: Ui.fs(11)
                    font.bold: true
                    font.letterSpacing: 1
                }

                Rectangle {
                    id: loadBtn
                    objectName: "loadBtn"
                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                    width: 96
                    height: 24
                    radius: Ui.r(5)
                    color: loadHov.hovered ? Ui.btnHover : Ui.btnBg
                    border.width: 1
                    border.color: np.cLine

                    Text {
                        anchors.centerIn: parent
                        text: "⭳  LOAD…"
                        color: np.cTxt
                        font.pixelSize: Ui.fs(11)
                    }
                    HoverHandler {
                        id: loadHov
                        cursorShape: Qt.PointingHandCursor
                    }
                    TapHandler {
                        onTapped: {
                            if (np.win && np.win.imports)
                                np.win.imports.evImportOpen()
                        }
                    }
                    ToolTip.visible: loadHov.hovered
                    ToolTip.delay: 400
                    ToolTip.text: "Import events from an editor's marker export — Premiere, Final Cut, "
                                  + "Resolve, Edius: CSV / TSV / XML (FCPXML) or a plain timecode list."
                }
            }

            Item {
                Layout.fillWidth: true
                implicitHeight: 24

                Text {
                    anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                    text: "PREVIEW  ·  live"
                    color: np.cMut
                    font.pixelSize: Ui.fs(11)
                    font.bold: true
                    font.letterSpacing: 1
                }

                Rectangle {
                    id: rotBtn
                    objectName: "rotBtn"
                    readonly property bool asOn: !!(np.win && np.win.act && np.win.act.actionPvAsOnScreen)
                    readonly property string label: asOn ? "⟳  AS ON SCREEN" : "⤒  UPRIGHT"
                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                    width: 118
                    height: 24
                    radius: Ui.r(5)
                    color: asOn ? Ui.amberBg : (rotHov.hovered ? Ui.btnHover : Ui.btnBg)
                    border.width: 1
                    border.color: asOn ? Ui.amber : np.cLine

                    Text {
                        anchors.centerIn: parent
                        text: rotBtn.label
                        color: rotBtn.asOn ? Ui.amberHi : np.cTxt
                        font.pixelSize: Ui.fs(11)
                    }
                    HoverHandler {
                        id: rotHov
                        cursorShape: Qt.PointingHandCursor
                    }
                    TapHandler {
                        onTapped: {
                            if (np.win && np.win.act)
                                np.win.act.actionPvAsOnScreen = !np.win.act.actionPvAsOnScreen
                        }
                    }
                    ToolTip.visible: rotHov.hovered
                    ToolTip.delay: 400
                    ToolTip.text: "UPRIGHT — preview always readable, whatever rotation the ACTION output has. "
                                  + "AS ON SCREEN — exactly the crew's picture, rotation included: check it before the show."
                }
            }

            Rectangle {
                id: pvBox
                property int front: 0
                readonly property alias pvA: pvA
                readonly property alias pvB: pvB
                Layout.fillWidth: true
                Layout.preferredHeight: width * 9 / 16
                color: Ui.wellDeep
                radius: Ui.r(6)
                border.width: 1
                border.color: np.cLine

                Image {
                    id: pvA
                    anchors.fill: parent
                    anchors.margins: 1
                    fillMode: Image.PreserveAspectFit
                    asynchronous: true
                    cache: false
                    opacity: pvBox.front === 0 ? 1 : 0
                    onStatusChanged: if (status === Image.Ready) pvBox.front = 0
                }
                Image {
                    id: pvB
                    anchors.fill: parent
                    anchors.margins: 1
                    fillMode: Image.PreserveAspectFit
                    asynchronous: true
                    cache: false
                    opacity: pvBox.front === 1 ? 1 : 0
                    onStatusChanged: if (status === Image.Ready) pvBox.front = 1
                }
            }

            Text {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                color: np.cMut
                font.pixelSize: Ui.fs(10)
                text: (rotBtn.asOn ? "Exactly what the crew screens show right now, rotation included. "
                                   : "What the crew screens show right now, turned upright for reading — the real rotation is applied on the output itself. ")
                      + "OUTPUTS → + ▾ → Add ACTION screen creates one; "
                      + "from there it behaves like any other output — monitor, NDI, SDI, or a separate node."
            }

            Item { Layout.fillHeight: true }
        }

        ColumnLayout {
            Layout.preferredWidth: 620
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 10

            Item {
                Layout.fillWidth: true
                implicitHeight: 18

                Text {
                    anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                    text: "ALL ACTIONS IN THE SHOW"
                    color: np.cMut
                    font.pixelSize: Ui.fs(11)
                    font.bold: true
                    font.letterSpacing: 1
                }
                Text {
                    objectName: "countText"
                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                    text: np.allEvents.length + (np.allEvents.length === 1 ? " action" : " actions")
                    color: np.cDim
                    font.pixelSize: Ui.fs(11)
                }
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.fillHeight: true
                color: Ui.lg("#0a0f16")
                radius: Ui.r(6)
                border.width: 1
                border.color: np.cLine

                Text {
                    objectName: "emptyText"
                    anchors.centerIn: parent
                    visible: np.allEvents.length === 0
                    horizontalAlignment: Text.AlignHCenter
                    text: "No actions in this show yet.\nPut them on a cue timeline with M — they all gather here."
                    color: np.cMut
                    font.pixelSize: 12
                }

                ListView {
                    id: evList
                    anchors.fill: parent
                    anchors.margins: 1
                    clip: true
                    model: np.allEvents
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: VScroll {}

                    delegate: Rectangle {
                        id: evRow

                        required property var modelData
                        required property int index
                        readonly property alias timeField: tIn

                        // Moves the marker to the time the typed text stands for; a text
                        // that is not a time changes nothing. The move may rebuild the list,
                        // so nothing of this row is touched after it.
                        function commit(typed) {
                            const f = np.win ? np.win.fmt : null
                            const tl = np.cue ? np.cue.tline : null
                            if (!f || !tl)
                                return
                            const v = f.evalTC(typed, modelData.t, true)
                            if (typeof v !== "number" || isNaN(v))
                                return
                            tIn.text = f.tcHMSF(v)
                            tl.mkSetTimeInCue(modelData.ci, modelData.mi, v)
                        }
                        function storedText() {
                            return np.win && np.win.fmt ? np.win.fmt.tcHMSF(modelData.t) : ""
                        }

                        objectName: "evRow" + index
                        width: ListView.view.width
                        height: 44
                        color: index % 2 === 1 ? Ui.lg("#0c131d") : "transparent"

                        MouseArea {
                            anchors.fill: parent
                            acceptedButtons: Qt.LeftButton | Qt.RightButton
                            cursorShape: Qt.PointingHandCursor
                            onDoubleClicked: (mouse) => {
                                if (mouse.button !== Qt.LeftButton)
                                    return
                                if (!np.cue || np.cue.editEnabled === false)
                                    return
                                np.cue.cuelist.recallLayerCue(evRow.modelData.ci)
                                np.cue.onair.setViewPh(evRow.modelData.t)
                                np.win.currentTab = 1
                            }
                            onClicked: (mouse) => {
                                if (mouse.button === Qt.RightButton && np.win)
                                    np.win.mkMenuPopupFor({ edit: false, ci: evRow.modelData.ci, t: evRow.modelData.t })
                            }
                        }

                        Rectangle {
                            x: 10
                            width: 4
                            height: 26
                            radius: 2
                            anchors.verticalCenter: parent.verticalCenter
                            color: np.markerColour(evRow.modelData.col)
                        }

                        Text {
                            x: 24
                            width: 116
                            anchors.verticalCenter: parent.verticalCenter
                            elide: Text.ElideRight
                            color: np.cDim
                            font.pixelSize: Ui.fs(11)
                            text: (np.win && np.win.fmt ? np.win.fmt.cueLabel(evRow.modelData.ci) : "")
                                  + "  " + evRow.modelData.cueName
                        }

                        Rectangle {
                            x: 146
                            width: 108
                            height: 24
                            radius: Ui.r(4)
                            anchors.verticalCenter: parent.verticalCenter
                            color: tIn.activeFocus ? Ui.selBg : Ui.fieldBg
                            border.width: 1
                            border.color: tIn.activeFocus ? np.cBlue : np.cLine

                            TextInput {
                                id: tIn
                                anchors.fill: parent
                                horizontalAlignment: TextInput.AlignHCenter
                                verticalAlignment: TextInput.AlignVCenter
                                font.family: Ui.mono
                                font.pixelSize: 12
                                color: np.cTxt
                                selectByMouse: true
                                clip: true
                                text: evRow.storedText()
                                onActiveFocusChanged: {
                                    if (activeFocus) {
                                        selectAll()
                                    } else {
                                        const typed = text
                                        text = Qt.binding(() => evRow.storedText())
                                        evRow.commit(typed)
                                    }
                                }
                                Keys.onReturnPressed: focus = false
                                Keys.onEnterPressed: focus = false

                                HoverHandler { cursorShape: Qt.IBeamCursor }
                            }
                        }

                        Column {
                            x: 262
                            width: evRow.width - 278
                            anchors.verticalCenter: parent.verticalCenter

                            Text {
                                width: parent.width
                                elide: Text.ElideRight
                                font.pixelSize: 12
                                font.bold: true
                                color: np.cTxt
                                text: evRow.modelData.name
                            }
                            Text {
                                width: parent.width
                                visible: evRow.modelData.note !== ""
                                elide: Text.ElideRight
                                font.pixelSize: Ui.fs(10)
                                color: np.cMut
                                text: evRow.modelData.note
                            }
                        }

                        Rectangle {
                            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                            height: 1
                            color: np.cLine
                            opacity: 0.4
                        }
                    }
                }
            }

            Text {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                color: np.cMut
                font.pixelSize: Ui.fs(10)
                text: "Double-click an action to open its cue in CUE EDITOR at that time  ·  right-click for the full menu (the same one the marker has)."
            }
        }
    }
}

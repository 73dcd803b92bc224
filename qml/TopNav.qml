import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The header bar, which is also the frameless window's title bar: brand, page tabs, a drag area
// that moves the window, the sync chip, save, show mode, timecode, MIDI map and the clock.
Item {
    id: nav

    required property var win
    property var syncDlg: Ui.syncDlg
    property real hdrNeedsWidth: 0
    property Item clockItem: null
    property Item dragItem: null
    readonly property color cTxt: Ui.cTxt
    readonly property color cMut: Ui.cMut
    readonly property color cLine: Ui.cLine
    readonly property color cBlue: Ui.cBlue
    readonly property color cDim: Ui.cDim
    // Seconds a press on SHOW MODE is held to leave show mode; tests shorten it.
    property real _holdS: 2.0

    function clockRightMargin() {
        return clockItem ? 22 + win.chromeW : -1
    }

    height: 62

    Loader {
        anchors.fill: parent
        active: !!nav.win
        sourceComponent: content
    }

    Component {
        id: content

        Rectangle {
            id: face
            objectName: "hdrFace"
            readonly property var win: nav.win
            readonly property bool locked: win.showLocked

            color: Ui.lg("#080d14")

            Binding { target: nav; property: "hdrNeedsWidth"; value: hdrRow.implicitWidth }
            Binding { target: nav; property: "clockItem"; value: hdrClock }
            Binding { target: nav; property: "dragItem"; value: hdrDrag }

            Rectangle {
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                height: 1
                color: nav.cLine
            }

            RowLayout {
                id: hdrRow
                objectName: "hdrRow"
                anchors.fill: parent
                spacing: 0

                Item {
                    id: brand
                    objectName: "hdrBrand"
                    Layout.preferredWidth: 160
                    Layout.fillHeight: true

                    Rectangle {
                        anchors.fill: parent
                        color: brandHover.hovered ? Ui.lg("#101a28") : "transparent"
                    }
                    Rectangle {
                        anchors { right: parent.right; top: parent.top; bottom: parent.bottom }
                        width: 1
                        color: nav.cLine
                    }
                    Column {
                        x: 22
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2

                        Wordmark {
                            objectName: "hdrWordmark"
                            px: 24
                        }
                        Text {
                            text: "MEDIA SERVER"
                            color: nav.cDim
                            font.pixelSize: Ui.fs(8)
                            font.letterSpacing: 2
                        }
                    }
                    HoverHandler {
                        id: brandHover
                        cursorShape: Qt.PointingHandCursor
                    }
                    TapHandler {
                        onTapped: {
                            if (face.locked || !face.win.config)
                                return
                            face.win.launcherCanReturn = true
                            face.win.config.launcherOpen = true
                        }
                    }
                }

                Row {
                    id: tabRow
                    objectName: "hdrTabs"
                    Layout.fillHeight: true
                    spacing: 0
                    opacity: face.locked ? 0.4 : 1

                    Repeater {
                        model: face.win.tabOrder
                        delegate: Rectangle {
                            id: tab
                            required property int modelData
                            readonly property bool current: modelData === face.win.currentTab

                            objectName: "hdrTab" + modelData
                            width: 124
                            height: 62
                            color: current ? Ui.lg("#0d1828") : "transparent"

                            Rectangle {
                                visible: tab.current
                                anchors { left: parent.left; right: parent.right; top: parent.top }
                                height: 2
                                color: nav.cBlue
                            }
                            Rectangle {
                                anchors { right: parent.right; top: parent.top; bottom: parent.bottom }
                                width: 1
                                color: nav.cLine
                            }
                            Text {
                                anchors.centerIn: parent
                                text: face.win.tabs[tab.modelData]
                                font.pixelSize: 12
                                font.bold: true
                                font.letterSpacing: 1
                                color: tab.current ? nav.cBlue : nav.cMut
                            }
                            TapHandler {
                                onTapped: {
                                    if (face.win.midiMapMode || face.locked)
                                        return
                                    face.win.currentTab = tab.modelData
                                }
                            }
                            MidiSpot {
                                objectName: "hdrTabSpot" + tab.modelData
                                act: "tab"
                                argValue: tab.modelData
                            }
                        }
                    }
                }

                Item {
                    id: hdrDrag
                    objectName: "hdrDrag"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredWidth: 0

                    WindowMoveArea {
                        win: face.win
                    }
                }

                Rectangle {
                    id: syncChip
                    objectName: "hdrSync"
                    readonly property var net: face.win.net
                    // What the chip's answers are made of, read here so that its bindings follow
                    // them whether the answers come from script or native functions.
                    readonly property var deps: [typeof NetSync !== "undefined" ? NetSync.peersJson : "",
                        net ? net.syncActive : false, net ? net.netRole : 0, net ? net.netTookOver : false]
                    visible: !!deps && !!net && net.syncIsMaster()
                    Layout.preferredWidth: 132
                    Layout.preferredHeight: 30
                    Layout.rightMargin: 12
                    Layout.alignment: Qt.AlignVCenter
                    radius: Ui.r(6)
                    color: syncHover.hovered ? Ui.lg("#151f2e") : Ui.chipBg
                    border.width: 1
                    border.color: deps && visible ? net.syncStateColor() : nav.cLine

                    Column {
                        anchors.centerIn: parent
                        spacing: 0

                        Text {
                            objectName: "hdrSyncRecv"
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: syncChip.deps && syncChip.visible ? face.win.syncRecvLabel(syncChip.net.netPeers()) : ""
                            font.pixelSize: Ui.fs(9)
                            font.letterSpacing: 2
                            color: nav.cMut
                        }
                        Text {
                            objectName: "hdrSyncState"
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: syncChip.deps && syncChip.visible ? syncChip.net.syncStateText() : ""
                            font.pixelSize: Ui.fs(11)
                            font.bold: true
                            color: syncChip.deps && syncChip.visible ? syncChip.net.syncStateColor() : nav.cMut
                        }
                    }
                    HoverHandler {
                        id: syncHover
                        cursorShape: Qt.PointingHandCursor
                    }
                    ToolTip.visible: syncHover.hovered
                    ToolTip.delay: 400
                    ToolTip.text: tip
                    readonly property string tip: !deps || !visible ? "" : net.syncReport()
                        + (net.syncActive
                           ? "\n\nClick \u2014 STOP the transfer. Files already delivered stay on the receiver: pressing SAVE & SYNC again continues from where it stopped, it does not start over."
                           : "\n\nClick \u2014 SAVE & SYNC: save the project and send the changed files to every backup/node.")
                        + "\nRight-click \u2014 full SYNC dialog (collect media, verify by hash, resend everything)."
                        + "\n\"FILES BEHIND\" counts real files the receiver does not have \u2014 not whether it is online."
                    TapHandler {
                        acceptedButtons: Qt.LeftButton
                        onTapped: {
                            if (!syncChip.net)
                                return
                            if (syncChip.net.syncActive)
                                syncChip.net.syncCancelAll()
                            else
                                syncChip.net.saveAndSync()
                        }
                    }
                    TapHandler {
                        acceptedButtons: Qt.RightButton
                        onTapped: if (nav.syncDlg) nav.syncDlg.open()
                    }
                }

                Rectangle {
                    id: saveBtn
                    objectName: "hdrSave"
                    // Without the show's logic there is nothing to save: the button takes no room.
                    readonly property var project: face.win.project
                    readonly property bool dirty: !!project && !!project.docDirty
                    visible: !!project
                    Layout.preferredWidth: 118
                    Layout.preferredHeight: 30
                    Layout.rightMargin: 12
                    Layout.alignment: Qt.AlignVCenter
                    radius: Ui.r(6)
                    color: project ? project.saveColor : Ui.chipBg
                    border.width: 1
                    border.color: dirty ? Ui.err : nav.cLine

                    Text {
                        anchors.centerIn: parent
                        text: saveBtn.project ? saveBtn.project.saveLabel : ""
                        font.pixelSize: Ui.fs(11)
                        font.bold: true
                        font.letterSpacing: 1
                        color: saveBtn.dirty ? Ui.lg("#ffe0e0") : nav.cMut
                    }
                    HoverHandler {
                        id: saveHover
                        cursorShape: Qt.PointingHandCursor
                    }
                    ToolTip.visible: saveHover.hovered
                    ToolTip.delay: 500
                    ToolTip.text: tip
                    readonly property string tip: project ? project.saveTip + "   [Ctrl+S]" : ""
                    TapHandler {
                        onTapped: if (saveBtn.project) saveBtn.project.saveAll()
                    }
                }

                Rectangle {
                    id: lockBtn
                    objectName: "hdrShowMode"
                    Layout.preferredWidth: 118
                    Layout.preferredHeight: 30
                    Layout.rightMargin: 12
                    Layout.alignment: Qt.AlignVCenter
                    radius: Ui.r(6)
                    color: face.locked ? Ui.lg("#8a1f1f") : (lockHover.hovered ? Ui.lg("#151f2e") : Ui.chipBg)
                    border.width: 1
                    border.color: face.locked ? Ui.err : nav.cLine

                    GlowFrame {
                        objectName: "hdrShowModeGlow"
                        active: face.locked
                        color: Ui.err
                        radius: Ui.r(6)
                    }
                    Column {
                        anchors.centerIn: parent
                        spacing: 0

                        Text {
                            objectName: "hdrShowModeTop"
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: face.locked ? "\u25CF SHOW MODE" : "SHOW MODE"
                            font.pixelSize: Ui.fs(11)
                            font.bold: true
                            font.letterSpacing: 1
                            color: face.locked ? Ui.lg("#ffe0e0") : nav.cMut
                        }
                        Text {
                            objectName: "hdrShowModeSub"
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: !face.locked ? "lock editing" : (face.win.unlockArmed ? "press again" : "hold 2s")
                            font.pixelSize: Ui.fs(7)
                            color: face.locked ? Ui.lg("#e8b0b0") : nav.cDim
                        }
                    }
                    Rectangle {
                        objectName: "hdrHoldBar"
                        visible: face.locked && lockTap.pressed
                        x: 0
                        y: parent.height - 1 - height
                        height: 3
                        radius: Ui.r(1)
                        color: Ui.amberHi
                        width: parent.width * Math.min(1, lockTap.timeHeld / nav._holdS)
                    }
                    HoverHandler {
                        id: lockHover
                        cursorShape: Qt.PointingHandCursor
                    }
                    ToolTip.visible: lockHover.hovered
                    ToolTip.delay: 500
                    ToolTip.text: tip
                    readonly property string tip: face.locked
                        ? "SHOW MODE \u2014 editing locked. GO / BACK / PAUSE / BLACKOUT / STOP ALL stay live.\nHold this button 2s to unlock (or Shift+Space twice)."
                        : "SHOW MODE (Shift+Space) \u2014 lock editing for the show: tabs, cues, layers,\nmapping and outputs stop reacting to clicks. Transport stays live."
                    TapHandler {
                        id: lockTap
                        longPressThreshold: nav._holdS
                        // A click locks; only a 2-second hold unlocks, so a stray click never
                        // ends show mode.
                        onTapped: if (!face.locked) face.win.toggleShowLock()
                        onLongPressed: if (face.locked) face.win.toggleShowLock()
                    }
                }

                Rectangle {
                    id: tcHdr
                    objectName: "tcHdr"
                    // Without the timecode logic there is no show clock to show: the chip takes
                    // no room.
                    readonly property var tcs: face.win.tcs
                    readonly property bool on: !!tcs && !!(tcs.chase || tcs.tcChase)
                    // What the mode is made of, read here so that the binding follows it
                    // whether tcMode() is a script or a native function.
                    readonly property int mode: {
                        if (!tcs)
                            return 0
                        void [tcs.chase, tcs.tcChase, tcs.tcSource, tcs.tcLocal]
                        return tcs.tcMode()
                    }
                    readonly property color modeColor: tcs ? tcs.tcModeColor(mode) : nav.cLine
                    visible: !!tcs

                    implicitWidth: tcRow.implicitWidth + 20
                    Layout.preferredWidth: implicitWidth
                    Layout.preferredHeight: 30
                    Layout.rightMargin: 12
                    Layout.alignment: Qt.AlignVCenter
                    radius: Ui.r(6)
                    color: tcs ? tcs.tcModeBg(mode) : Ui.chipBg
                    border.width: 1
                    border.color: on ? modeColor : nav.cLine
                    opacity: face.locked ? 0.4 : 1

                    GlowFrame {
                        objectName: "tcHdrGlow"
                        active: tcHdr.on
                        color: tcHdr.modeColor
                        radius: Ui.r(6)
                    }
                    Row {
                        id: tcRow
                        anchors.centerIn: parent
                        spacing: 8

                        Text {
                            objectName: "tcHdrClock"
                            anchors.verticalCenter: parent.verticalCenter
                            text: {
                                void face.win.projectFps
                                return tcHdr.tcs ? face.win.fmt.tcHMSF(tcHdr.tcs.showClock) : ""
                            }
                            font.pixelSize: 13
                            font.bold: true
                            font.family: Ui.mono
                            color: {
                                if (!tcHdr.on)
                                    return nav.cMut
                                // Whether the clock advances is asked again with every frame of it.
                                void tcHdr.tcs.showClock
                                return tcHdr.tcs.tcAdvancing() ? tcHdr.modeColor : Ui.amber
                            }
                        }
                        Text {
                            objectName: "tcHdrMode"
                            anchors.verticalCenter: parent.verticalCenter
                            text: tcHdr.on ? tcHdr.tcs.tcModeName(tcHdr.mode) + " \u00B7 TC ON" : "TC OFF"
                            font.pixelSize: Ui.fs(10)
                            font.letterSpacing: 1
                            color: tcHdr.on ? tcHdr.modeColor : nav.cDim
                        }
                    }
                    HoverHandler {
                        id: tcHover
                        cursorShape: Qt.PointingHandCursor
                    }
                    ToolTip.visible: tcHover.hovered
                    ToolTip.delay: 500
                    ToolTip.text: tip
                    readonly property string tip: !tcs ? "" : "Click: OFF \u2192 SHOW (from the start of the show) \u2192 "
                        + (tcs.tcSource === 2 ? "MTC" : "LTC")
                        + " (incoming) \u2192 LOCAL (computer time of day) \u2192 OFF.\nIncoming source and its input: SETUP \u2192 Timecode."
                    TapHandler {
                        onTapped: if (!face.locked && tcHdr.tcs) tcHdr.tcs.tcCycle()
                    }
                }

                Rectangle {
                    id: midiBtn
                    objectName: "hdrMidiMap"
                    readonly property bool lit: !!face.win.midiMapMode
                    Layout.preferredWidth: 96
                    Layout.preferredHeight: 30
                    Layout.rightMargin: 18
                    Layout.alignment: Qt.AlignVCenter
                    radius: Ui.r(6)
                    color: lit ? Ui.amberBg : Ui.chipBg
                    border.width: 1
                    border.color: lit ? Ui.amber : nav.cLine
                    opacity: face.locked ? 0.4 : 1

                    GlowFrame {
                        objectName: "hdrMidiMapGlow"
                        active: midiBtn.lit
                        color: Ui.amber
                        radius: Ui.r(6)
                    }
                    Text {
                        anchors.centerIn: parent
                        text: "MIDI MAP"
                        font.pixelSize: Ui.fs(11)
                        font.bold: true
                        font.letterSpacing: 1
                        color: midiBtn.lit ? Ui.amberHi : nav.cMut
                    }
                    TapHandler {
                        onTapped: {
                            if (face.locked)
                                return
                            face.win.midiMapMode = !face.win.midiMapMode
                            if (!face.win.midiMapMode && face.win.midi)
                                face.win.midi.midiLearnAct = ""
                        }
                    }
                }

                Item {
                    id: hdrClock
                    objectName: "hdrClock"
                    implicitWidth: clockLines.implicitWidth
                    implicitHeight: clockLines.implicitHeight
                    Layout.rightMargin: 22 + face.win.chromeW
                    Layout.alignment: Qt.AlignVCenter

                    Column {
                        id: clockLines
                        anchors.fill: parent

                        Text {
                            anchors.right: parent.right
                            text: face.win.clockText
                            color: nav.cTxt
                            font.pixelSize: 18
                            font.family: Ui.mono
                        }
                        Text {
                            anchors.right: parent.right
                            text: "INTERNAL CLOCK"
                            color: nav.cMut
                            font.pixelSize: Ui.fs(11)
                            font.letterSpacing: 1
                        }
                    }
                    WindowMoveArea {
                        win: face.win
                    }
                }
            }
        }
    }

    // Moves the window by a drag that starts on it, and maximises or restores on a double click.
    // A mouse area rather than pointer handlers: its double click is the platform's own.
    component WindowMoveArea: MouseArea {
        required property var win
        property point pressAt

        anchors.fill: parent
        onPressed: mouse => pressAt = Qt.point(mouse.x, mouse.y)
        onPositionChanged: mouse => {
            if (Math.abs(mouse.x - pressAt.x) >= Qt.styleHints.startDragDistance
                    || Math.abs(mouse.y - pressAt.y) >= Qt.styleHints.startDragDistance)
                win.startSystemMove()
        }
        onDoubleClicked: win.winToggleMax()
    }
}

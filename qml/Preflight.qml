import QtQuick
import QtQuick.Controls
import ZMApp

// The pre-show check: an overlay over the whole window with the checklist's rows as they arrive,
// the summary on top once the run is done, and the ways on from there (lock the show, relink
// missing media, check again, close). The checking itself is PreflightLogic.
Item {
    id: root

    required property var win
    required property var cue
    required property var layerCues
    required property var outDisplays
    required property var mediaModel

    property alias open: logic.open
    readonly property alias running: logic.running
    readonly property alias queue: logic.queue
    readonly property alias done: logic.done
    readonly property alias nOk: logic.nOk
    readonly property alias nWarn: logic.nWarn
    readonly property alias nErr: logic.nErr
    readonly property alias nMissing: logic.nMissing
    readonly property alias lastLevel: logic.lastLevel
    readonly property alias lastWhen: logic.lastWhen
    readonly property alias lastSummary: logic.lastSummary
    readonly property alias rows: logic.rows

    function start() { logic.start() }
    function finishSummary() { logic.finishSummary() }
    function checkMedia(item) { logic.checkMedia(item) }
    function checkOutput(i) { logic.checkOutput(i) }
    function gateReport() { return logic.gateReport() }
    function gateCheckOutput(i) { return logic.gateCheckOutput(i) }
    function close() { return logic.close() }

    function levelColor(level, forText) {
        if (level >= 2)
            return Ui.err
        if (level === 1)
            return Ui.amber
        return forText ? Ui.cTxt : Ui.cGreen
    }

    anchors.fill: parent
    visible: logic.open
    z: 1000

    PreflightLogic {
        id: logic
        win: root.win
        cue: root.cue
        layerCues: root.layerCues
        outDisplays: root.outDisplays
        mediaModel: root.mediaModel
    }

    Rectangle {
        objectName: "preflightDim"
        anchors.fill: parent
        // Black at two-thirds: colour texts here are #AARRGGBB, so "#000000aa" would be clear.
        color: Ui.lg("#aa000000")
        MouseArea {
            anchors.fill: parent
            onClicked: logic.close()
        }
    }

    Rectangle {
        id: panel
        objectName: "preflightPanel"
        width: Math.min(760, root.width - 80)
        height: Math.min(560, root.height - 80)
        anchors.centerIn: parent
        color: Ui.cPanel
        border.width: 1
        border.color: Ui.cLine
        radius: Ui.r(10)

        // The panel takes clicks so they do not reach the dimming layer.
        MouseArea { anchors.fill: parent }

        Column {
            id: head
            x: 16
            y: 14
            width: parent.width - 32
            spacing: 6

            Row {
                spacing: 12
                Text {
                    text: "✅ PREFLIGHT — VERIFY SHOW"
                    color: Ui.cTxt
                    font.pixelSize: 14
                    font.bold: true
                    font.letterSpacing: 1
                }
                Text {
                    objectName: "preflightProgressText"
                    visible: logic.running
                    text: "checking… " + logic.done + " / " + logic.queue.length
                    color: Ui.cMut
                    font.pixelSize: 12
                    anchors.verticalCenter: parent.verticalCenter
                }
            }

            Rectangle {
                objectName: "preflightProgress"
                visible: logic.running
                width: parent.width
                height: 6
                radius: 3
                color: Ui.trackBg
                Rectangle {
                    height: parent.height
                    radius: 3
                    color: Ui.cBlue
                    width: logic.queue.length > 0 ? parent.width * logic.done / logic.queue.length : 0
                }
            }
        }

        ListView {
            id: list
            objectName: "preflightRows"
            x: 16
            anchors.top: head.bottom
            anchors.topMargin: 10
            anchors.bottom: buttons.top
            anchors.bottomMargin: 10
            width: parent.width - 32
            clip: true
            spacing: 4
            model: logic.rows
            ScrollBar.vertical: ScrollBar {}
            delegate: Row {
                required property var modelData
                required property int index
                width: list.width
                spacing: 6
                Text {
                    width: 18
                    text: modelData.icon
                    color: root.levelColor(modelData.level, false)
                    font.pixelSize: 13
                }
                Text {
                    width: parent.width - 24
                    text: modelData.text
                    wrapMode: Text.Wrap
                    color: root.levelColor(modelData.level, true)
                    font.pixelSize: 12
                    font.bold: index === 0 && !logic.running && logic.lastLevel >= 0
                }
            }
        }

        Row {
            id: buttons
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 14
            spacing: 8

            Btn {
                objectName: "preflightShowMode"
                width: 150
                height: 30
                label: "▶ ENTER SHOW MODE"
                tip: "Lock editing for the show — transport stays live; unlock needs a 2 s hold"
                keyHint: "Shift+Space"
                base: logic.lastLevel === 0 ? Ui.lg("#14432a") : Ui.amberDim
                btnEnabled: !logic.running
                onClicked: {
                    if (logic.running)
                        return
                    logic.close()
                    if (root.win && !root.win.showLocked)
                        root.win.toggleShowLock()
                }
            }
            Btn {
                objectName: "preflightRelink"
                visible: logic.nMissing > 0
                width: 168
                height: 30
                label: "🔗 Relink " + logic.nMissing + " missing…"
                tip: "Point ZOMO at a folder — it re-points the bin, the editor and every cue in one pass"
                base: Ui.amberDim
                btnEnabled: !logic.running
                onClicked: {
                    if (logic.running)
                        return
                    logic.close()
                    if (Ui.relinkDlg)
                        Ui.relinkDlg.openScan()
                }
            }
            Btn {
                objectName: "preflightRecheck"
                width: 110
                height: 30
                label: "↻ Re-check"
                tip: "Runs the whole checklist again — after you fixed something, so the colour on the SHOW READY button tells the truth"
                btnEnabled: !logic.running
                onClicked: if (!logic.running) logic.start()
            }
            Btn {
                objectName: "preflightClose"
                width: 86
                height: 30
                label: "Close"
                btnEnabled: !logic.running
                onClicked: logic.close()
            }
        }
    }
}

import QtQuick
import QtQuick.Controls.Basic

// The ACTION dock's body: the named markers ahead in the cue on the program and the one after
// it, as the crew screens list them, each with its time; a row is tinted when it comes near and
// flashes red in its last seconds while the program plays. The feed is read ten times a second
// while the dock is shown on the SHOW tab.
Item {
    id: actionBody

    required property var win
    property var cue: null
    property var layerCues: null
    // The page's header row (MSG button and rows choice), for the dock host's tab bar.
    property Component headerRight: Component {
        ShowActionHeader { win: actionBody.win }
    }
    // The window's members, read safely while the window itself goes away at shutdown.
    readonly property color cTxt: win ? (win.cTxt ?? Ui.cTxt) : Ui.cTxt
    readonly property color cMut: win ? (win.cMut ?? Ui.cMut) : Ui.cMut
    readonly property color cDim: win ? (win.cDim ?? Ui.cDim) : Ui.cDim
    readonly property color cLine: win ? (win.cLine ?? Ui.cLine) : Ui.cLine
    readonly property color cBlue: win ? (win.cBlue ?? Ui.cBlue) : Ui.cBlue
    readonly property color cPanel2: win ? (win.cPanel2 ?? Ui.cPanel2) : Ui.cPanel2
    readonly property var act: win ? win.act : null
    readonly property int actionRows: win ? (win.actionRows ?? 5) : 5
    readonly property int currentTab: win ? (win.currentTab ?? 0) : 0
    property var feed: []
    readonly property int rows: Math.max(1, actionRows)
    readonly property real rowH: Math.max(22, height / rows)
    readonly property int fsz: Math.max(10, Math.min(34, Math.floor(rowH * 0.34 + 0.5)))
    readonly property alias rowCount: rowModel.count
    readonly property alias refreshing: feedTimer.running

    function readFeed() {
        const f = act ? act.actionEvents(actionRows) : []
        feed = f ? f : []
    }

    // The rows are kept across refreshes and only their values change, so that a hot row keeps
    // its flashing phase from one refresh to the next.
    onFeedChanged: {
        const f = feed || []
        for (let i = 0; i < f.length; ++i) {
            const e = f[i] || {}
            const row = {
                eta: typeof e.eta === "number" ? e.eta : 1e9,
                past: !!e.past,
                col: e.col ? "" + e.col : "",
                t: e.t !== undefined && e.t !== null ? "" + e.t : "",
                name: e.name !== undefined && e.name !== null ? "" + e.name : "",
                note: e.note !== undefined && e.note !== null ? "" + e.note : ""
            }
            if (i < rowModel.count)
                rowModel.set(i, row)
            else
                rowModel.append(row)
        }
        if (rowModel.count > f.length)
            rowModel.remove(f.length, rowModel.count - f.length)
    }

    Component.onCompleted: readFeed()

    Timer {
        id: feedTimer
        interval: 100
        repeat: true
        running: actionBody.currentTab === 0 && actionBody.visible
        onTriggered: actionBody.readFeed()
    }

    ListModel { id: rowModel }

    Text {
        objectName: "emptyHint"
        anchors.centerIn: parent
        visible: actionBody.feed.length === 0
        horizontalAlignment: Text.AlignHCenter
        text: "no markers ahead\nadd markers on the timeline (M)"
        color: actionBody.cDim
        font.pixelSize: Ui.fs(11)
    }

    Column {
        width: actionBody.width

        Repeater {
            model: rowModel
            delegate: Item {
                id: nRow

                required property int index
                required property real eta
                required property bool past
                required property string col
                required property string t
                required property string name
                required property string note

                readonly property real d: eta
                readonly property var act: actionBody.act
                readonly property bool near: !past && d <= (act ? act.actionNearSec : 10)
                readonly property bool hot: !past && d <= (act ? act.actionHotSec : 3) && !!(act && act.actionTicking)
                property int blinkTick: 0
                readonly property string nm: name.trim()
                readonly property string nt: {
                    const s = note.replace(/\n/g, " ").trim()
                    return s === nm ? "" : s
                }
                readonly property real tintOpacity: hot ? (blinkTick % 2 === 0 ? 0.45 : 0.07) : (near ? 0.10 : 0)
                readonly property alias nameItem: nNameT
                readonly property alias noteItem: nNoteT
                readonly property alias tintItem: tint
                readonly property alias timeItem: timeT

                objectName: "actionRow" + index
                width: actionBody.width
                height: actionBody.rowH

                onHotChanged: blinkTick = 0

                Timer {
                    interval: 350
                    repeat: true
                    running: nRow.hot
                    onTriggered: nRow.blinkTick += 1
                }

                Rectangle {
                    id: tint
                    anchors.fill: parent
                    anchors.margins: 1
                    radius: Ui.r(4)
                    color: nRow.hot ? "#e05252" : nRow.col
                    opacity: nRow.tintOpacity
                }

                Rectangle {
                    id: bar
                    x: 8
                    width: 4
                    height: Math.min(nRow.height - 8, actionBody.fsz + 4)
                    radius: 2
                    anchors.verticalCenter: parent.verticalCenter
                    color: nRow.col
                    opacity: nRow.past ? 0.4 : 1
                }

                Text {
                    id: timeT
                    anchors { left: bar.right; leftMargin: 8; verticalCenter: parent.verticalCenter }
                    text: nRow.t
                    color: nRow.col
                    font.pixelSize: actionBody.fsz
                    font.family: Ui.mono
                    font.bold: true
                    opacity: nRow.past ? 0.5 : 1
                }

                Item {
                    id: box
                    anchors { left: timeT.right; leftMargin: 10; right: parent.right; rightMargin: 10; top: parent.top; bottom: parent.bottom }

                    Row {
                        width: box.width
                        spacing: 10
                        anchors.verticalCenter: parent.verticalCenter

                        Text {
                            id: nNameT
                            text: nRow.nm !== "" ? nRow.nm : (nRow.nt !== "" ? "" : "—")
                            visible: text !== ""
                            width: nRow.nt !== "" ? Math.round((box.width - 10) * 0.6) : box.width
                            height: Math.max(14, box.height - 6)
                            verticalAlignment: Text.AlignVCenter
                            color: nRow.past ? actionBody.cDim : (nRow.hot ? Ui.cWhite : actionBody.cTxt)
                            opacity: nRow.past ? 0.55 : 1
                            font.pixelSize: Math.round(actionBody.fsz * 1.15)
                            font.bold: true
                            wrapMode: Text.WordWrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            fontSizeMode: Text.Fit
                            minimumPixelSize: 10
                        }

                        Text {
                            id: nNoteT
                            text: nRow.nt
                            visible: nRow.nt !== ""
                            width: Math.max(0, box.width - 10 - (nNameT.visible ? nNameT.width : 0))
                            height: Math.max(12, box.height - 6)
                            verticalAlignment: Text.AlignVCenter
                            color: nRow.past ? actionBody.cDim : actionBody.cMut
                            opacity: nRow.past ? 0.55 : 1
                            font.pixelSize: Math.max(9, Math.round(actionBody.fsz * 0.85))
                            wrapMode: Text.WordWrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            fontSizeMode: Text.Fit
                            minimumPixelSize: 9
                        }
                    }

                    HoverHandler { id: boxHov }
                    ToolTip.visible: boxHov.hovered
                    ToolTip.delay: 400
                    ToolTip.text: nRow.nm + (nRow.nt !== "" ? "\n" + nRow.nt : "")
                }

                Rectangle {
                    anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                    height: 1
                    color: actionBody.cLine
                    opacity: 0.5
                }
            }
        }
    }
}

import QtQuick
import QtQuick.Controls.Basic
import ZMApp

// The operator's list of cues: the tab strip, the cue rows of the viewed tab, and a bar with the
// new-cue button, the search, the tab's switches and the row size. The SHOW page and the cue
// editor each hold one; selection, drag, search and size live in the logic objects and the
// window, so both panels always show the same thing.
Item {
    id: pnl
    objectName: "cueListPanel"

    property bool isShow: true
    required property var win
    required property var cue
    required property var layerCues
    property var nextCueMenu: Ui.nextCueMenu
    property var cueCtxMenu: Ui.cueCtxMenu
    property var renamePrompt: Ui.renamePrompt

    readonly property bool followLive: !!win && !!win.config && win.config.cueFollowAir === true
    property bool dragOwner: false
    // The list view, once the panel has built its content.
    property ListView cueList: null

    readonly property color cLine: Ui.cLine
    readonly property color cTxt: Ui.cTxt
    readonly property color cMut: Ui.cMut
    readonly property color cDim: Ui.cDim
    readonly property color cBlue: Ui.cBlue

    readonly property bool ready: !!win && !!cue && !!layerCues
    readonly property var cuelist: cue && cue.cuelist ? cue.cuelist : null
    readonly property var onair: cue && cue.onair ? cue.onair : null
    readonly property bool locked: !!win && win.showLocked === true
    readonly property string search: win && win.cueSearch ? String(win.cueSearch) : ""

    function revealLive() {
        if (cueList)
            cueList.revealLive();
    }

    onFollowLiveChanged: if (followLive) revealLive()

    Connections {
        target: pnl.onair
        ignoreUnknownSignals: true
        function onAirGenChanged() { pnl.revealLive() }
    }

    Loader {
        id: content
        anchors.fill: parent
        active: pnl.ready
        sourceComponent: contentComp
    }

    Component {
        id: contentComp

        Item {
            id: body

            // Tab strip.
            Item {
                id: tabStrip
                width: body.width
                height: 32
                CueTabBar {
                    objectName: "cueTabBarTabs"
                    part: "tabs"
                    win: pnl.win
                    cue: pnl.cue
                    x: 10
                    y: 2
                    width: parent.width - 20
                }
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 1
                    color: pnl.cLine
                }
            }

            Item {
                id: listArea
                objectName: "cueListArea"
                y: tabStrip.height
                width: body.width
                height: Math.max(1, body.height - tabStrip.height - bottomBar.height)

                // The list does not flick by dragging (a drag moves cues), so the wheel scrolls it
                // here, behind the rows, once nothing in a row took the wheel.
                MouseArea {
                    anchors.fill: parent
                    z: -1
                    acceptedButtons: Qt.NoButton
                    onWheel: (wheel) => {
                        const l = cueList;
                        const minY = l.originY - l.topMargin;
                        const maxY = Math.max(minY, l.originY + l.contentHeight + l.bottomMargin - l.height);
                        l.contentY = Math.max(minY, Math.min(maxY, l.contentY - wheel.angleDelta.y / 2));
                        wheel.accepted = true;
                    }
                }

                ListView {
                    id: cueList
                    objectName: pnl.isShow ? "cueListShow" : "cueListEdit"
                    anchors.fill: parent
                    spacing: 0
                    topMargin: 8
                    bottomMargin: 10
                    clip: true
                    interactive: false
                    boundsBehavior: Flickable.StopAtBounds
                    cacheBuffer: 1000000
                    model: pnl.layerCues
                    ScrollBar.vertical: VScroll {}

                    function rowVisible(i) {
                        return i >= 0 && i < count && CuePanelKit.rowVisible(cueList, i);
                    }

                    function revealLive() {
                        if (!pnl.followLive || pnl.search !== "" || !pnl.onair)
                            return;
                        const i = pnl.onair.progLayerCue;
                        if (i === undefined || i < 0 || i >= count)
                            return;
                        forceLayout();
                        const plan = CuePanelKit.revealPlan(cueList, i);
                        if (plan.contentY === undefined)
                            return;
                        if (plan.jumped)
                            console.log("[cuelist] the list jumps to the cue on air #" + (i + 1) + " (airGen "
                                        + pnl.onair.airGen + ", was contentY " + Math.round(contentY) + ")");
                        contentY = plan.contentY;
                        forceLayout();
                    }

                    function cueIndexAtScene(sx, sy) {
                        const p = mapFromItem(null, sx, sy);
                        if (p.y < 0 || p.y > height)
                            return -1;
                        return indexAt(width / 2, p.y + contentY);
                    }

                    function setDragTo(t, src, sy) {
                        const logic = pnl.cuelist;
                        if (!logic || t === logic.dragCueTo)
                            return;
                        console.log("[dnd] to " + logic.dragCueTo + " -> " + t + "  by " + (pnl.isShow ? "SHOW" : "EDIT")
                                    + "/" + src + "  sceneY=" + Math.round(sy) + "  contentY=" + Math.round(contentY)
                                    + "  from=" + logic.dragCueFrom + "  visible=" + pnl.visible);
                        logic.dragCueTo = t;
                    }

                    header: Item {
                        width: cueList.width - 16
                        height: 6
                        Rectangle {
                            x: 12
                            width: parent.width - 24
                            height: 1
                            color: pnl.cLine
                        }
                        Rectangle {
                            x: 12
                            y: 5
                            width: parent.width - 24
                            height: 1
                            color: pnl.cLine
                        }
                    }

                    footer: Column {
                        width: cueList.width - 16
                        topPadding: 4
                        spacing: 4
                        Text {
                            objectName: "cueListEmptyHint"
                            visible: pnl.layerCues.count === 0
                            x: 12
                            width: parent.width - 24
                            wrapMode: Text.Wrap
                            color: pnl.cDim
                            font.pixelSize: Ui.fs(11)
                            text: "No cues yet. Go to CUE EDITOR, import files into the bin, then right-click a file → Create cue from each file."
                        }
                        Text {
                            x: 12
                            width: parent.width - 24
                            wrapMode: Text.Wrap
                            color: pnl.cDim
                            font.pixelSize: Ui.fs(11)
                            text: "GO → send a cue to air (screens). To edit a cue live — GO, then CUE EDITOR (PROGRAM by default)."
                        }
                    }

                    delegate: CueRow {
                        panel: pnl
                    }

                    Component.onCompleted: {
                        pnl.cueList = cueList;
                        if (pnl.isShow)
                            Ui.cueListFlick = cueList;
                        else
                            Ui.cueListFlickEdit = cueList;
                    }
                }

                DragHandler {
                    id: cueDrag
                    target: null
                    dragThreshold: 16
                    enabled: !pnl.locked
                    onActiveChanged: {
                        const logic = pnl.cuelist;
                        if (!logic)
                            return;
                        if (active) {
                            const press = centroid.scenePressPosition;
                            const i = cueList.cueIndexAtScene(press.x, press.y);
                            if (i < 0)
                                return;
                            const grab = cueList.itemAtIndex(i);
                            logic.dragCueSceneX = centroid.scenePosition.x;
                            logic.dragCueSceneY = centroid.scenePosition.y;
                            logic.dragCueFrom = i;
                            logic.dragCueTo = i;
                            logic.dragGrabH = grab ? grab.height : 64;
                            pnl.dragOwner = true;
                            return;
                        }
                        if (!pnl.dragOwner)
                            return;
                        pnl.dragOwner = false;
                        const from = logic.dragCueFrom;
                        const to = logic.dragCueTo;
                        if (from >= 0 && to >= 0 && from !== to)
                            logic.moveSelectedCuesTo(from, to);
                        logic.dragCueFrom = -1;
                        logic.dragCueTo = -1;
                    }
                    onCentroidChanged: {
                        const logic = pnl.cuelist;
                        if (!active || !pnl.dragOwner || !logic || logic.dragCueFrom < 0)
                            return;
                        const sp = centroid.scenePosition;
                        logic.dragCueSceneX = sp.x;
                        logic.dragCueSceneY = sp.y;
                        const t = cueList.cueIndexAtScene(sp.x, sp.y);
                        if (t >= 0)
                            cueList.setDragTo(t, "centroid", sp.y);
                    }
                }

                CueDragScroll {
                    id: dragScroll
                    objectName: "cueDragScroll"
                    list: cueList
                    running: pnl.dragOwner && !!pnl.cuelist && pnl.cuelist.dragCueFrom >= 0
                    sceneY: pnl.cuelist ? pnl.cuelist.dragCueSceneY : 0
                    onStepped: {
                        const logic = pnl.cuelist;
                        const t = cueList.cueIndexAtScene(logic.dragCueSceneX, logic.dragCueSceneY);
                        if (t >= 0)
                            cueList.setDragTo(t, "timer", logic.dragCueSceneY);
                    }
                }
            }

            // Bottom bar.
            Item {
                id: bottomBar
                y: body.height - height
                width: body.width
                height: 64

                Rectangle {
                    width: parent.width
                    height: 1
                    color: pnl.cLine
                }

                Rectangle {
                    id: newBtn
                    objectName: "cueNewBtn"
                    x: 8
                    y: 5
                    width: 96
                    height: 24
                    radius: Ui.r(5)
                    color: newTap.pressed ? Ui.btnPress : Ui.btnHover
                    enabled: !pnl.locked
                    opacity: pnl.locked ? 0.4 : 1
                    Text {
                        anchors.centerIn: parent
                        text: "+ New cue"
                        color: pnl.cTxt
                        font.pixelSize: Ui.fs(11)
                    }
                    TapHandler {
                        id: newTap
                        onTapped: {
                            if (pnl.cuelist)
                                pnl.cuelist.newEmptyCue();
                            pnl.win.currentTab = 1;
                        }
                    }
                }

                Rectangle {
                    id: searchBox
                    objectName: "cueSearchBox"
                    x: newBtn.x + newBtn.width + 8
                    y: 5
                    width: Math.max(0, parent.width - x - 10)
                    height: 24
                    radius: Ui.r(5)
                    color: Ui.fieldBg
                    border.width: 1
                    border.color: searchInput.activeFocus ? pnl.cBlue : pnl.cLine
                    visible: pnl.layerCues.count > 4 || pnl.search !== ""

                    Text {
                        x: 8
                        anchors.verticalCenter: parent.verticalCenter
                        text: "⌕"
                        color: pnl.cMut
                        font.pixelSize: 12
                    }

                    TextInput {
                        id: searchInput
                        objectName: "cueSearchInput"
                        anchors.fill: parent
                        anchors.leftMargin: 24
                        anchors.rightMargin: 24
                        verticalAlignment: TextInput.AlignVCenter
                        font.pixelSize: Ui.fs(11)
                        color: pnl.cTxt
                        selectByMouse: true
                        clip: true
                        text: pnl.search
                        onTextEdited: pnl.win.cueSearch = text
                        Keys.onEscapePressed: (event) => {
                            pnl.win.cueSearch = "";
                            text = "";
                            focus = false;
                            event.accepted = true;
                        }
                    }

                    Text {
                        objectName: "cueSearchPlaceholder"
                        anchors.left: searchInput.left
                        anchors.verticalCenter: parent.verticalCenter
                        visible: pnl.search === "" && !searchInput.activeFocus
                        text: "find a cue — name or number"
                        color: pnl.cDim
                        font.pixelSize: Ui.fs(11)
                    }

                    Rectangle {
                        objectName: "cueSearchClear"
                        visible: pnl.search !== ""
                        anchors.right: parent.right
                        anchors.rightMargin: 4
                        anchors.verticalCenter: parent.verticalCenter
                        width: 16
                        height: 16
                        radius: Ui.r(3)
                        color: clearTap.pressed ? Ui.hoverPress : "transparent"
                        Text {
                            anchors.centerIn: parent
                            text: "✕"
                            color: pnl.cMut
                            font.pixelSize: 11
                        }
                        TapHandler {
                            id: clearTap
                            onTapped: {
                                pnl.win.cueSearch = "";
                                searchInput.text = "";
                            }
                        }
                    }
                }

                CueTabBar {
                    objectName: "cueTabBarButtons"
                    part: "buttons"
                    win: pnl.win
                    cue: pnl.cue
                    x: 8
                    y: 36
                    width: implicitWidth
                }

                SizeSlider {
                    objectName: "cueRowSize"
                    key: "cueRowScale"
                    from: 0.7
                    to: 2.0
                    y: 38
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                }
            }

            // The card that follows the pointer during a cue drag, drawn by both panels.
            Rectangle {
                id: cueDragProxy
                objectName: "cueDragProxy"

                readonly property var logic: pnl.cuelist
                readonly property int from: logic && logic.dragCueFrom !== undefined ? logic.dragCueFrom : -1
                readonly property bool shown: from >= 0 && from < pnl.layerCues.count
                readonly property bool multi: {
                    if (!shown)
                        return false;
                    logic.cueMultiSel;
                    return logic.cueSelCount() > 1 && logic.cueInSel(from) === true;
                }
                readonly property var rec: shown ? pnl.layerCues.get(from) : null
                readonly property real s: pnl.win.config && pnl.win.config.cueRowScale > 0 ? pnl.win.config.cueRowScale : 1
                readonly property real pointerY: shown ? body.mapFromItem(null, 0, logic.dragCueSceneY).y : 0

                visible: shown
                z: 500
                x: 6
                width: body.width - 20
                height: logic ? logic.dragGrabH : 64
                y: Math.max(2, Math.min(body.height - height - 2, pointerY - height / 2))
                radius: Ui.r(6)
                color: Ui.lg("#1b2c49")
                border.width: 2
                border.color: pnl.cBlue
                opacity: 0.95

                Column {
                    x: 14
                    y: 8
                    spacing: 4
                    Text {
                        objectName: "cueDragProxyTitle"
                        font.bold: true
                        font.pixelSize: 12
                        color: Ui.txtHi
                        text: {
                            if (!cueDragProxy.shown || !cueDragProxy.rec)
                                return "";
                            if (cueDragProxy.multi)
                                return "⠿  " + cueDragProxy.logic.cueSelCount() + " cues";
                            return pnl.win.fmt.cueNumPad(cueDragProxy.from) + "  " + cueDragProxy.rec.name;
                        }
                    }
                    Text {
                        visible: cueDragProxy.shown && !cueDragProxy.multi
                        color: pnl.cMut
                        font.pixelSize: Ui.fs(11)
                        text: cueDragProxy.shown && cueDragProxy.rec ? "len " + pnl.win.fmt.tcHMSF(cueDragProxy.rec.dur) + "   ·   "
                                                   + pnl.win.cueSnapCount(cueDragProxy.rec.snap) + " L" : ""
                    }
                }

                Image {
                    visible: cueDragProxy.shown && !cueDragProxy.multi && !!cueDragProxy.rec && cueDragProxy.rec.thumb !== ""
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    y: 6
                    width: Math.round(116 * cueDragProxy.s)
                    height: CuePanelKit.thumbBoxH(cueDragProxy.s, pnl.win.compW || 0, pnl.win.compH || 0)
                    source: visible ? cueDragProxy.rec.thumb : ""
                    fillMode: Image.PreserveAspectFit
                    asynchronous: true
                    cache: false
                }
            }
        }
    }
}

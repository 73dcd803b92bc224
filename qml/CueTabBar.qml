import QtQuick
import QtQuick.Controls.Basic
import ZMApp

// The strip of cue tabs and the two switches of the cue list. It keeps no tab data: the tabs,
// the viewed tab and every change to them belong to the cue-list logic, which records the undo
// steps; the bar only reads and asks.
Item {
    id: bar
    objectName: "cueTabBar"

    // "all": tabs and switches in one row; "tabs": the tab strip only; "buttons": the switches.
    property string part: "all"
    required property var win
    required property var cue
    property int dragFrom: -1
    property int dragTo: -1
    property alias tabMenu: tabMenu

    readonly property var cuelist: cue && cue.cuelist ? cue.cuelist : null
    readonly property var onair: cue && cue.onair ? cue.onair : null
    readonly property bool locked: !!win && win.showLocked === true
    readonly property var tabs: cuelist && cuelist.cueTabs ? cuelist.cueTabs : []
    readonly property string viewTid: {
        if (!cuelist)
            return "";
        cuelist.viewTab;
        cuelist.cueTabs;
        const t = cuelist.cueViewTid();
        return t === undefined || t === null ? "" : String(t);
    }
    // The tab that holds the cue on air, as its identity; null while no cue is on air.
    readonly property var airTid: {
        if (!cuelist || !onair)
            return null;
        const p = onair.progLayerCue;
        cuelist.cueRowRev;
        if (p === undefined || p < 0)
            return null;
        const t = cuelist.cueTabOf(p);
        return t === undefined || t === null ? "" : String(t);
    }
    readonly property bool followOn: !!win && !!win.config && win.config.cueFollowAir === true

    function tabAtX(x) {
        const widths = [];
        for (let i = 0; i < tabRep.count; ++i) {
            const b = tabRep.itemAt(i);
            widths.push(b && b.visible ? b.width : -1);
        }
        return CuePanelKit.tabAtX(widths, x);
    }

    function renameTab(ti) {
        const prompt = Ui.renamePrompt;
        const logic = bar.cuelist;
        if (!prompt || !logic)
            return;
        prompt.open(logic.cueTabName(ti), function (t) {
            logic.cueTabRename(ti, t === undefined || t === null ? "" : String(t));
        }, "", 0);
    }

    function viewTabAt(ti) {
        if (!cuelist)
            return;
        const tid = cuelist.cueTabIdAt(ti);
        if (tid !== null && tid !== undefined)
            cuelist.viewTab = String(tid);
    }

    function escaped(s) {
        return s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
    }

    implicitHeight: 24
    height: 24
    implicitWidth: part === "buttons" ? fixedRow.implicitWidth
                 : part === "tabs" ? tabRow.implicitWidth
                 : tabRow.implicitWidth + 6 + fixedRow.implicitWidth

    Flickable {
        id: strip
        x: 0
        width: bar.part === "tabs" ? bar.width : Math.max(0, fixedRow.x - 6)
        height: bar.height
        visible: bar.part !== "buttons"
        clip: true
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        contentWidth: tabRow.implicitWidth
        contentHeight: height
        interactive: contentWidth > width

        ScrollBar.horizontal: ScrollBar {
            id: tabScroll
            objectName: "cueTabScroll"
            parent: bar
            x: strip.x
            y: bar.height + 1
            width: strip.width
            height: 4
            padding: 0
            orientation: Qt.Horizontal
            minimumSize: 0.08
            policy: ScrollBar.AlwaysOn
            visible: CuePanelKit.tabScrollShown(strip.visible, strip.width, strip.contentWidth)
            background: Rectangle {
                radius: Ui.r(2)
                color: Ui.lg("#2a2f37")
            }
            contentItem: Rectangle {
                implicitHeight: 4
                radius: Ui.r(2)
                color: tabScroll.pressed ? Ui.lg("#a9b8cf") : tabScroll.hovered ? Ui.lg("#8696ae") : Ui.lg("#64738a")
            }
        }

        Row {
            id: tabRow
            height: 24
            spacing: 4

            Repeater {
                id: tabRep
                model: bar.cuelist ? bar.tabs.length : 0

                delegate: Rectangle {
                    id: tabBtn
                    objectName: "cueTabBtn"

                    required property int index
                    readonly property var rec: bar.tabs[index] || ({})
                    readonly property string tid: rec.tid === undefined || rec.tid === null ? "" : String(rec.tid)
                    readonly property string nm: rec.name === undefined || rec.name === null ? "" : String(rec.name)
                    readonly property bool open: tid === bar.viewTid
                    readonly property bool onAir: bar.airTid !== null && bar.airTid === tid
                    readonly property bool dropHere: bar.dragFrom >= 0 && bar.dragTo === index && bar.dragFrom !== index
                    readonly property bool tcOn: rec.tc === true

                    visible: bar.tabs.length > 1
                    width: visible ? tabLabel.implicitWidth + 18 + (onAir ? 10 : 0) : 0
                    height: 24
                    radius: Ui.r(4)
                    color: open ? Ui.btnHover : tabHover.hovered ? Ui.tabHover : Ui.tabBg
                    border.width: dropHere ? 2 : 0
                    border.color: Ui.cBlue
                    opacity: bar.dragFrom === index ? 0.5 : 1

                    readonly property string tip: "Cue tab " + (index + 1) + (onAir ? " — ON AIR" : "") + "\n"
                                  + "Cues here are addressed " + (index + 1) + "-01, " + (index + 1) + "-02 … (OSC: /zomo/gocue \"" + (index + 1) + "-3\")\n"
                                  + "Double-click: rename · right-click: rename / delete · drag: reorder (the number follows the position)"

                    ToolTip.visible: tabHover.hovered
                    ToolTip.delay: 600
                    ToolTip.text: tip

                    GlowFrame {
                        active: tabBtn.onAir
                        inset: true
                        color: Ui.lg("#3ad07a")
                        radius: Ui.r(4)
                    }

                    Rectangle {
                        objectName: "cueTabAirDot"
                        visible: tabBtn.onAir
                        x: 7
                        anchors.verticalCenter: parent.verticalCenter
                        width: 7
                        height: 7
                        radius: 3.5
                        color: Ui.lg("#e04848")
                    }

                    Text {
                        id: tabLabel
                        objectName: "cueTabLabel"
                        x: tabBtn.onAir ? 19 : 9
                        anchors.verticalCenter: parent.verticalCenter
                        textFormat: Text.StyledText
                        text: (tabBtn.index + 1) + (tabBtn.nm !== "" ? " · " + bar.escaped(tabBtn.nm) : "")
                              + (tabBtn.tcOn ? "  <font color='#27c264'>TC</font>" : "")
                        color: Ui.cTxt
                        font.pixelSize: Ui.fs(11)
                        font.bold: tabBtn.open
                    }

                    HoverHandler {
                        id: tabHover
                    }

                    MouseArea {
                        anchors.fill: parent
                        acceptedButtons: Qt.LeftButton | Qt.RightButton
                        onClicked: (mouse) => {
                            bar.viewTabAt(tabBtn.index);
                            if (mouse.button === Qt.RightButton) {
                                tabMenu.ti = tabBtn.index;
                                tabMenu.popup();
                            }
                        }
                        onDoubleClicked: (mouse) => {
                            if (mouse.button === Qt.LeftButton)
                                bar.renameTab(tabBtn.index);
                        }
                    }

                    DragHandler {
                        target: null
                        dragThreshold: 10
                        enabled: !bar.locked
                        onActiveChanged: {
                            if (active) {
                                bar.dragFrom = tabBtn.index;
                                bar.dragTo = tabBtn.index;
                                return;
                            }
                            const from = bar.dragFrom;
                            const to = bar.dragTo;
                            bar.dragFrom = -1;
                            bar.dragTo = -1;
                            if (from >= 0 && to >= 0 && from !== to && bar.cuelist)
                                bar.cuelist.cueTabMove(from, to);
                        }
                        onCentroidChanged: {
                            if (!active)
                                return;
                            const p = tabRow.mapFromItem(null, centroid.scenePosition.x, centroid.scenePosition.y);
                            bar.dragTo = bar.tabAtX(p.x);
                        }
                    }
                }
            }

            Rectangle {
                id: plusBtn
                objectName: "cueTabPlus"
                width: 24
                height: 24
                radius: Ui.r(4)
                color: plusTap.pressed ? Ui.btnPress : plusHover.hovered ? Ui.tabHover : Ui.tabBg
                opacity: bar.locked ? 0.4 : 1

                ToolTip.visible: plusHover.hovered
                ToolTip.delay: 600
                ToolTip.text: "New cue tab — a separate cue list, e.g. the next show of a run"

                Text {
                    anchors.centerIn: parent
                    text: "+"
                    color: Ui.cTxt
                    font.pixelSize: 15
                    font.bold: true
                }
                HoverHandler {
                    id: plusHover
                }
                TapHandler {
                    id: plusTap
                    onTapped: {
                        if (bar.locked || !bar.cuelist)
                            return;
                        const ti = bar.cuelist.cueTabAdd("");
                        bar.viewTabAt(ti);
                    }
                }
            }
        }
    }

    // Wheel steps scroll the strip only while the tabs do not fit; otherwise the wheel goes on
    // to whatever lies beneath.
    MouseArea {
        objectName: "cueTabWheel"
        x: strip.x
        width: strip.width
        height: strip.height
        visible: strip.visible
        enabled: strip.interactive
        acceptedButtons: Qt.NoButton
        onWheel: (wheel) => {
            strip.contentX = CuePanelKit.tabWheelX(strip.contentX, strip.contentWidth, strip.width,
                                                   wheel.angleDelta.x, wheel.angleDelta.y);
            wheel.accepted = true;
        }
    }

    Row {
        id: fixedRow
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        height: 24
        spacing: 4
        visible: bar.part !== "tabs"

        Rectangle {
            id: tcBtn
            objectName: "cueTabTc"

            readonly property int ti: bar.cuelist ? bar.cuelist.cueTabIndexOf(bar.viewTid) : -1
            readonly property bool on: {
                if (!bar.cuelist)
                    return false;
                bar.tabs;
                return bar.cuelist.cueTabTcOn(ti) === true;
            }

            width: tcText.implicitWidth + 16
            height: 24
            radius: Ui.r(4)
            color: on ? Ui.lg("#123d24") : tcHover.hovered ? Ui.tabHover : Ui.tabBg
            border.width: 1
            border.color: on ? Ui.cGreen : "transparent"
            opacity: bar.locked ? 0.4 : 1

            ToolTip.visible: tcHover.hovered
            ToolTip.delay: 500
            ToolTip.text: (on ? "This cue list FOLLOWS timecode." : "This cue list does NOT follow timecode.") + "\n"
                          + "Turn it on when the timecodes of this list are final. Off by default in every list,\n"
                          + "so the timecodes of another show in another tab never fire here."

            Text {
                id: tcText
                anchors.centerIn: parent
                text: tcBtn.on ? "TC ON" : "TC OFF"
                color: tcBtn.on ? Ui.cGreen : Ui.cMut
                font.pixelSize: Ui.fs(11)
                font.bold: tcBtn.on
            }
            HoverHandler {
                id: tcHover
            }
            TapHandler {
                onTapped: {
                    if (bar.locked || !bar.cuelist)
                        return;
                    bar.cuelist.cueTabSetTc(tcBtn.ti, !tcBtn.on);
                }
            }
        }

        Rectangle {
            id: followBtn
            objectName: "cueFollowBtn"

            readonly property bool on: bar.followOn

            width: followText.implicitWidth + 16
            height: 24
            radius: Ui.r(4)
            color: on ? Ui.btnHover : followHover.hovered ? Ui.tabHover : Ui.tabBg

            ToolTip.visible: followHover.hovered
            ToolTip.delay: 500
            ToolTip.text: (on ? "The list FOLLOWS the cue on air" : "The list does NOT follow the cue on air")
                          + " - in SHOW and in CUE EDITOR alike.\n"
                          + "On: GO by hand, timecode, MIDI/OSC or On end brings the live cue into view.\n"
                          + "Off: the list moves only when you scroll it."

            Text {
                id: followText
                anchors.centerIn: parent
                text: followBtn.on ? "✓ CUE FOCUS FOLLOW" : "CUE FOCUS FOLLOW"
                color: followBtn.on ? Ui.cTxt : Ui.cMut
                font.pixelSize: Ui.fs(11)
                font.bold: followBtn.on
            }
            HoverHandler {
                id: followHover
            }
            TapHandler {
                onTapped: {
                    if (bar.win && bar.win.config)
                        bar.win.config.cueFollowAir = !followBtn.on;
                }
            }
        }
    }

    VMenu {
        id: tabMenu
        objectName: "cueTabMenu"

        property int ti: -1
        readonly property bool tcOn: {
            if (!bar.cuelist || ti < 0)
                return false;
            bar.tabs;
            return bar.cuelist.cueTabTcOn(ti) === true;
        }

        VMenuItem {
            objectName: "cueTabMenuRename"
            text: "Rename…"
            onTriggered: bar.renameTab(tabMenu.ti)
        }
        VMenuItem {
            objectName: "cueTabMenuTc"
            text: (tabMenu.tcOn ? "✓ " : "   ") + "Follow timecode"
            enabled: !bar.locked
            onTriggered: {
                if (bar.cuelist)
                    bar.cuelist.cueTabSetTc(tabMenu.ti, !tabMenu.tcOn);
            }
        }
        VMenuItem {
            objectName: "cueTabMenuDelete"
            text: "Delete tab…"
            danger: true
            enabled: bar.tabs.length > 1 && !bar.locked
            onTriggered: {
                if (bar.win && bar.win.clipboard)
                    bar.win.clipboard.uniDeleteReq("cuetab", tabMenu.ti);
            }
        }
    }
}

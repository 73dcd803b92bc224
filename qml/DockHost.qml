import QtQuick
import ZMApp

// A framed panel with a strip of tabs, one per page, over a body that shows the current page.
// A tab dragged onto another host of the same window tab moves its page there.
Rectangle {
    id: dh

    required property var win
    property var splitRef: null
    property string hostId: ""
    property int tabIndex: 0
    readonly property alias pageRefs: pageSet.pageRefs
    property alias cur: pageSet.cur

    readonly property int _idx: win && win.dockHosts ? win.dockHosts.indexOf(dh) : -1
    readonly property var _curPage: cur >= 0 && cur < pageRefs.length ? pageRefs[cur] : null
    readonly property bool _lit: _idx >= 0 && win.dockDragTo === _idx

    function dockIdx() { return _idx }
    function scan() { pageSet.scan() }
    function relayout() { pageSet.relayout() }
    function receive(p) { pageSet.receive(p) }
    function receiveNow(p) { pageSet.receiveNow(p) }
    function afterRelease() { pageSet.afterRelease() }

    visible: pageRefs.length > 0
    color: Ui.cPanel
    radius: Ui.r(8)
    border.width: _lit ? 2 : 1
    border.color: _lit ? Ui.cBlue : Ui.cLine

    DockPageSet {
        id: pageSet
        host: dh
        body: body
    }

    Component.onCompleted: {
        win.dockRegister(dh)
        pageSet.afterRelease()
    }

    Item {
        id: bar
        objectName: "dockTabBar"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 34

        Rectangle {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: 1
            color: Ui.cLine
        }

        Item {
            id: tabRow
            anchors { left: parent.left; leftMargin: 8; top: parent.top; bottom: parent.bottom }
            width: Math.max(0, (strip.item ? strip.x - 6 : bar.width) - 8)
            clip: true

            Row {
                id: tabs
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4

                Repeater {
                    model: dh.pageRefs
                    delegate: DockTab {
                        required property var modelData
                        required property int index
                        page: modelData
                        host: dh
                        current: index === dh.cur
                        onPicked: dh.cur = index
                    }
                }
            }
        }

        Loader {
            id: strip
            objectName: "dockHeaderStrip"
            readonly property bool fill: !!(dh._curPage && dh._curPage.headerFill)
            readonly property real fillLeft: 8 + tabs.width + 10
            sourceComponent: dh._curPage ? dh._curPage.headerRight : null
            anchors.verticalCenter: parent.verticalCenter
            x: fill ? fillLeft : bar.width - 8 - width
        }

        // A filling strip stretches over the bar right of the tabs; others keep their own width.
        Binding {
            target: strip.item
            when: strip.fill && !!strip.item
            property: "width"
            value: Math.max(0, bar.width - 8 - strip.fillLeft)
            restoreMode: Binding.RestoreBindingOrValue
        }
    }

    Item {
        id: body
        objectName: "dockBody"
        anchors { left: parent.left; right: parent.right; top: bar.bottom; bottom: parent.bottom }
    }

    component DockTab: Rectangle {
        id: tab
        required property var page
        required property var host
        property bool current: false
        property point lastScenePos
        signal picked()

        objectName: "dockTab_" + (page ? page.pageId : "")
        width: titleText.implicitWidth + 34
        height: 24
        radius: Ui.r(4)
        color: Ui.flatTabs ? "transparent" : (current ? Ui.btnHover : Ui.tabBg)

        // The analog style's raised face, sunk on the current tab.
        Bevel {
            objectName: "dockTabFace"
            visible: !Ui.flatTabs
            down: tab.current
        }

        Rectangle {
            visible: Ui.flatTabs && tab.current
            width: tab.width - 8
            height: 2
            radius: 1
            color: Ui.cBlue
            anchors.horizontalCenter: parent.horizontalCenter
            y: tab.height + 4 - height
        }

        Text {
            id: titleText
            x: 9
            anchors.verticalCenter: parent.verticalCenter
            text: tab.page ? tab.page.title : ""
            font.pixelSize: Ui.fs(11)
            font.bold: tab.current
            color: Ui.flatTabs && !tab.current ? Ui.cMut : Ui.cTxt
        }

        Text {
            anchors { right: parent.right; rightMargin: 6; verticalCenter: parent.verticalCenter }
            text: "\u283F"
            font.pixelSize: Ui.fs(11)
            color: Ui.cMut
        }

        TapHandler {
            onTapped: tab.picked()
        }

        DragHandler {
            id: drag
            target: null
            dragThreshold: 6
            onCentroidChanged: {
                if (!active)
                    return
                tab.lastScenePos = centroid.scenePosition
                const under = tab.host.win.dockHostAt(centroid.scenePosition)
                tab.host.win.dockDragTo = under ? under.dockIdx() : -1
            }
            onActiveChanged: {
                if (active)
                    tab.lastScenePos = centroid.scenePosition
                else if (tab.page)
                    tab.host.win.dockDrop(tab.host, tab.page, tab.lastScenePos)
            }
        }
    }
}

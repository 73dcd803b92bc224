import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import ZMApp

// The SHOW tab: five dock hosts in three splits above the transport bar. The page holds no show
// state; it takes its references from Ui, builds its body once the main window, the cue editor
// item and the cue rows exist, and publishes its splits for the workspace. Hidden on other tabs,
// the body stays alive.
Item {
    id: showPageRoot

    readonly property var win: Ui.win
    readonly property var cue: Ui.cue
    readonly property var layerCues: Ui.layerCues
    readonly property var preflight: Ui.preflight
    readonly property var sharedProducer: Ui.sharedProducer
    readonly property var aiUploadMenu: Ui.aiUploadMenu

    property var showSplit: null
    property var showProgSplit: null
    property var showRightSplit: null

    readonly property color cTxt: Ui.cTxt
    readonly property color cMut: Ui.cMut
    readonly property color cLine: Ui.cLine
    readonly property color cGreen: Ui.cGreen
    readonly property color cBlue: Ui.cBlue
    readonly property color cDim: Ui.cDim
    readonly property color cPanel: Ui.cPanel
    readonly property color cPanel2: Ui.cPanel2

    Loader {
        id: bodyLoader
        objectName: "showBodyLoader"
        anchors.fill: parent
        anchors.margins: 12
        active: !!showPageRoot.win && !!showPageRoot.cue && !!showPageRoot.layerCues
        sourceComponent: bodyComponent
    }

    Component {
        id: bodyComponent

        Item {
            id: body
            objectName: "showBody"

            Component.onCompleted: {
                const lc = showPageRoot.win ? showPageRoot.win.lifecycle : null
                if (lc && typeof lc.bmark === "function")
                    lc.bmark("tab SHOW")
                showPageRoot.showSplit = showSplit
                showPageRoot.showProgSplit = programDock.showProgSplit
                showPageRoot.showRightSplit = showRightSplit
            }

            SplitView {
                id: showSplit
                objectName: "showSplit"
                orientation: Qt.Horizontal
                anchors { left: parent.left; right: parent.right; top: parent.top; bottom: showTransport.top; bottomMargin: 8 }
                handle: SplitHandleBar {}

                DockHost {
                    id: showHost0
                    objectName: "showHost0"
                    win: showPageRoot.win
                    hostId: "h0"
                    splitRef: showSplit
                    SplitView.preferredWidth: 340
                    SplitView.minimumWidth: 260

                    DockPage {
                        title: "CUE LIST"
                        pageId: "cuelist"
                        ShowDocSlot {
                            objectName: "showCueListSlot"
                            anchors.fill: parent
                            doc: "CueListPanel"
                            props: ({ win: showPageRoot.win, cue: showPageRoot.cue, layerCues: showPageRoot.layerCues })
                        }
                    }
                }

                DockHost {
                    id: showHost1
                    objectName: "showHost1"
                    win: showPageRoot.win
                    hostId: "h1"
                    splitRef: showSplit
                    SplitView.fillWidth: true
                    SplitView.minimumWidth: 300

                    DockPage {
                        title: "PROGRAM"
                        pageId: "program"
                        ShowProgramDock {
                            id: programDock
                            anchors.fill: parent
                            page: showPageRoot
                        }
                    }
                }

                SplitView {
                    id: showRightSplit
                    objectName: "showRightSplit"
                    property string pid: "showright"
                    orientation: Qt.Vertical
                    visible: showHostM.pageRefs.length + showHostS.pageRefs.length + showHostAI.pageRefs.length > 0
                    SplitView.preferredWidth: 434
                    SplitView.minimumWidth: 380
                    handle: SplitHandleBar {}

                    SplitView {
                        id: showRightTop
                        objectName: "showRightTop"
                        orientation: Qt.Horizontal
                        visible: showHostM.pageRefs.length + showHostS.pageRefs.length > 0
                        SplitView.preferredHeight: 210
                        SplitView.minimumHeight: 150
                        handle: SplitHandleBar {}

                        DockHost {
                            id: showHostM
                            objectName: "showHostM"
                            win: showPageRoot.win
                            hostId: "hM"
                            splitRef: showRightTop
                            // 290 where it fits; in the column's default width SYSTEM's minimum
                            // would otherwise push it past the column's right edge.
                            SplitView.preferredWidth: Math.max(170, Math.min(290, showRightTop.width - 7 - 200))
                            SplitView.minimumWidth: 170

                            DockPage {
                                title: "MASTER"
                                pageId: "master"
                                ShowMasterDock {
                                    anchors.fill: parent
                                    page: showPageRoot
                                }
                            }
                        }

                        DockHost {
                            id: showHostS
                            objectName: "showHostS"
                            win: showPageRoot.win
                            hostId: "hS"
                            splitRef: showRightTop
                            SplitView.fillWidth: true
                            SplitView.minimumWidth: 200

                            DockPage {
                                title: "SYSTEM"
                                pageId: "status"
                                headerRight: systemSlot.item && systemSlot.item.headerRight ? systemSlot.item.headerRight : null
                                ShowDocSlot {
                                    id: systemSlot
                                    objectName: "showSystemSlot"
                                    anchors.fill: parent
                                    doc: "ShowSystemDock"
                                    props: ({ win: showPageRoot.win, cue: showPageRoot.cue, layerCues: showPageRoot.layerCues })
                                }
                            }
                        }
                    }

                    DockHost {
                        id: showHostAI
                        objectName: "showHostAI"
                        win: showPageRoot.win
                        hostId: "hAI"
                        splitRef: showRightSplit
                        SplitView.fillHeight: true
                        SplitView.minimumHeight: 120

                        DockPage {
                            title: "ACTION"
                            pageId: "showaction"
                            headerRight: actionSlot.item && actionSlot.item.headerRight ? actionSlot.item.headerRight : null
                            ShowDocSlot {
                                id: actionSlot
                                objectName: "showActionSlot"
                                anchors.fill: parent
                                doc: "ShowActionDock"
                                props: ({ win: showPageRoot.win, cue: showPageRoot.cue, layerCues: showPageRoot.layerCues })
                            }
                        }
                        // The assistant's chat joins in a later step.
                        DockPage {
                            title: "AI"
                            pageId: "ai"
                        }
                    }
                }
            }

            ShowTransportBar {
                id: showTransport
                objectName: "showTransport"
                page: showPageRoot
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            }
        }
    }

    // The handle of the page's own splits: blue while dragged, lit while hovered.
    component SplitHandleBar: Rectangle {
        implicitWidth: 7
        implicitHeight: 7
        color: T.SplitHandle.pressed ? Ui.cBlue : T.SplitHandle.hovered ? Ui.splitHover : "transparent"
    }
}

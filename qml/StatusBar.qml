import QtQuick
import QtQuick.Layouts
import ZMApp

// The strip along the bottom of the main window: show name, frame rate, show timecode, free
// space on the show folder's drive and whether any output is open. It only displays.
Item {
    id: bar

    required property var win
    property var outDisplays: Ui.outDisplays
    readonly property color cMut: Ui.cMut
    readonly property color cLine: Ui.cLine
    readonly property color cGreen: Ui.cGreen

    height: 30

    Loader {
        anchors.fill: parent
        active: !!bar.win && !!bar.outDisplays
        sourceComponent: content
    }

    Component {
        id: content

        Rectangle {
            id: face
            objectName: "statusFace"
            readonly property var win: bar.win
            readonly property bool anyOut: {
                void (win.outputs ? win.outputs.outRev : 0)
                const m = bar.outDisplays
                for (let i = 0; i < m.count; ++i) {
                    if (m.get(i).open)
                        return true
                }
                return false
            }

            color: Ui.lg("#080d14")

            Rectangle {
                anchors { left: parent.left; right: parent.right; top: parent.top }
                height: 1
                color: bar.cLine
            }

            RowLayout {
                anchors { fill: parent; leftMargin: 16; rightMargin: 16 }
                spacing: 26

                Text {
                    objectName: "statusProject"
                    text: "PROJECT: " + (face.win.projectName || "untitled")
                    color: bar.cMut
                    font.pixelSize: 12
                    font.family: Ui.mono
                }
                Text {
                    objectName: "statusFps"
                    // Halves up, as the operator reads rates (29.97 shows 30).
                    text: "FPS " + Math.floor(face.win.projectFps + 0.5)
                    color: bar.cMut
                    font.pixelSize: 12
                    font.family: Ui.mono
                }
                Text {
                    objectName: "statusTc"
                    // Without the timecode logic there is no show clock: the item takes no room.
                    readonly property var tcs: face.win.tcs
                    visible: !!tcs
                    text: {
                        void face.win.projectFps
                        return tcs ? "TC " + face.win.fmt.tcHMSF(tcs.showClock) : ""
                    }
                    color: bar.cMut
                    font.pixelSize: 12
                    font.family: Ui.mono
                }
                Text {
                    id: diskLbl
                    objectName: "diskLbl"
                    property real gb: -1

                    function refresh() {
                        if (!face.win.projectDir)
                            gb = -1
                        else
                            FileIO.requestFreeGb(face.win.projectDir)
                    }

                    visible: gb >= 0
                    text: "DISK " + (gb >= 100 ? Math.floor(gb + 0.5) : gb.toFixed(1)) + " GB free"
                    color: gb < 5 ? Ui.errPink : (gb < 25 ? Ui.amber : bar.cMut)
                    font.pixelSize: 12
                    font.family: Ui.mono

                    Component.onCompleted: refresh()

                    Connections {
                        target: face.win
                        function onProjectDirChanged() { diskLbl.refresh() }
                    }
                    Connections {
                        target: face.win.bin
                        ignoreUnknownSignals: true
                        function onDiskRevChanged() { diskLbl.refresh() }
                    }
                    Connections {
                        target: FileIO
                        function onFreeGbReady(path, value) {
                            if (path === face.win.projectDir)
                                diskLbl.gb = value
                        }
                    }
                    Timer {
                        objectName: "diskTimer"
                        interval: 30000
                        repeat: true
                        running: true
                        onTriggered: diskLbl.refresh()
                    }
                }
                Item {
                    Layout.fillWidth: true
                }
                Text {
                    objectName: "statusOut"
                    text: "OUTPUT \u25CF native"
                    color: face.anyOut ? bar.cGreen : bar.cMut
                    font.pixelSize: 12
                    font.family: Ui.mono
                }
            }
        }
    }
}

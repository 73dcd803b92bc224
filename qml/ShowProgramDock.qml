import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import ZMApp

// The PROGRAM dock's content: the output previews above the program monitor with the input
// mapper's overlays, and the now-playing strip with the cue on air, its time and the cue that
// comes next. Everything is read from the on-air logic and the cue rows; nothing is changed.
Item {
    id: prog

    // The show page root: its references and colour aliases.
    required property var page

    readonly property var win: page ? page.win : null
    readonly property var cue: page ? page.cue : null
    readonly property var layerCues: page ? page.layerCues : null
    readonly property var _oa: cue ? cue.onair : null
    property alias showProgSplit: showProgSplit

    function _fmtLabel(i) {
        return win && win.fmt ? win.fmt.cueLabel(i) : ("" + (i + 1))
    }
    function _tc(t) {
        return win && win.fmt ? win.fmt.tcHMSF(t) : "00:00:00:00"
    }
    function _row(i) {
        return layerCues && i >= 0 && i < layerCues.count ? layerCues.get(i) : null
    }

    Column {
        anchors.fill: parent
        spacing: 0

        SplitView {
            id: showProgSplit
            objectName: "showProgSplit"
            orientation: Qt.Vertical
            width: prog.width
            height: Math.max(0, prog.height - npItem.height)

            handle: Rectangle {
                implicitWidth: 7
                implicitHeight: 7
                color: T.SplitHandle.pressed ? prog.page.cBlue : T.SplitHandle.hovered ? Ui.splitHover : prog.page.cPanel2
                Rectangle {
                    anchors.centerIn: parent
                    width: 40
                    height: 2
                    radius: 1
                    color: prog.page.cLine
                }
            }

            ShowDocSlot {
                objectName: "showOutputStrip"
                doc: "OutputPreviewStrip"
                props: ({ tab: 0 })
                SplitView.preferredHeight: 180
                SplitView.minimumHeight: 64
            }

            Rectangle {
                id: previewArea
                objectName: "previewArea"
                color: prog.page.cPanel
                SplitView.fillHeight: true
                SplitView.minimumHeight: 160

                Rectangle {
                    id: monitor
                    objectName: "showMonitor"
                    readonly property real ar: prog.win && prog.win.compH > 0 ? prog.win.compW / prog.win.compH : 16 / 9
                    anchors.centerIn: parent
                    width: Math.min(previewArea.width, previewArea.height * ar)
                    height: width / ar
                    color: Ui.cBlack
                    border.width: 1
                    border.color: prog.page.cLine

                    ProgramView {
                        id: programView
                        objectName: "showProgramView"
                        anchors.fill: parent
                        anchors.margins: 1
                        win: prog.win
                        cue: prog.cue
                        consume: !!prog.win && prog.win.sharedComp === true
                    }
                    ShowDocSlot {
                        objectName: "showOffScreenDimSlot"
                        anchors.fill: parent
                        anchors.margins: 1
                        z: 29
                        doc: "OffScreenDim"
                        props: ({ objectName: "showOffScreenDim" })
                    }
                    ShowDocSlot {
                        objectName: "showSliceMapOverlaySlot"
                        anchors.fill: parent
                        anchors.margins: 1
                        z: 30
                        doc: "SliceMapOverlay"
                        props: ({ objectName: "showSliceMapOverlay" })
                    }
                }

                ShowDocSlot {
                    id: showSmToggle
                    objectName: "showSmToggle"
                    anchors { top: parent.top; right: parent.right; margins: 6 }
                    z: 40
                    fill: false
                    doc: "SliceMapToggle"
                }
                ShowDocSlot {
                    objectName: "showDimSlider"
                    anchors.verticalCenter: showSmToggle.verticalCenter
                    anchors.right: showSmToggle.left
                    anchors.rightMargin: 14
                    z: 40
                    fill: false
                    doc: "OffScreenSlider"
                }
            }
        }

        Item {
            id: npItem
            objectName: "npItem"
            width: prog.width
            height: 96

            readonly property var _oa: prog._oa
            readonly property int _rev: _oa ? _oa.progRev : 0
            readonly property int _layRev: prog.cue && prog.cue.tline ? prog.cue.tline.layRev : 0
            readonly property int pc: { void _rev; return _oa ? _oa.progLayerCue : -1 }
            readonly property bool freeLive: {
                void _rev
                void _layRev
                const c = prog.cue
                return !!c && c.editMode === false && c.airMuted === false && !!_oa && _oa.progLive < 0
                    && _oa.progLayerCue < 0 && c.editorHasContent === true
            }
            readonly property int nc: {
                void _rev
                if (!_oa || !prog.layerCues)
                    return -1
                const p = _oa.progLayerCue
                if (p < 0 || p >= prog.layerCues.count)
                    return -1
                const row = prog.layerCues.get(p)
                const onEnd = row && row.onEnd !== undefined ? row.onEnd : 1
                if (onEnd === 4)
                    return row.nextCue !== undefined && row.nextCue !== null && row.nextCue >= 0 ? row.nextCue : -1
                if (onEnd === 3)
                    return typeof _oa.cueNextOn === "function" ? _oa.cueNextOn(p) : -1
                if (onEnd === 1)
                    return p
                return -1
            }
            readonly property real ph: { void _rev; return _oa ? (_oa.live === 0 ? _oa.deck0Ph : _oa.deck1Ph) : 0 }
            readonly property real len: { void _rev; return _oa ? (_oa.live === 0 ? _oa.deck0Len : _oa.deck1Len) : 30 }
            readonly property bool _showsCue: !!prog.layerCues && pc >= 0 && pc < prog.layerCues.count
            readonly property bool _showsNext: !!prog.layerCues && nc >= 0 && nc < prog.layerCues.count

            Column {
                anchors.fill: parent
                anchors.margins: 10
                spacing: 7

                Item {
                    width: parent.width
                    height: 20
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "NOW PLAYING"
                        color: prog.page.cMut
                        font.pixelSize: Ui.fs(11)
                        font.bold: true
                        font.letterSpacing: 1
                    }
                    Text {
                        objectName: "npTitle"
                        x: 96
                        width: Math.max(0, parent.width - 96 - 124)
                        anchors.verticalCenter: parent.verticalCenter
                        elide: Text.ElideRight
                        font.pixelSize: 14
                        font.bold: true
                        text: {
                            if (npItem._showsCue) {
                                const r = prog._row(npItem.pc)
                                return prog._fmtLabel(npItem.pc) + "  " + (r && r.name ? r.name : "")
                            }
                            return npItem.freeLive ? "free PROGRAM  ·  LIVE" : "— nothing on air —"
                        }
                        color: npItem._showsCue ? prog.page.cTxt : npItem.freeLive ? prog.page.cGreen : prog.page.cDim
                    }
                    Text {
                        objectName: "npTime"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        text: prog._tc(npItem.ph) + " / " + prog._tc(npItem.len)
                        color: prog.page.cMut
                        font.pixelSize: 13
                        font.family: Ui.mono
                    }
                }

                Rectangle {
                    objectName: "npTrack"
                    width: parent.width
                    height: 6
                    radius: 3
                    color: Ui.fieldBg
                    border.width: 1
                    border.color: prog.page.cLine
                    Rectangle {
                        objectName: "npFill"
                        height: parent.height
                        radius: Ui.r(3)
                        color: prog.page.cBlue
                        width: parent.width * (npItem.len > 0 && prog._oa
                                               ? Math.max(0, Math.min(1, prog._oa.phView / npItem.len)) : 0)
                    }
                }

                Item {
                    width: parent.width
                    height: 18
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "NEXT"
                        color: prog.page.cMut
                        font.pixelSize: Ui.fs(11)
                        font.bold: true
                        font.letterSpacing: 1
                    }
                    Text {
                        objectName: "npNext"
                        x: 96
                        width: Math.max(0, parent.width - 96)
                        anchors.verticalCenter: parent.verticalCenter
                        elide: Text.ElideRight
                        font.pixelSize: 12
                        text: {
                            if (!npItem._showsNext)
                                return "— end —"
                            const r = prog._row(npItem.nc)
                            return (npItem.nc === npItem.pc ? "↻  " : "") + prog._fmtLabel(npItem.nc) + "  "
                                + (r && r.name ? r.name : "") + "    ·    len " + prog._tc(r && r.dur !== undefined ? r.dur : 30)
                        }
                        color: npItem._showsNext ? prog.page.cTxt : prog.page.cDim
                    }
                }
            }
        }
    }

    Text {
        objectName: "liveTag"
        anchors { top: parent.top; topMargin: 6; right: parent.right; rightMargin: 12 }
        z: 5
        text: "● LIVE"
        color: prog.page.cGreen
        font.pixelSize: Ui.fs(11)
        font.bold: true
    }
}

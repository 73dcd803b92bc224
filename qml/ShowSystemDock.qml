import QtQuick
import ZMApp
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The SYSTEM dock of the show page: processor and per-card load, temperature and memory, the
// program's own video memory, system memory, the frame rates along a frame's path and a verdict
// on the machine. Every value is a binding on the statistics service (once a second) or on the
// compositor's rates (once per pump tick); nothing is kept here.
Item {
    id: sys

    required property var win
    property var cue: null
    property var layerCues: null
    property var sharedProducer: Ui.sharedProducer !== undefined ? Ui.sharedProducer : null
    property var stats: SystemStats
    property var engine: CompositorEngine
    // The page's header item, the frame-alert glyph, for the dock host's tab bar.
    property Component headerRight: Component {
        ShowSystemAlert { stats: sys.stats }
    }

    property color cTxt: Ui.cTxt
    property color cMut: Ui.cMut
    property color cDim: Ui.cDim
    property color cGreen: Ui.cGreen
    property color cLine: Ui.cLine

    // The window's members, read safely while the window itself goes away at shutdown.
    readonly property real _fps: win ? (win.projectFps ?? 25) : 25
    readonly property real _tick: win ? (win.pumpTick ?? -1) : -1
    readonly property bool _engineThread: win ? !!win.engineThread : false
    readonly property bool _sharedComp: win ? !!win.sharedComp : false
    readonly property var _config: win ? win.config : null
    readonly property var gpus: stats && stats.gpus ? stats.gpus : []
    readonly property bool multiGpu: gpus.length > 1
    readonly property color red: Ui.lg("#d33b3b")

    function clampFrac(v) { return Math.max(0, Math.min(100, v)) / 100 }
    function cardLabel(word, index) { return multiGpu ? word + (index + 1) : word }
    function loadColor(v, fallback) { return v > 90 ? red : (v > 75 ? Ui.amber : fallback) }
    function vramColor(v, fallback) { return v > 95 ? red : (v > 80 ? Ui.amber : fallback) }
    function zomoTip(total, list) {
        let s = "GPU memory held by ZOMO's own textures and buffers: " + total + " MB"
        const items = list || []
        const n = Math.min(10, items.length)
        for (let i = 0; i < n; ++i) {
            const e = items[i]
            if (e && e.mb > 0)
                s += "\n   " + e.kind + " — " + e.mb + " MB"
        }
        return s + "\nNeural networks, the driver and the interface are not in this list — they are only in VRAM (the whole card)."
    }
    function layersText(mn, mx) {
        if (mn === -2) return "still"
        if (mn < 0) return "—"
        if (mn === mx) return mn + " fps"
        return mn + ".." + mx + " fps"
    }
    function layersColor(mn, pct, fps) {
        if (mn === -2) return cGreen
        if (mn < 0) return cMut
        if (pct >= 0) return pct >= 90 ? cGreen : (pct >= 50 ? Ui.amber : Ui.err)
        const p = Math.round(fps)
        return mn >= p - 2 ? cGreen : (mn >= p / 2 ? Ui.amber : Ui.err)
    }

    ColumnLayout {
        id: col
        anchors.fill: parent
        anchors.margins: 14
        spacing: 9

        SysStatRow {
            objectName: "cpuRow"
            label: "CPU"
            labelColor: sys.cMut
            value: (sys.stats ? sys.stats.cpu : 0) + "%"
            valueColor: sys.cTxt
            gauge: true
            frac: sys.clampFrac(sys.stats ? sys.stats.cpu : 0)
            fillColor: Ui.cBlue
        }

        Repeater {
            model: sys.gpus
            delegate: SysStatRow {
                required property var modelData
                required property int index
                readonly property int gl: modelData.load
                readonly property string tag: sys.cardLabel("GPU", index) + (modelData.render && sys.multiGpu ? "●" : "")
                objectName: "gpuRow" + index
                label: tag
                labelColor: modelData.render ? sys.cTxt : sys.cMut
                value: gl < 0 ? "n/a" : gl + "%"
                valueColor: gl < 0 ? sys.cMut : sys.loadColor(gl, sys.cTxt)
                gauge: true
                frac: sys.clampFrac(gl)
                fillColor: sys.loadColor(gl, Ui.cBlue)
                tip: modelData.name + (modelData.render ? "  ·  ZOMO renders here" : "") + "\n"
                     + "How hard this graphics card is working right now (the same number Task Manager shows for it). "
                     + "This is what predicts dropped frames — VRAM below only says whether everything fits."
            }
        }

        Repeater {
            model: sys.gpus
            delegate: SysStatRow {
                id: tRow
                required property var modelData
                required property int index
                readonly property int tc: modelData.temp !== undefined ? modelData.temp : -1
                readonly property int warn: modelData.tempWarn !== undefined && modelData.tempWarn > 0 ? modelData.tempWarn : 83
                readonly property int clk: modelData.clockPct !== undefined ? modelData.clockPct : -1
                readonly property int fan: modelData.fan !== undefined ? modelData.fan : -1
                readonly property bool slow: tc >= warn - 5 && clk > 0 && clk < 85 && modelData.load >= 50
                readonly property color tcol: tc < 0 ? sys.cMut
                                            : (tc >= warn - 3 ? sys.red : (tc >= warn - 8 ? Ui.amber : sys.cTxt))
                objectName: "tempRow" + index
                label: sys.cardLabel("TEMP", index)
                labelColor: sys.cMut
                value: tc < 0 ? "n/a" : (slow ? "▼ " : "") + tc + "°C"
                valueColor: tcol
                gauge: tc >= 0
                frac: Math.max(0, Math.min(1, tc / Math.max(1, warn)))
                fillColor: Qt.colorEqual(tcol, sys.cTxt) ? Ui.cBlue : tcol
                tip: modelData.name + "\n"
                     + (tc < 0 ? "The driver does not report the temperature of this card."
                               : "Temperature " + tc + " °C · the card starts slowing itself down at " + warn + " °C"
                                 + (clk > 0 ? "\nEngine clock " + clk + " % of maximum" : "")
                                 + (fan > 0 ? " · fan " + fan + " rpm" : "")
                                 + (slow ? "\nThe card is HOT and has already lowered its clock — frames may drop. Cool the server." : ""))
            }
        }

        Repeater {
            model: sys.gpus
            delegate: SysStatRow {
                required property var modelData
                required property int index
                readonly property int vr: modelData.vram
                objectName: "vramRow" + index
                label: sys.cardLabel("VRAM", index)
                labelColor: sys.cMut
                value: vr + "%"
                valueColor: sys.vramColor(vr, sys.cTxt)
                gauge: true
                frac: sys.clampFrac(vr)
                fillColor: sys.vramColor(vr, Ui.cBlue)
            }
        }

        Item {
            id: zomoRow
            objectName: "zomoRow"
            readonly property string tip: sys.zomoTip(sys.stats ? sys.stats.zomoVramMb : 0, sys.stats ? sys.stats.zomoVram : [])
            readonly property alias valueItem: vvVal
            readonly property alias captionItem: vvCap
            readonly property bool tipShown: vvHov.hovered
            Layout.fillWidth: true
            Layout.preferredHeight: 18

            Text {
                anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                width: 52
                text: "ZOMO"
                font.pixelSize: Ui.fs(11)
                font.bold: true
                color: sys.cMut
            }
            Text {
                id: vvCap
                anchors { left: parent.left; leftMargin: 58; right: vvVal.left; rightMargin: 6; verticalCenter: parent.verticalCenter }
                text: "GPU memory"
                font.pixelSize: Ui.fs(10)
                color: sys.cDim
                elide: Text.ElideRight
            }
            Text {
                id: vvVal
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                text: (sys.stats ? sys.stats.zomoVramMb : 0) + " MB"
                font.pixelSize: 13
                font.family: Ui.mono
                color: sys.cTxt
            }
            HoverHandler { id: vvHov }
            ToolTip.visible: vvHov.hovered
            ToolTip.delay: 400
            ToolTip.timeout: -1
            ToolTip.text: tip
        }

        SysStatRow {
            objectName: "memRow"
            label: "MEM"
            labelColor: sys.cMut
            value: (sys.stats ? sys.stats.ram : 0) + "%"
            valueColor: sys.cTxt
            gauge: true
            frac: sys.clampFrac(sys.stats ? sys.stats.ram : 0)
            fillColor: Ui.cBlue
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: sys.cLine
        }

        SysRateRow {
            labelColor: sys.cMut
            objectName: "projectRow"
            label: "PROJECT"
            value: Math.round(sys._fps) + " fps"
            valueColor: sys.cGreen
        }

        SysRateRow {
            labelColor: sys.cMut
            objectName: "renderRow"
            label: "RENDER"
            value: {
                if (!(sys._tick >= 0))
                    return ""
                let rate = 0
                if (sys._engineThread)
                    rate = sys.engine ? sys.engine.measuredFps() : 0
                else if (sys._sharedComp)
                    rate = sys.sharedProducer ? sys.sharedProducer.measuredFps : 0
                else
                    rate = (sys.win ? sys.win.renderFps() : 0)
                return rate + " fps"
            }
            valueColor: sys.cTxt
        }

        SysRateRow {
            labelColor: sys.cMut
            id: layersRow
            objectName: "layersRow"
            readonly property int mn: sys._tick >= 0 && sys.engine ? sys.engine.layersMinFps() : -1
            readonly property int mx: sys._tick >= 0 && sys.engine ? sys.engine.layersMaxFps() : -1
            readonly property int pct: sys._tick >= 0 && sys.engine ? sys.engine.layersHealthPct() : -1
            visible: !!sys._engineThread
            label: "LAYERS"
            value: sys.layersText(mn, mx)
            valueColor: sys.layersColor(mn, pct, sys._fps)
        }

        SysRateRow {
            labelColor: sys.cMut
            objectName: "decodeRow"
            label: "DECODE"
            value: (sys.stats ? sys.stats.videoFps : 0) + " fps"
            valueColor: sys.cTxt
        }

        SysRateRow {
            labelColor: sys.cMut
            objectName: "inputsRow"
            readonly property int open: sys.stats ? sys.stats.liveOpen : 0
            label: "INPUTS"
            value: open > 0 ? open + " · " + sys.stats.liveFps + " fps" : "—"
            valueColor: open > 0 ? sys.cTxt : sys.cMut
        }

        Item {
            Layout.fillHeight: true
        }

        Text {
            id: verdict
            objectName: "verdict"
            readonly property var vd: {
                void (sys.stats ? sys.stats.gpu : 0)
                const cfg = sys._config
                void (cfg ? cfg.gpuRepRev : 0)
                const v = cfg && cfg.systemVerdict ? cfg.systemVerdict() : null
                return v ? v : ({ ok: true, text: "" })
            }
            Layout.fillWidth: true
            text: vd.text
            color: vd.ok ? sys.cGreen : Ui.amber
            font.pixelSize: Ui.fs(11)
            font.bold: true
            wrapMode: Text.WordWrap
        }
    }
}

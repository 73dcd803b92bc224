import QtQuick
import ZMApp
import QtQuick.Controls.Basic

// The SYSTEM dock's header glyph: a warning triangle, grey while frames are on time, red after a
// frame problem in the last half minute and blinking while one is happening. Hovering shows the
// one-minute summary; a tap pins it until the next tap.
Item {
    id: fa

    property var stats: SystemStats
    readonly property int st: stats ? stats.frameAlert : 0
    property bool faPop: false
    readonly property alias glyph: faGlyph
    readonly property bool tipShown: hov.hovered || faPop

    implicitWidth: 24
    implicitHeight: 20

    Canvas {
        id: faGlyph
        property color col: fa.st > 0 ? Ui.lg("#ff4a3a") : Ui.lg("#4a5566")
        width: 18
        height: 16
        anchors.centerIn: parent
        onColChanged: requestPaint()
        onPaint: {
            const w = 18, h = 16
            const ctx = getContext("2d")
            ctx.reset()
            ctx.lineJoin = "round"
            ctx.lineWidth = 1.6
            ctx.strokeStyle = col
            ctx.fillStyle = col
            ctx.beginPath()
            ctx.moveTo(w / 2, 1.5)
            ctx.lineTo(w - 1.5, h - 1.5)
            ctx.lineTo(1.5, h - 1.5)
            ctx.closePath()
            ctx.stroke()
            ctx.fillRect(w / 2 - 1, 5.5, 2, 5)
            ctx.fillRect(w / 2 - 1, h - 4.5, 2, 2)
        }

        SequentialAnimation on opacity {
            id: blinkAnim
            running: fa.st === 2
            loops: Animation.Infinite
            NumberAnimation { to: 0.15; duration: 220 }
            NumberAnimation { to: 1.0; duration: 220 }
            onRunningChanged: if (!running) faGlyph.opacity = 1.0
        }
    }

    Connections {
        target: Ui
        function onThemeChanged() { faGlyph.requestPaint() }
    }

    HoverHandler { id: hov }
    TapHandler { onTapped: fa.faPop = !fa.faPop }

    ToolTip.visible: tipShown
    ToolTip.delay: faPop ? 0 : 300
    ToolTip.timeout: -1
    ToolTip.text: stats ? stats.frameAlertText : ""
}

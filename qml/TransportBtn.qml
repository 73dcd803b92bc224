import QtQuick
import QtQuick.Controls.Basic

// A media transport button that draws its own glyph and lights in its tint. It keeps working in
// MIDI-map mode: the preview's transport is never mapped.
Item {
    id: tb

    property string kind: "play"
    property string tip: ({ play: "Play", pause: "Pause", stop: "Stop and rewind", rew: "Back 5 s",
                            ff: "Forward 5 s", start: "Go to start", end: "Go to end" })[kind] || ""
    property string keyHint: ({ play: "Space", pause: "Space", start: "Home", end: "End" })[kind] || ""
    property color tint: Ui.cBlue
    property bool dis: false
    property bool accent: false
    property real bw: 40
    property real bh: 28
    readonly property bool _pressed: _tap.pressed && !dis
    readonly property bool lit: !dis && (accent || _hover.hovered || _pressed)

    signal tapped()

    implicitWidth: bw
    implicitHeight: bh
    width: bw
    height: bh
    opacity: dis ? 0.4 : 1
    scale: _pressed ? 0.95 : 1.0

    ToolTip.visible: _hover.hovered && !dis && (tip !== "" || keyHint !== "")
    ToolTip.delay: 500
    ToolTip.text: keyHint === "" ? tip : (tip === "" ? keyHint : tip + "   [" + keyHint + "]")

    Behavior on scale { NumberAnimation { duration: 70; easing.type: Easing.OutQuad } }

    onKindChanged: _glyph.requestPaint()
    onLitChanged: _glyph.requestPaint()
    onTintChanged: _glyph.requestPaint()

    Connections {
        target: Ui
        function onThemeChanged() { _glyph.requestPaint(); }
    }

    Rectangle {
        objectName: "halo"
        anchors.centerIn: parent
        width: tb.width + 6
        height: tb.height + 6
        radius: Ui.r(9)
        color: "transparent"
        border.width: 2
        border.color: tb.tint
        opacity: tb.dis ? 0 : (tb._pressed ? 0.40 : (tb.lit ? 0.18 : 0))
        Behavior on opacity { NumberAnimation { duration: 110; easing.type: Easing.OutQuad } }
    }

    Rectangle {
        id: _body
        anchors.fill: parent
        radius: Ui.r(6)
        border.width: 1
        color: tb.lit ? Qt.rgba(tb.tint.r, tb.tint.g, tb.tint.b, tb._pressed ? 0.26 : 0.14) : Ui.lg("#16202e")
        border.color: tb.lit ? tb.tint : Ui.lg("#2a3b52")
        Behavior on color { ColorAnimation { duration: 110 } }
        Behavior on border.color { ColorAnimation { duration: 110 } }

        Bevel {
            down: tb.lit
        }
    }

    Canvas {
        id: _glyph
        objectName: "glyph"
        anchors.centerIn: parent
        width: Math.round(tb.bh * 0.46)
        height: width
        onWidthChanged: requestPaint()
        Component.onCompleted: requestPaint()

        onPaint: {
            const ctx = getContext("2d");
            ctx.reset();
            ctx.clearRect(0, 0, width, height);
            ctx.fillStyle = tb.lit ? (Ui.autoInk ? tb.tint : Ui.cWhite) : Ui.lg("#c3d2e4");
            ctx.shadowColor = tb.tint;
            ctx.shadowOffsetX = 0;
            ctx.shadowOffsetY = 0;
            ctx.shadowBlur = tb.lit ? 10 : 4;
            const W = width;
            const H = height;
            function right(x0, x1) {
                ctx.beginPath();
                ctx.moveTo(x0 * W, 0.06 * H);
                ctx.lineTo(x1 * W, 0.50 * H);
                ctx.lineTo(x0 * W, 0.94 * H);
                ctx.closePath();
                ctx.fill();
            }
            function left(x0, x1) {
                ctx.beginPath();
                ctx.moveTo(x1 * W, 0.06 * H);
                ctx.lineTo(x0 * W, 0.50 * H);
                ctx.lineTo(x1 * W, 0.94 * H);
                ctx.closePath();
                ctx.fill();
            }
            function bar(x0, x1) {
                ctx.fillRect(x0 * W, 0.06 * H, (x1 - x0) * W, 0.88 * H);
            }
            switch (tb.kind) {
            case "play": right(0.22, 0.90); break;
            case "pause": bar(0.24, 0.42); bar(0.58, 0.76); break;
            case "stop": ctx.fillRect(0.16 * W, 0.16 * H, 0.68 * W, 0.68 * H); break;
            case "rew": left(0.00, 0.46); left(0.54, 1.00); break;
            case "ff": right(0.00, 0.46); right(0.54, 1.00); break;
            case "start": bar(0.02, 0.16); left(0.24, 0.98); break;
            case "end": right(0.02, 0.76); bar(0.84, 0.98); break;
            }
        }
    }

    HoverHandler {
        id: _hover
        enabled: !tb.dis
        cursorShape: Qt.PointingHandCursor
    }

    TapHandler {
        id: _tap
        enabled: !tb.dis
        onTapped: tb.tapped()
    }
}

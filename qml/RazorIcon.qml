import QtQuick

// The knife of the timeline's cut tool, drawn on a 22-unit grid.
Canvas {
    id: icon

    property color bodyColor: Ui.knife
    property color edgeColor: Ui.cWhite
    property color darkColor: Ui.lg("#2a2118")
    property real tilt: -18

    implicitWidth: 22
    implicitHeight: 22

    onBodyColorChanged: requestPaint()
    onEdgeColorChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    Connections {
        target: Ui
        function onThemeChanged() { icon.requestPaint(); }
    }

    onPaint: {
        const ctx = getContext("2d");
        ctx.reset();
        ctx.clearRect(0, 0, width, height);
        const s = Math.min(width, height) / 22;
        ctx.save();
        ctx.translate(width / 2, height / 2);
        ctx.rotate(tilt * Math.PI / 180);
        ctx.translate(-11 * s, -11 * s);
        ctx.fillStyle = darkColor;
        ctx.fillRect(3 * s, 4 * s, 16 * s, 3 * s);
        ctx.beginPath();
        ctx.moveTo(3 * s, 7 * s);
        ctx.lineTo(19 * s, 7 * s);
        ctx.lineTo(19 * s, 15 * s);
        ctx.lineTo(3 * s, 15 * s);
        ctx.closePath();
        ctx.fillStyle = bodyColor;
        ctx.fill();
        ctx.strokeStyle = darkColor;
        ctx.lineWidth = Math.max(1, s);
        ctx.stroke();
        ctx.fillStyle = darkColor;
        ctx.fillRect(7 * s, 9.5 * s, 8 * s, 2.5 * s);
        ctx.beginPath();
        ctx.moveTo(3 * s, 15 * s);
        ctx.lineTo(19 * s, 15 * s);
        ctx.lineTo(19 * s, 16.5 * s);
        ctx.lineTo(3 * s, 16.5 * s);
        ctx.closePath();
        ctx.fillStyle = edgeColor;
        ctx.fill();
        ctx.restore();
    }
}

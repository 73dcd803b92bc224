import QtQuick

// The pictograms of the project bin, drawn on a 16-unit grid in one colour.
Canvas {
    id: icon

    property string kind: "sort"
    property color tint: Ui.cMut
    readonly property real _s: Math.min(width, height) / 16
    readonly property real lineW: Math.max(1, Math.round(1.4 * _s))

    implicitWidth: 16
    implicitHeight: 16

    onKindChanged: requestPaint()
    onTintChanged: requestPaint()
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
        const s = _s;
        ctx.strokeStyle = tint;
        ctx.fillStyle = tint;
        ctx.lineWidth = lineW;
        ctx.lineCap = "round";
        ctx.lineJoin = "round";
        function seg(x0, y0, x1, y1) {
            ctx.beginPath();
            ctx.moveTo(x0 * s, y0 * s);
            ctx.lineTo(x1 * s, y1 * s);
            ctx.stroke();
        }
        function poly(pts, fill) {
            ctx.beginPath();
            ctx.moveTo(pts[0] * s, pts[1] * s);
            for (let i = 2; i < pts.length; i += 2)
                ctx.lineTo(pts[i] * s, pts[i + 1] * s);
            ctx.closePath();
            if (fill)
                ctx.fill();
            else
                ctx.stroke();
        }
        switch (kind) {
        case "sort":
            seg(2, 4, 11, 4);
            seg(2, 8, 8, 8);
            seg(2, 12, 5, 12);
            seg(13, 3, 13, 12);
            poly([10.6, 9.6, 13, 13, 15.4, 9.6], true);
            break;
        case "bin":
            poly([2, 12.5, 2, 4, 6.2, 4, 7.6, 5.8, 14, 5.8, 14, 12.5], false);
            break;
        case "cue":
            seg(2, 4, 8, 4);
            seg(2, 8, 8, 8);
            seg(2, 12, 8, 12);
            seg(10, 8, 14, 8);
            poly([12.2, 5.6, 15, 8, 12.2, 10.4], true);
            break;
        case "item":
            seg(8, 3, 8, 13);
            seg(3, 8, 13, 8);
            break;
        case "trash":
            seg(2.5, 4.5, 13.5, 4.5);
            seg(6.5, 4.5, 6.5, 2.8);
            seg(9.5, 4.5, 9.5, 2.8);
            seg(6.5, 2.8, 9.5, 2.8);
            poly([4, 6, 12, 6, 11, 13.5, 5, 13.5], false);
            break;
        }
    }
}

import QtQuick

// The visibility eye of layers and outputs: open with upturned lashes, or a closed lid.
Canvas {
    id: icon

    readonly property var win: Ui.win
    property bool open: true
    property color tint: open ? (win ? win.cGreen : Ui.cGreen) : (win ? win.cMut : Ui.cMut)
    readonly property real lineW: Math.max(1.2, 0.085 * width)

    width: 16
    height: 16
    antialiasing: true

    onOpenChanged: requestPaint()
    onTintChanged: requestPaint()

    Connections {
        target: Ui
        function onThemeChanged() { icon.requestPaint(); }
    }

    onPaint: {
        const ctx = getContext("2d");
        const w = width;
        const h = height;
        ctx.clearRect(0, 0, w, h);
        ctx.strokeStyle = String(tint);
        ctx.fillStyle = String(tint);
        ctx.lineWidth = lineW;
        ctx.lineCap = "round";
        const cx = w / 2;
        const cy = h / 2;
        const rx = 0.38 * w;
        function quad(p0, c, p1, t) {
            const a = (1 - t) * (1 - t);
            const b = 2 * t * (1 - t);
            const d = t * t;
            return { x: a * p0.x + b * c.x + d * p1.x, y: a * p0.y + b * c.y + d * p1.y };
        }
        function seg(x0, y0, x1, y1) {
            ctx.beginPath();
            ctx.moveTo(x0, y0);
            ctx.lineTo(x1, y1);
            ctx.stroke();
        }
        if (open) {
            const l = { x: cx - rx, y: cy };
            const r = { x: cx + rx, y: cy };
            const up = { x: cx, y: cy - 0.48 * h };
            ctx.beginPath();
            ctx.moveTo(l.x, l.y);
            ctx.quadraticCurveTo(up.x, up.y, r.x, r.y);
            ctx.quadraticCurveTo(cx, cy + 0.48 * h, l.x, l.y);
            ctx.closePath();
            ctx.stroke();
            ctx.beginPath();
            ctx.arc(cx, cy, 0.15 * h, 0, 2 * Math.PI);
            ctx.fill();
            for (let i = 0; i < 5; ++i) {
                const p = quad(l, up, r, 0.15 + 0.175 * i);
                seg(p.x, p.y - 0.02 * h, p.x + 0.28 * (p.x - cx), p.y - 0.16 * h);
            }
        } else {
            const lid = cy - 0.10 * h;
            const l = { x: cx - rx, y: lid };
            const r = { x: cx + rx, y: lid };
            const down = { x: cx, y: lid + 0.42 * h };
            ctx.beginPath();
            ctx.moveTo(l.x, l.y);
            ctx.quadraticCurveTo(down.x, down.y, r.x, r.y);
            ctx.stroke();
            for (let j = 0; j < 4; ++j) {
                const p = quad(l, down, r, 0.2 + 0.2 * j);
                seg(p.x, p.y + 0.02 * h, p.x + 0.22 * (p.x - cx), p.y + 0.20 * h);
            }
        }
    }
}

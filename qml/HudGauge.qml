import QtQuick
import QtQuick.Shapes

// Cuts a bar meter into segments and adds a ring beside it in themes with HUD rings. The bar's
// first child other than the gauge is its fill; the fill's width over the bar's is the value.
Loader {
    id: gauge

    readonly property Item fillItem: {
        if (!parent)
            return null;
        const kids = parent.children;
        for (let i = 0; i < kids.length; ++i) {
            if (kids[i] !== gauge)
                return kids[i];
        }
        return null;
    }
    readonly property real frac: fillItem && parent && parent.width > 0
                                 ? Math.max(0, Math.min(1, fillItem.width / parent.width)) : 0
    readonly property color col: fillItem ? fillItem.color : Ui.cBlue

    anchors.fill: parent
    active: Ui.hudRings === true
    z: 2
    enabled: false

    sourceComponent: Item {
        Repeater {
            model: Math.max(0, Math.floor(gauge.width / 6))
            delegate: Rectangle {
                required property int index
                x: 6 * index + 4
                width: 2
                height: gauge.height
                color: Ui.cBg
            }
        }

        Shape {
            x: gauge.width + 5
            y: gauge.height / 2 - 8
            width: 16
            height: 16
            ShapePath {
                strokeColor: Ui.trackBg
                strokeWidth: 3
                fillColor: "transparent"
                capStyle: ShapePath.FlatCap
                PathAngleArc { centerX: 8; centerY: 8; radiusX: 6; radiusY: 6; startAngle: 0; sweepAngle: 360 }
            }
            ShapePath {
                strokeColor: gauge.col
                strokeWidth: 3
                fillColor: "transparent"
                capStyle: ShapePath.FlatCap
                PathAngleArc { centerX: 8; centerY: 8; radiusX: 6; radiusY: 6; startAngle: -90; sweepAngle: 360 * gauge.frac }
            }
        }
    }
}

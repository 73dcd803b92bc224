import QtQuick
import QtQuick.Controls.Basic

// The "Size" scale of a list, bound to one key of the window's settings object. It writes the
// key directly and saves nothing itself.
Row {
    id: row

    property string key: ""
    property real from: 0.5
    property real to: 2.0
    readonly property var store: Ui.win && Ui.win.config ? Ui.win.config : null
    readonly property real value: store && key !== "" && store[key] !== undefined ? store[key] : 1

    function _write(v) {
        if (store && key !== "")
            store[key] = v;
    }

    spacing: 6

    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: "Size"
        color: Ui.cMut
        font.pixelSize: Ui.fs(11)
    }

    Slider {
        id: _slider
        objectName: "sizeSlider_" + row.key
        anchors.verticalCenter: parent.verticalCenter
        width: 90
        height: 20
        padding: 0
        from: row.from
        to: row.to
        stepSize: 0.05
        value: row.value
        onMoved: row._write(Math.round(value * 100) / 100)

        background: Rectangle {
            x: 0
            y: _slider.height / 2 - 2
            width: _slider.width
            height: 4
            radius: 2
            color: Ui.cBg
            border.width: 1
            border.color: Ui.cLine

            Rectangle {
                width: _slider.visualPosition * parent.width
                height: parent.height
                radius: Ui.r(2)
                color: Ui.lg("#2f5a8f")
            }
        }

        handle: Rectangle {
            x: _slider.visualPosition * (_slider.width - 12)
            y: (_slider.height - height) / 2
            width: 12
            height: 14
            radius: Ui.r(3)
            color: _slider.pressed ? Ui.cTxt : Ui.lg("#9fb2c8")
        }
    }

    Text {
        objectName: "sizePercent"
        anchors.verticalCenter: parent.verticalCenter
        width: 30
        text: Math.round(row.value * 100) + "%"
        color: Ui.cMut
        font.pixelSize: Ui.fs(10)

        TapHandler {
            onDoubleTapped: row._write(1)
        }
    }
}

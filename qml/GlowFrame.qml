import QtQuick

// A breathing halo around a live or latched owner. Every lit frame counts itself once in
// Ui.glowUsers, so the shared glow clock runs only while something glows.
Item {
    id: frame

    property bool active: false
    property color color: Ui.cBlue
    property real radius: Ui.r(4)
    property bool inset: false
    property bool _counted: false

    function _sync() {
        if (active && !_counted) {
            _counted = true;
            Ui.glowUsers += 1;
        } else if (!active && _counted) {
            _counted = false;
            Ui.glowUsers -= 1;
        }
    }

    anchors.fill: parent
    visible: active
    enabled: false
    z: 50
    opacity: 0.55 + 0.45 * Ui.glowPhase

    onActiveChanged: _sync()
    Component.onCompleted: _sync()
    Component.onDestruction: {
        if (_counted) {
            _counted = false;
            Ui.glowUsers -= 1;
        }
    }

    Repeater {
        model: 4
        delegate: Rectangle {
            required property int index
            readonly property real margin: frame.inset ? 2 * index + 1 : -(2 * index + 1)
            anchors.fill: parent
            anchors.margins: margin
            radius: Math.max(0, frame.radius - margin)
            color: "transparent"
            border.width: 2
            border.color: Qt.rgba(frame.color.r, frame.color.g, frame.color.b, 0.34 - 0.075 * index)
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: frame.radius
        color: Qt.rgba(frame.color.r, frame.color.g, frame.color.b, 0.07)
        border.width: 1
        border.color: frame.color
    }
}

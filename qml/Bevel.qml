import QtQuick

// The raised hardware face of the analog button style. Other styles get no items at all.
Loader {
    id: bevel

    property bool down: false
    readonly property real r: parent && parent.radius !== undefined ? parent.radius : 0

    anchors.fill: parent
    active: Ui.btnStyle === "analog" && parent !== null && parent.width > 4 && parent.height > 4

    sourceComponent: Item {
        id: face

        // The press is only watched, so the owner's own handlers still take it.
        readonly property bool sunk: bevel.down || _watch.active

        PointHandler {
            id: _watch
            acceptedButtons: Qt.LeftButton
        }

        Rectangle {
            anchors.fill: parent
            radius: bevel.r
            gradient: Gradient {
                GradientStop { position: 0.0; color: face.sunk ? Ui.lg("#59000000") : Ui.lg("#1affffff") }
                GradientStop { position: 0.45; color: Ui.lg("#00ffffff") }
                GradientStop { position: 1.0; color: face.sunk ? Ui.lg("#14ffffff") : Ui.lg("#40000000") }
            }
        }

        Rectangle {
            x: bevel.r * 0.6
            width: face.width - 2 * x
            y: face.sunk ? 0 : 1
            height: face.sunk ? 2 : 1
            color: face.sunk ? Ui.lg("#8c000000") : Ui.lg("#2effffff")
        }

        Rectangle {
            x: bevel.r * 0.6
            width: face.width - 2 * x
            height: 1
            anchors.bottom: parent.bottom
            color: face.sunk ? Ui.lg("#1affffff") : Ui.lg("#73000000")
        }
    }
}

import QtQuick
import QtQuick.Controls.Basic

// One menu entry, with an optional colour swatch; danger entries differ only when highlighted.
MenuItem {
    id: item

    property bool danger: false
    property bool swatchOn: false
    property color swatch: "transparent"

    implicitHeight: 28
    // A hidden entry takes no room. Every entry reads as hidden while its menu is closed, so the
    // room is taken away only from entries hidden in an open menu.
    height: visible || !menu || !menu.visible ? implicitHeight : 0
    leftPadding: 12
    rightPadding: 14
    spacing: 0

    contentItem: Item {
        implicitWidth: _label.implicitWidth + (item.swatchOn ? 20 : 0)
        implicitHeight: Math.max(_label.implicitHeight, item.swatchOn ? 12 : 0)

        Rectangle {
            visible: item.swatchOn
            anchors.verticalCenter: parent.verticalCenter
            width: 12
            height: 12
            radius: Ui.r(3)
            color: item.swatch
            border.width: 1
            border.color: item.swatch.a > 0 ? Qt.rgba(0, 0, 0, 0.45) : Ui.cMut
            opacity: item.enabled ? 1.0 : 0.4
        }

        Text {
            id: _label
            x: item.swatchOn ? 20 : 0
            width: parent.width - x
            anchors.verticalCenter: parent.verticalCenter
            text: item.text
            color: Ui.cTxt
            font.pixelSize: 12
            elide: Text.ElideRight
            opacity: item.enabled ? 1.0 : 0.4
        }
    }

    background: Rectangle {
        color: item.highlighted ? (item.danger ? Ui.dangerPress : Ui.btnHover) : "transparent"
    }
}

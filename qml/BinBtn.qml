import QtQuick
import QtQuick.Controls.Basic

// The glyph button of the project bin's toolbar. Switched off, it still explains itself in its
// tool tip (it says what to select).
Rectangle {
    id: bb

    property string kind: "sort"
    property string tip: ""
    property bool hasMenu: false
    property bool on: true
    readonly property color _ink: on && _area.containsMouse ? Ui.cTxt : Ui.cMut

    signal act()

    implicitWidth: hasMenu ? 32 : 24
    implicitHeight: 22
    radius: Ui.r(4)
    color: !on ? "transparent"
               : (_area.pressed && _area.containsMouse ? Ui.hoverPress
                                                       : (_area.containsMouse ? Ui.trackBg : "transparent"))
    opacity: on ? 1 : 0.35

    Bevel {}

    BinIcon {
        x: 4
        anchors.verticalCenter: parent.verticalCenter
        width: 16
        height: 16
        kind: bb.kind
        tint: bb._ink
    }

    Text {
        x: 22
        anchors.verticalCenter: parent.verticalCenter
        visible: bb.hasMenu
        text: "▾"
        font.pixelSize: Ui.fs(9)
        color: bb._ink
    }

    MouseArea {
        id: _area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: {
            if (bb.on)
                bb.act();
        }
    }

    ToolTip {
        parent: bb
        visible: _area.containsMouse && bb.tip !== ""
        delay: 400
        text: bb.tip
    }
}

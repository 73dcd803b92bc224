import QtQuick

// The thin line between groups of toolbar buttons.
Rectangle {
    width: 1
    height: 20
    anchors.verticalCenter: parent ? parent.verticalCenter : undefined
    color: Ui.cLine
}

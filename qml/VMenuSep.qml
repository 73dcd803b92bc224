import QtQuick
import QtQuick.Controls.Basic

// A menu separator that never widens its menu and takes no room while hidden.
MenuSeparator {
    topPadding: 3
    bottomPadding: 3
    leftPadding: 8
    rightPadding: 8
    // Every separator reads as hidden while its menu is closed (its parent is hidden then), so
    // the room is taken away only from separators hidden in an open menu.
    height: visible || !parent || !parent.visible ? implicitHeight : 0

    contentItem: Rectangle {
        implicitWidth: 0
        implicitHeight: 1
        color: Ui.menuLine
    }
}

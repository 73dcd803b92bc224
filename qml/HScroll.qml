import QtQuick
import QtQuick.Controls.Basic

// The themed horizontal scroll bar, the vertical one turned through a right angle.
ScrollBar {
    id: sb

    readonly property bool _shown: policy === ScrollBar.AlwaysOn || (policy === ScrollBar.AsNeeded && size < 1.0)

    orientation: Qt.Horizontal
    policy: ScrollBar.AsNeeded
    implicitHeight: 10
    leftPadding: 4
    rightPadding: 4
    topPadding: 1
    bottomPadding: 1
    leftInset: 4
    rightInset: 4
    topInset: 1
    bottomInset: 1

    background: Rectangle {
        visible: sb._shown
        radius: Ui.r(4)
        color: Ui.lg("#2a2f37")
    }

    contentItem: Rectangle {
        visible: sb._shown
        implicitHeight: 8
        radius: Ui.r(4)
        color: sb.pressed ? Ui.lg("#1c2026") : Ui.lg("#0c0f14")
    }
}

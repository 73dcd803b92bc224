import QtQuick
import QtQuick.Controls.Basic

// The themed vertical scroll bar: no hover look, no fading, shown while the content overflows.
ScrollBar {
    id: sb

    readonly property bool _shown: policy === ScrollBar.AlwaysOn || (policy === ScrollBar.AsNeeded && size < 1.0)

    orientation: Qt.Vertical
    policy: ScrollBar.AsNeeded
    implicitWidth: 10
    topPadding: 4
    bottomPadding: 4
    leftPadding: 1
    rightPadding: 1
    topInset: 4
    bottomInset: 4
    leftInset: 1
    rightInset: 1

    background: Rectangle {
        visible: sb._shown
        radius: Ui.r(4)
        color: Ui.lg("#2a2f37")
    }

    contentItem: Rectangle {
        visible: sb._shown
        implicitWidth: 8
        radius: Ui.r(4)
        color: sb.pressed ? Ui.lg("#1c2026") : Ui.lg("#0c0f14")
    }
}

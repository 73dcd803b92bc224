import QtQuick
import QtQuick.Controls.Basic

// The themed drop-down list. Its rows exist only while the list is open.
ComboBox {
    id: cb

    property real pix: 11

    implicitHeight: 20
    font.pixelSize: pix

    background: Rectangle {
        radius: Ui.r(5)
        color: cb.pressed ? Ui.btnHover : (cb.hovered ? Ui.lg("#1a2536") : Ui.fieldBg)
        border.width: 1
        border.color: cb.activeFocus || cb.pressed ? Ui.cBlue : Ui.cLine
        Behavior on color { ColorAnimation { duration: 80 } }
    }

    contentItem: Text {
        leftPadding: 8
        rightPadding: 18
        text: cb.displayText
        font: cb.font
        color: Ui.cTxt
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    indicator: Text {
        x: cb.width - width - 6
        y: (cb.height - height) / 2
        text: "▾"
        font.pixelSize: cb.pix
        color: cb.hovered ? Ui.cTxt : Ui.cDim
    }

    delegate: ItemDelegate {
        id: _row
        required property int index
        width: cb.width
        implicitHeight: 26
        highlighted: cb.highlightedIndex === index
        padding: 0

        contentItem: Text {
            leftPadding: 10
            text: cb.textAt(_row.index)
            font.pixelSize: cb.pix
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            color: cb.currentIndex === _row.index ? Ui.cWhite : Ui.cTxt
        }

        background: Rectangle {
            color: _row.highlighted ? Ui.btnHover : (cb.currentIndex === _row.index ? Ui.rowHover : "transparent")
        }
    }

    popup: Popup {
        y: cb.height + 2
        width: cb.width
        padding: 4
        height: Math.min(280, _list.implicitHeight + 8)

        contentItem: ListView {
            id: _list
            clip: true
            implicitHeight: contentHeight
            model: cb.popup.visible ? cb.delegateModel : null
            currentIndex: cb.highlightedIndex
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: VScroll {}
        }

        background: Rectangle {
            color: Ui.cPanel2
            radius: Ui.r(6)
            border.width: 1
            border.color: Ui.menuLine
        }
    }
}

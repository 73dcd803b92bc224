import QtQuick

// The frameless main window's own caption buttons: minimise, maximise or restore, close.
Item {
    id: chrome

    required property var win
    readonly property int btnW: 46
    readonly property int buttonCount: 3

    width: btnW * buttonCount
    height: 32

    component ChromeBtn: Rectangle {
        id: btn
        property string glyph: ""
        property bool danger: false
        signal clicked()

        width: chrome.btnW
        height: chrome.height
        color: hover.hovered ? (danger ? Ui.lg("#c42b1c") : Ui.lg("#1a2738")) : "transparent"

        Text {
            anchors.centerIn: parent
            text: btn.glyph
            // A fixed size: the caption glyphs do not follow the theme's font bump.
            font.pixelSize: 13
            color: hover.hovered && btn.danger ? "white" : Ui.cMut
        }

        HoverHandler {
            id: hover
        }

        TapHandler {
            onTapped: btn.clicked()
        }
    }

    Row {
        anchors.fill: parent

        ChromeBtn {
            objectName: "chromeMin"
            glyph: "\u2014"
            onClicked: chrome.win.winMinimize()
        }

        ChromeBtn {
            objectName: "chromeMax"
            glyph: chrome.win.visibility === Window.Maximized ? "\u2750" : "\u25A1"
            onClicked: chrome.win.winToggleMax()
        }

        ChromeBtn {
            objectName: "chromeClose"
            glyph: "\u2715"
            danger: true
            onClicked: chrome.win.winClose()
        }
    }
}

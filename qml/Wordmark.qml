import QtQuick

// The product name in the house interface font.
Text {
    property int px: 24

    text: "Z:O:M:O"
    color: Ui.cTxt
    font.family: typeof HouseFont !== "undefined" && HouseFont ? HouseFont.ui : ""
    font.pixelSize: px
    font.weight: Font.Normal
    font.letterSpacing: px / 30
}

import QtQuick

// A name shown as text and renamed in place by a double click. Finishing always commits; the
// owner decides what to keep.
Item {
    id: el

    property string value: ""
    property color textColor: Ui.cTxt
    property int pix: 13
    property bool boldText: false
    property bool editing: false

    signal clicked()
    signal committed(string v)

    function _finish() {
        if (!editing)
            return;
        committed(_input.text);
        editing = false;
    }

    implicitHeight: Math.max(_shown.implicitHeight, _input.implicitHeight)

    Text {
        id: _shown
        anchors.fill: parent
        visible: !el.editing
        text: el.value
        color: el.textColor
        font.pixelSize: el.pix
        font.bold: el.boldText
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        horizontalAlignment: Text.AlignLeft
    }

    TextInput {
        id: _input
        objectName: "labelInput"
        anchors.fill: parent
        visible: el.editing
        color: el.textColor
        font.pixelSize: el.pix
        font.bold: el.boldText
        verticalAlignment: TextInput.AlignVCenter
        clip: true
        selectByMouse: true
        onEditingFinished: el._finish()
    }

    MouseArea {
        anchors.fill: parent
        enabled: !el.editing
        onClicked: el.clicked()
        onDoubleClicked: {
            el.editing = true;
            _input.text = el.value;
            _input.forceActiveFocus();
            _input.selectAll();
        }
    }
}

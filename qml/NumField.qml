import QtQuick

// A number field of the output mapper bound to one key of the selected slice. Rounding, limits
// and linked keys belong to the outputs logic; the field only refuses negative typed results
// where allowNeg is off.
Rectangle {
    id: nf

    property string field: ""
    property bool allowNeg: false
    readonly property var win: Ui.win
    readonly property var _outputs: win && win.outputs ? win.outputs : null
    property real val: {
        if (!_outputs)
            return 0;
        _outputs.outRev;
        _outputs.outSel;
        return Math.round(_outputs.selSlice(field));
    }

    function _endEditing() {
        if (_input._edited) {
            _input._edited = false;
            const v = win && win.fmt ? win.fmt.evalNum(_input.text, val) : NaN;
            if (!isNaN(v) && (allowNeg || v >= 0) && _outputs)
                _outputs.setSlice(field, v);
        }
        _input.readOnly = true;
        _input.text = "" + val;
    }

    implicitWidth: 92
    implicitHeight: 24
    radius: Ui.r(4)
    color: _body.pressed ? Ui.selBg : Ui.fieldBg
    border.width: 1
    border.color: _input.activeFocus ? Ui.cBlue : Ui.cLine

    onValChanged: {
        if (_input.readOnly)
            _input.text = "" + val;
    }

    TextInput {
        id: _input
        objectName: "numInput"
        property bool _edited: false
        anchors.fill: parent
        anchors.margins: 3
        readOnly: true
        clip: true
        horizontalAlignment: TextInput.AlignHCenter
        verticalAlignment: TextInput.AlignVCenter
        color: Ui.cTxt
        font.pixelSize: 12
        font.family: Ui.mono
        selectByMouse: true
        Component.onCompleted: text = "" + nf.val
        onTextEdited: _edited = true
        onAccepted: focus = false
        onEditingFinished: nf._endEditing()
        onActiveFocusChanged: {
            if (!activeFocus && !readOnly)
                nf._endEditing();
        }
    }

    MouseArea {
        id: _body
        property real startValue: 0
        property real startX: 0
        property bool dragging: false
        anchors.fill: parent
        enabled: _input.readOnly
        cursorShape: Qt.SizeHorCursor
        preventStealing: true
        onPressed: (mouse) => {
            startValue = nf._outputs ? Number(nf._outputs.selSlice(nf.field)) : 0;
            startX = mouse.x;
            dragging = false;
        }
        onPositionChanged: (mouse) => {
            if (Math.abs(mouse.x - startX) > 3)
                dragging = true;
            if (dragging && nf._outputs)
                nf._outputs.setSlice(nf.field, startValue + (mouse.x - startX) * 2);
        }
        onReleased: {
            if (!dragging) {
                _input.readOnly = false;
                _input.forceActiveFocus();
                _input.selectAll();
            }
        }
    }
}

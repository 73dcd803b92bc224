import QtQuick

// A time typed and shown as timecode, with frame step buttons. The text is assigned, never
// bound, so a running time does not overwrite what the operator is typing.
Rectangle {
    id: tc

    property real seconds: 0
    property bool withFrames: true
    property real step: 1
    property int pix: 12
    property bool boldText: false
    readonly property var win: Ui.win

    signal committed(real s)

    function fmt(s) {
        if (!win)
            return "";
        return withFrames ? win.fmt.tcHMSF(s) : win.fmt.tcHMS(s);
    }

    function stp() {
        if (!win || !withFrames)
            return step;
        return step / win.projectFps;
    }

    function _apply() {
        if (!_input._edited)
            return;
        _input._edited = false;
        let s = win ? win.fmt.evalTC(_input.text, seconds, withFrames) : NaN;
        if (isNaN(s))
            s = seconds;
        committed(s);
        _input.text = fmt(s);
    }

    implicitWidth: Math.round((withFrames ? 112 : 98) * pix / 12)
    implicitHeight: Math.max(24, pix + 12)
    radius: Ui.r(4)
    color: _input.activeFocus ? Ui.selBg : Ui.fieldBg
    border.width: 1
    border.color: _input.activeFocus ? (win ? win.cBlue : Ui.cBlue) : (win ? win.cLine : Ui.cLine)

    onSecondsChanged: {
        if (!_input.activeFocus)
            _input.text = fmt(seconds);
    }
    onWinChanged: {
        if (win && !_input.activeFocus)
            _input.text = fmt(seconds);
    }

    TextInput {
        id: _input
        objectName: "tcInput"
        property bool _edited: false
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.right: _steps.left
        anchors.margins: 2
        horizontalAlignment: TextInput.AlignHCenter
        verticalAlignment: TextInput.AlignVCenter
        color: tc.win ? tc.win.cTxt : Ui.cTxt
        font.family: Ui.mono
        font.pixelSize: tc.pix
        font.bold: tc.boldText
        selectByMouse: true
        clip: true
        Component.onCompleted: text = tc.fmt(tc.seconds)
        onTextEdited: _edited = true
        onActiveFocusChanged: if (activeFocus) selectAll()
        onAccepted: focus = false
        onEditingFinished: tc._apply()
    }

    Column {
        id: _steps
        anchors.right: parent.right
        anchors.rightMargin: 2
        anchors.verticalCenter: parent.verticalCenter
        width: 13
        spacing: 1

        Repeater {
            model: [1, -1]
            delegate: Rectangle {
                required property int modelData
                objectName: modelData > 0 ? "tcUp" : "tcDown"
                width: 13
                height: 9
                radius: Ui.r(2)
                color: _stepArea.pressed ? Ui.btnHover : Ui.btnBg

                Text {
                    anchors.centerIn: parent
                    text: parent.modelData > 0 ? "▲" : "▼"
                    color: tc.win ? tc.win.cTxt : Ui.cTxt
                    font.pixelSize: Ui.fs(6)
                }

                MouseArea {
                    id: _stepArea
                    anchors.fill: parent
                    onClicked: tc.committed(Math.max(0, tc.seconds + parent.modelData * tc.stp()))
                }
            }
        }
    }
}

import QtQuick
import QtQuick.Controls.Basic

// The compact number field: typed arithmetic, sideways drag, wheel, Up/Down and step buttons.
// Every number leaves through edited(v), clamped into the hard limits; a typed number beyond
// them also shows the cap notice.
Row {
    id: spin

    property real value: 0
    property real min: -999999
    property real max: 999999
    property real hardMin: min
    property real hardMax: max
    property string capWhy: ""
    property real step: 1
    property int decimals: 0
    property bool minusIsNegative: false
    property real fieldW: 42
    property bool _capped: false
    property bool _capLo: false
    readonly property string _capText: (_capLo ? "The least this can be is " + hardMin
                                               : "The most this can be is " + hardMax)
                                       + (capWhy !== "" ? " - " + capWhy : "")

    signal edited(real v)

    function commit(v, g) {
        const c = spin.hardMin > spin.hardMax ? spin.hardMin
                                              : Math.max(spin.hardMin, Math.min(spin.hardMax, v));
        Ui.withGesture(g === undefined ? 2 : g, () => spin.edited(c));
    }

    function _shown() {
        return Number(spin.value).toFixed(spin.decimals);
    }

    function _typedEntry() {
        try {
            if (!_input._edited)
                return;
            const typed = _input.text;
            // Cleared first: a handler that moves the focus ends editing again, and that second
            // end must find nothing to apply.
            _input._edited = false;
            let n;
            let literal = false;
            if (spin.minusIsNegative && /^\s*-\s*\d+(\.\d+)?\s*$/.test(typed)) {
                n = Number(typed.replace(/\s/g, ""));
                literal = true;
            } else {
                n = Ui.evalNum(typed, spin.value);
            }
            if (isNaN(n))
                return;
            if (n > spin.hardMax || n < spin.hardMin) {
                spin._capLo = n < spin.hardMin;
                spin._capped = true;
                _capTimer.restart();
            }
            spin.commit(n, !literal && /^\s*[-+*\/]/.test(typed) ? 2 : 1);
        } finally {
            _input.text = Qt.binding(spin._shown);
        }
    }

    spacing: 2

    Timer {
        id: _capTimer
        interval: 2500
        onTriggered: spin._capped = false
    }

    Rectangle {
        id: _frame
        objectName: "spinFrame"
        anchors.verticalCenter: parent.verticalCenter
        width: spin.fieldW
        height: 18
        radius: Ui.r(3)
        color: _input.activeFocus ? Ui.selBg : Ui.fieldBg
        border.width: 1
        border.color: spin._capped ? Ui.err : (_input.activeFocus ? Ui.cBlue : Ui.cLine)

        ToolTip.visible: spin._capped
        ToolTip.delay: 0
        ToolTip.timeout: -1
        ToolTip.text: spin._capText

        TextInput {
            id: _input
            objectName: "spinInput"
            property bool _edited: false
            anchors.fill: parent
            anchors.leftMargin: 3
            anchors.rightMargin: 3
            horizontalAlignment: TextInput.AlignHCenter
            verticalAlignment: TextInput.AlignVCenter
            color: Ui.cTxt
            font.pixelSize: Ui.fs(11)
            font.family: Ui.mono
            clip: true
            text: spin._shown()
            onTextEdited: _edited = true
            onActiveFocusChanged: if (activeFocus) selectAll()
            onAccepted: focus = false
            onEditingFinished: spin._typedEntry()
            Keys.onUpPressed: spin.commit(spin.value + spin.step, 2)
            Keys.onDownPressed: spin.commit(spin.value - spin.step, 2)
        }

        MouseArea {
            id: _body
            property real startValue: 0
            property real startX: 0
            property bool dragging: false
            anchors.fill: parent
            cursorShape: Qt.SizeHorCursor
            preventStealing: true
            onPressed: (mouse) => {
                startValue = spin.value;
                startX = mouse.x;
                dragging = false;
            }
            onPositionChanged: (mouse) => {
                if (Math.abs(mouse.x - startX) > 3)
                    dragging = true;
                if (dragging)
                    spin.commit(startValue + (mouse.x - startX) * spin.step, 2);
            }
            onReleased: {
                if (!dragging) {
                    _input.forceActiveFocus();
                    _input.selectAll();
                }
            }
            onWheel: (wheel) => {
                spin.commit(wheel.angleDelta.y > 0 ? spin.value + spin.step : spin.value - spin.step, 2);
                wheel.accepted = true;
            }
        }
    }

    Column {
        anchors.verticalCenter: parent.verticalCenter
        spacing: 1

        Repeater {
            model: [1, -1]
            delegate: Rectangle {
                required property int modelData
                objectName: modelData > 0 ? "spinUp" : "spinDown"
                width: 13
                height: 8
                radius: Ui.r(2)
                color: _stepArea.pressed ? Ui.btnHover : Ui.btnBg

                Text {
                    anchors.centerIn: parent
                    text: parent.modelData > 0 ? "▲" : "▼"
                    color: Ui.cTxt
                    font.pixelSize: Ui.fs(6)
                }

                MouseArea {
                    id: _stepArea
                    anchors.fill: parent
                    onClicked: spin.commit(spin.value + parent.modelData * spin.step, 2)
                }
            }
        }
    }
}

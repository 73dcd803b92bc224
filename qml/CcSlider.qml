import QtQuick

// One colour-correction or edge-blend row: caption, slider and number field on one field of the
// selected output slice, or of a live input's correction when inputId is given.
Row {
    id: row

    readonly property var win: Ui.win
    property string field: ""
    property string label: ""
    property real lo: -1
    property real hi: 1
    property real def: 0
    property string inputId: ""
    readonly property bool onInput: inputId !== ""
    readonly property real curVal: {
        if (!win)
            return 0;
        if (onInput) {
            if (!win.matrix)
                return 0;
            win.matrix.liveCcRev;
            return Number(win.matrix.liveCcOf(inputId, field));
        }
        if (!win.outputs)
            return 0;
        win.outputs.outRev;
        win.outputs.outSel;
        return Number(win.outputs.selSlice(field));
    }

    function apply(v) {
        if (!win)
            return;
        if (onInput) {
            if (win.matrix)
                win.matrix.setLiveCc(inputId, field, v);
        } else if (win.outputs) {
            win.outputs.setSliceF(field, v);
        }
    }

    spacing: 8

    Text {
        anchors.verticalCenter: parent.verticalCenter
        width: 56
        text: row.label
        color: row.win ? row.win.cMut : Ui.cMut
        font.pixelSize: Ui.fs(11)
    }

    PSlider {
        objectName: "ccSlider"
        anchors.verticalCenter: parent.verticalCenter
        width: 150
        from: row.lo
        to: row.hi
        defVal: row.def
        value: row.curVal
        onMoved: (v) => row.apply(v)

        MidiSpot {
            objectName: "midiSpot"
            act: "slice.cc"
            argValue: row.win && row.win.outputs
                      ? row.win.outputs.outSel + "|" + row.field + "|" + row.lo + "|" + row.hi : 0
            visible: !!row.win && row.win.midiMapMode === true && !row.onInput
            enabled: !row.onInput
        }
    }

    NumSpin {
        objectName: "ccSpin"
        anchors.verticalCenter: parent.verticalCenter
        fieldW: 44
        decimals: 2
        step: 0.01
        min: row.lo
        max: row.hi
        value: row.curVal
        onEdited: (v) => row.apply(v)
    }
}

import QtQuick

// The MIDI-learn overlay of a mappable control. Binding, selection and learning live in the
// window's MIDI logic; without it the spot stays hidden and a tap does nothing.
Rectangle {
    id: spot

    property string act: ""
    property var argValue: 0
    readonly property var _arg: argValue ? argValue : 0
    readonly property var _midi: Ui.win && Ui.win.midi ? Ui.win.midi : null
    // Compared as the MIDI logic compares when it decides to disarm, so the look never disagrees
    // with what the next tap does.
    readonly property bool armed: !!_midi && _midi.midiLearnAct === act && _midi.midiArgEq(_midi.midiLearnArg, _arg)
    readonly property string bound: {
        if (!_midi)
            return "";
        _midi.midiRev;
        return _midi.midiBindingFor(act, _arg) || "";
    }
    readonly property bool selected: !!_midi && _midi.midiSelAct === act && _midi.midiArgEq(_midi.midiSelArg, _arg)

    anchors.fill: parent
    z: 999
    radius: Ui.r(5)
    visible: !!Ui.win && Ui.win.midiMapMode === true
    color: armed ? Ui.lg("#66e0b020") : (bound !== "" ? Ui.lg("#5527c264") : Ui.lg("#552f8df5"))
    border.width: selected ? 3 : 2
    border.color: selected && !armed ? Ui.cWhite : (armed ? Ui.amber : (bound !== "" ? Ui.cGreen : Ui.cBlue))

    Text {
        anchors.centerIn: parent
        visible: spot.armed
        text: "MIDI?"
        color: Ui.amberHi
        font.pixelSize: Ui.fs(11)
        font.bold: true
    }

    // Takes the press outright, so the covered control never sees a click made in map mode.
    TapHandler {
        gesturePolicy: TapHandler.ReleaseWithinBounds
        onTapped: {
            if (spot._midi)
                spot._midi.midiSpotTapped(spot.act, spot._arg);
        }
    }
}

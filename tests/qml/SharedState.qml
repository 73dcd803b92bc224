import QtQuick
import ZMApp

// The controls report through the shared interface state of Ui (gesture code, arithmetic entry,
// MIDI-map flag, open menu); a Ui without any of it fails the control tests outright.
QtObject {
    function require(testCase) {
        testCase.verify(typeof Ui.withGesture === "function", "Ui.withGesture");
        testCase.verify(typeof Ui.evalNum === "function", "Ui.evalNum");
        testCase.verify(typeof Ui.themeOk === "function", "Ui.themeOk");
        testCase.verify(Ui.gesture === 0, "Ui.gesture");
        testCase.verify(Ui.midiMapMode === false, "Ui.midiMapMode");
        testCase.verify(Ui.openMenu !== undefined, "Ui.openMenu");
    }
}

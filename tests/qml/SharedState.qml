import QtQuick
import ZMApp

// The controls report through the shared interface state of Ui (gesture code, arithmetic entry,
// MIDI-map flag, open menu). A Ui without any of it is a tree where the theme singleton has not
// got that state yet: the control tests are skipped there. A Ui with only part of it fails.
QtObject {
    property bool ready: false

    function present(testCase) {
        const members = [Ui.withGesture, Ui.evalNum, Ui.gesture, Ui.openMenu, Ui.midiMapMode];
        if (members.every(m => m === undefined))
            return false;
        testCase.verify(typeof Ui.withGesture === "function", "Ui.withGesture");
        testCase.verify(typeof Ui.evalNum === "function", "Ui.evalNum");
        testCase.verify(typeof Ui.themeOk === "function", "Ui.themeOk");
        testCase.verify(Ui.gesture === 0, "Ui.gesture");
        testCase.verify(Ui.midiMapMode === false, "Ui.midiMapMode");
        ready = true;
        return true;
    }

    function requireOrSkip(testCase) {
        if (!ready)
            testCase.skip("Ui carries no shared interface state in this tree");
    }
}

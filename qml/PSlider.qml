import QtQuick

// The parameter slider. It draws the owner's value and reports what the operator asks for
// through moved(v); the owner stores it and the binding brings it back.
Item {
    id: sl

    property real from: 0
    property real to: 100
    property real value: 0
    property real defVal: 0
    property bool on2: true
    property color accent: Ui.cBlue
    readonly property real _span: to - from === 0 ? 1 : to - from
    readonly property real _fr: (Math.max(from, Math.min(to, value)) - from) / _span
    readonly property real _df: (Math.max(from, Math.min(to, defVal)) - from) / _span
    readonly property real _capW: 30

    signal moved(real v)
    signal rightClicked()

    // Position to value: the exact inverse of the cap's placement, so the cap's centre lands
    // under the pointer.
    function _apply(mx) {
        const usable = Math.max(1, _track.width - _capW);
        const f = Math.max(0, Math.min(1, (mx - _capW / 2) / usable));
        const v = from + f * (to - from);
        Ui.withGesture(2, () => sl.moved(v));
    }

    function _wheelStep(up) {
        const step = to - from >= 20 ? 1 : (to - from) / 100;
        let v = up ? value + step : value - step;
        // A value set outside the range elsewhere is stepped without a limit.
        if (value >= from && value <= to)
            v = Math.max(from, Math.min(to, v));
        Ui.withGesture(2, () => sl.moved(v));
    }

    implicitHeight: 28

    Rectangle {
        id: _track
        x: 0
        width: sl.width
        height: 9
        anchors.verticalCenter: parent.verticalCenter
        radius: Ui.r(4)
        color: Ui.cBg
        border.width: 1
        border.color: Ui.cLine

        Rectangle {
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            height: _track.height - 2
            width: Math.max(0, _cap.x + _cap.width / 2)
            radius: Ui.r(4)
            color: sl.accent
            opacity: 0.40
        }

        Rectangle {
            objectName: "defaultMarker"
            width: 2
            height: _track.height + 5
            anchors.verticalCenter: parent.verticalCenter
            x: (_track.width - _cap.width) * sl._df + _cap.width / 2 - 1
            color: Ui.cDim
        }
    }

    Rectangle {
        id: _cap
        objectName: "cap"
        width: sl._capW
        height: 22
        radius: Ui.r(5)
        antialiasing: true
        anchors.verticalCenter: parent.verticalCenter
        x: (_track.width - sl._capW) * sl._fr
        border.width: 1
        border.color: Ui.wellDeep
        gradient: Gradient {
            GradientStop { position: 0.0; color: _drag.active ? Ui.lg("#46566c") : Ui.lg("#3a4658") }
            GradientStop { position: 0.5; color: Ui.lg("#222c3a") }
            GradientStop { position: 1.0; color: Ui.lg("#0d131c") }
        }

        Rectangle {
            anchors.centerIn: parent
            width: 2
            height: _cap.height - 8
            radius: 1
            color: sl.on2 ? sl.accent : Ui.cMut
        }
    }

    TapHandler {
        enabled: !Ui.midiMapMode
        acceptedButtons: Qt.LeftButton
        gesturePolicy: TapHandler.DragThreshold
        onSingleTapped: (point) => sl._apply(point.position.x)
        onDoubleTapped: Ui.withGesture(1, () => sl.moved(sl.defVal))
    }

    TapHandler {
        enabled: !Ui.midiMapMode
        acceptedButtons: Qt.RightButton
        onSingleTapped: sl.rightClicked()
    }

    DragHandler {
        id: _drag
        property real _lastX: NaN
        enabled: !Ui.midiMapMode
        target: null
        xAxis.enabled: true
        yAxis.enabled: false
        dragThreshold: 0
        onActiveChanged: {
            _lastX = NaN;
            if (active)
                _feed();
        }
        onCentroidChanged: _feed()
        // Vertical movement neither starts nor feeds a drag.
        function _feed() {
            if (!active || centroid.position.x === _lastX)
                return;
            _lastX = centroid.position.x;
            sl._apply(_lastX);
        }
    }

    WheelHandler {
        enabled: !Ui.midiMapMode
        acceptedDevices: PointerDevice.Mouse
        target: null
        onWheel: (event) => {
            sl._wheelStep(event.angleDelta.y > 0);
            event.accepted = true;
        }
    }
}

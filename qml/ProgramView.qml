import QtQuick
import ZMApp

// The program monitor. With the engine thread on, a consumer shows the compositor's reduced mix
// "prog|pv"; otherwise it shows the two program decks and mixes them itself by the alphas and
// the wipe flag the engine pump hands the compositor. A producer renders both decks from the
// on-air layer blocks and publishes them as "progA" and "progB" for every other monitor.
Item {
    id: pvRoot

    required property var win
    required property var cue
    property bool produce: false
    property bool consume: false

    readonly property var _oa: cue ? cue.onair : null
    readonly property bool _trans: !!_oa && _oa.transitioning === true
    readonly property int _incoming: _oa ? _oa.incoming : -1
    readonly property int _live: _oa ? _oa.live : 0
    readonly property real _xfade: _oa ? Number(_oa.xfade) || 0 : 0
    readonly property real _soft: _oa ? Number(_oa.transSoft) || 0 : 0
    readonly property real _compW: win ? win.compW : 1920
    readonly property real _compH: win ? win.compH : 1080

    readonly property bool useProgMix: consume && !!win && win.engineThread === true
    readonly property int measuredFps: useProgMix ? _mix.measuredFps : Math.max(_deckA.measuredFps, _deckB.measuredFps)
    readonly property bool wipeOn: !produce && !useProgMix && _trans && _oa.transKind === 2

    signal pixelPicked(string hex)

    function pickAt(u, v) {
        if (useProgMix)
            _mix.requestPixel(u, v)
        else if (_live === 1)
            _deckB.requestPixel(u, v)
        else
            _deckA.requestPixel(u, v)
    }

    // The pump's deck alphas: during a transition the incoming deck at the fade's progress (full
    // for a wipe) over the outgoing one; otherwise only the deck on air. A producer publishes
    // whole decks.
    function _opacityOf(d) {
        if (produce)
            return 1
        if (_trans)
            return _incoming === d ? (wipeOn ? 1 : _xfade) : 1
        return _live === d ? 1 : 0
    }
    // The incoming deck is uncovered from the left edge, its edge ahead by the softness band.
    function _wipeWidth() {
        const f = Math.min(1, _xfade * (1 + _soft * _compH / Math.max(1, _compW)))
        return width * Math.max(0, f)
    }
    function _comp(d, key) {
        if (consume || !_oa)
            return []
        const c = d === 0 ? _oa.progAComp : _oa.progBComp
        return c && c[key] ? c[key] : []
    }
    function _round(x) { return Math.floor(x + 0.5) }

    Connections {
        target: _mix
        function onPixelPicked(hex) { pvRoot.pixelPicked(hex) }
    }
    Connections {
        target: _deckA
        function onPixelPicked(hex) { pvRoot.pixelPicked(hex) }
    }
    Connections {
        target: _deckB
        function onPixelPicked(hex) { pvRoot.pixelPicked(hex) }
    }

    EngineView {
        id: _mix
        objectName: "pvMix"
        readonly property real _cap: 2560
        readonly property real _big: Math.max(width, height)
        anchors.fill: parent
        z: 0
        deck: "prog"
        visible: pvRoot.useProgMix
        sampleShared: pvRoot.useProgMix ? "prog|pv" : ""
        phase: pvRoot.win ? pvRoot.win.pumpTickFast : 0
        compW: pvRoot._compW
        compH: pvRoot._compH
        fixedColorBufferWidth: _big > _cap ? pvRoot._round(width * _cap / _big) : 0
        fixedColorBufferHeight: _big > _cap ? pvRoot._round(height * _cap / _big) : 0
    }

    Item {
        objectName: "pvDeckA"
        anchors { top: parent.top; bottom: parent.bottom; left: parent.left }
        visible: !pvRoot.useProgMix
        width: pvRoot.wipeOn && pvRoot._incoming === 0 ? pvRoot._wipeWidth() : pvRoot.width
        clip: pvRoot.wipeOn && pvRoot._incoming === 0
        z: pvRoot._trans && pvRoot._incoming === 0 ? 2 : 1

        EngineView {
            id: _deckA
            objectName: "pvDeckAView"
            width: pvRoot.width
            height: pvRoot.height
            deck: "progA"
            sampleShared: pvRoot.consume && !pvRoot.useProgMix ? "progA" : ""
            produceShared: pvRoot.produce ? "progA" : ""
            layersPacked: pvRoot._comp(0, "p")
            layersSrc: pvRoot._comp(0, "s")
            layersFx: pvRoot._comp(0, "fx")
            followPlayhead: !pvRoot.consume
            playheadTime: pvRoot._oa ? pvRoot._oa.deck0Ph : 0
            tlPlaying: !pvRoot.consume && !!pvRoot._oa && pvRoot._oa.deck0Play === true
            phase: pvRoot.win ? (pvRoot.consume ? pvRoot.win.pumpTickFast : pvRoot.win.pumpTick) : 0
            compW: pvRoot._compW
            compH: pvRoot._compH
            opacity: pvRoot._opacityOf(0)
        }
    }

    Item {
        objectName: "pvDeckB"
        anchors { top: parent.top; bottom: parent.bottom; left: parent.left }
        visible: !pvRoot.useProgMix
        width: pvRoot.wipeOn && pvRoot._incoming === 1 ? pvRoot._wipeWidth() : pvRoot.width
        clip: pvRoot.wipeOn && pvRoot._incoming === 1
        z: pvRoot._trans && pvRoot._incoming === 1 ? 2 : 1

        EngineView {
            id: _deckB
            objectName: "pvDeckBView"
            width: pvRoot.width
            height: pvRoot.height
            deck: "progB"
            sampleShared: pvRoot.consume && !pvRoot.useProgMix ? "progB" : ""
            produceShared: pvRoot.produce ? "progB" : ""
            layersPacked: pvRoot._comp(1, "p")
            layersSrc: pvRoot._comp(1, "s")
            layersFx: pvRoot._comp(1, "fx")
            followPlayhead: !pvRoot.consume
            playheadTime: pvRoot._oa ? pvRoot._oa.deck1Ph : 0
            tlPlaying: !pvRoot.consume && !!pvRoot._oa && pvRoot._oa.deck1Play === true
            phase: pvRoot.win ? (pvRoot.consume ? pvRoot.win.pumpTickFast : pvRoot.win.pumpTick) : 0
            compW: pvRoot._compW
            compH: pvRoot._compH
            opacity: pvRoot._opacityOf(1)
        }
    }
}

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
    readonly property int _live: _oa ? _oa.live : 0
    readonly property real _compW: win ? win.compW : 1920
    readonly property real _compH: win ? win.compH : 1080

    readonly property bool useProgMix: consume && !!win && win.engineThread === true
    readonly property int measuredFps: useProgMix ? _mix.measuredFps : Math.max(_deckA.measuredFps, _deckB.measuredFps)
    readonly property bool wipeOn: _rule.wipeOn

    signal pixelPicked(string hex)

    function pickAt(u, v) {
        if (useProgMix)
            _mix.requestPixel(u, v)
        else if (_live === 1)
            _deckB.requestPixel(u, v)
        else
            _deckA.requestPixel(u, v)
    }

    function _comp(d, key) {
        if (consume || !_oa)
            return []
        const c = d === 0 ? _oa.progAComp : _oa.progBComp
        return c && c[key] ? c[key] : []
    }

    // The deck alphas, stacking and wipe edge, by the rules the engine pump hands the compositor.
    ProgramMix {
        id: _rule
        produce: pvRoot.produce
        useProgMix: pvRoot.useProgMix
        transitioning: !!pvRoot._oa && pvRoot._oa.transitioning === true
        transKind: pvRoot._oa ? pvRoot._oa.transKind : 1
        incoming: pvRoot._oa ? pvRoot._oa.incoming : -1
        live: pvRoot._live
        xfade: pvRoot._oa ? Number(pvRoot._oa.xfade) || 0 : 0
        transSoft: pvRoot._oa ? Number(pvRoot._oa.transSoft) || 0 : 0
        compW: pvRoot._compW
        compH: pvRoot._compH
        viewWidth: pvRoot.width
    }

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
        anchors.fill: parent
        z: 0
        deck: "prog"
        visible: pvRoot.useProgMix
        sampleShared: pvRoot.useProgMix ? "prog|pv" : ""
        phase: pvRoot.win ? pvRoot.win.pumpTickFast : 0
        compW: pvRoot._compW
        compH: pvRoot._compH
        fixedColorBufferWidth: _rule.capSide(width, width, height)
        fixedColorBufferHeight: _rule.capSide(height, width, height)
    }

    Item {
        objectName: "pvDeckA"
        anchors { top: parent.top; bottom: parent.bottom; left: parent.left }
        visible: !pvRoot.useProgMix
        width: _rule.widthA
        clip: _rule.clipA
        z: _rule.zA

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
            opacity: _rule.opacityA
        }
    }

    Item {
        objectName: "pvDeckB"
        anchors { top: parent.top; bottom: parent.bottom; left: parent.left }
        visible: !pvRoot.useProgMix
        width: _rule.widthB
        clip: _rule.clipB
        z: _rule.zB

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
            opacity: _rule.opacityB
        }
    }
}

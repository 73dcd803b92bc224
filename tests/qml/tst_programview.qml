import QtQuick
import QtTest
import ZMApp

// The program monitor mixing two known deck pictures published by the test: the deck on air, a
// cross-fade, a wipe, the compositor's mix with the engine thread on, and colour picks. Checked
// on the grabbed window within a tolerance.
Item {
    id: root
    width: 200
    height: 100

    QtObject {
        id: fakeWin
        property bool engineThread: false
        property int compW: 1920
        property int compH: 1080
        property real pumpTick: 0
        property real pumpTickFast: 0
    }

    Item {
        id: fakeCue
        property QtObject onair: QtObject {
            property int live: 0
            property int incoming: 0
            property bool transitioning: false
            property int transKind: 1
            property real xfade: 0
            property real transSoft: 0
            property real deck0Ph: 0
            property real deck1Ph: 0
            property bool deck0Play: false
            property bool deck1Play: false
            property var progAComp: ({ p: [], s: [], fx: [] })
            property var progBComp: ({ p: [], s: [], fx: [] })
        }
    }

    ProgramView {
        id: pv
        x: 0
        y: 0
        width: 64
        height: 36
        win: fakeWin
        cue: fakeCue
        consume: true
    }

    ProgramView {
        id: producer
        visible: false
        width: 64
        height: 36
        win: fakeWin
        cue: fakeCue
        produce: true
    }

    ProgramView {
        id: big
        visible: false
        width: 3200
        height: 1800
        win: fakeWin
        cue: fakeCue
        consume: true
    }

    SignalSpy { id: picked; target: pv; signalName: "pixelPicked" }

    TestCase {
        name: "ProgramView"
        when: windowShown

        readonly property var red: [255, 0, 0]
        readonly property var blue: [0, 0, 255]

        function init() {
            // A sampling view shows the frame before the latest, and one that opens its slot
            // again waits for new frames: publish each picture twice before every case.
            for (let i = 0; i < 2; ++i) {
                verify(testProducer.publishSolid("progA", "#ff0000", 32, 18))
                verify(testProducer.publishSolid("progB", "#0000ff", 32, 18))
                verify(testProducer.publishSolid("prog|pv", "#00ff00", 32, 18))
            }
            const oa = fakeCue.onair
            oa.live = 0
            oa.incoming = 0
            oa.transitioning = false
            oa.transKind = 1
            oa.xfade = 0
            oa.transSoft = 0
            fakeWin.engineThread = false
        }

        function near(img, x, y, rgb, tol) {
            return Math.abs(img.red(x, y) - rgb[0]) <= tol && Math.abs(img.green(x, y) - rgb[1]) <= tol
                && Math.abs(img.blue(x, y) - rgb[2]) <= tol
        }
        function colourAt(img, x, y) {
            return "(" + img.red(x, y) + ", " + img.green(x, y) + ", " + img.blue(x, y) + ")"
        }
        // Ticks the views until the window shows every expected pixel.
        function expectPixels(checks, tol) {
            let img = null
            for (let attempt = 0; attempt < 150; ++attempt) {
                fakeWin.pumpTickFast += 1
                fakeWin.pumpTick += 1
                wait(20)
                img = grabImage(root)
                if (checks.every(c => near(img, c[0], c[1], c[2], tol)))
                    return
            }
            for (const c of checks)
                verify(near(img, c[0], c[1], c[2], tol), "pixel " + c[0] + "," + c[1] + " is "
                       + colourAt(img, c[0], c[1]) + ", expected " + c[2])
        }

        function test_theDeckOnAir() {
            expectPixels([[4, 18, red], [60, 18, red]], 2)
            fakeCue.onair.live = 1
            expectPixels([[4, 18, blue], [60, 18, blue]], 2)
            verify(!pv.useProgMix)
        }

        function test_crossFadeDrawsTheIncomingDeckOverTheOutgoing() {
            const oa = fakeCue.onair
            oa.transitioning = true
            oa.transKind = 1
            oa.incoming = 1
            oa.xfade = 0.5
            verify(!pv.wipeOn)
            expectPixels([[10, 10, [128, 0, 128]], [54, 26, [128, 0, 128]]], 4)
            oa.xfade = 0.25
            expectPixels([[30, 18, [191, 0, 64]]], 4)
        }

        function test_wipeUncoversTheIncomingDeckFromTheLeft() {
            const oa = fakeCue.onair
            oa.transitioning = true
            oa.transKind = 2
            oa.incoming = 1
            oa.xfade = 0.5
            verify(pv.wipeOn)
            expectPixels([[4, 18, blue], [30, 18, blue], [34, 18, red], [60, 18, red]], 2)
            // The edge runs ahead by the softness: 52.25 % at half-way with 8 % on 16:9.
            oa.transSoft = 0.08
            const b = findChild(pv, "pvDeckB")
            fuzzyCompare(b.width, 64 * 0.5225, 1e-6)
            verify(b.clip)
            compare(findChild(pv, "pvDeckA").width, 64)
            oa.xfade = 0.99
            compare(b.width, 64)
            // A wipe from B to A uncovers A.
            oa.incoming = 0
            oa.live = 1
            oa.transSoft = 0
            oa.xfade = 0.25
            expectPixels([[4, 18, red], [14, 18, red], [18, 18, blue], [60, 18, blue]], 2)
        }

        function test_engineThreadShowsTheCompositorsMix() {
            fakeWin.engineThread = true
            verify(pv.useProgMix)
            const oa = fakeCue.onair
            oa.transitioning = true
            oa.transKind = 2
            oa.incoming = 1
            oa.xfade = 0.5
            verify(!pv.wipeOn)
            expectPixels([[4, 18, [0, 255, 0]], [60, 18, [0, 255, 0]]], 2)
            compare(findChild(pv, "pvMix").sampleShared, "prog|pv")
            compare(findChild(pv, "pvDeckAView").sampleShared, "")
            verify(!findChild(pv, "pvDeckA").visible)
        }

        function test_producerPublishesWholeDecks() {
            const oa = fakeCue.onair
            oa.transitioning = true
            oa.incoming = 1
            oa.xfade = 0.3
            const a = findChild(producer, "pvDeckAView")
            const b = findChild(producer, "pvDeckBView")
            compare(a.produceShared, "progA")
            compare(b.produceShared, "progB")
            compare(a.sampleShared, "")
            compare(a.opacity, 1)
            compare(b.opacity, 1)
            verify(a.followPlayhead)
            fakeWin.engineThread = true
            verify(!producer.useProgMix)
            compare(findChild(producer, "pvMix").sampleShared, "")
        }

        function test_mixViewColourBufferIsCapped() {
            const mix = findChild(big, "pvMix")
            compare(mix.fixedColorBufferWidth, 2560)
            compare(mix.fixedColorBufferHeight, 1440)
            big.width = 4000
            big.height = 1000
            compare(mix.fixedColorBufferWidth, 2560)
            compare(mix.fixedColorBufferHeight, 640)
            big.width = 2560
            big.height = 1440
            compare(mix.fixedColorBufferWidth, 0)
            compare(mix.fixedColorBufferHeight, 0)
        }

        function test_pickReadsTheDeckOnAir() {
            fakeCue.onair.live = 1
            expectPixels([[30, 18, blue]], 2)
            picked.clear()
            pv.pickAt(0.5, 0.5)
            tryVerify(() => { fakeWin.pumpTickFast += 1; return picked.count > 0 }, 3000)
            compare(picked.signalArguments[0][0], "#0000ff")
        }
    }
}

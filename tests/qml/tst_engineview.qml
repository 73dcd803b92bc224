import QtQuick
import QtTest
import ZMApp

// Engine views in the three ways a document uses them, checked on the grabbed window: a deck of
// layers, a sampled shared slot (published by the test, or never published) and one source.
Item {
    id: root
    width: 240
    height: 100

    // One Deck layer block row of a generated 1920 x 1080 picture that fills a 64 x 36
    // composition.
    function fullRow(blend) {
        return [0, 0, 100 * 64 / 1920, 100 * 36 / 1080, 100, 0, 0, 0, blend, 1,
                0, 0, 0, 0, -1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0,
                0, 0, 0, 0, 0, 0, 0, 0, 0]
    }

    // A row of a generated 1920 x 1080 picture at (px, 0) in a 1920 x 1080 composition.
    function row(px, py, sx, sy, blend, fxIndex) {
        return [px, py, sx, sy, 100, 0, 0, 0, blend, 1,
                0, 0, 0, 0, fxIndex, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0,
                0, 0, 0, 0, 0, 0, 0, 0, 0]
    }

    EngineView {
        id: layers
        x: 0; y: 0; width: 64; height: 36
        deck: "edit"
        compW: 64; compH: 36
        layersPacked: root.fullRow(0).concat(root.fullRow(1))
        layersSrc: ["solid://#ff0000", "solid://#0000ff"]
    }
    // The default 1920 x 1080 composition drawn at 64 x 36: red everywhere, blue added on the
    // right half, green added on the bottom half.
    EngineView {
        id: scaled
        x: 0; y: 50; width: 64; height: 36
        layersPacked: root.row(0, 0, 100, 100, 0, -1).concat(root.row(960, 0, 50, 100, 1, -1))
                          .concat(root.row(0, 540, 100, 50, 1, -1))
        layersSrc: ["solid://#ff0000", "solid://#0000ff", "solid://#00ff00"]
    }
    // A layer with an effect goes through the offscreen path: red inverted is cyan.
    EngineView {
        id: effect
        x: 70; y: 50; width: 64; height: 36
        layersPacked: root.row(0, 0, 100, 100, 0, 0)
        layersSrc: ["solid://#ff0000"]
        layersFx: [{ fxops: [{ t: 3, a1: 1, a2: 0, a3: 0 }] }]
    }
    // One view publishes what it draws, another one samples it.
    EngineView {
        id: producer
        x: 140; y: 50; width: 32; height: 32
        deck: "route"
        source: "solid://#ff8000"
        produceShared: "test|made"
    }
    EngineView {
        id: consumer
        x: 180; y: 50; width: 32; height: 32
        sampleShared: "test|made"
    }
    EngineView {
        id: sampled
        x: 70; y: 0; width: 32; height: 32
        sampleShared: "test|green"
    }
    EngineView {
        id: unpublished
        x: 110; y: 0; width: 32; height: 32
        sampleShared: "test|never"
    }
    EngineView {
        id: one
        x: 150; y: 0; width: 40; height: 40
        deck: "route"
        source: "solid://#ffff00"
        routeFit: 1
    }

    Component {
        id: viewMaker
        EngineView {
            x: 200; y: 60; width: 16; height: 16
            deck: "edit"
            layersPacked: root.fullRow(0)
            layersSrc: ["solid://#ffffff"]
        }
    }

    SignalSpy { id: picked; target: layers; signalName: "pixelPicked" }

    TestCase {
        name: "EngineView"
        when: windowShown

        property real tick: 0

        function near(img, x, y, rgb) {
            return Math.abs(img.red(x, y) - rgb[0]) <= 2 && Math.abs(img.green(x, y) - rgb[1]) <= 2
                && Math.abs(img.blue(x, y) - rgb[2]) <= 2
        }
        function colourAt(img, x, y) {
            return "(" + img.red(x, y) + ", " + img.green(x, y) + ", " + img.blue(x, y) + ")"
        }
        // Asks every view for a frame and waits until the window shows what is expected.
        function expectPixels(checks) {
            var img = null
            for (var attempt = 0; attempt < 150; ++attempt) {
                tick += 1
                layers.phase = tick
                scaled.phase = tick
                effect.phase = tick
                producer.phase = tick
                consumer.phase = tick
                sampled.phase = tick
                unpublished.phase = tick
                one.phase = tick
                wait(20)
                img = grabImage(root)
                var ok = true
                for (var i = 0; i < checks.length; ++i)
                    ok = ok && near(img, checks[i][0], checks[i][1], checks[i][2])
                if (ok)
                    return
            }
            for (var k = 0; k < checks.length; ++k) {
                var c = checks[k]
                verify(near(img, c[0], c[1], c[2]), "pixel " + c[0] + "," + c[1] + " is "
                       + colourAt(img, c[0], c[1]) + ", expected " + c[2])
            }
        }

        function test_1_threeWays() {
            verify(testProducer.publishSolid("test|green", "#00ff00", 32, 32))
            expectPixels([
                [32, 18, [255, 0, 255]],   // red, blue added on top
                [1, 1, [255, 0, 255]],
                [86, 16, [0, 255, 0]],     // the published slot
                [126, 16, [8, 10, 14]],    // nothing published: the empty colour
                [170, 20, [255, 255, 0]],  // one source, fills the width
                [170, 2, [8, 10, 14]],     // letterboxed above
                [170, 37, [8, 10, 14]],    // and below
                [10, 58, [255, 0, 0]],     // top left of the scaled composition
                [54, 58, [255, 0, 255]],   // top right
                [10, 80, [255, 255, 0]],   // bottom left
                [54, 80, [255, 255, 255]], // bottom right
                [100, 68, [0, 255, 255]],  // the inverted layer
                [156, 66, [255, 128, 0]],  // the producing view
                [196, 66, [255, 128, 0]]   // and the view that samples it
            ])
        }

        // A sampling view shows the frame published before the latest, which its producer is
        // done with: a new colour shows once it has been published twice.
        function test_2_newPublishIsShown() {
            verify(testProducer.publishSolid("test|green", "#204080", 32, 32))
            expectPixels([[86, 16, [0, 255, 0]]])
            verify(testProducer.publishSolid("test|green", "#204080", 32, 32))
            expectPixels([[86, 16, [0x20, 0x40, 0x80]]])
        }

        function test_3_pixelRequest() {
            picked.clear()
            layers.requestPixel(0.5, 0.5)
            picked.wait(3000)
            compare(picked.signalArguments[0][0], "#ff00ff")
            picked.clear()
            unpublishedSpy.clear()
            unpublished.requestPixel(0, 0)
            unpublishedSpy.wait(3000)
            compare(unpublishedSpy.signalArguments[0][0], "#080a0e")
        }

        // Views draw when their phase asks: a new publish or a new source shows only then.
        function test_6_framesOnlyWhenAsked() {
            expectPixels([[86, 16, [0x20, 0x40, 0x80]], [170, 20, [255, 255, 0]]])
            verify(testProducer.publishSolid("test|green", "#ff0000", 32, 32))
            verify(testProducer.publishSolid("test|green", "#ff0000", 32, 32))
            one.source = "solid://#00ffff"
            for (var i = 0; i < 5; ++i) {
                wait(20)
                var img = grabImage(root)
                verify(near(img, 86, 16, [0x20, 0x40, 0x80]), "sampled " + colourAt(img, 86, 16))
                verify(near(img, 170, 20, [255, 255, 0]), "one source " + colourAt(img, 170, 20))
            }
            expectPixels([[86, 16, [255, 0, 0]], [170, 20, [0, 255, 255]]])
            one.source = "solid://#ffff00"
        }

        function test_5_viewsAreTornDown() {
            var before = testProducer.liveRenderers()
            verify(before >= 8)
            var view = viewMaker.createObject(root)
            tryVerify(function() {
                view.phase += 1
                return testProducer.liveRenderers() === before + 1
            }, 3000)
            view.destroy()
            tryVerify(function() {
                layers.phase += 1
                return testProducer.liveRenderers() === before
            }, 3000)
        }

        function test_4_propertiesAskForNothing() {
            var spy = Qt.createQmlObject('import QtTest; SignalSpy { signalName: "changed" }', root)
            spy.target = layers
            layers.layersPacked = layers.layersPacked.slice()
            compare(spy.count, 0, "an equal block is no change")
            var row = root.fullRow(0)
            row[0] = NaN
            layers.layersPacked = row
            compare(spy.count, 1)
            layers.layersPacked = row
            compare(spy.count, 2, "NaN is never equal")
            var phaseSpy = Qt.createQmlObject('import QtTest; SignalSpy { signalName: "phaseChanged" }', root)
            phaseSpy.target = layers
            layers.phase = layers.phase
            compare(phaseSpy.count, 0)
            verify(!layers.isParked())
            layers.parkDecoders()
            verify(layers.isParked())
            layers.unparkDecoders()
            verify(!layers.isParked())
            layers.layersPacked = root.fullRow(0).concat(root.fullRow(1))

            var threw = false
            try { layers.measuredFps = 99 } catch (e) { threw = true }
            verify(threw, "measuredFps is read-only")
            var fpsSpy = Qt.createQmlObject('import QtTest; SignalSpy { signalName: "measuredFpsChanged" }', root)
            fpsSpy.target = layers
            layers._setMeasFps(layers.measuredFps)
            compare(fpsSpy.count, 0)
            layers._setMeasFps(layers.measuredFps + 1)
            compare(fpsSpy.count, 1)
        }
    }

    SignalSpy { id: unpublishedSpy; target: unpublished; signalName: "pixelPicked" }
}

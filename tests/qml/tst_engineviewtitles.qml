import QtQuick
import QtTest
import ZMApp

// A title layer in engine views of one 1920 x 1080 composition at two sizes: a view lays the
// title out at the composition's size, so its ink covers the same part of the picture at any
// view size (a view half the size once drew it twice too large). A view of a 320 x 180
// composition shows the same ink as the compositor's own program of that layer.
Item {
    id: root
    width: 340
    height: 310

    // A black 1920 x 1080 picture filling the composition, carrying one white title.
    function row() {
        return [0, 0, 100, 100, 100, 0, 0, 0, 0, 1,
                0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0,
                0, 0, 0, 0, 0, 0, 0, 0, 0]
    }
    readonly property var title: ({ str: "HOT", font: "Inter", size: 300, color: "#FFFFFF",
                                     x: 50, y: 50, op: 100 })

    EngineView {
        id: full
        x: 0; y: 0; width: 192; height: 108
        deck: "edit"
        layersPacked: root.row()
        layersSrc: ["solid://#000000"]
        layersFx: [{ fxops: [], texts: [root.title] }]
    }
    EngineView {
        id: half
        x: 220; y: 0; width: 96; height: 54
        deck: "edit"
        layersPacked: root.row()
        layersSrc: ["solid://#000000"]
        layersFx: [{ fxops: [], texts: [root.title] }]
    }

    // The same black picture and title in a 320 x 180 composition, one view pixel per
    // composition pixel.
    readonly property var smallScale: 100 * 320 / 1920
    function smallRow() {
        const r = row()
        r[2] = smallScale
        r[3] = smallScale
        return r
    }
    readonly property var smallTitle: ({ str: "HOT", font: "Inter", size: 50, color: "#FFFFFF",
                                          x: 50, y: 50, op: 100 })
    EngineView {
        id: same
        x: 0; y: 120; width: 320; height: 180
        deck: "edit"
        compW: 320
        compH: 180
        layersPacked: root.smallRow()
        layersSrc: ["solid://#000000"]
        layersFx: [{ fxops: [], texts: [root.smallTitle] }]
    }

    TestCase {
        name: "EngineViewTitles"
        when: windowShown

        // The white ink of a view as fractions of its size: bounds and covered share.
        function inkOf(img, x0, y0, w, h) {
            let minX = w, minY = h, maxX = -1, maxY = -1, n = 0
            for (let y = 0; y < h; ++y) {
                for (let x = 0; x < w; ++x) {
                    if (img.red(x0 + x, y0 + y) > 128 && img.green(x0 + x, y0 + y) > 128) {
                        minX = Math.min(minX, x); maxX = Math.max(maxX, x)
                        minY = Math.min(minY, y); maxY = Math.max(maxY, y)
                        ++n
                    }
                }
            }
            if (n === 0)
                return null
            return { l: minX / w, r: (maxX + 1) / w, t: minY / h, b: (maxY + 1) / h, share: n / (w * h) }
        }

        function test_titleInkMatchesAcrossViewSizes() {
            let a = null, b = null
            for (let attempt = 0; attempt < 200 && (!a || !b); ++attempt) {
                full.phase = attempt + 1
                half.phase = attempt + 1
                wait(20)
                const img = grabImage(root)
                a = inkOf(img, 0, 0, 192, 108)
                b = inkOf(img, 220, 0, 96, 54)
            }
            verify(a !== null && b !== null, "both views show the title's ink")
            // The title, 300 px high in a 1080 px composition, is centred: its ink stays within the
            // middle of the picture.
            verify(a.t > 0.2 && a.b < 0.8 && a.l > 0.1 && a.r < 0.9, JSON.stringify(a))
            // The same part of the picture at both sizes: bounds within two pixels of the smaller
            // view, and the covered share within a quarter of the larger view's.
            const tol = 2 / 54
            for (const k of ["l", "r", "t", "b"])
                verify(Math.abs(a[k] - b[k]) <= tol, k + ": " + JSON.stringify(a) + " vs " + JSON.stringify(b))
            verify(Math.abs(a.share - b.share) <= a.share / 4, JSON.stringify(a) + " vs " + JSON.stringify(b))
        }
            // The ink of the view against the compositor's program of the same layer, pixel by
        // pixel: a pixel counts as ink above half brightness. The two draw the same text with
        // the same title code, so they may differ only at the glyphs' edges: the bounds within
        // one pixel, and pixels inked in one and not the other at most a tenth of the ink.
        function test_titleInkMatchesTheCompositor() {
            CompositorEngine.start(25, 320, 180)
            CompositorEngine.setDeck("progA", root.smallRow(), ["solid://#000000"],
                                     [{ fxops: [], texts: [root.smallTitle] }], 0, true)
            CompositorEngine.setMix(1, 0, false)
            let prog = []
            let view = null
            for (let attempt = 0; attempt < 200; ++attempt) {
                same.phase = attempt + 1
                wait(20)
                prog = testProducer.progLuma(320, 180)
                const img = grabImage(same)
                view = []
                for (let y = 0; y < 180; ++y)
                    for (let x = 0; x < 320; ++x)
                        view.push((img.red(x, y) * 299 + img.green(x, y) * 587 + img.blue(x, y) * 114) / 1000)
                if (prog.length === 320 * 180 && prog.some(v => v > 128) && view.some(v => v > 128))
                    break
            }
            CompositorEngine.stop()
            verify(prog.length === 320 * 180, "the compositor published a 320 x 180 program")
            const box = (px) => {
                let l = 320, r = -1, t = 180, b = -1, n = 0
                for (let i = 0; i < px.length; ++i) {
                    if (px[i] <= 128)
                        continue
                    const x = i % 320, y = Math.floor(i / 320)
                    l = Math.min(l, x); r = Math.max(r, x); t = Math.min(t, y); b = Math.max(b, y)
                    ++n
                }
                return { l: l, r: r, t: t, b: b, n: n }
            }
            const a = box(prog), v = box(view)
            verify(a.n > 100, "the compositor drew the title: " + JSON.stringify(a))
            verify(v.n > 100, "the view drew the title: " + JSON.stringify(v))
            for (const k of ["l", "r", "t", "b"])
                verify(Math.abs(a[k] - v[k]) <= 1, k + ": " + JSON.stringify(a) + " vs " + JSON.stringify(v))
            let differ = 0
            for (let i = 0; i < prog.length; ++i)
                if ((prog[i] > 128) !== (view[i] > 128))
                    ++differ
            console.log("title ink: compositor " + JSON.stringify(a) + " view " + JSON.stringify(v)
                        + " differing pixels " + differ)
            verify(differ <= a.n / 10, differ + " pixels differ of " + a.n + " inked")
        }
    }
}

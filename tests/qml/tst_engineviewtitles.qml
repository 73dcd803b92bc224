import QtQuick
import QtTest
import ZMApp

// A title layer in engine views of one 1920 x 1080 composition at two sizes: a view lays the
// title out at the composition's size, so its ink covers the same part of the picture at any
// view size (a view half the size once drew it twice too large).
Item {
    id: root
    width: 340
    height: 120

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
    }
}

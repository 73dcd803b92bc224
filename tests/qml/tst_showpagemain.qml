import QtQuick
import QtTest
import ZMApp

// The SHOW page on the real main window, as the window will hold it: in its tab-pages area, with
// the logic objects that join later still missing. It builds, registers its hosts, reads the
// window's formatting and pump, and logs no warning; taps with nothing behind them do nothing.
Item {
    id: root
    width: 100
    height: 100

    Component {
        id: mainMaker
        Main {}
    }

    Component {
        id: pageMaker
        ShowPage {}
    }

    Component {
        id: producerMaker
        ProgramView {}
    }

    TestCase {
        name: "ShowPageOnMain"
        when: windowShown

        function findIn(item, name) {
            if (!item)
                return null
            if (item.objectName === name)
                return item
            const kids = item.children || []
            for (let i = 0; i < kids.length; ++i) {
                const found = findIn(kids[i], name)
                if (found)
                    return found
            }
            return null
        }

        function test_pageOnTheWindow() {
            failOnWarning(/.*/)
            const win = createTemporaryObject(mainMaker, root)
            win.visible = true
            verify(Ui.win === win && Ui.cue !== null && Ui.layerCues !== null)
            const pages = findIn(win.contentItem, "tabPages")
            verify(pages)
            const page = createTemporaryObject(pageMaker, pages, { "anchors.fill": pages })
            tryVerify(() => page.showSplit !== null)
            const h = win.dockHostById("hM")
            verify(h)
            tryCompare(h.pageRefs, "length", 1)
            for (const id of ["h0", "h1", "hS", "hAI"])
                verify(win.dockHostById(id), id)

            const time = findIn(page, "npTime")
            compare(time.text, "00:00:00:00 / 00:00:30:00")
            compare(findIn(page, "npTitle").text, "— nothing on air —")
            compare(findIn(page, "vidFader").valueText, "100%")
            // With no logic behind them the buttons and faders do nothing.
            for (const name of ["goBtn", "backBtn", "stopBtn", "blackoutBtn", "pauseBtn", "preflightBtn"])
                mouseClick(findIn(page, name))
            const f = findIn(page, "vidFader")
            mouseClick(f, f.width / 2, f.yOf(0.3))

            // The workspace reads the page's splits through the window's config.
            win.config.showPage = page
            const splits = win.config.wsSplitsObj()
            compare(splits.show.length, 3)
            compare(splits.showRight.length, 2)
            compare(splits.showProg.length, 2)
            verify(splits.show[0] > 0)

            // The hidden producer as the window places it.
            const producer = createTemporaryObject(producerMaker, win.contentItem, {
                win: win, cue: Ui.cue, visible: false, width: win.compW, height: win.compH
            })
            producer.produce = Qt.binding(() => !win.engineThread)
            producer.consume = Qt.binding(() => win.engineThread)
            verify(producer.useProgMix)
            win.engineThread = false
            verify(!producer.useProgMix)
            compare(findIn(producer, "pvDeckAView").produceShared, "progA")
            win.engineThread = true
            Ui.win = null
            Ui.cue = null
            Ui.layerCues = null
        }
    }
}

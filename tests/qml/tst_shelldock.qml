import QtQuick
import QtTest
import ZMApp

// Dock hosts and pages with a stand-in window: tabs dragged between hosts with the mouse, the
// dock state written and restored, and the header strip of the current page.
Item {
    id: root
    width: 900
    height: 420

    Component {
        id: winMaker
        ShellFakeWin {}
    }

    Component {
        id: hostsMaker
        Item {
            id: hosts
            required property var win
            property alias hA: hA
            property alias hB: hB
            property alias hC: hC
            property alias hX: hX
            property alias hO: hO
            anchors.fill: parent

            DockHost {
                id: hA
                win: hosts.win
                hostId: "hA"
                x: 0; width: 200; height: 150
                DockPage { pageId: "a1"; title: "A ONE" }
                DockPage { pageId: "a2"; title: "A TWO" }
            }
            DockHost {
                id: hB
                win: hosts.win
                hostId: "hB"
                x: 220; width: 200; height: 150
                DockPage { pageId: "b1"; title: "B ONE" }
            }
            DockHost {
                id: hC
                win: hosts.win
                hostId: "hC"
                x: 440; width: 200; height: 150
            }
            DockHost {
                id: hX
                win: hosts.win
                hostId: "hX"
                tabIndex: 1
                x: 660; width: 200; height: 150
                DockPage { pageId: "x1"; title: "X ONE" }
            }
            DockHost {
                id: hO
                win: hosts.win
                hostId: "hO"
                y: 200; width: 420; height: 150
                DockPage {
                    pageId: "o2"; title: "O TWO"; order: 2
                    headerFill: true
                    headerRight: Component { Rectangle { objectName: "fillStrip"; implicitWidth: 30; height: 20 } }
                }
                DockPage {
                    pageId: "o0"; title: "O ZERO"; order: 0
                    headerRight: Component { Rectangle { objectName: "ownStrip"; implicitWidth: 40; height: 20 } }
                }
                DockPage { pageId: "o1"; title: "O ONE"; order: 1 }
            }
        }
    }

    TestCase {
        name: "Docking"
        when: windowShown

        property var win
        property var h

        function init() {
            win = createTemporaryObject(winMaker, root)
            h = createTemporaryObject(hostsMaker, root, { win: win })
            // Hosts scan on the next turn of the event loop.
            tryVerify(() => h.hA.pageRefs.length === 2 && h.hO.pageRefs.length === 3)
        }

        function cleanup() {
            Ui.theme = "classic"
        }

        function ids(host) {
            return host.pageRefs.map(p => p.pageId)
        }

        function pageOf(host, pid) {
            return host.pageRefs.find(p => p.pageId === pid)
        }

        function tabOf(host, pid) {
            const t = findChild(host, "dockTab_" + pid)
            verify(t, "tab " + pid)
            return t
        }

        // Presses on the tab, moves in steps to (tx, ty) of `to`, and calls `during` before the
        // release.
        function dragTab(host, pid, to, tx, ty, during) {
            const tab = tabOf(host, pid)
            // The tab row places its tabs when it is polished.
            verify(waitForItemPolished(tab.parent))
            const p = tab.mapToItem(root, 10, 12)
            const q = to.mapToItem(root, tx, ty)
            mousePress(root, p.x, p.y)
            for (let i = 1; i <= 6; ++i)
                mouseMove(root, p.x + (q.x - p.x) * i / 6, p.y + (q.y - p.y) * i / 6)
            if (during)
                during()
            mouseRelease(root, q.x, q.y)
            wait(0)
        }

        function test_startsWithDeclaredPagesInOrderAndOnlyTheCurrentShown() {
            compare(ids(h.hA), ["a1", "a2"])
            compare(ids(h.hO), ["o0", "o1", "o2"])
            verify(!h.hC.visible)
            verify(h.hA.visible)
            verify(pageOf(h.hA, "a1").visible)
            verify(!pageOf(h.hA, "a2").visible)
            // Hosts register as they complete, and the window's list keeps that order.
            compare(win.dockHosts.length, 5)
            for (const host of [h.hA, h.hB, h.hC, h.hX, h.hO])
                compare(win.dockHosts[host.dockIdx()], host)
        }

        function test_tabFaceSinksOnTheCurrentTab_data() {
            return [
                { tag: "analog", theme: "analog", face: true },
                { tag: "flat tabs", theme: "strong", face: false },
            ]
        }

        function test_tabFaceSinksOnTheCurrentTab(data) {
            Ui.theme = data.theme
            const faces = ["a1", "a2"].map(pid => findChild(tabOf(h.hA, pid), "dockTabFace"))
            for (const face of faces) {
                compare(face.visible && face.item !== null, data.face)
                compare(face.r, Ui.r(4))
            }
            compare(faces.map(f => f.down), [true, false])
            h.hA.cur = 1
            compare(faces.map(f => f.down), [false, true])
            if (data.face) {
                verify(!faces[0].item.sunk)
                verify(faces[1].item.sunk)
            }
        }

        function test_dropOnAnotherHostMovesThePageAndHighlightsTheTarget() {
            h.hA.cur = 1
            const a2 = pageOf(h.hA, "a2")
            verify(a2.visible)
            dragTab(h.hA, "a2", h.hB, 100, 80, () => {
                compare(win.dockDragTo, h.hB.dockIdx())
                compare(h.hB.border.width, 2)
                compare(h.hA.border.width, 1)
                // The target's frame is drawn 2 px wide in the accent blue.
                const shot = grabImage(root)
                const edge = h.hB.mapToItem(root, 1, 75)
                verify(Qt.colorEqual(shot.pixel(edge.x, edge.y), Ui.cBlue), "target frame " + shot.pixel(edge.x, edge.y))
                const own = h.hA.mapToItem(root, 1, 75)
                verify(!Qt.colorEqual(shot.pixel(own.x, own.y), Ui.cBlue), "source frame")
            })
            tryCompare(h.hB, "cur", 1)
            compare(ids(h.hB), ["b1", "a2"])
            compare(ids(h.hA), ["a1"])
            compare(h.hA.cur, 0)
            verify(a2.visible)
            verify(pageOf(h.hA, "a1").visible)
            verify(!pageOf(h.hB, "b1").visible)
            compare(win.dockDragTo, -1)
            compare(h.hB.border.width, 1)
        }

        function test_theOnlyPageEmptiesItsHostOnlyWhenDroppedOnAnother() {
            // Anywhere else it stays.
            dragTab(h.hB, "b1", root, 880, 400)
            wait(0)
            compare(ids(h.hB), ["b1"])
            verify(!h.hC.visible)
            dragTab(h.hB, "b1", h.hA, 100, 80)
            tryCompare(h.hB, "visible", false)
            compare(ids(h.hA), ["a1", "a2", "b1"])
            compare(h.hA.cur, 2)
        }

        function test_dropOnEmptySpaceReopensAnEmptyHostOfThisTab() {
            dragTab(h.hA, "a2", root, 880, 400)
            tryCompare(h.hC, "visible", true)
            compare(ids(h.hC), ["a2"])
            compare(ids(h.hA), ["a1"])
            // No empty host left on this tab: a drop back on its own host moves nothing.
            dragTab(h.hO, "o1", h.hO, 300, 100)
            wait(0)
            compare(ids(h.hO), ["o0", "o1", "o2"])
        }

        function test_hostsOfAnotherTabAreNoTarget() {
            dragTab(h.hA, "a2", h.hX, 100, 80, () => compare(win.dockDragTo, -1))
            tryCompare(h.hC, "visible", true)
            compare(ids(h.hX), ["x1"])
            compare(ids(h.hC), ["a2"])
            // On its own tab the host is a target.
            win.currentTab = 1
            dragTab(h.hX, "x1", h.hX, 100, 80)
            wait(0)
            compare(ids(h.hX), ["x1"])
        }

        function test_pagesKeepTheirOrderWhateverTheyArrive() {
            h.hA.cur = 0
            dragTab(h.hA, "a1", h.hO, 200, 80)
            tryCompare(h.hO, "cur", 1)
            compare(ids(h.hO), ["o0", "a1", "o1", "o2"])
        }

        function test_stateListsEveryHostInRegistrationOrder() {
            h.hO.cur = 2
            const state = win.dockStateObj()
            compare(Object.keys(state), win.dockHosts.map(x => x.hostId))
            compare(JSON.stringify(state.hC), '{"pages":[],"cur":0}')
            compare(JSON.stringify(state.hO), '{"pages":["o0","o1","o2"],"cur":2}')
        }

        function test_restoreMovesNamedPagesAndClampsTheCurrentIndex() {
            h.hB.cur = 0
            win.applyDockState({
                hZ: { pages: ["a1"] },
                hB: { pages: ["b1", "a2", "nope"], cur: 9 },
                hA: { pages: ["x1", "o0"] },
                hC: { pages: ["o0"], cur: 0 },
            })
            // Nothing moves before the next turn of the event loop.
            compare(ids(h.hB), ["b1"])
            tryVerify(() => ids(h.hB).length === 2)
            tryCompare(h.hB, "cur", 1)
            compare(ids(h.hB), ["b1", "a2"])
            // Pages it held stay ahead of those moved in; a page named twice ends in the later host.
            compare(ids(h.hA), ["a1", "x1"])
            compare(ids(h.hC), ["o0"])
            verify(h.hC.visible)
            // Hosts the state does not name but that gave a page away let it go too, so no
            // host keeps a tab for a page it no longer holds.
            compare(ids(h.hX), [])
            verify(!h.hX.visible)
            compare(ids(h.hO), ["o1", "o2"])
        }

        function test_restoreWithoutCurKeepsTheIndexClampedAndNothingForNoState() {
            h.hO.cur = 2
            win.applyDockState(undefined)
            win.applyDockState({})
            win.applyDockState({ hO: { pages: [] }, hA: { pages: ["o2"] } })
            tryVerify(() => ids(h.hA).length === 3)
            compare(ids(h.hO), ["o0", "o1"])
            compare(h.hO.cur, 1)
            compare(ids(h.hA), ["a1", "a2", "o2"])
        }

        function test_restoreRoundTripsAfterMoves() {
            const before = JSON.stringify(win.dockStateObj())
            dragTab(h.hA, "a2", h.hB, 100, 80)
            tryCompare(h.hB, "cur", 1)
            verify(JSON.stringify(win.dockStateObj()) !== before)
            win.applyDockState(JSON.parse(before))
            tryCompare(h.hA, "cur", 0)
            tryVerify(() => JSON.stringify(win.dockStateObj()) === before)
        }

        function test_dropSavesTheWorkspaceOnlyWithRestoreOnStartup() {
            dragTab(h.hA, "a2", h.hB, 100, 80)
            tryCompare(h.hB, "cur", 1)
            wait(0)
            verify(!win.called("saveWorkspace"))
            win.config.restoreUiOnStartup = true
            dragTab(h.hB, "a2", h.hA, 100, 80)
            tryVerify(() => win.called("saveWorkspace"))
            const saved = JSON.parse(win.config.savedDock)
            compare(saved.hA.pages, ["a1", "a2"])
            compare(saved.hA.cur, 1)
            compare(saved.hB.pages, ["b1"])
            // Also when nothing moved.
            dragTab(h.hB, "b1", h.hB, 100, 80)
            tryCompare(win, "calls", ["saveWorkspace", "saveWorkspace"])
        }

        function test_showPageAndCurrentPage() {
            verify(win.dockShowPage("a2"))
            compare(h.hA.cur, 1)
            verify(pageOf(h.hA, "a2").visible)
            verify(!pageOf(h.hA, "a1").visible)
            verify(win.dockPageIsCurrent("a2"))
            verify(!win.dockPageIsCurrent("a1"))
            // Whatever the window's tab.
            verify(win.dockPageIsCurrent("x1"))
            verify(!win.dockShowPage("nope"))
            compare(win.currentTab, 0)
            compare(win.dockHostById("hX"), h.hX)
            compare(win.dockHostById("nope"), null)
        }

        function test_emptyHostLookupHonoursTheSplitView() {
            compare(win.dockEmptyHost(null), h.hC)
            h.hC.splitRef = h.hB
            compare(win.dockEmptyHost(h.hB), h.hC)
            compare(win.dockEmptyHost(h.hA), null)
            win.currentTab = 1
            compare(win.dockEmptyHost(null), null)
        }

        function test_aHostThatIsGoneIsSkipped() {
            h.hB.destroy()
            wait(0)
            compare(win.dockHosts.length, 5)
            compare(win.dockHostById("hB"), null)
            compare(Object.keys(win.dockStateObj()), win.dockHosts.filter(x => x).map(x => x.hostId))
            verify(Object.keys(win.dockStateObj()).indexOf("hB") < 0)
            dragTab(h.hA, "a2", root, 300, 80)
            tryCompare(h.hC, "visible", true)
        }

        function test_headerStripOfTheCurrentPage() {
            const bar = findChild(h.hO, "dockTabBar")
            const own = findChild(h.hO, "ownStrip")
            verify(own)
            verify(waitForItemPolished(tabOf(h.hO, "o0").parent))
            compare(own.mapToItem(bar, own.width, 0).x, bar.width - 8)
            h.hO.cur = 1
            tryCompare(findChild(h.hO, "dockHeaderStrip"), "item", null)
            h.hO.cur = 2
            const fill = findChild(h.hO, "fillStrip")
            verify(fill)
            verify(waitForItemPolished(tabOf(h.hO, "o0").parent))
            let tabsWidth = -4
            for (const pid of ["o0", "o1", "o2"])
                tabsWidth += tabOf(h.hO, pid).width + 4
            fuzzyCompare(fill.mapToItem(bar, 0, 0).x, 8 + tabsWidth + 10, 1)
            compare(fill.mapToItem(bar, fill.width, 0).x, bar.width - 8)
        }
    }
}

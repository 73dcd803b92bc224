import QtQuick
import QtTest
import ZMApp

// The cue list panel against a stand-in window and cue editor, driven with the mouse and keys:
// search, following the cue on air, cue drags with their auto-scroll, and the new-cue button.
Item {
    id: root
    width: 1000
    height: 700

    Component {
        id: rowsMaker
        RowModel {
            schema: ({ cid: "", name: "", dur: 30, snap: "[]", timecode: 0, transition: 0, transDur: 1, wipeSoft: 8,
                       onEnd: 0, nextCue: -1, collapsed: true, thumb: "", col: 0, en: true, note: "", tab: "" })
        }
    }
    Component { id: cueMaker; CuePanelFakeCue {} }
    Component { id: winMaker; CuePanelFakeWin {} }
    Component { id: promptMaker; CuePanelFakePrompt {} }
    Component {
        id: panelMaker
        CueListPanel {
            width: 640
            height: 600
        }
    }

    TestCase {
        id: tc
        name: "CueListPanel"
        when: windowShown

        property var rows
        property var cue
        property var win
        property var panel
        property var prompt

        function fill(n, tab) {
            for (let i = 0; i < n; ++i)
                rows.append({ cid: "C" + rows.count, name: "Cue " + (rows.count + 1), tab: tab || "" });
        }

        function make(n) {
            rows = createTemporaryObject(rowsMaker, root);
            fill(n);
            cue = createTemporaryObject(cueMaker, root, { layerCues: rows });
            win = createTemporaryObject(winMaker, root, { cue: cue, layerCues: rows });
            prompt = createTemporaryObject(promptMaker, root);
            Ui.win = win;
            panel = createTemporaryObject(panelMaker, root, { win: win, cue: cue, layerCues: rows, renamePrompt: prompt });
            tryVerify(() => panel.cueList !== null);
            allRowsBuilt(panel);
            return panel;
        }

        // Rows beyond the view are built in the background; the list keeps one for every row.
        function allRowsBuilt(p) {
            tryVerify(() => {
                for (let i = 0; i < rows.count; ++i)
                    if (!p.cueList.itemAtIndex(i))
                        return false;
                return true;
            });
            p.cueList.forceLayout();
        }

        function cleanup() {
            Ui.win = null;
            Ui.cueListFlick = null;
            Ui.cueListFlickEdit = null;
        }

        function part(item, name) {
            const p = findChild(item, name);
            verify(p, name);
            return p;
        }

        function near(a, b, tol) {
            const t = (tol === undefined ? 10 : tol) / 255;
            const c = Qt.color(a);
            const d = Qt.color(b);
            return Math.abs(c.r - d.r) <= t && Math.abs(c.g - d.g) <= t && Math.abs(c.b - d.b) <= t;
        }

        function rowItem(i) {
            const r = panel.cueList.itemAtIndex(i);
            verify(r, "row " + i);
            return r;
        }

        // Presses on row `from` and moves in small steps to scene point (x, y), without release.
        function dragFromRow(from, toY) {
            const r = rowItem(from);
            const start = r.mapToItem(root, r.width / 2 - 60, 20);
            mousePress(root, start.x, start.y);
            const steps = 8;
            for (let k = 1; k <= steps; ++k)
                mouseMove(root, start.x, start.y + (toY - start.y) * k / steps);
            return start;
        }

        function test_emptyUntilTheReferencesExist() {
            const bare = createTemporaryObject(panelMaker, root, { win: null, cue: null, layerCues: null });
            compare(bare.cueList, null);
            compare(findChild(bare, "cueNewBtn"), null);
        }

        function test_registersItsListForTheSelfTest() {
            make(3);
            compare(Ui.cueListFlick, panel.cueList);
            const edit = createTemporaryObject(panelMaker, root, { isShow: false, win: win, cue: cue, layerCues: rows });
            tryVerify(() => edit.cueList !== null);
            compare(Ui.cueListFlickEdit, edit.cueList);
            compare(Ui.cueListFlick, panel.cueList);
            // A delegate exists for every row, so every row can be measured at once.
            for (let i = 0; i < 3; ++i)
                compare(rowItem(i).dndIndex, i);
        }

        function test_searchFieldAppearsWithTheFifthCueAndStaysWhileSearching() {
            make(4);
            const box = part(panel, "cueSearchBox");
            verify(!box.visible);
            fill(1, "T2");  // a cue of another tab counts too
            verify(box.visible);
            win.cueSearch = "Cue";
            rows.remove(0, 3);
            verify(box.visible);
            win.cueSearch = "";
            verify(!box.visible);
        }

        function test_searchShowsMatchingRowsOfTheViewedTab() {
            make(21);
            fill(2, "T2");
            rows.setProperty(3, "name", "Act 1");
            const input = part(panel, "cueSearchInput");
            mouseClick(input);
            keyClick(Qt.Key_1);
            compare(win.cueSearch, "1");
            // Numbers 01, 10-19, 21 and the name holding "1"; names "Cue 1x" hold it as well.
            const shown = [];
            for (let i = 0; i < rows.count; ++i)
                if (rowItem(i).height > 0)
                    shown.push(i);
            const expect = [];
            for (let i = 0; i < 21; ++i) {
                const num = (i + 1 < 10 ? "0" : "") + (i + 1);
                const nm = rows.get(i).name.toLowerCase();
                if (num.indexOf("1") >= 0 || nm.indexOf("1") >= 0)
                    expect.push(i);
            }
            compare(shown, expect);
            verify(shown.indexOf(3) >= 0);
            verify(shown.indexOf(1) < 0);
            // Hidden rows keep their place in the list with height 0.
            compare(rowItem(1).height, 0);
            compare(rowItem(1).visible, false);

            win.cueSearch = "";
            rows.setProperty(5, "name", "Finale");
            mouseClick(input);
            keyClick("F");
            keyClick("I");
            compare(win.cueSearch, "FI");
            verify(rowItem(5).height > 0);
            compare(rowItem(0).height, 0);

            // Escape empties the search and takes the focus away.
            keyClick(Qt.Key_Escape);
            compare(win.cueSearch, "");
            compare(input.text, "");
            verify(!input.activeFocus);
            verify(rowItem(0).height > 0);
            compare(rowItem(21).height, 0);  // the other tab stays hidden
        }

        function test_choosingATabShowsItsCuesOnly() {
            make(3);
            fill(2, "T1");
            cue.cuelist.cueTabs = [{ tid: "", name: "", tc: false }, { tid: "T1", name: "Encore", tc: false }];
            allRowsBuilt(panel);
            waitForRendering(panel);
            const strip = part(panel, "cueTabBarTabs");
            let second = null;
            const walk = (it) => {
                for (let i = 0; i < it.children.length; ++i) {
                    const c = it.children[i];
                    if (c.objectName === "cueTabBtn" && c.index === 1)
                        second = c;
                    walk(c);
                }
            };
            walk(strip);
            verify(second && second.visible);
            mouseClick(second);
            compare(cue.cuelist.viewTab, "T1");
            compare([0, 1, 2, 3, 4].map(i => rowItem(i).height > 0), [false, false, false, true, true]);
            compare(part(rowItem(3), "cueNumTxt").text, "01");
            // The bottom bar carries the viewed tab's switches.
            const tc = part(panel, "cueTabBarButtons");
            mouseClick(findChild(tc, "cueTabTc"));
            compare(cue.last("cueTabSetTc").slice(1), [1, true]);
        }

        function test_clearButtonEmptiesTheSearch() {
            make(6);
            win.cueSearch = "zzz";
            const clear = part(panel, "cueSearchClear");
            verify(clear.visible);
            mouseClick(clear);
            compare(win.cueSearch, "");
            compare(part(panel, "cueSearchInput").text, "");
        }

        function test_aGoBelowTheViewScrollsTheLiveCueToTheTopAndShowsTheNext() {
            make(30);
            const list = panel.cueList;
            const y0 = list.contentY;
            cue.onair.goLive(20);
            verify(list.contentY > y0);
            verify(list.rowVisible(20));
            verify(list.rowVisible(21));
            const top = rowItem(20).y;
            // The live row is at the top unless showing the next row needed more.
            verify(Math.abs(list.contentY - top) < 1 || list.rowVisible(21));

            // A GO that is already in view does not move the list.
            const y1 = list.contentY;
            cue.onair.goLive(21);
            compare(list.contentY, y1);

            // The last row: the list ends at the end of its content.
            cue.onair.goLive(29);
            verify(list.rowVisible(29));
        }

        function test_cutOffNextRowIsShownWhileTheLiveRowStaysWhole() {
            make(30);
            const list = panel.cueList;
            // The live row fully in view, its successor cut off at the bottom edge.
            let i = 0;
            while (i < 29 && rowItem(i + 1).y + rowItem(i + 1).height <= list.contentY + list.height)
                ++i;
            verify(list.rowVisible(i));
            verify(!list.rowVisible(i + 1));
            cue.onair.goLive(i);
            verify(list.rowVisible(i));
            verify(list.rowVisible(i + 1));
            compare(Math.round(list.contentY + list.height), Math.round(rowItem(i + 1).y + rowItem(i + 1).height));
        }

        function test_noFollowWithFollowOffOrWhileSearching() {
            make(30);
            const list = panel.cueList;
            const y0 = list.contentY;
            win.config.cueFollowAir = false;
            cue.onair.goLive(25);
            compare(list.contentY, y0);
            win.cueSearch = "Cue";
            win.config.cueFollowAir = true;  // turning follow on scrolls at once, but not while searching
            compare(list.contentY, y0);
            win.cueSearch = "";
            win.config.cueFollowAir = false;
            win.config.cueFollowAir = true;
            verify(list.rowVisible(25));
        }

        function test_dropOnTheRowBelowMovesOnePlaceDown() {
            make(5);
            const below = rowItem(1);
            const p = below.mapToItem(root, 0, below.height - 10);
            dragFromRow(0, p.y);
            compare(cue.cuelist.dragCueFrom, 0);
            compare(cue.cuelist.dragCueTo, 1);
            verify(panel.dragOwner);
            mouseRelease(root, p.x, p.y);
            const mv = cue.last("moveSelectedCuesTo");
            compare(mv.slice(1), [0, 1]);
            compare(rows.get(0).name, "Cue 2");
            compare(rows.get(1).name, "Cue 1");
            compare(cue.cuelist.dragCueFrom, -1);
            compare(cue.cuelist.dragCueTo, -1);
            verify(!panel.dragOwner);
        }

        function test_aSmallMoveIsAClickAndDropsNothing() {
            make(5);
            const r = rowItem(2);
            const p = r.mapToItem(root, r.width / 2 - 60, 20);
            mousePress(root, p.x, p.y);
            mouseMove(root, p.x, p.y + 8);
            compare(cue.cuelist.dragCueFrom, -1);
            mouseRelease(root, p.x, p.y + 8);
            compare(cue.called("moveSelectedCuesTo").length, 0);
        }

        function test_dragOfASelectionMemberMovesTheBlock() {
            make(6);
            cue.cuelist.cueMultiSel = [1, 2, 3];
            const target = rowItem(4);
            const p = target.mapToItem(root, 0, target.height / 2);
            dragFromRow(2, p.y);
            // The grabbed selection is dimmed and the proxy counts it.
            tryCompare(rowItem(1), "opacity", 0.3);
            compare(part(panel, "cueDragProxyTitle").text, "⠿  3 cues");
            mouseRelease(root, p.x, p.y);
            compare(cue.last("moveSelectedCuesTo").slice(1), [2, 4]);
            compare([0, 1, 2, 3, 4, 5].map(i => rows.get(i).name), ["Cue 1", "Cue 5", "Cue 2", "Cue 3", "Cue 4", "Cue 6"]);

            // Onto a member of the selection: the logic moves nothing.
            cue.cuelist.cueMultiSel = [0, 1, 2];
            const before = [0, 1, 2, 3, 4, 5].map(i => rows.get(i).name);
            const q = rowItem(2).mapToItem(root, 0, 20);
            dragFromRow(0, q.y);
            mouseRelease(root, q.x, q.y);
            compare([0, 1, 2, 3, 4, 5].map(i => rows.get(i).name), before);
        }

        function test_dragNearTheBottomScrollsEvery16msUntilTheEnd() {
            make(30);
            const list = panel.cueList;
            const scroll = part(panel, "cueDragScroll");
            compare(scroll.intervalMs, 16);
            verify(!scroll.running);
            const bottom = list.mapToItem(root, 0, list.height - 10);
            dragFromRow(0, bottom.y);
            verify(scroll.running);
            // Stepping as the timer does: 18 px a step, and the target follows a pointer that
            // stands still.
            const y0 = list.contentY;
            const to0 = cue.cuelist.dragCueTo;
            scroll.step();
            compare(list.contentY, y0 + 18);
            scroll.step();
            compare(list.contentY, y0 + 36);
            for (let k = 0; k < 200 && scroll.step(); ++k) {}
            const maxY = list.originY + list.contentHeight + list.bottomMargin - list.height;
            compare(Math.round(list.contentY), Math.round(maxY));
            verify(cue.cuelist.dragCueTo > to0);
            verify(!scroll.step());
            // And the timer runs on its own while the drag lasts.
            mouseMove(root, bottom.x, list.mapToItem(root, 0, 5).y);
            const yTop = list.contentY;
            tryVerify(() => list.contentY < yTop - 36, 2000);
            mouseRelease(root, bottom.x, list.mapToItem(root, 0, 5).y);
            verify(!scroll.running);
        }

        function test_aDragIsDrawnInBothPanelsButOnlyItsOwnerScrolls() {
            make(30);
            const other = createTemporaryObject(panelMaker, root, { x: 360, isShow: false, win: win, cue: cue, layerCues: rows });
            tryVerify(() => other.cueList !== null);
            allRowsBuilt(other);
            const bottom = panel.cueList.mapToItem(root, 0, panel.cueList.height - 10);
            dragFromRow(0, bottom.y);
            verify(part(other, "cueDragProxy").visible);
            verify(part(panel, "cueDragProxy").visible);
            compare(part(other, "cueDragProxyTitle").text, "01  Cue 1");
            verify(part(panel, "cueDragScroll").running);
            verify(!part(other, "cueDragScroll").running);
            verify(!other.dragOwner);
            mouseRelease(root, bottom.x, bottom.y);
            verify(!part(other, "cueDragProxy").visible);
        }

        function test_showLockStopsNewCueAndDragButNotSearch() {
            make(6);
            win.showLocked = true;
            const btn = part(panel, "cueNewBtn");
            compare(btn.opacity, 0.4);
            mouseClick(btn);
            compare(cue.called("newEmptyCue").length, 0);
            compare(win.currentTab, 0);
            const p = rowItem(1).mapToItem(root, 0, 20);
            dragFromRow(0, p.y + 40);
            compare(cue.cuelist.dragCueFrom, -1);
            mouseRelease(root, p.x, p.y + 40);
            mouseClick(part(panel, "cueSearchInput"));
            keyClick(Qt.Key_2);
            compare(win.cueSearch, "2");
        }

        function test_newCueGoesToTheEditor() {
            make(2);
            mouseClick(part(panel, "cueNewBtn"));
            compare(cue.called("newEmptyCue").length, 1);
            compare(win.currentTab, 1);
        }

        function test_footerHintsWhileEmpty() {
            make(0);
            verify(part(panel, "cueListEmptyHint").visible);
            fill(1);
            verify(!part(panel, "cueListEmptyHint").visible);
        }

        function test_theCueOnAirLooksLive() {
            make(4);
            cue.onair.goLive(1);
            waitForRendering(panel);
            const shot = grabImage(root);
            const live = rowItem(1);
            const idle = rowItem(2);
            const pl = live.mapToItem(root, live.width - 30, live.height / 2);
            const pi = idle.mapToItem(root, idle.width - 30, idle.height / 2);
            const strip = live.mapToItem(root, 2, live.height / 2);
            // The glow lays a faint tint over the background, so colours are compared loosely.
            verify(near(shot.pixel(pl.x, pl.y), Ui.lg("#163322")), "live background " + shot.pixel(pl.x, pl.y));
            verify(!near(shot.pixel(pi.x, pi.y), Ui.lg("#163322")), "idle background " + shot.pixel(pi.x, pi.y));
            verify(near(shot.pixel(strip.x, strip.y), Ui.lg("#3ad07a")), "air strip " + shot.pixel(strip.x, strip.y));
            const go = part(live, "cueGoBtn");
            verify(Qt.colorEqual(go.color, Ui.goBg));
            verify(Qt.colorEqual(part(rowItem(2), "cueGoBtn").color, Ui.lg("#15a34a")));
        }
    }
}

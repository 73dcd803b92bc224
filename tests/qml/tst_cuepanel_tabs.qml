import QtQuick
import QtTest
import ZMApp

// The cue-tab bar against the stand-in cue-list logic: tab buttons and their marks, the +, the
// timecode and follow buttons, the wheel and scroll strip, reordering by drag and the menu.
Item {
    id: root
    width: 1300
    height: 300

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
        id: barMaker
        CueTabBar {
            x: 20
            y: 20
        }
    }

    TestCase {
        name: "CueTabBar"
        when: windowShown

        property var rows
        property var cue
        property var win
        property var prompt
        property var bar

        function make(tabCount, part, width) {
            rows = createTemporaryObject(rowsMaker, root);
            cue = createTemporaryObject(cueMaker, root, { layerCues: rows });
            const tabs = [];
            for (let i = 0; i < tabCount; ++i)
                tabs.push({ tid: i === 0 ? "" : "T" + i, name: "", tc: false });
            cue.cuelist.cueTabs = tabs;
            win = createTemporaryObject(winMaker, root, { cue: cue, layerCues: rows });
            prompt = createTemporaryObject(promptMaker, root);
            Ui.win = win;
            Ui.renamePrompt = prompt;
            bar = createTemporaryObject(barMaker, root, { win: win, cue: cue, part: part || "all", width: width || 1200 });
            waitForRendering(bar);
            return bar;
        }

        function cleanup() {
            const m = bar ? findChild(bar, "cueTabMenu") : null;
            if (m && m.visible)
                m.close();
            Ui.win = null;
            Ui.renamePrompt = null;
        }

        function part(name) {
            const p = findChild(bar, name);
            verify(p, name);
            return p;
        }
        function buttons() {
            const out = [];
            const walk = (it) => {
                for (let i = 0; i < it.children.length; ++i) {
                    const c = it.children[i];
                    if (c.objectName === "cueTabBtn")
                        out.push(c);
                    walk(c);
                }
            };
            walk(bar);
            out.sort((a, b) => a.index - b.index);
            return out;
        }
        function labelOf(btn) {
            for (let i = 0; i < btn.children.length; ++i)
                if (btn.children[i].objectName === "cueTabLabel")
                    return btn.children[i];
            return null;
        }

        function test_oneTabShowsOnlyThePlus() {
            make(1);
            const b = buttons();
            compare(b.length, 1);
            verify(!b[0].visible);
            compare(b[0].width, 0);
            verify(part("cueTabPlus").visible);
            compare(part("cueTabPlus").x, 0);
            mouseClick(part("cueTabTc"));
            compare(cue.last("cueTabSetTc").slice(1), [0, true]);
            compare(part("cueTabTc").on, true);
        }

        function test_twoTabsFitWithoutAScrollStrip() {
            make(2, "all", 1200);
            const b = buttons();
            verify(b[0].visible && b[1].visible);
            verify(!part("cueTabScroll").visible);
            compare(labelOf(b[0]).text, "1");
            verify(labelOf(b[0]).font.bold);  // the viewed tab
            verify(Qt.colorEqual(b[0].color, Ui.btnHover));
            mouseClick(b[1]);
            compare(cue.cuelist.viewTab, "T1");
            verify(labelOf(b[1]).font.bold);
            verify(!labelOf(b[0]).font.bold);
            compare(bar.height, 24);
        }

        function test_noRoomMeansNoScrollStrip() {
            make(5, "tabs", 0);
            verify(!part("cueTabScroll").visible);
        }

        function test_manyTabsScrollByWheelWithinTheRow() {
            make(18, "tabs", 1200);
            const tabs = cue.cuelist.cueTabs.map((t, i) => ({ tid: t.tid, name: "twenty chars name " + (i < 10 ? "0" : "") + i, tc: false }));
            cue.cuelist.cueTabs = tabs;
            waitForRendering(bar);
            // The bar shows once the new tabs are laid out, which a late frame can put after the
            // rendering wait gives up.
            tryVerify(() => part("cueTabScroll").visible);
            const sb = part("cueTabScroll");
            const strip = sb.parent === bar ? findChild(bar, "cueTabWheel") : null;
            verify(strip);
            const flick = buttons()[0].parent.parent.parent;
            compare(flick.contentX, 0);
            mouseWheel(bar, 600, 12, 0, -120);
            compare(flick.contentX, 60);
            mouseWheel(bar, 600, 12, 0, 240);
            compare(flick.contentX, 0);
            for (let k = 0; k < 60; ++k)
                mouseWheel(bar, 600, 12, 0, -120);
            compare(flick.contentX, flick.contentWidth - flick.width);
        }

        function test_plusAddsAViewedTabUnlessLocked() {
            make(2);
            mouseClick(part("cueTabPlus"));
            compare(cue.called("cueTabAdd")[0].slice(1), [""]);
            compare(cue.cuelist.cueTabs.length, 3);
            compare(cue.cuelist.viewTab, "T2");
            const b = buttons();
            compare(labelOf(b[2]).text, "3");
            verify(labelOf(b[2]).font.bold);
            win.showLocked = true;
            compare(part("cueTabPlus").opacity, 0.4);
            compare(part("cueTabTc").opacity, 0.4);
            mouseClick(part("cueTabPlus"));
            mouseClick(part("cueTabTc"));
            compare(cue.called("cueTabAdd").length, 1);
            compare(cue.called("cueTabSetTc").length, 0);
            // The follow button still switches.
            mouseClick(part("cueFollowBtn"));
            compare(win.config.cueFollowAir, false);
            compare(part("cueFollowBtn").on, false);
            mouseClick(part("cueFollowBtn"));
            compare(win.config.cueFollowAir, true);
        }

        function test_dragReordersTabs() {
            make(3);
            let b = buttons();
            // Less than 10 px is no drag.
            mousePress(b[0], 10, 12);
            mouseMove(b[0], 17, 12);
            compare(bar.dragFrom, -1);
            mouseRelease(b[0], 17, 12);
            // Onto the + button: the tab becomes the last.
            const plus = part("cueTabPlus");
            const end = plus.mapToItem(b[0], 12, 12);
            mousePress(b[0], 10, 12);
            for (let k = 1; k <= 6; ++k)
                mouseMove(b[0], 10 + (end.x - 10) * k / 6, 12);
            compare(bar.dragFrom, 0);
            compare(bar.dragTo, 2);
            verify(buttons()[2].dropHere);
            compare(buttons()[0].opacity, 0.5);
            mouseRelease(b[0], end.x, 12);
            compare(cue.last("cueTabMove").slice(1), [0, 2]);
            compare(bar.dragFrom, -1);
            compare(cue.cuelist.cueTabs.map(t => t.tid), ["T1", "T2", ""]);
            // The viewed tab stays the same tab; its number follows the position.
            compare(cue.cuelist.viewTab, "");
            verify(labelOf(buttons()[2]).font.bold);
            // Released over itself: nothing moves.
            b = buttons();
            mousePress(b[1], 5, 12);
            mouseMove(b[1], 20, 12);
            mouseMove(b[1], 8, 12);
            mouseRelease(b[1], 8, 12);
            compare(cue.called("cueTabMove").length, 1);
            // Locked: no drag starts.
            win.showLocked = true;
            mousePress(b[2], 5, 12);
            mouseMove(b[2], 40, 12);
            compare(bar.dragFrom, -1);
            mouseRelease(b[2], 40, 12);
        }

        function test_theTabOnAirGlowsWithADot() {
            make(2);
            rows.append({ name: "a", tab: "" });
            rows.append({ name: "b", tab: "T1" });
            const b = buttons();
            const w0 = b[1].width;
            verify(!b[0].onAir && !b[1].onAir);
            cue.onair.goLive(1);
            verify(b[1].onAir);
            compare(b[1].width, w0 + 10);
            compare(labelOf(b[1]).x, 19);
            verify(findChild(b[1], "cueTabAirDot").visible);
            verify(b[1].tip.indexOf("Cue tab 2 — ON AIR\n") === 0, b[1].tip);
            verify(b[0].tip.indexOf("Cue tab 1\nCues here are addressed 1-01, 1-02 … (OSC: /zomo/gocue \"1-3\")\n") === 0, b[0].tip);
            verify(!b[0].onAir);
            verify(labelOf(b[0]).font.bold);  // tab 1 stays the viewed tab
            waitForRendering(bar);
            const shot = grabImage(root);
            const dot = findChild(b[1], "cueTabAirDot").mapToItem(root, 3, 3);
            const px = shot.pixel(dot.x, dot.y);
            verify(px.r > 0.7 && px.g < 0.45, "red dot " + px);
        }

        function test_timecodeFollowingShowsInLabelButtonAndMenu() {
            make(2);
            mouseClick(part("cueTabTc"));
            compare(cue.last("cueTabSetTc").slice(1), [0, true]);
            const b = buttons();
            verify(labelOf(b[0]).text.indexOf("<font color='#27c264'>TC</font>") > 0);
            verify(part("cueTabTc").on);
            mouseClick(b[0], 10, 12, Qt.RightButton);
            const menu = part("cueTabMenu");
            tryVerify(() => menu.opened);
            compare(menu.ti, 0);
            compare(findChild(menu, "cueTabMenuTc").text, "✓ Follow timecode");
            mouseClick(findChild(menu, "cueTabMenuTc"));
            compare(cue.last("cueTabSetTc").slice(1), [0, false]);
            verify(!part("cueTabTc").on);
        }

        function test_menuRenameAndDelete() {
            make(2);
            cue.cuelist.cueTabs = [{ tid: "", name: "Act one", tc: false }, { tid: "T1", name: "", tc: false }];
            waitForRendering(bar);
            const b = buttons();
            compare(labelOf(b[0]).text, "1 · Act one");
            mouseClick(b[1], 5, 12, Qt.RightButton);
            const menu = part("cueTabMenu");
            tryVerify(() => menu.opened);
            compare(cue.cuelist.viewTab, "T1");  // a right click views the tab too
            compare(menu.ti, 1);
            compare(findChild(menu, "cueTabMenuTc").text, "   Follow timecode");
            mouseClick(findChild(menu, "cueTabMenuRename"));
            compare(prompt.opened.cur, "");
            prompt.answer("Encore <b>");
            compare(cue.last("cueTabRename").slice(1), [1, "Encore <b>"]);
            compare(labelOf(buttons()[1]).text, "2 · Encore &lt;b&gt;");
            waitForRendering(bar);
            mouseClick(buttons()[1], 5, 12, Qt.RightButton);
            tryVerify(() => menu.opened);
            mouseClick(findChild(menu, "cueTabMenuDelete"));
            compare(win.called("uniDeleteReq")[0].slice(1), ["cuetab", 1]);
            // Locked: rename stays, the other two are off.
            win.showLocked = true;
            mouseClick(buttons()[0], 5, 12, Qt.RightButton);
            tryVerify(() => menu.opened);
            verify(findChild(menu, "cueTabMenuRename").enabled);
            verify(!findChild(menu, "cueTabMenuTc").enabled);
            verify(!findChild(menu, "cueTabMenuDelete").enabled);
            menu.close();
            tryVerify(() => !menu.visible);
            // Double click renames; an empty name clears it.
            mouseDoubleClickSequence(buttons()[0], 5, 12);
            verify(prompt.opened);
            compare(prompt.opened.cur, "Act one");
            prompt.answer("");
            compare(cue.last("cueTabRename").slice(1), [0, ""]);
            compare(labelOf(buttons()[0]).text, "1");
        }

        function test_partsAndWidths() {
            make(2, "buttons");
            verify(!buttons()[0].parent.parent.parent.visible);
            compare(bar.implicitWidth, part("cueTabTc").width + 4 + part("cueFollowBtn").width);
            const tabsBar = createTemporaryObject(barMaker, root, { win: win, cue: cue, part: "tabs", y: 100, width: 600 });
            verify(!findChild(tabsBar, "cueTabTc").parent.visible);
            verify(tabsBar.implicitWidth > 24);
            // No cue editor: no tab buttons, the timecode button reads off, clicks do nothing.
            const bare = createTemporaryObject(barMaker, root, { win: win, cue: null, y: 200, width: 600 });
            compare(findChild(bare, "cueTabBtn"), null);
            verify(!findChild(bare, "cueTabTc").on);
            mouseClick(findChild(bare, "cueTabPlus"));
            mouseClick(findChild(bare, "cueTabTc"));
        }
    }
}

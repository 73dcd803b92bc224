import QtQuick
import QtTest
import ZMApp

// The cue row inside a cue list panel: its arrangement, sizes at the row scales, the inline
// editors, the clicks that select, rename, GO and open the menu, and the marks.
Item {
    id: root
    width: 1000
    height: 800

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
        id: menuMaker
        QtObject {
            property var opened: []
            function openFor(i) { opened = opened.concat([i]) }
        }
    }
    Component {
        id: panelMaker
        CueListPanel {
            width: 656
            height: 780
        }
    }

    TestCase {
        name: "CueRow"
        when: windowShown

        property var rows
        property var cue
        property var win
        property var panel
        property var prompt
        property var ctx
        property var nextMenu

        function make(n) {
            rows = createTemporaryObject(rowsMaker, root);
            for (let i = 0; i < n; ++i)
                rows.append({ cid: "C" + i, name: "Cue " + (i + 1), snap: "[{\"adj\":false},{\"adj\":true},{}]" });
            cue = createTemporaryObject(cueMaker, root, { layerCues: rows });
            win = createTemporaryObject(winMaker, root, { cue: cue, layerCues: rows });
            prompt = createTemporaryObject(promptMaker, root);
            ctx = createTemporaryObject(menuMaker, root);
            nextMenu = createTemporaryObject(menuMaker, root);
            Ui.win = win;
            panel = createTemporaryObject(panelMaker, root, { win: win, cue: cue, layerCues: rows, renamePrompt: prompt,
                                                             cueCtxMenu: ctx, nextCueMenu: nextMenu });
            tryVerify(() => panel.cueList !== null && !!panel.cueList.itemAtIndex(n - 1));
            panel.cueList.forceLayout();
        }

        function cleanup() {
            Ui.theme = "classic";
            Ui.win = null;
            Ui.cueListFlick = null;
        }

        function row(i) {
            const r = panel.cueList.itemAtIndex(i);
            verify(r, "row " + i);
            return r;
        }
        function part(item, name) {
            const p = findChild(item, name);
            verify(p, name);
            return p;
        }
        function box(item) {
            const p = item.mapToItem(root, 0, 0);
            return { l: p.x, t: p.y, r: p.x + item.width, b: p.y + item.height };
        }
        // A point of the row that no control covers: right of the GO button.
        function bare(r) {
            return { x: part(r, "cueGoBtn").width + 60, y: r.height - 20 };
        }
        function expand(i) {
            rows.setProperty(i, "collapsed", false);
            tryVerify(() => findChild(row(i), "cueEndBtn") !== null);
            // The row grows once its column has laid the details out.
            tryVerify(() => row(i).height > part(row(i), "cueDetails").height + 83);
        }

        function test_arrangementAt640px() {
            make(2);
            rows.setProperty(0, "name", "A rather long cue name that has to wrap onto a second line at this width");
            rows.setProperty(0, "note", "Pyro cue: wait for stage manager");
            const r = row(0);
            compare(r.width, 640);
            const name = box(part(r, "cueNameTxt"));
            const thumb = box(part(r, "cueThumbBox"));
            const note = box(part(r, "cueNoteTxt"));
            const sep = part(r, "cueNoteSep");
            const sepBox = box(sep);
            const len = box(part(r, "cueLenTxt"));
            const go = box(part(r, "cueGoBtn"));
            verify(note.l > name.r, "note right of the name");
            verify(note.l > thumb.r, "note right of the thumbnail");
            verify(sepBox.l > thumb.l && sepBox.l < note.l, "separator between thumbnail and note");
            verify(sep.height > 10);
            verify(len.t >= thumb.b, "length below the thumbnail");
            verify(len.l >= thumb.l - 2);
            verify(note.t < go.t, "note above the GO button");
            const nameTxt = part(r, "cueNameTxt");
            compare(nameTxt.wrapMode, Text.WordWrap);
            verify(nameTxt.lineCount <= 2);
            verify(nameTxt.lineCount === 2 || nameTxt.truncated);
            verify(Qt.colorEqual(part(r, "cueNoteTxt").color, Ui.cWhite));
            compare(part(r, "cueLenTxt").text, "00:00:30:00  ·  2 L");
            compare(part(r, "cueNumTxt").text, "01");
            compare(part(row(1), "cueNoteTxt").text, "+ note");
        }

        function test_goButtonAndThumbnailFollowTheRowScale() {
            make(1);
            const go = part(row(0), "cueGoBtn");
            const label = part(row(0), "cueGoLabel");
            win.config.cueRowScale = 2.0;
            compare(go.width, 176);
            compare(go.height, 104);
            compare(label.font.pixelSize, 40);
            win.config.cueRowScale = 0.7;
            compare(go.width, 62);
            compare(go.height, 36);
            compare(label.font.pixelSize, 14);
            win.config.cueRowScale = 1;
            const thumb = part(row(0), "cueThumbBox");
            const cases = [[1920, 1080, 65], [1000, 1000, 88], [4000, 1000, 40]];
            for (const c of cases) {
                win.compW = c[0];
                win.compH = c[1];
                compare(thumb.width, 116);
                compare(thumb.height, c[2], c[0] + "x" + c[1]);
            }
        }

        function test_cyclingButtonsWalkThroughTheirValues() {
            make(1);
            expand(0);
            const r = row(0);
            const trans = part(r, "cueTransBtn");
            const td = part(r, "cueTransDur");
            verify(!td.parent.visible);
            mouseClick(trans);
            compare(rows.get(0).transition, 1);
            verify(td.parent.visible);
            verify(!part(r, "cueWipeSoft").parent.visible);
            mouseClick(trans);
            compare(rows.get(0).transition, 2);
            verify(part(r, "cueWipeSoft").parent.visible);
            mouseClick(trans);
            compare(rows.get(0).transition, 0);
            verify(!td.parent.visible);
            verify(!part(r, "cueWipeSoft").parent.visible);
            // The buttons let the click through: it selects the row as well.
            compare(cue.called("selectCueClick").length, 3);

            const end = part(r, "cueEndBtn");
            const chooser = part(r, "cueNextChooser");
            const labels = [];
            for (let k = 0; k < 5; ++k) {
                mouseClick(end);
                labels.push(rows.get(0).onEnd);
                if (rows.get(0).onEnd === 4)
                    verify(chooser.visible);
            }
            compare(labels, [1, 2, 3, 4, 0]);
            verify(!chooser.visible);
            const set = cue.last("setCueField");
            compare(set.slice(1), [0, "onEnd", 0]);
        }

        function test_nextCueChooserNamesItsCueAndOpensTheMenu() {
            make(3);
            rows.setProperty(0, "onEnd", 4);
            expand(0);
            const text = part(row(0), "cueNextText");
            compare(text.text, "— choose a cue —");
            verify(Qt.colorEqual(text.color, Ui.cDim));
            cue.cuelist.setCueField(0, "nextCue", 2);
            compare(text.text, "03  Cue 3");
            verify(Qt.colorEqual(text.color, Ui.cTxt));
            cue.cuelist.setCueField(0, "nextCue", 9);
            compare(text.text, "— choose a cue —");
            mouseClick(part(row(0), "cueNextChooser"));
            compare(nextMenu.opened, [0]);
        }

        function test_durationFieldDragsAndTypes() {
            make(1);
            rows.setProperty(0, "transition", 1);
            expand(0);
            const field = part(row(0), "cueTransDur");
            const input = part(row(0), "cueTransDurInput");
            compare(input.text, "1.00s");
            // 100 px to the right from 1.00 s.
            mousePress(field, 10, 11);
            for (let k = 1; k <= 10; ++k)
                mouseMove(field, 10 + 10 * k, 11);
            mouseRelease(field, 110, 11);
            compare(rows.get(0).transDur, 6);
            compare(input.text, "6.00s");
            verify(!input.activeFocus);
            // 3 px is no drag: the release opens the field for typing.
            const before = cue.called("setCueField").length;
            mousePress(field, 20, 11);
            mouseMove(field, 23, 11);
            mouseRelease(field, 23, 11);
            compare(cue.called("setCueField").length, before);
            verify(input.activeFocus);
            compare(input.text, "6.00");
            compare(input.selectedText, "6.00");
            keyClick(Qt.Key_2);
            keyClick(Qt.Key_Comma);
            keyClick(Qt.Key_5);
            keyClick(Qt.Key_Return);
            compare(rows.get(0).transDur, 2.5);
            compare(input.text, "2.50s");
            verify(!input.activeFocus);
            // 90 is held at 60; words keep the value.
            mouseClick(field, 20, 11);
            keyClick(Qt.Key_9);
            keyClick(Qt.Key_0);
            keyClick(Qt.Key_Return);
            compare(rows.get(0).transDur, 60);
            mouseClick(field, 20, 11);
            keyClick(Qt.Key_X);
            keyClick(Qt.Key_Return);
            compare(rows.get(0).transDur, 60);
            compare(input.text, "60.00s");
        }

        function test_clicksSelectRenameAndOpenTheMenu() {
            make(3);
            const r = row(1);
            mouseClick(r, bare(r).x, bare(r).y);
            compare(cue.last("selectCueClick").slice(1), [1, Qt.NoModifier]);
            mouseClick(r, bare(r).x, bare(r).y, Qt.LeftButton, Qt.ControlModifier);
            compare(cue.last("selectCueClick").slice(1), [1, Qt.ControlModifier]);
            // The name holds its click: no selection, and a double click renames.
            const n = cue.called("selectCueClick").length;
            mouseClick(part(r, "cueNameTxt"));
            compare(cue.called("selectCueClick").length, n);
            mouseDoubleClickSequence(part(r, "cueNameTxt"));
            verify(prompt.opened);
            compare(prompt.opened.cur, "Cue 2");
            compare(prompt.opened.title, "Rename");
            prompt.answer("");
            compare(rows.get(1).name, "Cue 2");
            mouseDoubleClickSequence(part(r, "cueNumTxt"));
            prompt.answer("Opening");
            compare(cue.last("setCueField").slice(1), [1, "name", "Opening"]);
            compare(rows.get(1).name, "Opening");
            // The note column opens the note prompt.
            mouseClick(part(r, "noteCol"));
            compare(prompt.opened.title, "Cue note");
            compare(prompt.opened.maxLen, 30);
            prompt.answer("Smoke");
            compare(cue.last("setCueNote").slice(1), [1, "Smoke"]);
            // Right click: the menu for this row, the selection unchanged.
            const sel = cue.called("selectCueClick").length;
            mouseClick(r, bare(r).x, bare(r).y, Qt.RightButton);
            compare(ctx.opened, [1]);
            compare(cue.called("selectCueClick").length, sel);
        }

        function test_showLockLeavesGoAndSelectionOnly() {
            make(2);
            rows.setProperty(0, "collapsed", false);
            win.showLocked = true;
            const r = row(0);
            tryVerify(() => findChild(r, "cueDetails") && findChild(r, "cueDetails").item);
            verify(!part(r, "cueDetails").enabled);
            mouseDoubleClickSequence(part(r, "cueNameTxt"));
            compare(prompt.opened, null);
            mouseClick(part(r, "noteCol"));
            compare(prompt.opened, null);
            compare(cue.last("selectCueClick").slice(1, 2), [0]);
            mouseClick(r, bare(r).x, bare(r).y, Qt.RightButton);
            compare(ctx.opened, []);
            mouseClick(part(r, "cueGoBtn"));
            compare(cue.last("goManualAsk").slice(1), [0]);
        }

        function test_midiMapModeLeavesTheGoToTheOverlay() {
            make(1);
            win.midiMapMode = true;
            mouseClick(part(row(0), "cueGoBtn"));
            compare(cue.called("goManualAsk").length, 0);
            win.midiMapMode = false;
            mouseClick(part(row(0), "cueGoBtn"));
            compare(cue.called("goManualAsk").length, 1);
        }

        function test_collapseToggleWorksInShowLock() {
            make(1);
            win.showLocked = true;
            mouseClick(part(row(0), "cueCollapse"));
            compare(rows.get(0).collapsed, false);
            tryVerify(() => findChild(row(0), "cueEndBtn") !== null);
            mouseClick(part(row(0), "cueCollapse"));
            compare(rows.get(0).collapsed, true);
        }

        function test_thumbnailCapturesOnlyForTheEditorsCue() {
            make(2);
            const thumb = part(row(0), "cueThumbBox");
            compare(part(row(0), "cueThumbHint").text, "no thumb");
            mouseClick(thumb);
            compare(cue.called("captureCueThumb").length, 0);
            win.currentTab = 1;
            cue.cuelist.curCue = 0;
            compare(part(row(0), "cueThumbHint").text, "tap to set");
            compare(part(row(1), "cueThumbHint").text, "no thumb");
            mouseClick(thumb);
            compare(cue.last("captureCueThumb").slice(1), [0]);
        }

        function test_marksOfSkipColourAndSelection() {
            make(3);
            rows.setProperty(0, "en", false);
            cue.onair.goLive(0);
            tryCompare(row(0), "opacity", 0.42);
            verify(part(row(0), "cueNameTxt").font.strikeout);
            verify(part(row(0), "cueAirStrip").visible);
            rows.setProperty(1, "col", 2);
            verify(part(row(1), "cueColLabel").visible);
            verify(Qt.colorEqual(part(row(1), "cueColLabel").color, "#e05252"));
            verify(!part(row(2), "cueColLabel").visible);
            cue.cuelist.cueMultiSel = [2];
            verify(Qt.colorEqual(part(row(2), "cueRowBg").color, Ui.selBg));
            cue.cuelist.cueMultiSel = [0];
            verify(Qt.colorEqual(part(row(0), "cueRowBg").color, Ui.lg("#163322")));
        }

        function test_ghostGoButtonsLeaveTheAirAndTheNextCueSolid() {
            make(4);
            const go = (i) => part(row(i), "cueGoBtn");
            verify(!go(1).ghostLook);
            Ui.theme = "strong";
            verify(Ui.ghostGo);
            // Nothing on air: the first cue of the viewed tab is next.
            verify(!go(0).ghostLook);
            verify(go(1).ghostLook && go(2).ghostLook);
            compare(go(1).border.width, 2);
            verify(Qt.colorEqual(go(1).color, "transparent"));
            cue.onair.goLive(1);
            verify(!go(1).ghostLook);
            verify(Qt.colorEqual(go(1).color, Ui.goBg));
            verify(!go(2).ghostLook);
            verify(go(0).ghostLook && go(3).ghostLook);
            // A skipped cue is passed over by the next-cue rule.
            cue.cuelist.setCueField(2, "en", false);
            verify(go(2).ghostLook);
            verify(!go(3).ghostLook);
        }

        function test_dropLineAndGapFollowTheDrag() {
            make(4);
            cue.cuelist.dragGrabH = 50;
            cue.cuelist.dragCueFrom = 0;
            cue.cuelist.dragCueTo = 2;
            const line = part(row(2), "cueDropLine");
            verify(line.visible);
            compare(line.y, row(2).height - 2);
            verify(!part(row(1), "cueDropLine").visible);
            tryCompare(row(3).transform[0], "y", 50);
            tryCompare(row(1).transform[0], "y", 0);
            compare(part(row(0), "cueGrip").color, Ui.cBlue);
            cue.cuelist.dragCueFrom = 3;
            cue.cuelist.dragCueTo = 1;
            compare(part(row(1), "cueDropLine").y, 0);
            tryCompare(row(1).transform[0], "y", 50);
            tryCompare(row(0).transform[0], "y", 0);
            cue.cuelist.dragCueFrom = -1;
            cue.cuelist.dragCueTo = -1;
            tryCompare(row(1).transform[0], "y", 0);
        }
    }
}

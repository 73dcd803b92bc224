import QtQuick
import QtTest
import ZMApp

// The cue context menu opened by right clicks on the rows of a cue list panel, its entries
// clicked, and the batch cue dialog it opens, filled in with the keyboard.
Item {
    id: root
    width: 1100
    height: 800

    Component {
        id: rowsMaker
        RowModel {
            schema: ({ cid: "", name: "", dur: 30, snap: "[]", timecode: 0, transition: 0, transDur: 1, wipeSoft: 8,
                       onEnd: 0, nextCue: -1, collapsed: true, thumb: "", col: 0, en: true, note: "", tab: "" })
        }
    }
    Component {
        id: layersMaker
        RowModel {
            schema: ({ name: "", src: "" })
        }
    }
    Component { id: cueMaker; CuePanelFakeCue {} }
    Component { id: winMaker; CuePanelFakeWin {} }
    Component { id: promptMaker; CuePanelFakePrompt {} }
    Component { id: dlgMaker; BatchCueDialog {} }
    Component { id: menuMaker; CueCtxMenu {} }
    Component {
        id: panelMaker
        CueListPanel {
            width: 656
            height: 780
        }
    }

    TestCase {
        name: "CueCtxMenu"
        when: windowShown

        property var rows
        property var layers
        property var cue
        property var win
        property var panel
        property var prompt
        property var menu
        property var dlg

        function init() {
            rows = createTemporaryObject(rowsMaker, root);
            for (let i = 0; i < 5; ++i)
                rows.append({ cid: "C" + i, name: "Cue " + (i + 1) });
            layers = createTemporaryObject(layersMaker, root);
            cue = createTemporaryObject(cueMaker, root, { layerCues: rows });
            win = createTemporaryObject(winMaker, root, { cue: cue, layerCues: rows });
            prompt = createTemporaryObject(promptMaker, root);
            Ui.win = win;
            dlg = createTemporaryObject(dlgMaker, root, { win: win, cue: cue });
            menu = createTemporaryObject(menuMaker, root, { win: win, cue: cue, layerCues: rows, layersModel: layers,
                                                          batchCueDlg: dlg, renamePrompt: prompt });
            panel = createTemporaryObject(panelMaker, root, { win: win, cue: cue, layerCues: rows, renamePrompt: prompt,
                                                             cueCtxMenu: menu });
            tryVerify(() => panel.cueList !== null && !!panel.cueList.itemAtIndex(4));
            panel.cueList.forceLayout();
            waitForRendering(panel);
        }

        function cleanup() {
            if (menu.visible)
                menu.close();
            if (dlg.visible)
                dlg.close();
            // The menu, the dialog and the panel go before the rows they read, as in the program.
            panel.destroy();
            menu.destroy();
            dlg.destroy();
            wait(0);
            Ui.win = null;
            Ui.cueListFlick = null;
        }

        function part(item, name) {
            const p = findChild(item, name);
            verify(p, name);
            return p;
        }
        function entry(name) {
            for (let i = 0; i < menu.count; ++i) {
                const it = menu.itemAt(i);
                if (it && it.objectName === name)
                    return it;
            }
            verify(false, "menu entry " + name);
        }
        function shownEntries() {
            const out = [];
            for (let i = 0; i < menu.count; ++i) {
                const it = menu.itemAt(i);
                if (it && it.objectName !== "" && it.visible && it.height > 0)
                    out.push(it.objectName);
            }
            return out;
        }
        function rightClickRow(i) {
            const r = panel.cueList.itemAtIndex(i);
            mouseClick(r, part(r, "cueGoBtn").width + 60, r.height - 20, Qt.RightButton);
            tryVerify(() => menu.opened);
            compare(menu.forIdx, i);
        }
        function pick(name) {
            const it = entry(name);
            verify(it.enabled, name + " enabled");
            mouseClick(it);
            tryVerify(() => !menu.visible);
        }

        function test_oneCueOffersItsOwnEntries() {
            cue.cuelist.cueMultiSel = [1];
            rightClickRow(1);
            compare(shownEntries(), ["ctxSave", "ctxRename", "ctxNote", "ctxCopy", "ctxCut", "ctxDuplicate", "ctxSkip",
                                     "ctxEdit", "ctxBake", "ctxSepBake", "ctxDelete"]);
            compare(entry("ctxNote").text, "Add note…");
            compare(entry("ctxDelete").text, "Delete");
            compare(entry("ctxDuplicate").text, "Duplicate");
            compare(entry("ctxSkip").text, "⤼ Skip in the show");
            verify(!entry("ctxSave").enabled);  // the editor holds no layer
            // The selection is left as it was.
            compare(cue.called("selectCueClick").length, 0);
        }

        function test_threeSelectedCarryTheirCount() {
            cue.cuelist.cueMultiSel = [0, 1, 2];
            rightClickRow(1);
            const shown = shownEntries();
            for (const n of ["ctxBatch", "ctxExpand", "ctxCollapse", "ctxSepMany"])
                verify(shown.indexOf(n) >= 0, n);
            for (const n of ["ctxRename", "ctxNote", "ctxBake", "ctxSepBake", "ctxThumb", "ctxClearThumb"])
                verify(shown.indexOf(n) < 0, n);
            compare(entry("ctxBatch").text, "⚙ Batch edit selected (3)…");
            compare(entry("ctxDuplicate").text, "Duplicate selected (3)");
            compare(entry("ctxSkip").text, "⤼ Skip in the show  (3)");
            compare(entry("ctxDelete").text, "Delete selected (3)");
            pick("ctxDelete");
            compare(cue.called("removeSelectedCues").length, 1);
            compare(win.called("uniDeleteReq").length, 0);
        }

        function test_entriesHandTheClickedRowToTheLogic() {
            cue.cuelist.cueMultiSel = [0, 1, 2];
            rightClickRow(4);
            compare(entry("ctxSkip").text, "⤼ Skip in the show  (3)");
            pick("ctxSkip");
            compare(cue.called("cueSetSkip")[0].slice(1), [4]);
            rightClickRow(4);
            pick("ctxDuplicate");
            compare(cue.called("duplicateSelectedCues")[0].slice(1), [4]);
            rightClickRow(4);
            pick("ctxExpand");
            compare(cue.called("expandSelectedCues")[0].slice(1), [4, true]);
            rightClickRow(4);
            pick("ctxCopy");
            rightClickRow(4);
            pick("ctxCut");
            compare(win.called("uniCopy")[0].slice(1), ["cue", 4]);
            compare(win.called("uniCut")[0].slice(1), ["cue", 4]);
        }

        function test_colourLabelsAndNone() {
            rightClickRow(3);
            const sub = part(menu, "ctxColour");
            sub.open();
            tryVerify(() => sub.opened);
            compare(sub.count, 9);
            compare(sub.itemAt(0).text, "none");
            compare(sub.itemAt(2).text, "Red");
            verify(Qt.colorEqual(sub.itemAt(2).swatch, "#e05252"));
            mouseClick(sub.itemAt(2));
            compare(cue.called("cueSetColour")[0].slice(1), [3, 2]);
            rightClickRow(3);
            sub.open();
            tryVerify(() => sub.opened);
            mouseClick(sub.itemAt(0));
            compare(cue.called("cueSetColour")[1].slice(1), [3, 0]);
        }

        function test_singleDeleteAsksFirst() {
            rightClickRow(2);
            pick("ctxDelete");
            compare(win.called("uniDeleteReq")[0].slice(1), ["cue", 2]);
            compare(cue.called("removeSelectedCues").length, 0);
        }

        function test_renameAndNotesGoToTheLogic() {
            rightClickRow(2);
            pick("ctxRename");
            compare(prompt.opened.cur, "Cue 3");
            compare(prompt.opened.title, "Rename");
            prompt.answer("Finale");
            compare(rows.get(2).name, "Finale");
            compare(cue.called("setCueField")[0].slice(1), [2, "name", "Finale"]);
            rightClickRow(2);
            pick("ctxRename");
            prompt.answer("");
            compare(rows.get(2).name, "Finale");

            rightClickRow(2);
            pick("ctxNote");
            compare(prompt.opened.title, "Cue note");
            compare(prompt.opened.maxLen, 30);
            prompt.answer("Haze on");
            compare(cue.called("setCueNote")[0].slice(1), [2, "Haze on"]);
            rightClickRow(2);
            compare(entry("ctxNote").text, "Edit note…");
        }

        function test_saveThumbnailAndEditEntries() {
            layers.append({ name: "L1", src: "a.mp4" });
            rightClickRow(1);
            verify(entry("ctxSave").enabled);
            verify(!entry("ctxThumb").visible);
            pick("ctxSave");
            compare(cue.called("updateLayerCue")[0].slice(1), [1]);

            win.currentTab = 1;
            cue.cuelist.curCue = 1;
            rows.setProperty(1, "thumb", "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEElEQVR4nGNQcGgAIgYIBQAXDgOBobd1AQAAAABJRU5ErkJggg==");
            cue.cuelist.cueRowRev += 1;
            rightClickRow(1);
            verify(entry("ctxThumb").visible);
            verify(entry("ctxClearThumb").visible);
            pick("ctxClearThumb");
            compare(cue.called("clearCueThumb")[0].slice(1), [1]);
            rightClickRow(2);
            verify(!entry("ctxThumb").visible);
            verify(!entry("ctxClearThumb").visible);

            win.currentTab = 0;
            rightClickRow(3);
            pick("ctxEdit");
            compare(cue.called("recallLayerCue")[0].slice(1), [3]);
            compare(win.currentTab, 1);
            cue.editEnabled = false;
            rightClickRow(3);
            verify(shownEntries().indexOf("ctxEdit") < 0);
            rightClickRow(3);
            pick("ctxBake");
            compare(cue.called("bakeOpenFor")[0].slice(1), [3]);
        }

        function test_noMenuInShowLock() {
            win.showLocked = true;
            const r = panel.cueList.itemAtIndex(1);
            mouseClick(r, part(r, "cueGoBtn").width + 60, r.height - 20, Qt.RightButton);
            // The menu pops up within the click, so it would be showing by now.
            verify(!menu.visible);
            compare(menu.forIdx, -1);
        }

        // Batch dialog.

        function openBatch() {
            cue.cuelist.cueMultiSel = [0, 2, 3];
            rightClickRow(2);
            pick("ctxBatch");
            tryVerify(() => dlg.opened);
        }
        function row(name) { return part(dlg.contentItem, name) }
        function typeInto(rowName, text, enter) {
            const field = part(row(rowName), "batchField");
            mouseClick(field);
            field.selectAll();
            for (const ch of text)
                keyClick(ch);
            if (enter)
                keyClick(Qt.Key_Return);
        }
        function apply(rowName) {
            mouseClick(part(row(rowName), "batchApply"));
        }
        function lastBatch() {
            const c = cue.called("batchSetCueProp");
            return c.length ? c[c.length - 1].slice(1) : null;
        }

        function test_batchDialogOpensWithFreshValues() {
            openBatch();
            compare(row("batchTitle").text, "BATCH EDIT — 3 cues");
            compare(dlg.transDurVal, 1);
            compare(dlg.wipeSoftVal, 8);
            compare(dlg.lenVal, 30);
            compare(dlg.tcOffVal, 0);
            compare(part(row("batchTransDur"), "batchField").text, "1.00");
            dlg.lenVal = 5;
            dlg.close();
            dlg.openDlg();
            compare(dlg.lenVal, 30);
        }

        function test_selectorsApplyAtOnce() {
            openBatch();
            mouseClick(row("batchTrans2"));
            compare(lastBatch(), ["transition", 2]);
            mouseClick(row("batchEnd3"));
            compare(lastBatch(), ["onEnd", 3]);
            mouseClick(row("batchEnd4"));
            compare(lastBatch(), ["onEnd", 4]);
        }

        function test_numbersAreReadHeldAndApplied() {
            openBatch();
            typeInto("batchTransDur", "75", true);
            compare(part(row("batchTransDur"), "batchField").text, "75.00");
            apply("batchTransDur");
            compare(lastBatch(), ["transDur", 60]);
            typeInto("batchTransDur", "2,5", true);
            apply("batchTransDur");
            compare(lastBatch(), ["transDur", 2.5]);
            // Typed but not yet left: the button still takes it.
            typeInto("batchWipeSoft", "-3", false);
            apply("batchWipeSoft");
            compare(lastBatch(), ["wipeSoft", 0]);
            typeInto("batchLen", "0", true);
            apply("batchLen");
            compare(lastBatch(), ["dur", 0.1]);
            // Words are ignored and the field shows the value again.
            typeInto("batchLen", "long", true);
            compare(part(row("batchLen"), "batchField").text, "0.00");
            compare(dlg.lenVal, 0);
            typeInto("batchTcShift", "-10", true);
            mouseClick(part(row("batchTcShift"), "batchApply"));
            compare(cue.called("batchShiftTimecode")[0].slice(1), [-10]);
        }

        function test_matchNeedsASelectedCueAndCloseCloses() {
            openBatch();
            const match = row("batchMatch");
            cue.cuelist.selCue = -1;
            verify(!match.btnEnabled);
            mouseClick(match);
            compare(cue.called("batchMatchToCue").length, 0);
            cue.cuelist.selCue = 2;
            verify(match.btnEnabled);
            mouseClick(match);
            compare(cue.called("batchMatchToCue")[0].slice(1), [2]);
            mouseClick(row("batchClose"));
            tryVerify(() => !dlg.visible);
            dlg.openDlg();
            tryVerify(() => dlg.opened);
            keyClick(Qt.Key_Escape);
            tryVerify(() => !dlg.visible);
        }
    }
}

import QtQuick
import ZMApp

// The menu of a right click on a cue row. It remembers only the row it was opened for; every
// entry hands that row (or the selection) to the cue-list logic, the on-air logic, the window's
// clipboard or the bake dialog.
VMenu {
    id: cueMenu
    objectName: "cueCtxMenu"

    property int forIdx: -1
    required property var batchCueDlg
    required property var win
    required property var cue
    required property var layerCues
    required property var layersModel
    property var renamePrompt: Ui.renamePrompt

    readonly property var cuelist: cue && cue.cuelist ? cue.cuelist : null
    readonly property var onair: cue && cue.onair ? cue.onair : null
    readonly property var clipLogic: win && win.clipboard ? win.clipboard : null
    readonly property int rowRev: cuelist && cuelist.cueRowRev !== undefined ? cuelist.cueRowRev : 0
    readonly property int selN: {
        if (!cuelist)
            return 0;
        cuelist.cueMultiSel;
        return cuelist.cueSelCount();
    }
    readonly property bool many: selN > 1
    readonly property bool rowExists: !!layerCues && forIdx >= 0 && forIdx < layerCues.count
    readonly property var rec: {
        rowRev;
        return rowExists ? layerCues.get(forIdx) : null;
    }
    readonly property bool hasThumb: !!rec && !!rec.thumb && rec.thumb !== ""
    readonly property bool hasNote: !!rec && !!rec.note && rec.note !== ""
    readonly property bool skipped: !!rec && rec.en === false
    readonly property var markColours: cue && cue.tline && cue.tline.mkColors && cue.tline.mkColors.length > 0
                                   ? cue.tline.mkColors
                                   : ["#3fb950", "#e05252", "#a371f7", "#e3902f", "#e6d24a", "#e8eef7", "#3d8bfd", "#39c5cf"]
    readonly property var markNames: cue && cue.tline && cue.tline.mkColorNames && cue.tline.mkColorNames.length > 0
                                        ? cue.tline.mkColorNames
                                        : ["Green", "Red", "Purple", "Orange", "Yellow", "White", "Blue", "Cyan"]

    function openFor(i) {
        forIdx = i;
        popup();
    }

    VMenuItem {
        objectName: "ctxSave"
        text: "💾 Save cue"
        enabled: !!cueMenu.layersModel && cueMenu.layersModel.count > 0
        onTriggered: if (cueMenu.cuelist) cueMenu.cuelist.updateLayerCue(cueMenu.forIdx)
    }
    VMenuItem {
        objectName: "ctxThumb"
        text: "🖼 Update thumbnail (current frame)"
        visible: !cueMenu.many && !!cueMenu.win && cueMenu.win.currentTab === 1 && !!cueMenu.cuelist && cueMenu.cuelist.curCue === cueMenu.forIdx
        onTriggered: if (cueMenu.cuelist) cueMenu.cuelist.captureCueThumb(cueMenu.forIdx)
    }
    VMenuItem {
        objectName: "ctxClearThumb"
        text: "✕ Clear thumbnail"
        visible: !cueMenu.many && cueMenu.hasThumb
        onTriggered: if (cueMenu.cuelist) cueMenu.cuelist.clearCueThumb(cueMenu.forIdx)
    }
    VMenuSep {}
    VMenuItem {
        objectName: "ctxBatch"
        text: "⚙ Batch edit selected (" + cueMenu.selN + ")…"
        visible: cueMenu.many
        onTriggered: if (cueMenu.batchCueDlg) cueMenu.batchCueDlg.openDlg()
    }
    VMenuItem {
        objectName: "ctxExpand"
        text: "Expand selected (" + cueMenu.selN + ")"
        visible: cueMenu.many
        onTriggered: if (cueMenu.cuelist) cueMenu.cuelist.expandSelectedCues(cueMenu.forIdx, true)
    }
    VMenuItem {
        objectName: "ctxCollapse"
        text: "Collapse selected (" + cueMenu.selN + ")"
        visible: cueMenu.many
        onTriggered: if (cueMenu.cuelist) cueMenu.cuelist.expandSelectedCues(cueMenu.forIdx, false)
    }
    VMenuSep {
        objectName: "ctxSepMany"
        visible: cueMenu.many
    }
    VMenuItem {
        objectName: "ctxRename"
        text: "Rename"
        visible: !cueMenu.many
        // Through the logic like the row's own rename, so it is an undo step and the lists that
        // show names follow it.
        onTriggered: {
            const i = cueMenu.forIdx;
            const logic = cueMenu.cuelist;
            if (!cueMenu.rowExists || !cueMenu.renamePrompt || !logic)
                return;
            cueMenu.renamePrompt.open(cueMenu.layerCues.get(i).name, function (t) {
                if (t !== undefined && t !== null && String(t) !== "")
                    logic.setCueField(i, "name", String(t));
            }, "Rename", 0);
        }
    }
    VMenuItem {
        objectName: "ctxNote"
        text: cueMenu.hasNote ? "Edit note…" : "Add note…"
        visible: !cueMenu.many
        onTriggered: {
            const i = cueMenu.forIdx;
            const logic = cueMenu.cuelist;
            if (!cueMenu.rowExists || !cueMenu.renamePrompt || !logic)
                return;
            cueMenu.renamePrompt.open(cueMenu.layerCues.get(i).note, function (t) {
                logic.setCueNote(i, t);
            }, "Cue note", logic.cueNoteMax);
        }
    }
    VMenuItem {
        objectName: "ctxCopy"
        text: "Copy"
        onTriggered: if (cueMenu.clipLogic) cueMenu.clipLogic.uniCopy("cue", cueMenu.forIdx)
    }
    VMenuItem {
        objectName: "ctxCut"
        text: "Cut"
        onTriggered: if (cueMenu.clipLogic) cueMenu.clipLogic.uniCut("cue", cueMenu.forIdx)
    }
    PasteMenu {
        objectName: "ctxPaste"
        kind: "cue"
        ref: cueMenu.forIdx
    }
    VMenuItem {
        objectName: "ctxDuplicate"
        text: cueMenu.many ? "Duplicate selected (" + cueMenu.selN + ")" : "Duplicate"
        onTriggered: if (cueMenu.cuelist) cueMenu.cuelist.duplicateSelectedCues(cueMenu.forIdx)
    }
    VMenuSep {}
    VMenuItem {
        objectName: "ctxSkip"
        text: (cueMenu.skipped ? "▶ Include in the show" : "⤼ Skip in the show") + (cueMenu.many ? "  (" + cueMenu.selN + ")" : "")
        onTriggered: if (cueMenu.onair) cueMenu.onair.cueSetSkip(cueMenu.forIdx)
    }
    VMenu {
        id: colourMenu
        objectName: "ctxColour"
        title: "Colour label ▸"

        VMenuItem {
            objectName: "ctxColourNone"
            text: "none"
            swatchOn: true
            swatch: "transparent"
            onTriggered: if (cueMenu.onair) cueMenu.onair.cueSetColour(cueMenu.forIdx, 0)
        }
        Repeater {
            model: cueMenu.markNames.length
            delegate: VMenuItem {
                required property int index
                objectName: "ctxColour" + (index + 1)
                text: cueMenu.markNames[index]
                swatchOn: true
                swatch: cueMenu.markColours[index % cueMenu.markColours.length]
                onTriggered: if (cueMenu.onair) cueMenu.onair.cueSetColour(cueMenu.forIdx, index + 1)
            }
        }
    }
    VMenuItem {
        objectName: "ctxEdit"
        text: "✎ Edit background"
        visible: !!cueMenu.cue && cueMenu.cue.editEnabled === true
        onTriggered: {
            if (!cueMenu.rowExists)
                return;
            if (cueMenu.cuelist)
                cueMenu.cuelist.recallLayerCue(cueMenu.forIdx);
            cueMenu.win.currentTab = 1;
        }
    }
    VMenuSep {}
    VMenuItem {
        objectName: "ctxBake"
        text: "🔥 Bake to file… (render cue to file)"
        visible: !cueMenu.many
        onTriggered: {
            if (cueMenu.cue && cueMenu.cue.bake)
                cueMenu.cue.bake.bakeOpenFor(cueMenu.forIdx);
        }
    }
    VMenuSep {
        objectName: "ctxSepBake"
        visible: !cueMenu.many
    }
    VMenuItem {
        objectName: "ctxDelete"
        text: cueMenu.many ? "Delete selected (" + cueMenu.selN + ")" : "Delete"
        danger: true
        onTriggered: {
            if (cueMenu.many) {
                if (cueMenu.cuelist)
                    cueMenu.cuelist.removeSelectedCues();
            } else if (cueMenu.clipLogic) {
                cueMenu.clipLogic.uniDeleteReq("cue", cueMenu.forIdx);
            }
        }
    }
}

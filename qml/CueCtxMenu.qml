import QtQuick
import ZMApp

// The menu of a right click on a cue row. It remembers only the row it was opened for; every
// entry hands that row (or the selection) to the cue-list logic, the on-air logic, the window's
// clipboard or the bake dialog.
VMenu {
    id: menu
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
    readonly property var clip: win && win.clipboard ? win.clipboard : null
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
    readonly property var palette: cue && cue.tline && cue.tline.mkColors && cue.tline.mkColors.length > 0
                                   ? cue.tline.mkColors
                                   : ["#3fb950", "#e05252", "#a371f7", "#e3902f", "#e6d24a", "#e8eef7", "#3d8bfd", "#39c5cf"]
    readonly property var paletteNames: cue && cue.tline && cue.tline.mkColorNames && cue.tline.mkColorNames.length > 0
                                        ? cue.tline.mkColorNames
                                        : ["Green", "Red", "Purple", "Orange", "Yellow", "White", "Blue", "Cyan"]

    function openFor(i) {
        forIdx = i;
        popup();
    }

    VMenuItem {
        objectName: "ctxSave"
        text: "💾 Save cue"
        enabled: !!menu.layersModel && menu.layersModel.count > 0
        onTriggered: if (menu.cuelist) menu.cuelist.updateLayerCue(menu.forIdx)
    }
    VMenuItem {
        objectName: "ctxThumb"
        text: "🖼 Update thumbnail (current frame)"
        visible: !menu.many && !!menu.win && menu.win.currentTab === 1 && !!menu.cuelist && menu.cuelist.curCue === menu.forIdx
        onTriggered: if (menu.cuelist) menu.cuelist.captureCueThumb(menu.forIdx)
    }
    VMenuItem {
        objectName: "ctxClearThumb"
        text: "✕ Clear thumbnail"
        visible: !menu.many && menu.hasThumb
        onTriggered: if (menu.cuelist) menu.cuelist.clearCueThumb(menu.forIdx)
    }
    VMenuSep {}
    VMenuItem {
        objectName: "ctxBatch"
        text: "⚙ Batch edit selected (" + menu.selN + ")…"
        visible: menu.many
        onTriggered: if (menu.batchCueDlg) menu.batchCueDlg.openDlg()
    }
    VMenuItem {
        objectName: "ctxExpand"
        text: "Expand selected (" + menu.selN + ")"
        visible: menu.many
        onTriggered: if (menu.cuelist) menu.cuelist.expandSelectedCues(menu.forIdx, true)
    }
    VMenuItem {
        objectName: "ctxCollapse"
        text: "Collapse selected (" + menu.selN + ")"
        visible: menu.many
        onTriggered: if (menu.cuelist) menu.cuelist.expandSelectedCues(menu.forIdx, false)
    }
    VMenuSep {
        objectName: "ctxSepMany"
        visible: menu.many
    }
    VMenuItem {
        objectName: "ctxRename"
        text: "Rename"
        visible: !menu.many
        onTriggered: {
            const i = menu.forIdx;
            const rows = menu.layerCues;
            if (!menu.rowExists || !menu.renamePrompt)
                return;
            menu.renamePrompt.open(rows.get(i).name, function (t) {
                if (t !== undefined && t !== null && String(t) !== "" && i < rows.count)
                    rows.setProperty(i, "name", String(t));
            }, "Rename", 0);
        }
    }
    VMenuItem {
        objectName: "ctxNote"
        text: menu.hasNote ? "Edit note…" : "Add note…"
        visible: !menu.many
        onTriggered: {
            const i = menu.forIdx;
            const logic = menu.cuelist;
            if (!menu.rowExists || !menu.renamePrompt || !logic)
                return;
            menu.renamePrompt.open(menu.layerCues.get(i).note, function (t) {
                logic.setCueNote(i, t);
            }, "Cue note", logic.cueNoteMax);
        }
    }
    VMenuItem {
        objectName: "ctxCopy"
        text: "Copy"
        onTriggered: if (menu.clip) menu.clip.uniCopy("cue", menu.forIdx)
    }
    VMenuItem {
        objectName: "ctxCut"
        text: "Cut"
        onTriggered: if (menu.clip) menu.clip.uniCut("cue", menu.forIdx)
    }
    PasteMenu {
        objectName: "ctxPaste"
        kind: "cue"
        ref: menu.forIdx
    }
    VMenuItem {
        objectName: "ctxDuplicate"
        text: menu.many ? "Duplicate selected (" + menu.selN + ")" : "Duplicate"
        onTriggered: if (menu.cuelist) menu.cuelist.duplicateSelectedCues(menu.forIdx)
    }
    VMenuSep {}
    VMenuItem {
        objectName: "ctxSkip"
        text: (menu.skipped ? "▶ Include in the show" : "⤼ Skip in the show") + (menu.many ? "  (" + menu.selN + ")" : "")
        onTriggered: if (menu.onair) menu.onair.cueSetSkip(menu.forIdx)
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
            onTriggered: if (menu.onair) menu.onair.cueSetColour(menu.forIdx, 0)
        }
        Repeater {
            model: menu.paletteNames.length
            delegate: VMenuItem {
                required property int index
                objectName: "ctxColour" + (index + 1)
                text: menu.paletteNames[index]
                swatchOn: true
                swatch: menu.palette[index % menu.palette.length]
                onTriggered: if (menu.onair) menu.onair.cueSetColour(menu.forIdx, index + 1)
            }
        }
    }
    VMenuItem {
        objectName: "ctxEdit"
        text: "✎ Edit background"
        visible: !!menu.cue && menu.cue.editEnabled === true
        onTriggered: {
            if (!menu.rowExists)
                return;
            if (menu.cuelist)
                menu.cuelist.recallLayerCue(menu.forIdx);
            menu.win.currentTab = 1;
        }
    }
    VMenuSep {}
    VMenuItem {
        objectName: "ctxBake"
        text: "🔥 Bake to file… (render cue to file)"
        visible: !menu.many
        onTriggered: {
            if (menu.cue && menu.cue.bake)
                menu.cue.bake.bakeOpenFor(menu.forIdx);
        }
    }
    VMenuSep {
        objectName: "ctxSepBake"
        visible: !menu.many
    }
    VMenuItem {
        objectName: "ctxDelete"
        text: menu.many ? "Delete selected (" + menu.selN + ")" : "Delete"
        danger: true
        onTriggered: {
            if (menu.many) {
                if (menu.cuelist)
                    menu.cuelist.removeSelectedCues();
            } else if (menu.clip) {
                menu.clip.uniDeleteReq("cue", menu.forIdx);
            }
        }
    }
}

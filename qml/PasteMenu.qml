import QtQuick

// The "Paste" submenu: one entry per paste position of the clipboard logic, enabled while the
// clipboard holds something of this kind that fits there.
VMenu {
    id: pm

    property string kind: ""
    property var ref: undefined
    property string label: "Paste"
    readonly property var _clip: Ui.win && Ui.win.clipboard ? Ui.win.clipboard : null

    title: label + " ▸"

    Repeater {
        model: pm._clip ? pm._clip.pasteWheres : []
        delegate: VMenuItem {
            required property string modelData
            text: pm._clip ? pm._clip.pasteWhereLabel(modelData) : ""
            enabled: {
                const c = pm._clip;
                if (!c)
                    return false;
                // Read first so the state follows every change of the clipboard's content.
                c.uniClip;
                return c.pasteCanWhere(pm.kind, modelData, pm.ref) === true;
            }
            onTriggered: {
                if (pm._clip)
                    pm._clip.uniPasteAt(pm.kind, modelData, pm.ref);
            }
        }
    }
}

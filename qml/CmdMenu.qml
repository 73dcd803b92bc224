import QtQuick

// The shared context menu of MATRIX presets, outputs and screens: the clipboard's commands for
// the thing under the pointer, and saving for presets. Any document opens it through
// Ui.cmdMenu.openFor(kind, index, showClip).
VMenu {
    id: cmdMenu

    required property var win
    property string ck: ""
    property int ci: -1
    property bool clipEnabled: true

    readonly property var clipboard: win ? win.clipboard : null
    readonly property bool isPreset: ck === "salvo"

    function openFor(kind, idx, showClip) {
        ck = kind
        ci = idx
        clipEnabled = showClip === undefined ? true : !!showClip
        popup()
    }

    Component.onCompleted: Ui.cmdMenu = cmdMenu

    VMenuItem {
        text: "Save"
        visible: cmdMenu.isPreset
        onTriggered: {
            if (cmdMenu.win && cmdMenu.win.matrix)
                cmdMenu.win.matrix.salvoOverwrite(cmdMenu.ci)
        }
    }
    VMenuItem {
        text: "Save As..."
        visible: cmdMenu.isPreset
        onTriggered: {
            if (cmdMenu.win && cmdMenu.win.matrix)
                cmdMenu.win.matrix.salvoSaveAsReq()
        }
    }
    VMenuSep {
        visible: cmdMenu.isPreset
    }
    VMenuItem {
        text: "Copy"
        visible: cmdMenu.clipEnabled
        onTriggered: {
            if (cmdMenu.clipboard)
                cmdMenu.clipboard.uniCopy(cmdMenu.ck, cmdMenu.ci)
        }
    }
    VMenuItem {
        text: "Cut"
        visible: cmdMenu.clipEnabled
        onTriggered: {
            if (cmdMenu.clipboard)
                cmdMenu.clipboard.uniCut(cmdMenu.ck, cmdMenu.ci)
        }
    }
    PasteMenu {
        kind: cmdMenu.ck
        ref: cmdMenu.ci
    }
    VMenuItem {
        text: "Duplicate"
        onTriggered: {
            if (cmdMenu.clipboard)
                cmdMenu.clipboard.uniDuplicate(cmdMenu.ck, cmdMenu.ci)
        }
    }
    VMenuItem {
        text: "Rename"
        onTriggered: {
            if (cmdMenu.clipboard)
                cmdMenu.clipboard.uniRename(cmdMenu.ck, cmdMenu.ci)
        }
    }
    VMenuSep {}
    VMenuItem {
        text: "Delete"
        danger: true
        onTriggered: {
            if (cmdMenu.clipboard)
                cmdMenu.clipboard.uniDeleteReq(cmdMenu.ck, cmdMenu.ci)
        }
    }
}

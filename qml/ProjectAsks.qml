import QtQuick

// The main window's three questions about the show: unsaved editor work, where several dropped
// files go, and the offer of an auto-saved copy after an unclean exit. Their state and answers
// belong to the project logic; this only shows them.
Item {
    id: asks
    anchors.fill: parent
    z: 1600
    visible: !!project && (!!project.tlAskOpen || !!project.mdropOpen || !!project.recoverAskOpen)

    required property var win
    readonly property var project: win ? win.project : null
    readonly property var cue: Ui.cue

    function projectCall(fn, args) {
        if (project && typeof project[fn] === "function")
            return project[fn].apply(project, args || [])
        return undefined
    }
    function cueNumber() {
        const cl = cue ? cue.cuelist : null
        const oa = cue ? cue.onair : null
        let i = cl && cl.curCue !== undefined ? cl.curCue : -1
        if (i < 0 && project && project.tlAskThen === "gosave" && oa)
            i = oa.progLayerCue
        return win && win.fmt && i >= 0 ? win.fmt.cueNumPad(i) : ""
    }
    function orphanCount() {
        const cl = cue ? cue.cuelist : null
        const n = cl && cl.tlOrphanWork !== undefined ? Number(cl.tlOrphanWork) : 0
        return n > 0 ? n : (Ui.layersModel ? Ui.layersModel.count : 0)
    }

    // A dimmed backdrop that keeps clicks from the window, and a panel with a title, a text and
    // a row of buttons.
    component Question: Item {
        id: q
        anchors.fill: parent
        property string title: ""
        property string text: ""
        property real panelWidth: 500
        default property alias buttons: buttonRow.data
        property alias extra: extraSlot.data
        Rectangle {
            anchors.fill: parent
            color: Ui.cBlack
            opacity: 0.55
            MouseArea { anchors.fill: parent }
        }
        Rectangle {
            objectName: "askPanel"
            anchors.centerIn: parent
            width: q.panelWidth
            height: body.implicitHeight + 44
            radius: Ui.r(10)
            color: Ui.cPanel
            border.width: 1
            border.color: Ui.cLine
            MouseArea { anchors.fill: parent }
            Column {
                id: body
                anchors.centerIn: parent
                width: parent.width - 44
                spacing: 14
                Text {
                    objectName: "askTitle"
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: q.title
                    color: Ui.cTxt
                    font.pixelSize: 15
                    font.bold: true
                }
                Text {
                    objectName: "askText"
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: q.text
                    color: Ui.cMut
                    font.pixelSize: 12
                }
                Item {
                    id: extraSlot
                    width: parent.width
                    height: childrenRect.height
                }
                Row {
                    id: buttonRow
                    anchors.right: parent.right
                    spacing: 10
                }
            }
        }
    }

    Question {
        id: tlAsk
        objectName: "tlAsk"
        // Only the topmost question takes clicks.
        visible: !!asks.project && !!asks.project.tlAskOpen && !asks.project.recoverAskOpen
        z: 3
        readonly property string reason: asks.project && asks.project.tlAskThen ? "" + asks.project.tlAskThen : ""
        readonly property bool cueEdit: visible && !!asks.projectCall("tlAskCueEdit")
        readonly property bool bare: reason === "" || reason === "quit"
        title: cueEdit ? "Cue " + asks.cueNumber() + " has unsaved changes"
                       : "Timeline has work that is not in any cue"
        text: {
            if (cueEdit) {
                if (reason === "gosave")
                    return "You changed the cue on air and did not save it. GO puts another cue on air, and these changes would be gone for good. Save them into the cue first, or GO without them."
                if (reason === "editnew")
                    return "You changed this cue in EDIT and did not save it. A new cue starts from an empty timeline, and these changes would be gone for good. Save them into the cue first, or discard them."
                return "You changed this cue in EDIT and did not save it. Going back to PROGRAM leaves EDIT, and these changes would be gone for good. Save them into the cue first, or discard them."
            }
            const n = asks.orphanCount()
            const head = n + (n === 1 ? " layer on the timeline belongs" : " layers on the timeline belong") + " to no cue. "
            const tails = {
                newcue: "A new cue starts from an empty timeline, so this work would be gone for good. Store it as a cue first, or discard it.",
                othercue: "Opening another cue replaces the timeline, so this work would be gone for good. Store it as a cue first, or discard it.",
                frombin: "Building a cue from the bin starts from an empty timeline, so this work would be gone for good. Store it as a cue first, or discard it.",
                go: "GO puts the cue on air and replaces the timeline, so this work would be gone for good. Store it as a cue first, or discard it and GO.",
                editleave: "Going back to PROGRAM leaves EDIT, so this work would be gone for good. Store it as a cue first, or discard it.",
                stopall: "The screens are already black. The timeline now goes back to empty, so this work would be gone for good. Store it as a cue first, or discard it."
            }
            return head + (tails[reason] !== undefined ? tails[reason] : "Saving the project cannot keep them. Store them as a new cue, or continue without them.")
        }
        Btn {
            objectName: "tlAskCancel"
            label: "Cancel"
            tip: "Back to the editor — nothing is saved yet"
            width: 110; height: 32
            onClicked: asks.projectCall("tlAskCancel")
        }
        Btn {
            objectName: "tlAskSkip"
            label: tlAsk.bare ? "Don't save" : tlAsk.reason === "gosave" ? "GO without saving" : "Discard"
            tip: tlAsk.bare ? "Save the project without this work. It stays on the timeline until the show is closed"
                            : "Throw this work away and go on"
            width: 140; height: 32
            onClicked: asks.projectCall("tlAskSkip")
        }
        Btn {
            objectName: "tlAskSave"
            label: tlAsk.reason === "gosave" ? "💾 Save, then GO" : tlAsk.cueEdit ? "💾 Save into the cue" : "💾 Save as new cue"
            tip: tlAsk.bare ? "Add it to the end of the CUE LIST, then save the project"
                 : tlAsk.reason === "gosave" ? "Store the changes in the cue on air, then GO"
                 : tlAsk.cueEdit ? "Store the changes in cue " + asks.cueNumber() + ", then go on"
                 : "Add it to the end of the CUE LIST, then go on"
            base: Ui.cBlue
            width: 170; height: 32
            onClicked: asks.projectCall("tlAskSaveAsCue")
        }
    }

    Question {
        id: mdrop
        objectName: "mdropAsk"
        visible: !!asks.project && !!asks.project.mdropOpen && !asks.project.tlAskOpen
                 && !asks.project.recoverAskOpen
        z: 2
        title: (asks.project && asks.project.mdropPaths ? asks.project.mdropPaths.length : 0) + " files onto the timeline"
        text: "They are already in the bin. Where should they go on the timeline?"
        Btn {
            objectName: "mdropCancel"
            label: "Cancel"
            tip: "Leave the timeline as it is — the files stay in the bin"
            width: 100; height: 32
            onClicked: asks.projectCall("mdropCancel")
        }
        Btn {
            objectName: "mdropOne"
            label: "One after another"
            tip: "All of them on ONE layer, in a row from the drop point — a playlist"
            width: 150; height: 32
            onClicked: asks.projectCall("mdropRun", ["one"])
        }
        Btn {
            objectName: "mdropLayers"
            label: "Each on its own layer"
            tip: "One layer per file, the first one on top — three screens of the same number"
            width: 170; height: 32
            onClicked: asks.projectCall("mdropRun", ["layers"])
        }
    }

    Question {
        id: recover
        objectName: "recoverAsk"
        visible: !!asks.project && !!asks.project.recoverAskOpen
        z: 4
        panelWidth: 560
        readonly property string ago: asks.project && asks.project.recoverAgo ? "" + asks.project.recoverAgo : ""
        title: "ZOMO did not close normally last time"
        text: "There is an auto-saved copy of “" + (asks.win ? asks.win.projectName : "") + "” from "
              + (asks.project && asks.project.recoverWhen ? asks.project.recoverWhen : "")
              + (ago !== "" ? " — " + ago + " newer than the show you just opened." : ".")
              + "\nOpening it changes nothing on disk: the show file stays as it is until you save."
        extra: Text {
            objectName: "recoverFile"
            width: parent ? parent.width : 0
            elide: Text.ElideMiddle
            text: asks.project && asks.project.recoverFile ? "" + asks.project.recoverFile : ""
            color: Ui.cMut
            font.family: "monospace"
            font.pixelSize: 11
        }
        Btn {
            objectName: "recoverDecline"
            label: "Keep the saved show"
            tip: "Carry on with what you just opened. The copy stays in backups/ and is not deleted"
            width: 170; height: 32
            onClicked: asks.projectCall("recoverDecline")
        }
        Btn {
            objectName: "recoverAccept"
            label: "↺ Open the copy"
            tip: "Loads the auto-saved copy into this session. Nothing is written until you press Ctrl+S"
            base: Ui.cBlue
            width: 150; height: 32
            onClicked: asks.projectCall("recoverAccept")
        }
    }
}

import QtQuick
import QtTest
import ZMApp

// The window's questions about the show, answered with real clicks over a stand-in for the
// project logic that records what it was asked to do.
Item {
    id: root
    width: 900
    height: 640

    QtObject {
        id: projectFake
        property bool tlAskOpen: false
        property string tlAskThen: ""
        property bool cueEdit: false
        property bool mdropOpen: false
        property var mdropPaths: []
        property bool recoverAskOpen: false
        property string recoverWhen: ""
        property string recoverAgo: ""
        property string recoverFile: ""
        property var calls: []
        function note(c) { calls = calls.concat([c]) }
        function tlAskCueEdit() { return cueEdit }
        function tlAskCancel() { note("cancel"); tlAskOpen = false }
        function tlAskSkip() { note("skip"); tlAskOpen = false }
        function tlAskSaveAsCue() { note("save"); tlAskOpen = false }
        function mdropCancel() { note("mdropCancel"); mdropOpen = false }
        function mdropRun(mode) { note("mdrop:" + mode); mdropOpen = false }
        function recoverAccept() { note("accept"); recoverAskOpen = false }
        function recoverDecline() { note("decline"); recoverAskOpen = false }
    }

    QtObject {
        id: fmtFake
        function cueNumPad(i) { return "1-0" + (i + 1) }
    }

    QtObject {
        id: winFake
        property var project: projectFake
        property var fmt: fmtFake
        property string projectName: "Gala"
    }

    ProjectAsks {
        id: asks
        win: winFake
    }

    TestCase {
        name: "ProjectAsks"
        when: windowShown

        function init() {
            projectFake.calls = []
            projectFake.tlAskOpen = false
            projectFake.mdropOpen = false
            projectFake.recoverAskOpen = false
            projectFake.cueEdit = false
            projectFake.tlAskThen = ""
        }

        function child(name) {
            const found = findChild(asks, name)
            verify(found !== null, name)
            return found
        }

        function visibleChild(parentName, name) {
            return findChild(child(parentName), name)
        }

        function test_unsavedWorkTextsByReason_data() {
            return [
                { tag: "save with orphans", then: "", cueEdit: false,
                  title: "Timeline has work that is not in any cue", starts: "0 layers on the timeline belong to no cue. Saving the project",
                  skip: "Don't save", save: "💾 Save as new cue" },
                { tag: "go", then: "go", cueEdit: false,
                  title: "Timeline has work that is not in any cue", starts: "0 layers on the timeline belong to no cue. GO puts",
                  skip: "Discard", save: "💾 Save as new cue" },
                { tag: "gosave", then: "gosave", cueEdit: true,
                  title: "Cue  has unsaved changes", starts: "You changed the cue on air",
                  skip: "GO without saving", save: "💾 Save, then GO" },
                { tag: "editleave", then: "editleave", cueEdit: true,
                  title: "Cue  has unsaved changes", starts: "You changed this cue in EDIT and did not save it. Going back",
                  skip: "Discard", save: "💾 Save into the cue" }
            ]
        }
        function test_unsavedWorkTextsByReason(data) {
            projectFake.tlAskThen = data.then
            projectFake.cueEdit = data.cueEdit
            projectFake.tlAskOpen = true
            const q = child("tlAsk")
            verify(q.visible)
            compare(findChild(q, "askTitle").text, data.title)
            verify(findChild(q, "askText").text.startsWith(data.starts), findChild(q, "askText").text)
            compare(findChild(q, "tlAskSkip").label, data.skip)
            compare(findChild(q, "tlAskSave").label, data.save)
        }

        function test_answersReachTheProjectLogic() {
            for (const [button, call] of [["tlAskCancel", "cancel"], ["tlAskSkip", "skip"], ["tlAskSave", "save"]]) {
                projectFake.tlAskOpen = true
                waitForRendering(asks)
                mouseClick(visibleChild("tlAsk", button))
                compare(projectFake.calls[projectFake.calls.length - 1], call)
                verify(!child("tlAsk").visible)
            }
            projectFake.mdropPaths = ["/a.mp4", "/b.mp4", "/c.mp4"]
            projectFake.mdropOpen = true
            compare(findChild(child("mdropAsk"), "askTitle").text, "3 files onto the timeline")
            waitForRendering(asks)
            mouseClick(visibleChild("mdropAsk", "mdropLayers"))
            compare(projectFake.calls, ["cancel", "skip", "save", "mdrop:layers"])
        }

        function test_recoveryOfferNamesTheCopy() {
            projectFake.recoverWhen = "17 Dec 13:02"
            projectFake.recoverAgo = "4 min"
            projectFake.recoverFile = "/shows/Gala/backups/Gala_autosave_20261217_130200.zomo"
            projectFake.recoverAskOpen = true
            const q = child("recoverAsk")
            compare(findChild(q, "askTitle").text, "ZOMO did not close normally last time")
            compare(findChild(q, "askText").text,
                    "There is an auto-saved copy of “Gala” from 17 Dec 13:02 — 4 min newer than the show you just opened."
                    + "\nOpening it changes nothing on disk: the show file stays as it is until you save.")
            // The offer sits above a question about unsaved work.
            verify(q.z > child("tlAsk").z)
            projectFake.tlAskOpen = true
            verify(!child("tlAsk").visible)
            waitForRendering(asks)
            mouseClick(visibleChild("recoverAsk", "recoverDecline"))
            compare(projectFake.calls, ["decline"])
            verify(child("tlAsk").visible)
        }
    }
}
